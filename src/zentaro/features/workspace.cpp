/*
 * Keeps the state of the signed-in user's main screen and brings its pages, dock, badge and alerts
 * in step with the server. The constructor builds the widgets first, then start() hooks up
 * navigation and notifications and, except for admins, a poll timer, a first reload and a live
 * stream. Live events and a return to the foreground lead to load(), which requests four answers
 * side by side, swaps them into the state and then refreshes the badge, follow-up counts and
 * message alerts. State changes are shown through changed(), which redraws, emits stateChanged and
 * queues a navigation update. Coroutines and callbacks hold a QPointer to the workspace and check
 * it before touching members after a wait.
 */
#include "zentaro/features/workspace.h"
#include "zentaro/features/account_settings.h"
#include "zentaro/features/workspace_chats.h"
#include "zentaro/features/workspace_notifications.h"
#include "zentaro/features/phone_dock.h"

#include "platform/notifications/toast_client.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/native_notifications.h"
#include "zentaro/core/push_notifications.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/workspace_records.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace zentaro {

namespace {

const QString kGet = QStringLiteral("GET");

// Adds without wrapping. A sum can overflow only when both numbers have the same sign, so the sign
// of b tells which limit was passed: the maximum plus 1 stays the maximum, the minimum plus -1
// stays the minimum.
qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// Fire and forget, failure ignored: toasts that cannot be shown, and the closing steps.
QCoro::Task<void> quietly(QCoro::Task<void> task) {
    try {
        // The task is a by-value parameter, so it lives in this coroutine's frame until it
        // finishes. Callers may drop the returned task at once, because a QCoro task runs on
        // without its handle.
        co_await std::move(task);
    } catch (...) {
    }
}

// The text the workspace shows for a failure: an ApiFailure's message, else the error's own.
QString ownText(const std::exception_ptr &error) {
    try {
        // Rethrowing is how a stored exception_ptr gets sorted by type. The specific handlers have
        // to stand before std::exception, or a derived error would be caught there first.
        std::rethrow_exception(error);
    } catch (const ApiFailure &f) {
        return f.message;
    } catch (const PlatformError &e) {
        return e.text;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Reached when the thrown object is not derived from std::exception and so carries no text to
    // show.
    return QStringLiteral("Unexpected failure");
}

// True for an ApiFailure with status 401 and false for everything else, so other errors do not
// sign the user out.
bool isSessionEnd(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiFailure &f) {
        return f.status == 401;
    } catch (...) {
    }
    return false;
}

QList<QJsonObject> listOf(const QJsonValue &answer, const char *what) {
    // Throws instead of returning an empty list, so a malformed answer takes the failure path and
    // is not mistaken for "no entries".
    if (!answer.isArray()) throw TypeError(QString::fromLatin1(what) + QStringLiteral(" is not a list"));
    return json::objects(answer.toArray());
}

} // namespace

// Decides what a clicked toast opens. Announcements are named by the payload; a message toast
// carries no peer, so its conversation is worked out from the unread counts. A default target
// means that nothing further is opened.
ToastTarget toastTarget(const std::optional<QString> &payload, const QList<QJsonObject> &conversations) {
    if (payload == QStringLiteral("announcement")) return {ToastTarget::Announcements, {}};
    if (payload == QStringLiteral("reminder") || payload == QStringLiteral("mention")) return {};
    const QJsonObject *unread = nullptr;
    for (const QJsonObject &conversation : conversations) {
        // Unread counts of 0, 3, 0 select the second conversation; 2, 3 find a second candidate
        // and give the default target, since the toast cannot tell which one was meant.
        if (ConversationRecord(conversation).unreadCount() <= 0) continue;
        if (unread) return {};   // several: the Notifications page stays
        unread = &conversation;
    }
    if (!unread) return {};
    return {ToastTarget::Conversation, conversationTarget(*unread)};
}

// Turns a conversation record into one that identifies the other person: id is overwritten with
// peer_id while the other fields stay. If peer_id is missing, the inserted value is undefined and
// QJsonObject removes id altogether.
QJsonObject conversationTarget(const QJsonObject &record) {
    QJsonObject target = record;
    target.insert(QStringLiteral("id"), record.value(QLatin1StringView("peer_id")));
    return target;
}

// Each step saturates, so a huge count from the server pins the total at the limit instead of
// turning it negative.
qint64 unreadTotal(qint64 reminders, qint64 announcements, const QList<QJsonObject> &conversations) {
    qint64 total = saturatingAdd(reminders, announcements);
    for (const QJsonObject &conversation : conversations)
        total = saturatingAdd(total, ConversationRecord(conversation).unreadCount());
    return total;
}

// ---------------------------------------------------------------------------------------------

Workspace::Workspace(Api &api, UserRecord user, bool arabic, std::function<void()> exit,
                     std::function<void(QJsonObject)> onUserChanged, DesktopNavigation &navigation,
                     WorkspaceOptions options, QWidget *parent)
    : QWidget(parent), _api(&api), _user(std::move(user)), _arabic(arabic), _exit(std::move(exit)),
      _onUserChanged(std::move(onUserChanged)), _navigation(&navigation), _options(std::move(options)),
      _sessionToken(api.token()), _reload(true) {
    setObjectName(QStringLiteral("workspace"));
    // The widgets must exist before start(), whose reload and callbacks end in changed() and so in
    // refreshView().
    buildView();
    start();
    takeDrafts();
}

// QPointers to this object are cleared only in the base class destructor, so they still look valid
// while this body runs. Raising _disposed first makes the callbacks that check it back off during
// the closing steps.
Workspace::~Workspace() {
    // dispose, in its order.
    _disposed = true;
    // The navigation object is shared. The handler is removed only if this workspace still owns
    // it, so a successor that has already installed its own keeps it.
    if (_navigation && _navigation->selectOwner == this) {
        _navigation->select = nullptr;
        _navigation->selectOwner = nullptr;
    }
    if (_options.followApplication) disconnect(qApp, nullptr, this, nullptr);
    // Null for admins, because start() returns before creating the timer.
    if (_followupTimer) _followupTimer->stop();
    if (_drafts) disconnect(_drafts, nullptr, this, nullptr);
    _live.reset();
    auto push = quietly(_push->close());
    auto native = quietly(_native->close());
    auto badge = quietly(_badge->close());
}

bool Workspace::admin() const { return json::text(_user, "role") == QStringLiteral("admin"); }

// Admins always have it; other users need a broadcast or group scope other than "none", as last
// reported by the "me" request.
bool Workspace::hasDashboard() const {
    return admin() || _broadcastScope != QStringLiteral("none") || _groupScope != QStringLiteral("none");
}

// The zentaro:: prefix is needed: inside the class the member of the same name hides the free
// function, and the call would not compile.
qint64 Workspace::unreadTotal() const { return zentaro::unreadTotal(_reminders, _announcements, _conversations); }

void Workspace::setArabic(bool arabic) {
    if (arabic == _arabic) return;
    _arabic = arabic;
    changed();
}

void Workspace::setStatusChanging(bool running) {
    // While this is set, notifyMessages() passes on that alerts are not allowed, so a status
    // change in progress does not raise message alerts.
    _statusChanging = running;
    changed();
}

void Workspace::start() {
    QPointer<Workspace> self(this);
    // The navigation object can outlive the workspace, so the handler captures a QPointer instead
    // of a bare this.
    _navigation->select = [self](int index) {
        if (self) self->selectDock(index);
    };
    _navigation->selectOwner = this;

    _badge = std::make_unique<AppBadge>(_options.badge);
    // Admins do not load conversations or follow-ups here, so their badge is set to zero once.
    if (admin()) auto zero = quietly(_badge->setCount(0));

    std::optional<Qt::ApplicationState> lifecycle;
    if (_options.followApplication) {
        lifecycle = QGuiApplication::applicationState();
        connect(qApp, &QGuiApplication::applicationStateChanged, this, &Workspace::lifecycleChanged);
    }
    // When the application state is not followed, lifecycle stays empty and the workspace counts
    // as in front for good, so alerts appear as snacks rather than system toasts.
    _inFront = !lifecycle || *lifecycle == Qt::ApplicationActive;

    _ownStatus = json::text(_user, "status", QStringLiteral("offline"));

    auto open = [self] {
        if (self) self->openNotification();
    };
    _native = _options.toasts ? new NativeNotifications(*_options.toasts, open, this) : new NativeNotifications(open, this);
    // Created before the first load(), because fetchWorkspace() calls setLanguage() on it without
    // a null check. Admins get the object too, which lets the destructor close it without a
    // special case.
    _push = std::make_unique<PushNotifications>(
        _api->sessionRequests(), !admin(), _arabic ? QStringLiteral("ar") : QStringLiteral("en"),
        [self] {
            if (self) self->changed();
        },
        [self] {
            if (self) auto reload = self->load();
        },
        open);

    // Admins stop here: no follow-up timer, no reload and no live stream. The code that uses the
    // timer later must therefore allow for null.
    if (admin()) return;

    _followupTimer = new QTimer(this);
    _followupTimer->setInterval(_options.followupInterval);
    connect(_followupTimer, &QTimer::timeout, this, [this] { auto poll = loadFollowups(); });
    _followupTimer->start();

    auto configure = configureNotifications();
    auto reload = load();
    subscribe();
}

void Workspace::takeDrafts() {
    // Taken once: a second call finds _drafts set and returns, which keeps the changed signal from
    // being connected twice.
    if (admin() || _drafts || !_api) return;
    _drafts = &_api->draftsFor(json::text(_user, "id"));
    connect(_drafts, &ChatDrafts::changed, this, &Workspace::changed);
    // The lambda captures nothing and takes its pointers as parameters on purpose. Parameters are
    // copied into the coroutine frame, while captures would die with the temporary lambda at the
    // end of this statement, before ready() has finished.
    [](QPointer<Workspace> self, QPointer<ChatDrafts> drafts) -> QCoro::Task<void> {
        try {
            if (drafts) co_await drafts->ready();
        } catch (...) {
            if (!self || self->_disposed) co_return;
            self->_errorText = self->t(QStringLiteral("Could not load text drafts."), QStringLiteral("تعذر تحميل مسودات النص."));
            self->changed();
        }
    }(QPointer<Workspace>(this), QPointer<ChatDrafts>(_drafts));
}

void Workspace::subscribe() {
    // Cleared before listening, so that an onDone from the new stream is what sets it again.
    _liveEnded = false;
    if (!_api) return;
    QPointer<Workspace> self(this);
    LiveStream::Handlers handlers;
    handlers.onEvent = [self] {
        if (!self || self->_disposed) return;
        // An event proves that the connection works again, so the reconnecting state ends here.
        // The event itself carries no data; the reload fetches what changed.
        self->_reconnecting = false;
        self->changed();
        auto reload = self->load();
    };
    handlers.onError = [self](const LiveError &error) {
        if (!self || self->_disposed) return;
        // 401 means the session is over and leaves the workspace. Other errors only show the
        // reconnecting state, which lasts until the next event.
        if (error.status() == 401) {
            self->_exit();
            return;
        }
        self->_reconnecting = true;
        self->changed();
    };
    // A stream closed for good (403) opens again at the next reload, while the same session
    // lasts: one attempt per reload, never a loop.
    handlers.onDone = [self] {
        if (self) self->_liveEnded = true;
    };
    _live = _api->watch().listen(this, std::move(handlers));
}

// The workspace's own view is updated first, so listeners of stateChanged find it current.
// Navigation follows on a later turn of the event loop.
void Workspace::changed() {
    refreshView();
    Q_EMIT stateChanged();
    publishNavigation();
}

void Workspace::publishNavigation() {
    // After the frame, never while the frame itself draws.
    if (_publishQueued) return;
    // Merges bursts: three changed() calls in one turn queue a single update. The values are read
    // when the timer fires, so the latest ones are sent.
    _publishQueued = true;
    QTimer::singleShot(0, this, [this] {
        _publishQueued = false;
        // The navigation value takes an int. A total of 3,000,000,000 becomes 2,147,483,647, and a
        // negative one becomes 0, instead of being cut to an arbitrary number.
        const qint64 unread = std::clamp<qint64>(unreadTotal(), 0, std::numeric_limits<int>::max());
        if (_navigation) _navigation->setValue({_dockIndex, int(unread)});
    });
}

// ---------------------------------------------------------------------------------------------

QCoro::Task<void> Workspace::load() {
    QPointer<Workspace> self(this);
    return _reload.join([self]() -> QCoro::Task<void> {
        // The workspace may be gone by the time the join runs this, so an empty, finished task is
        // returned for it to await.
        if (!self || self->_disposed) return []() -> QCoro::Task<void> { co_return; }();
        return self->fetchWorkspace();
    });
}

QCoro::Task<void> Workspace::fetchWorkspace() {
    QPointer<Workspace> self(this);
    if (!_api) co_return;
    _fetching = true;
    // Reopens a stream that has ended, but only while the token is the one this workspace was
    // built with. After a new sign-in, the old workspace must not listen under the other session.
    if (_liveEnded && _sessionToken && _api->token() == _sessionToken) subscribe();
    std::exception_ptr failure;
    try {
        // All four requests are started before the first await, so they run side by side and the
        // wait is about that of the slowest one.
        auto employees = _api->request(kGet, QStringLiteral("employees"));
        auto conversations = _api->request(kGet, QStringLiteral("conversations"));
        auto departments = _api->request(kGet, QStringLiteral("departments"));
        auto me = _api->request(kGet, QStringLiteral("me"));
        // All four are awaited; the first failure is the one handled.
        QJsonValue answers[4];
        QCoro::Task<QJsonValue> *tasks[4] = {&employees, &conversations, &departments, &me};
        for (int i = 0; i < 4; ++i) {
            try {
                answers[i] = co_await std::move(*tasks[i]);
            } catch (...) {
                // First means first in this order, not in time: if departments and me both fail,
                // the departments error is kept, even if me failed earlier.
                if (!failure) failure = std::current_exception();
            }
        }
        // The workspace may have been destroyed during the awaits, so this check must come before
        // any member is used.
        if (!self || self->_disposed) co_return;
        if (failure) std::rethrow_exception(failure);

        // Every answer is checked before the first member is assigned. A malformed one throws here
        // and leaves the previous state whole, not half old and half new.
        QList<QJsonObject> employeeList = listOf(answers[0], "employees");
        QList<QJsonObject> conversationList = listOf(answers[1], "conversations");
        if (!answers[2].isArray()) throw TypeError(QStringLiteral("departments is not a list"));
        if (!answers[3].isObject() || !answers[3].toObject().value(QLatin1StringView("status")).isString())
            throw TypeError(QStringLiteral("me has no status"));
        const QJsonObject meMap = answers[3].toObject();

        _employees = std::move(employeeList);
        _conversations = std::move(conversationList);
        _departments = answers[2].toArray();
        _ownStatus = json::text(meMap, "status");
        _broadcastScope = json::text(meMap, "broadcast_scope", QStringLiteral("none"));
        _groupScope = json::text(meMap, "group_scope", QStringLiteral("none"));
        const QJsonValue breakUntil = meMap.value(QLatin1StringView("break_until"));
        // A break end that is null, missing or not a number clears the earlier one.
        _breakEnd = breakUntil.isDouble() ? std::optional<double>(breakUntil.toDouble()) : std::nullopt;
        _loading = false;
        _errorText.reset();
        changed();

        const QJsonValue language = meMap.value(QLatin1StringView("language"));
        if (!language.isNull() && !language.isUndefined()) {
            _push->setLanguage(language.toString());
            if (_onUserChanged) _onUserChanged(meMap);
            // The callback above runs the owner's code, which may close this workspace, so it is
            // checked again before the members below are used.
            if (!self || self->_disposed) co_return;
        }
        auto badge = quietly(_badge->setCount(unreadTotal()));
        auto poll = loadFollowups();
        notifyMessages();

        // Waits until no further reload is pending, so the target is chosen from the newest
        // conversation list. Clearing the flag first makes one click open one page.
        if (_openedFromNotification && !_reload.pending()) {
            _openedFromNotification = false;
            const ToastTarget target = toastTarget(_native->takePayload(), _conversations);
            if (target.kind == ToastTarget::Announcements) auto open = openTool(QStringLiteral("announcements"));
            if (target.kind == ToastTarget::Conversation) auto open = openConversation(target.conversation);
        }
    } catch (...) {
        // The workspace may be gone when the exception arrives, in which case the error is
        // dropped.
        if (self && !self->_disposed) handle(std::current_exception());
    }
    if (self) self->_fetching = false;
}

// A 401 leaves the workspace without showing a text. Other errors become _errorText and end the
// loading state, while the lists already loaded stay on screen.
void Workspace::handle(std::exception_ptr error) {
    if (_disposed || !error) return;
    if (isSessionEnd(error)) {
        _exit();
        return;
    }
    _errorText = ownText(error);
    _loading = false;
    changed();
}

void Workspace::notifyMessages() {
    const bool online = _ownStatus == QStringLiteral("online");
    const bool allowed = online && !_statusChanging && !_muteNextAlerts;
    // An open conversation counts as being read only while the application is in front. In the
    // background its new messages may still alert.
    const std::optional<QString> openPeer = _inFront ? _openConversationId : std::nullopt;
    // consume() runs on each pass, even when alerts are not allowed; the flag is handed over
    // instead of skipping the call.
    const QList<QJsonObject> incoming = _alerts.consume(_conversations, openPeer, allowed);
    // The mute set on resume covers a single pass, so messages that arrive after it can alert
    // again.
    _muteNextAlerts = false;
    if (!online) clearSnacks();
    if (incoming.isEmpty()) return;
    if (!_inFront) {
        // One toast is shown however many conversations have news. It is given no payload here,
        // which is why toastTarget() falls back on the unread counts.
        auto toast = quietly(_native->showEvent(_arabic));
        return;
    }
    const QString text =
        incoming.size() == 1
            ? t(QStringLiteral("New message from "), QStringLiteral("رسالة جديدة من ")) + json::text(incoming.front(), "name")
            : t(QStringLiteral("New messages in %1 conversations"), QStringLiteral("رسائل جديدة في %1 محادثات"))
                  .arg(incoming.size());
    // With several conversations the snack shows only their number, and its button opens the last
    // one in the list.
    const QJsonObject last = conversationTarget(incoming.back());
    QPointer<Workspace> self(this);
    showSnack(text,
              [self, last] {
                  if (!self || self->_disposed) return;
                  platform::Navigator *navigator = platform::Navigator::of(self);
                  // Closes the pages above the first one before opening the new conversation, so
                  // conversations do not pile up on the navigator.
                  if (navigator && self->_openConversationId && navigator->canPop()) navigator->popToFirst();
                  auto open = self->openConversation(last);
              },
              true);
}

// ---------------------------------------------------------------------------------------------

QCoro::Task<void> Workspace::loadFollowups() {
    if (_disposed || admin()) return []() -> QCoro::Task<void> { co_return; }();
    // Single flight without repeat: a call meanwhile waits for the running poll.
    QPointer<Workspace> self(this);
    return _followupFlight.join([self]() -> QCoro::Task<void> {
        if (!self || self->_disposed) return []() -> QCoro::Task<void> { co_return; }();
        return self->fetchFollowups();
    });
}

QCoro::Task<void> Workspace::fetchFollowups() {
    QPointer<Workspace> self(this);
    if (!_api) co_return;
    _followupFetching = true;
    try {
        const QJsonValue answer = co_await _api->request(kGet, QStringLiteral("followup-counts"));
        if (!self || self->_disposed) co_return;
        if (!answer.isObject()) throw TypeError(QStringLiteral("followup-counts is not an object"));
        const FollowupCounts counts(answer.toObject());
        // Read into locals because the alert tests below need the counts of the previous poll,
        // which are still in the members.
        const qint64 r = counts.reminders();
        const qint64 a = counts.announcementAlerts();
        const bool online = _ownStatus == QStringLiteral("online");
        // Alerts when the count rises: from 2 to 3 alerts, from 3 to 2 or an unchanged 3 does not.
        // _followupsSeen keeps the first poll quiet, since there is no earlier count to compare
        // with.
        const bool announcementAlert = _followupsSeen && _announcementAlerts < a && online;
        const bool reminderAlert = _followupsSeen && _reminders < r && online;
        _reminders = r;
        _announcements = counts.announcements();
        _announcementAlerts = a;
        _mentions = counts.mentions();
        _followupsSeen = true;
        changed();
        auto badge = quietly(_badge->setCount(unreadTotal()));
        if (!_inFront) {
            // In the background one toast covers both cases and the announcement wins. In front,
            // each gets its own snack, and replaceAll is false so that the second does not clear
            // the first.
            if (announcementAlert || reminderAlert)
                auto toast = quietly(_native->showEvent(
                    _arabic, announcementAlert ? QStringLiteral("announcement") : QStringLiteral("reminder")));
        } else {
            if (announcementAlert)
                showSnack(t(QStringLiteral("New announcement"), QStringLiteral("لديك تعميم جديد")),
                          [self] {
                              if (self && !self->_disposed) auto open = self->openTool(QStringLiteral("announcements"));
                          },
                          false);
            if (reminderAlert)
                showSnack(t(QStringLiteral("A message reminder is due"), QStringLiteral("حان موعد تذكيرك برسالة")),
                          [self] {
                              if (self && !self->_disposed) auto open = self->openFollowups(true);
                          },
                          false);
        }
    } catch (...) {
        // Only an ended session matters here. Other failures are dropped without an error text,
        // because the timer polls again.
        if (self && !self->_disposed && isSessionEnd(std::current_exception())) _exit();
    }
    if (self) self->_followupFetching = false;
}

QCoro::Task<void> Workspace::configureNotifications() {
    // start() and each resume call this, so _configuring stops a second run from overlapping one
    // that is still waiting.
    if (_configuring || admin()) co_return;
    QPointer<Workspace> self(this);
    _configuring = true;
    try {
        co_await _native->enable();
    } catch (...) {
    }
    if (self && !self->_disposed) {
        // Tried even if the native step above failed, since the two kinds of notification are
        // independent. The flag below reflects the native one alone.
        try {
            co_await _push->enable();
        } catch (...) {
        }
        if (self && !self->_disposed) {
            _notificationsUnavailable = !_native->ready();
            changed();
        }
    }
    if (self) self->_configuring = false;
}

void Workspace::lifecycleChanged(Qt::ApplicationState state) {
    if (_disposed) return;
    const bool resumed = state == Qt::ApplicationActive;
    _inFront = resumed;
    // Set before load(), whose notifyMessages() consumes it: messages that came in while the
    // application was away do not all alert on return. Leaving the foreground clears the mute
    // again.
    _muteNextAlerts = resumed;
    if (!resumed) clearSnacks();
    if (resumed && !admin()) {
        auto reload = load();
        auto configure = configureNotifications();
    }
}

// ---------------------------------------------------------------------------------------------

void Workspace::showSnack(QString text, std::function<void()> onView, bool replaceAll) {
    platform::SnackBarHost *host = platform::SnackBarHost::of(this);
    if (!host) return;
    // Message alerts replace what is showing, because the newest one sums up the news. Follow-up
    // alerts leave the others in place.
    if (replaceAll) host->clearAll();
    platform::SnackBarRequest request;
    request.text = std::move(text);
    request.displayTime = std::chrono::seconds(5);
    request.staysUntilDismissed = true;
    request.actionLabel = t(QStringLiteral("View"), QStringLiteral("عرض"));
    request.onAction = std::move(onView);
    request.objectName = QStringLiteral("workspace-alert");
    host->show(std::move(request));
}

// A plain notice that leaves by itself after the usual time.
void Workspace::showNotice(QString text) {
    platform::SnackBarHost *host = platform::SnackBarHost::of(this);
    if (!host) return;
    platform::SnackBarRequest request;
    request.text = std::move(text);
    request.objectName = QStringLiteral("workspace-notice");
    host->show(std::move(request));
}

void Workspace::clearSnacks() {
    if (platform::SnackBarHost *host = platform::SnackBarHost::of(this)) host->clearAll();
}

// ---------------------------------------------------------------------------------------------

void Workspace::buildView() {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _pages = new QStackedWidget(this);
    outer->addWidget(_pages, 1);
    // The search field belongs to the state; the Chats page shows it.
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("workspace-search"));
    _search->hide();
    connect(_search, &QLineEdit::textChanged, this, &Workspace::setSearchText);
    // Only the first page that fits the role is built and the other pointer stays unset.
    // refreshView() must therefore choose by the same admin() test.
    if (admin()) {
        _adminPage = new AdminNoticePage(*this, _pages);
        _pages->addWidget(_adminPage);
    } else {
        _chatsPage = new ChatsPage(*this, _pages);
        _pages->addWidget(_chatsPage);
    }
    _notificationsPage = new NotificationsPage(*this, _pages);
    _pages->addWidget(_notificationsPage);

    // The bottom dock, at most 850 wide and centred; inside the desktop frame the frame's side
    // dock stands in its place.
    _dockHolder = new QWidget(this);
    auto *dockRow = new QHBoxLayout(_dockHolder);
    dockRow->setContentsMargins(0, 0, 0, 0);
    QPointer<Workspace> self(this);
    _dock = new PhoneDock(_dockIndex, 0, _arabic, [self](int index) {
        if (self) self->selectDock(index);
    }, _dockHolder);
    _dock->setObjectName(QStringLiteral("phone-dock"));
    _dock->setMaximumWidth(850);
    dockRow->addWidget(_dock);
    outer->addWidget(_dockHolder);
    DesktopFrameScope::follow(this, [self](bool active) {
        if (self && self->_dockHolder) self->_dockHolder->setVisible(!active);
    });
    // Selects the first page and gives the dock its starting state, as no changed() has run yet.
    refreshView();
}

QWidget *Workspace::currentPage() const { return _pages->currentWidget(); }

void Workspace::refreshView() {
    if (!_pages) return;
    // Index 3 is the account page and 2 the notifications; any other index shows the first page
    // for the role. accountPage() is called only in its own branch, so that page is not built
    // before it is visited.
    QWidget *page = _dockIndex == 3   ? accountPage()
                    : _dockIndex == 2 ? static_cast<QWidget *>(_notificationsPage)
                    : admin()         ? static_cast<QWidget *>(_adminPage)
                                      : static_cast<QWidget *>(_chatsPage);
    if (page) _pages->setCurrentWidget(page);
    const qint64 unread = std::clamp<qint64>(unreadTotal(), 0, std::numeric_limits<int>::max());
    if (_dock) _dock->setState(_dockIndex, int(unread), _arabic);
}

QWidget *Workspace::accountPage() {
    // Built on the first visit and then reused, so what the user has entered there survives
    // switching pages.
    if (_accountPage) return _accountPage;
    if (!_api) return _pages->widget(0);
    QPointer<Workspace> self(this);
    // This local hides the member changed(). It passes a new language to the push service before
    // the owner hears of the changed user.
    auto changed = [self](QJsonObject user) {
        if (!self) return;
        if (self->_push) self->_push->setLanguage(json::text(user, "language"));
        if (self->_onUserChanged) self->_onUserChanged(std::move(user));
    };
    auto logout = [self] {
        if (self) self->logout();
    };
    // _exit is copied, not moved, because the live stream and the error handling still call it.
    _accountPage = new AccountSettings(*_api, _arabic, std::move(changed), _exit, std::move(logout), _pages);
    _pages->addWidget(_accountPage);
    return _accountPage;
}

} // namespace zentaro
