/*
 * Keeps a window's input inside a layer laid over it and settles a shared slot with the layer's
 * result. A subclass constructs the layer and then calls open(), which installs event filters on
 * the window and the application before it places, shows and raises the layer. From then on
 * eventFilter() screens keys, focus and shortcuts, while mouse presses on the scrim land on the
 * layer itself. finish() and the destructor both complete the slot, and whichever comes first
 * decides the result.
 */
#include "platform/widgets/modal_layer.h"

#include "platform/widgets/snack_bar.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QShortcutEvent>
#include <QVBoxLayout>

namespace platform {

ModalLayer *ModalLayer::of(QWidget *widget) {
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *layer = qobject_cast<ModalLayer *>(w)) return layer;
    return nullptr;
}

ModalLayer::ModalLayer(QWidget *window, QWidget *content, bool dismissible, QMargins margins)
    : QWidget(window), _dismissible(dismissible), _content(content), _slot(std::make_shared<ResultSlot>()) {
    // Mouse events the layer leaves unhandled would otherwise pass to its parent, the window
    // behind the scrim.
    setAttribute(Qt::WA_NoMousePropagation);
    _panel = new QWidget(this);
    _panel->setFocusPolicy(Qt::StrongFocus);
    _panel->setAttribute(Qt::WA_NoMousePropagation);
    auto *layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    if (content) {
        content->setParent(_panel);
        layout->addWidget(content);
    }
    // Taken before open() moves the focus. It is a QPointer, so finish() can tell whether that
    // widget has been deleted meanwhile.
    _previousFocus = QApplication::focusWidget();
}

void ModalLayer::open() {
    // Needs a parent, so the window given to the constructor must not be null.
    parentWidget()->installEventFilter(this);
    qApp->installEventFilter(this);
    place();
    QWidget::show();
    raise();
    // The layer takes the focus; Tab then walks its content (the content may focus a field).
    _panel->setFocus(Qt::PopupFocusReason);
}

// Reached without finish() when the window takes its children down, and the waiter then gets
// nothing. After finish() both calls have no effect.
ModalLayer::~ModalLayer() {
    qApp->removeEventFilter(this);
    _slot->complete(std::nullopt);
}

void ModalLayer::finish(PageResult result) {
    if (_slot->completed()) return;
    _slot->complete(std::move(result));
    qApp->removeEventFilter(this);
    hide();
    // The slot is complete and the application filter is off by now, so focus returning to a
    // widget behind the layer is not pulled back to the panel.
    if (_previousFocus) _previousFocus->setFocus(Qt::OtherFocusReason);
    deleteLater();
}

bool ModalLayer::topmost() const {
    // Only the layer on top of its window guards it; raise() keeps the children in stacking order.
    const QObjectList siblings = parentWidget() ? parentWidget()->children() : QObjectList{};
    // Walked from the end, where the last raised child stands: with two layers open the second is
    // found first, and the first guards the window again once the second's slot completes.
    for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
        auto *layer = qobject_cast<ModalLayer *>(*it);
        if (layer && !layer->_slot->completed()) return layer == this;
    }
    return true;
}

bool ModalLayer::inside(QObject *object) const {
    for (QObject *o = object; o; o = o->parent()) {
        if (o == this) return true;
        // Snack bars shown while the layer is open stay usable.
        if (qobject_cast<SnackBarHost *>(o)) return true;
    }
    return false;
}

bool ModalLayer::eventFilter(QObject *watched, QEvent *event) {
    if (_slot->completed()) return QWidget::eventFilter(watched, event);
    // Done before the topmost test, so a layer covered by another one follows the window's size
    // too.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (!topmost()) return QWidget::eventFilter(watched, event);

    auto *widget = qobject_cast<QWidget *>(watched);
    // Widgets of other windows are left alone, and so are objects that are not widgets, for which
    // this is false.
    const bool inWindow = widget && widget->window() == window();
    switch (event->type()) {
    case QEvent::KeyPress:
        if (inWindow && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Escape is swallowed even when the layer is not dismissible, so nothing behind it
            // reacts.
            if (_dismissible) finish(std::nullopt);
            return true;
        }
        [[fallthrough]];
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // Keys meant for the screen behind the layer go nowhere.
        return inWindow && !inside(widget);
    case QEvent::FocusIn:
        if (inWindow && !inside(widget)) {
            _panel->setFocus(Qt::OtherFocusReason);
            return true;
        }
        break;
    case QEvent::Shortcut: {
        // Window shortcuts of the screen behind do not fire while the layer is up.
        QWidget *owner = nullptr;
        // A shortcut event is delivered to the QShortcut or QAction and not to a widget, so the
        // widget it belongs to has to be looked up.
        if (auto *shortcut = qobject_cast<QShortcut *>(watched)) owner = qobject_cast<QWidget *>(shortcut->parent());
        if (auto *action = qobject_cast<QAction *>(watched)) {
            const auto objects = action->associatedObjects();
            bool anyInside = false;
            for (QObject *o : objects) {
                auto *w = qobject_cast<QWidget *>(o);
                if (!w) continue;
                // An action can sit on several widgets. One found both inside the layer and behind
                // it keeps its shortcut; one found only behind it is blocked.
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

void ModalLayer::mousePressEvent(QMouseEvent *event) {
    // Presses on the scrim (the panel keeps its own).
    if (_dismissible && !_panel->geometry().contains(event->position().toPoint())) finish(std::nullopt);
    // finish() only schedules the deletion, so the object is still alive here.
    event->accept();
}

} // namespace platform
