#include "platform/widgets/bottom_sheet.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
constexpr int kRadius = 28;
constexpr int kHandleSpace = 22;
} // namespace

QCoro::Task<PageResult> BottomSheet::show(QWidget *context, QWidget *content, BottomSheetOptions options) {
    if (!context) {
        delete content;
        co_return std::nullopt;
    }
    auto *sheet = new BottomSheet(context->window(), content, std::move(options));
    auto slot = sheet->slot();
    co_return co_await waitFor(slot);
}

BottomSheet *BottomSheet::of(QWidget *widget) {
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<BottomSheet *>(w)) return sheet;
    return nullptr;
}

BottomSheet::BottomSheet(QWidget *window, QWidget *content, BottomSheetOptions options)
    : ModalLayer(window, content, options.dismissible, QMargins(0, kHandleSpace, 0, 0)), _options(std::move(options)) {
    setObjectName(_options.objectName);
    panel()->setObjectName(QStringLiteral("bottom-sheet-panel"));
    open();
}

void BottomSheet::place() {
    QWidget *window = parentWidget();
    if (!window) return;
    setGeometry(window->rect());
    const double share = std::clamp(_options.heightShare, 0.05, 1.0);
    int height = int(std::lround(window->height() * share));
    const int width = std::min(window->width(), std::max(0, _options.maxWidth));
    if (QWidget *content = this->content(); _options.fitContent && content) {
        const int hinted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        const int wanted = std::clamp(hinted, content->minimumHeight(), content->maximumHeight());
        height = std::min(height, kHandleSpace + std::max(0, wanted));
    }
    panel()->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
}

void BottomSheet::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor scrim = palette().color(QPalette::Shadow);
    scrim.setAlphaF(0.32);
    painter.fillRect(rect(), scrim);

    const QRectF panel = this->panel()->geometry();
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(panel, kRadius, kRadius);
    path.addRect(panel.adjusted(0, kRadius, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(path.simplified());

    // The drag handle.
    QColor handle = palette().color(QPalette::WindowText);
    handle.setAlphaF(0.4);
    painter.setBrush(handle);
    painter.drawRoundedRect(QRectF(panel.center().x() - 16, panel.top() + 10, 32, 4), 2, 2);
}

} // namespace platform
