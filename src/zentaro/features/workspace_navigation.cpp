// The workspace's navigations: the dock, a clicked toast, and the pages it opens.
#include "platform/detached.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/push_notifications.h"
#include "zentaro/features/workspace.h"
#include "zentaro/features/workspace_pages.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentaro {

namespace {

// The dashboard: an administrator's panel with the audit log button, or an employee's rows for
// a new announcement and a new discussion group, by scope.
QWidget *dashboardPage(Workspace *w, bool admin, bool announce, bool createGroups) {
    const bool arabic = w->arabic();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("dashboard-page"));
    auto *layout = new QVBoxLayout(page);
    auto *back = new QPushButton(w->t(QStringLiteral("Back"), QStringLiteral("رجوع")), page);
    back->setObjectName(QStringLiteral("dashboard-page-back"));
    // The navigator is looked up at click time because the page is not yet inside one while it is
    // being built.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (platform::Navigator *navigator = platform::Navigator::of(page)) navigator->close(page);
    });
    auto *title = new QLabel(w->t(QStringLiteral("Dashboard"), QStringLiteral("لوحة التحكم")), page);
    title->setObjectName(QStringLiteral("dashboard-title"));
    title->setProperty("role", QStringLiteral("titleLarge"));
    layout->addWidget(back, 0, Qt::AlignLeading);
    layout->addWidget(title);
    // The stretch goes in before the rows, and each row is then inserted at count() - 1, just
    // above it. With the back button, title and stretch in place the count is 3, so the first row
    // lands at index 2. Rows therefore keep their call order and stay at the top.
    layout->addStretch();
    QPointer<Workspace> self(w);
    auto addButton = [&](const QString &key, const QString &text, std::function<void()> run) {
        auto *button = new QPushButton(text, page);
        button->setObjectName(key);
        QObject::connect(button, &QPushButton::clicked, page, std::move(run));
        layout->insertWidget(layout->count() - 1, button);
    };
    // An administrator's page returns from this branch, so announce and createGroups have no
    // effect on it.
    if (admin) {
        QWidget *panel = adminPanel(*w->api(), arabic, w->exitCallback());
        panel->setParent(page);
        layout->insertWidget(layout->count() - 1, panel);
        addButton(QStringLiteral("dashboard-audit"), w->t(QStringLiteral("Audit log"), QStringLiteral("سجل الإجراءات")), [self] {
            if (self) auto open = platform::detached(self->openTool(QStringLiteral("audit")));
        });
        return page;
    }
    if (announce)
        addButton(QStringLiteral("dashboard-announcement"), w->t(QStringLiteral("New announcement"), QStringLiteral("تعميم جديد")), [self] {
            if (self) auto open = platform::detached(self->openDashboardAction(false));
        });
    if (createGroups)
        addButton(QStringLiteral("dashboard-group"), w->t(QStringLiteral("New discussion group"), QStringLiteral("قروب نقاش جديد")), [self] {
            if (self) auto open = platform::detached(self->openDashboardAction(true));
        });
    return page;
}

QJsonObject groupTarget(const QString &id) { return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("kind"), QStringLiteral("group")}}; }

} // namespace

// Takes over the page: it goes to the navigator, or is deleted here when there is none, so callers
// must not touch it after the await. The raw result is handed back for callers that expect
// something other than an object.
QCoro::Task<platform::PageResult> Workspace::pushPageResult(QWidget *page) {
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) {
        delete page;
        co_return std::nullopt;
    }
    co_return co_await navigator->push(page);
}

QCoro::Task<std::optional<QJsonObject>> Workspace::pushPage(QWidget *page) {
    platform::Navigator *navigator = platform::Navigator::of(this);
    if (!navigator) {
        delete page;
        co_return std::nullopt;
    }
    // A result is passed on only if it converts to a JSON object or a variant map. Anything else,
    // such as a plain string id, becomes nullopt, which is why openDashboardAction uses
    // pushPageResult instead.
    const platform::PageResult result = co_await navigator->push(page);
    if (result && result->canConvert<QJsonObject>()) co_return result->toJsonObject();
    if (result && result->canConvert<QVariantMap>()) co_return QJsonObject::fromVariantMap(result->toMap());
    co_return std::nullopt;
}

// Resets what belongs to the page being left: focus, search, directory and archived view. Only
// indexes 0 and 1 set the chat kind; the others leave it as it was. The redraw comes before the
// reload, so the new page appears with the data already held, and the reload is not awaited.
void Workspace::selectDock(int index) {
    if (QWidget *focus = QApplication::focusWidget()) focus->clearFocus();
    _search->clear();
    _dockIndex = index;
    _directory = false;
    _archived = false;
    _searchText.clear();
    if (index == 0) _chatKind = QStringLiteral("direct");
    if (index == 1) _chatKind = QStringLiteral("group");
    changed();
    if (!admin()) auto reload = load();
}

void Workspace::openNotification() {
    if (_disposed) return;
    // Pages stacked above the workspace are popped first, since otherwise they would still cover
    // the dock page chosen below.
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->popToFirst();
    _search->clear();
    _directory = false;
    _archived = false;
    _searchText.clear();
    _openedFromNotification = true;
    _dockIndex = 2;
    changed();
    auto reload = load();
}

// The target is taken by value because the coroutine suspends while the page is open and reads its
// own copy, whatever happens to the caller's object. The id stays in _openConversationId for as
// long as the page is open, and the data is reloaded after it closes.
QCoro::Task<void> Workspace::openConversation(QJsonObject target) {
    QPointer<Workspace> self(this);
    if (!_api) co_return;   // the process is ending
    const QString id = json::text(target, "id");
    _openConversationId = id;
    clearSnacks();
    const bool group = json::text(target, "kind") == QStringLiteral("group");
    const QJsonValue messageId = target.value(QLatin1StringView("message_id"));
    const QString myId = json::text(_user, "id");
    QWidget *page = group ? discussionGroupPage(*_api, messageId, id, myId, _arabic, _exit)
                          : conversationPage(*_api, messageId, myId, target, _arabic, _exit);
    // discussionGroupPage receives only the id, so the group's name is put into its title label
    // here, found by the page's object name plus "-title". A direct page is given the whole
    // target.
    if (auto *title = page->findChild<QLabel *>(page->objectName() + QStringLiteral("-title")); title && group)
        title->setText(json::text(target, "name"));
    co_await pushPage(page);
    // The workspace may have been destroyed while the page was open, so no member may be read
    // before this check.
    if (!self) co_return;
    // Another conversation may have been opened in the meantime. If 7 was opened and then 9,
    // closing 7 leaves 9 recorded.
    if (_openConversationId == id) _openConversationId.reset();
    if (!_disposed) co_await load();
}

QCoro::Task<void> Workspace::openTool(QString tool) {
    QPointer<Workspace> self(this);
    if (!_api) co_return;   // the process is ending
    // Any tool name other than "search" and "audit" opens the announcements.
    QWidget *page = tool == QStringLiteral("search")  ? messageSearchPage(*_api, _arabic, _exit)
                    : tool == QStringLiteral("audit") ? auditLogPage(*_api, _arabic, _exit)
                                                      : announcementsListPage(*_api, _arabic, _exit);
    const std::optional<QJsonObject> result = co_await pushPage(page);
    if (!self || _disposed) co_return;
    // An object handed back by the page is treated as a conversation target. Opening it suspends
    // again, so self is checked once more afterwards.
    if (result) co_await openConversation(*result);
    if (self && !_disposed && !admin()) co_await load();
}

QCoro::Task<void> Workspace::openFollowups(bool reminders) {
    QPointer<Workspace> self(this);
    if (!_api) co_return;   // the process is ending
    const std::optional<QJsonObject> result = co_await pushPage(followupInboxPage(*_api, _arabic, reminders, _exit));
    if (!self) co_return;
    if (result && !_disposed) co_await openConversation(*result);
    // The follow-ups are fetched again here, and the conversations are not, because
    // openConversation has already reloaded those if an entry was chosen.
    if (self && !_disposed) co_await loadFollowups();
}

QCoro::Task<void> Workspace::openSavedMessages() {
    QPointer<Workspace> self(this);
    if (!_api) co_return;   // the process is ending
    const std::optional<QJsonObject> result = co_await pushPage(savedMessagesPage(*_api, _arabic, _exit));
    // Closing the page without a choice reloads nothing; a chosen message is reloaded for by
    // openConversation.
    if (self && result && !_disposed) co_await openConversation(*result);
}

QCoro::Task<void> Workspace::openDashboard() {
    QPointer<Workspace> self(this);
    if (!_api) co_return;   // the process is ending
    if (!hasDashboard()) co_return;
    // The scopes are read once, when the page is built, so a scope that changes while it is open
    // does not add or remove rows. Each row appears for any scope except "none".
    co_await pushPage(dashboardPage(this, admin(), _broadcastScope != QStringLiteral("none"), _groupScope != QStringLiteral("none")));
    if (self && !_disposed && !admin()) co_await load();
}

QCoro::Task<void> Workspace::openDashboardAction(bool createGroup) {
    QPointer<Workspace> self(this);
    if (!_api) co_return;   // the process is ending
    const platform::PageResult result =
        co_await pushPageResult(createGroup ? createDiscussionPage(*_api, _arabic, _exit) : announcementComposePage(*_api, _arabic, _exit));
    if (!self || _disposed) co_return;
    // Awaited before the new group is opened, so that load has finished by then. It also runs when
    // the page was closed without a result.
    co_await load();
    if (!self || _disposed || !createGroup) co_return;
    // Group creation hands back the new group's id.
    if (result && result->typeId() == QMetaType::QString && !result->toString().isEmpty())
        co_await openConversation(groupTarget(result->toString()));
}

void Workspace::openAccount() { selectDock(3); }

// Choosing the section already shown returns early and keeps the search. A real switch drops the
// search and the archived view and goes back to direct chats. It only redraws, without a reload.
void Workspace::selectChatSection(bool directory) {
    if (directory == _directory) return;
    if (QWidget *focus = QApplication::focusWidget()) focus->clearFocus();
    _search->clear();
    _directory = directory;
    _archived = false;
    _searchText.clear();
    _chatKind = QStringLiteral("direct");
    changed();
}

// The search is dropped in both directions, so a query typed in one view does not filter the
// other.
void Workspace::toggleArchivedView() {
    _archived = !_archived;
    _searchText.clear();
    _search->clear();
    changed();
}

// Unlike selectChatSection, this keeps the search text, so the query that found no conversation
// carries over to the directory.
void Workspace::findColleague() {
    _directory = true;
    changed();
}

void Workspace::setSearchText(const QString &text) {
    // Unchanged text causes no redraw.
    if (text == _searchText) return;
    _searchText = text;
    changed();
}

void Workspace::userChanged(QJsonObject user) {
    // The language must be read before the object is moved into the callback below.
    _push->setLanguage(json::text(user, "language"));
    if (_onUserChanged) _onUserChanged(std::move(user));
}

} // namespace zentaro
