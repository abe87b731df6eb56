#include "platform/widgets/bottom_sheet.h"

#include "platform/widgets/snack_bar.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QShortcutEvent>
#include <QVBoxLayout>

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
    auto slot = sheet->_slot;
    co_return co_await waitFor(slot);
}

BottomSheet *BottomSheet::of(QWidget *widget) {
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *sheet = qobject_cast<BottomSheet *>(w)) return sheet;
    return nullptr;
}

BottomSheet::BottomSheet(QWidget *window, QWidget *content, BottomSheetOptions options)
    : QWidget(window), _options(std::move(options)), _content(content), _slot(std::make_shared<ResultSlot>()) {
    setObjectName(_options.objectName);
    setAttribute(Qt::WA_NoMousePropagation);
    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("bottom-sheet-panel"));
    _panel->setFocusPolicy(Qt::StrongFocus);
    _panel->setAttribute(Qt::WA_NoMousePropagation);
    auto *layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, kHandleSpace, 0, 0);
    layout->setSpacing(0);
    if (content) {
        content->setParent(_panel);
        layout->addWidget(content);
    }
    _previousFocus = QApplication::focusWidget();
    window->installEventFilter(this);
    qApp->installEventFilter(this);
    place();
    QWidget::show();
    raise();
    // The sheet takes the focus; Tab then walks its content (the content may focus a field).
    _panel->setFocus(Qt::PopupFocusReason);
}

BottomSheet::~BottomSheet() {
    qApp->removeEventFilter(this);
    _slot->complete(std::nullopt);
}

void BottomSheet::finish(PageResult result) {
    if (_slot->completed()) return;
    _slot->complete(std::move(result));
    qApp->removeEventFilter(this);
    hide();
    if (_previousFocus) _previousFocus->setFocus(Qt::OtherFocusReason);
    deleteLater();
}

void BottomSheet::place() {
    QWidget *window = parentWidget();
    if (!window) return;
    setGeometry(window->rect());
    const double share = std::clamp(_options.heightShare, 0.05, 1.0);
    int height = int(std::lround(window->height() * share));
    const int width = std::min(window->width(), std::max(0, _options.maxWidth));
    if (_options.fitContent && _content) {
        const int hinted = _content->hasHeightForWidth() ? _content->heightForWidth(width) : _content->sizeHint().height();
        const int wanted = std::clamp(hinted, _content->minimumHeight(), _content->maximumHeight());
        height = std::min(height, kHandleSpace + std::max(0, wanted));
    }
    _panel->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
}

bool BottomSheet::topmost() const {
    // Only the sheet on top of its window guards it; raise() keeps the children in stacking order.
    const QObjectList siblings = parentWidget() ? parentWidget()->children() : QObjectList{};
    for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
        auto *sheet = qobject_cast<BottomSheet *>(*it);
        if (sheet && !sheet->_slot->completed()) return sheet == this;
    }
    return true;
}

bool BottomSheet::inside(QObject *object) const {
    for (QObject *o = object; o; o = o->parent()) {
        if (o == this) return true;
        // Snack bars shown while the sheet is open stay usable.
        if (qobject_cast<SnackBarHost *>(o)) return true;
    }
    return false;
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event) {
    if (_slot->completed()) return QWidget::eventFilter(watched, event);
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (!topmost()) return QWidget::eventFilter(watched, event);

    auto *widget = qobject_cast<QWidget *>(watched);
    const bool inWindow = widget && widget->window() == window();
    switch (event->type()) {
    case QEvent::KeyPress:
        if (inWindow && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            if (_options.dismissible) finish(std::nullopt);
            return true;
        }
        [[fallthrough]];
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // Keys meant for the screen behind the sheet go nowhere.
        return inWindow && !inside(widget);
    case QEvent::FocusIn:
        if (inWindow && !inside(widget)) {
            _panel->setFocus(Qt::OtherFocusReason);
            return true;
        }
        break;
    case QEvent::Shortcut: {
        // Window shortcuts of the screen behind do not fire while the sheet is up.
        QWidget *owner = nullptr;
        if (auto *shortcut = qobject_cast<QShortcut *>(watched)) owner = qobject_cast<QWidget *>(shortcut->parent());
        if (auto *action = qobject_cast<QAction *>(watched)) {
            const auto objects = action->associatedObjects();
            bool anyInside = false;
            for (QObject *o : objects) {
                auto *w = qobject_cast<QWidget *>(o);
                if (!w) continue;
                if (inside(w)) anyInside = true;
                else if (w->window() == window()) owner = w;
            }
            if (anyInside) owner = nullptr;
        }
        if (owner && owner->window() == window() && !inside(owner)) return true;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::mousePressEvent(QMouseEvent *event) {
    // Presses on the scrim (the panel keeps its own).
    if (_options.dismissible && !_panel->geometry().contains(event->position().toPoint())) finish(std::nullopt);
    event->accept();
}

void BottomSheet::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor scrim = palette().color(QPalette::Shadow);
    scrim.setAlphaF(0.32);
    painter.fillRect(rect(), scrim);

    const QRectF panel = _panel->geometry();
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
