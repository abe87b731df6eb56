/*
 * Keeps a widget in step with a fetch that the derived class supplies. start() draws once,
 * launches a load and then subscribes to live events, whose callback goes through the same load().
 * The page may be destroyed while a coroutine waits, so loadOnce() and whileBusy() check a
 * QPointer after the wait before they touch members.
 */
#include "zentaro/features/live_list_page.h"

#include "platform/detached.h"
#include "zentaro/core/errors.h"
#include "zentaro/features/page_parts.h"

#include <QPointer>

namespace zentaro {

LiveListPage::LiveListPage(Api &api, bool arabic, std::function<void()> exit, QString failureText, QWidget *parent)
    : QWidget(parent), _api(api), _arabic(arabic), _exit(std::move(exit)), _failureText(std::move(failureText)) {}

LiveListPage::~LiveListPage() = default;

void LiveListPage::start() {
    rebuild();
    platform::detached(load());
    _subscription = pages::followLive(
        this, _api, [this] { platform::detached(load()); }, [this](std::exception_ptr error) { fail(error); });
}

QCoro::Task<void> LiveListPage::load() { return _flight.request(pages::whileAlive(this, &LiveListPage::loadOnce)); }

QCoro::Task<void> LiveListPage::loadOnce() {
    QPointer<LiveListPage> self(this);
    _loading = true;
    rebuild();
    std::exception_ptr failure;
    try {
        co_await fetch();
        if (!self) co_return;
        _error.reset();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // The list goes before fail(), whose rebuild() would otherwise draw the old rows beside
        // the error.
        clear();
        fail(failure);
        // fail() may have run _exit, which can destroy the page.
        if (!self) co_return;
    }
    _loading = false;
    rebuild();
}

void LiveListPage::fail(std::exception_ptr error) {
    if (endsSession(error)) {
        if (_exit) _exit();
        return;
    }
    _error = _failureText;
    rebuild();
}

QCoro::Task<void> LiveListPage::whileBusy(QString key, std::function<QCoro::Task<void>()> action) {
    if (_busy.contains(key)) co_return;
    QPointer<LiveListPage> self(this);
    // No wait lies between the test and this insert, so a second call with the same key returns
    // without running its action.
    _busy.insert(key);
    rebuild();
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) fail(failure);
    if (!self) co_return;
    _busy.remove(key);
    rebuild();
}

} // namespace zentaro
