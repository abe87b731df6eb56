#pragma once

// A modal bottom sheet inside its window: a scrim over the whole window takes the pointer,
// keyboard focus and window shortcuts stay inside the sheet, and the sheet rises from the
// bottom edge with a height that is a share of the window's height.

#include "platform/widgets/modal_layer.h"

#include <QCoroTask>

namespace platform {

struct BottomSheetOptions {
    // The sheet's height as a share of the window's height (0 < share <= 1).
    double heightShare = 0.5;
    // The sheet takes its content's height instead, at most heightShare of the window's.
    bool fitContent = false;
    // Escape and a click on the scrim close the sheet with no result.
    bool dismissible = true;
    // The widest the sheet gets on a wide window (it is centred).
    int maxWidth = 640;
    QString objectName = QStringLiteral("bottom-sheet");
};

class BottomSheet : public ModalLayer {
    Q_OBJECT

public:
    // Shows content (which the sheet takes over) over context's window and resumes with what
    // the sheet closed with: a value from finish(), or nothing when dismissed or when the
    // window went away.
    static QCoro::Task<PageResult> show(QWidget *context, QWidget *content, BottomSheetOptions options = {});

    // The sheet that holds widget, or null.
    static BottomSheet *of(QWidget *widget);

    const BottomSheetOptions &options() const { return _options; }

protected:
    void place() override;
    void paintEvent(QPaintEvent *event) override;

private:
    BottomSheet(QWidget *window, QWidget *content, BottomSheetOptions options);

    BottomSheetOptions _options;
};

} // namespace platform
