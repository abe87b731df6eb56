#pragma once

// A modal dialog inside its window: centred on a scrim at its content's size (kept inside the
// window), or laid over the whole window without margins.

#include "platform/widgets/modal_layer.h"

#include <QColor>

#include <QCoroTask>

namespace platform {

struct LayerDialogOptions {
    // Escape and a press on the scrim close the dialog with no result.
    bool dismissible = true;
    // Over the whole window: no scrim, no margins, no rounded corners.
    bool fullWindow = false;
    // The panel's colour; the palette's window colour when invalid.
    QColor background;
    QString objectName = QStringLiteral("layer-dialog");
};

class LayerDialog : public ModalLayer {
    Q_OBJECT

public:
    // Shows content (which the dialog takes over) over context's window and resumes with what
    // the dialog closed with: a value from finish(), or nothing when dismissed or when the
    // window went away.
    static QCoro::Task<PageResult> show(QWidget *context, QWidget *content, LayerDialogOptions options = {});

    // The dialog that holds widget, or null.
    static LayerDialog *of(QWidget *widget);

    const LayerDialogOptions &options() const { return _options; }

    static constexpr int kWindowMargin = 24;
    static constexpr int kRadius = 28;

protected:
    void place() override;
    void paintEvent(QPaintEvent *event) override;

private:
    LayerDialog(QWidget *window, QWidget *content, LayerDialogOptions options);

    LayerDialogOptions _options;
};

} // namespace platform
