/*
 * Shows a widget as a modal layer over its window and hands the layer's result to an awaiting
 * coroutine. The static show() builds the layer, whose constructor opens it, then waits on the
 * slot it shares with the layer. Opening calls place(), and paintEvent() later draws the
 * background around the panel geometry set there.
 */
#include "platform/widgets/layer_dialog.h"

#include <QPainter>

#include <algorithm>

namespace platform {

QCoro::Task<PageResult> LayerDialog::show(QWidget *context, QWidget *content, LayerDialogOptions options) {
    // Ownership of content has passed to this call even with no window to show it in, so it is
    // deleted here.
    if (!context) {
        delete content;
        co_return std::nullopt;
    }
    auto *dialog = new LayerDialog(context->window(), content, std::move(options));
    auto slot = dialog->slot();
    co_return co_await waitFor(slot);
}

LayerDialog *LayerDialog::of(QWidget *widget) {
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *dialog = qobject_cast<LayerDialog *>(w)) return dialog;
    return nullptr;
}

LayerDialog::LayerDialog(QWidget *window, QWidget *content, LayerDialogOptions options)
    : ModalLayer(window, content, options.dismissible, QMargins()), _options(std::move(options)) {
    setObjectName(_options.objectName);
    panel()->setObjectName(_options.objectName + QStringLiteral("-panel"));
    // Opened here and not by the base constructor, since open() calls the virtual place(), which
    // needs _options and this class's override.
    open();
}

void LayerDialog::place() {
    QWidget *window = parentWidget();
    if (!window) return;
    setGeometry(window->rect());
    if (_options.fullWindow) {
        panel()->setGeometry(rect());
        return;
    }
    // A 400 x 300 window leaves 352 x 252, so a 500 x 200 hint becomes 352 x 200 at (24, 50). A
    // window narrower than 48 would give a negative width, which is raised to 0.
    const QSize room = (window->size() - QSize(2 * kWindowMargin, 2 * kWindowMargin)).expandedTo(QSize(0, 0));
    QSize size = content() ? content()->sizeHint() : QSize(280, 120);
    size = size.boundedTo(room);
    panel()->setGeometry((window->width() - size.width()) / 2, (window->height() - size.height()) / 2, size.width(),
                         size.height());
}

void LayerDialog::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = _options.background.isValid() ? _options.background : palette().color(QPalette::Window);
    if (_options.fullWindow) {
        painter.fillRect(rect(), background);
        return;
    }
    QColor scrim = palette().color(QPalette::Shadow);
    scrim.setAlphaF(0.32);
    painter.fillRect(rect(), scrim);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(panel()->geometry()), kRadius, kRadius);
}

} // namespace platform
