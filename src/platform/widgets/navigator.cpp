/*
 * Keeps a root widget and a list of pushed pages in a stacked layout and shows the last one.
 * push() adds a page with its own slot and suspends; pop(), close() and popToFirst() take pages
 * off through closeTop(), which completes the slot of each. A page destroyed from elsewhere is
 * dropped by the handler that push() connects. The layout is switched before currentChanged is
 * emitted, so listeners find the new page in place.
 */
#include "platform/widgets/navigator.h"

#include <QStackedLayout>

namespace platform {

Navigator::Navigator(QWidget *root, QWidget *parent) : QWidget(parent), _root(root) {
    setObjectName(QStringLiteral("navigator"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    if (root) _stack->addWidget(root);
}

Navigator::~Navigator() {
    // Whoever waits on a page hears "nothing" once the navigator is gone.
    // The pages go with the base class, after this object's members: they must not call back.
    for (const Page &page : _pages) {
        if (page.widget) page.widget->disconnect(this);
        page.slot->complete(std::nullopt);
    }
    _pages.clear();
}

Navigator *Navigator::of(QWidget *widget) {
    // The search starts at the parent, so a navigator passed in finds the one around it and not
    // itself.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *navigator = qobject_cast<Navigator *>(w)) return navigator;
    return nullptr;
}

QWidget *Navigator::current() const {
    return _pages.isEmpty() ? _root.data() : _pages.last().widget.data();
}

QCoro::Task<PageResult> Navigator::push(QWidget *page) {
    auto slot = std::make_shared<ResultSlot>();
    if (!page) {
        slot->complete(std::nullopt);
        co_return co_await waitFor(slot);
    }
    _pages.append({page, slot});
    _stack->addWidget(page);
    // A page that deletes itself closes with nothing.
    connect(page, &QObject::destroyed, this, [this](QObject *gone) {
        bool changed = false;
        for (auto it = _pages.begin(); it != _pages.end();) {
            // QPointers are cleared before destroyed is emitted, so the entry of a page that is
            // gone reads null; comparing only with the address would miss it.
            if (it->widget && it->widget.data() != gone) {
                ++it;
                continue;
            }
            it->slot->complete(std::nullopt);
            it = _pages.erase(it);
            changed = true;
        }
        if (changed) {
            _stack->setCurrentWidget(current());
            Q_EMIT currentChanged(current());
        }
    });
    _stack->setCurrentWidget(page);
    Q_EMIT currentChanged(page);
    co_return co_await waitFor(slot);
}

void Navigator::closeTop(PageResult result) {
    // The list must not be empty here, which the callers make sure of.
    Page page = _pages.takeLast();
    page.slot->complete(std::move(result));
    if (QWidget *widget = page.widget) {
        // Disconnected before the deletion, so the destroyed handler does not run for a page that
        // was closed in order.
        widget->disconnect(this);
        _stack->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
}

bool Navigator::pop(PageResult result) {
    if (_pages.isEmpty()) return false;
    closeTop(std::move(result));
    _stack->setCurrentWidget(current());
    Q_EMIT currentChanged(current());
    return true;
}

bool Navigator::close(QWidget *page, PageResult result) {
    const auto at = std::find_if(_pages.cbegin(), _pages.cend(), [page](const Page &p) { return p.widget == page; });
    // A null page could match an entry whose widget is already gone, so it is refused explicitly.
    if (!page || at == _pages.cend()) return false;
    while (_pages.last().widget != page) closeTop(std::nullopt);
    // Closing the first of three pages ends the third and then the second with nothing, and the
    // first with result. currentChanged is emitted once, by this pop().
    return pop(std::move(result));
}

void Navigator::popToFirst() {
    if (_pages.isEmpty()) return;
    while (!_pages.isEmpty()) closeTop(std::nullopt);
    _stack->setCurrentWidget(_root);
    Q_EMIT currentChanged(_root);
}

} // namespace platform
