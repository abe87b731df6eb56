#pragma once

// What every modal layer inside a window shares (bottom sheets, dialogs): a scrim over the whole
// window takes the pointer, keyboard focus and window shortcuts stay inside the layer, Escape
// and a press on the scrim close it with nothing when it is dismissible, and the one who showed
// it resumes with its result. Only the top-most open layer of a window guards it.

#include "platform/widgets/page_result.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace platform {

class ModalLayer : public QWidget {
    Q_OBJECT

public:
    // The layer that holds widget, or null.
    static ModalLayer *of(QWidget *widget);

    // Closes the layer with this result (the content is deleted later).
    void finish(PageResult result = std::nullopt);

    QWidget *content() const { return _content; }
    QWidget *panel() const { return _panel; }
    bool dismissible() const { return _dismissible; }

    ~ModalLayer() override;

protected:
    // Lays content into a new panel; `margins` surround it inside the panel.
    ModalLayer(QWidget *window, QWidget *content, bool dismissible, QMargins margins);
    // Takes the focus and shows the layer; called by the subclass once it is built.
    void open();
    std::shared_ptr<ResultSlot> slot() const { return _slot; }
    // Places the panel inside the window's rectangle.
    virtual void place() = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool inside(QObject *object) const;
    bool topmost() const;

    bool _dismissible;
    QWidget *_panel = nullptr;
    QPointer<QWidget> _content;
    QPointer<QWidget> _previousFocus;
    std::shared_ptr<ResultSlot> _slot;
};

} // namespace platform
