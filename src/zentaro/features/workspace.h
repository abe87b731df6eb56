#pragma once

// The workspace: the signed-in user's main screen and its state. It loads the employees,
// conversations, departments and the user's own record, follows the live stream, polls the
// follow-up counts, alerts (a toast in the background, a snack bar in front), keeps the unread
// total on the taskbar badge and opens what a clicked toast was about. An administrator gets
// the same object with none of its activity.

#include "platform/widgets/page_result.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_badge.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/message_alerts.h"
#include "zentaro/core/single_flight.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/main.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace platform {
class ToastClient;
}

namespace zentaro {

class ChatDrafts;
class DesktopNavigation;
class NativeNotifications;
class AccountSettings;
class AdminNoticePage;
class ChatsPage;
class NotificationsPage;
class PhoneDock;
class PushNotifications;

// What the workspace takes from its surroundings; the product uses the defaults.
struct WorkspaceOptions {
    // The toast client; the desktop's when null.
    platform::ToastClient *toasts = nullptr;
    // The badge's writer; the host's badge channel when empty.
    AppBadge::Native badge;
    std::chrono::milliseconds followupInterval{15'000};
    // Whether the application's life-cycle state is read and followed. Off, the state is
    // unknown (in front) until lifecycleChanged is called.
    bool followApplication = true;
};

// What a clicked toast leads to once the reload after it is in.
struct ToastTarget {
    enum Kind { Nothing, Announcements, Conversation } kind = Nothing;
    QJsonObject conversation;   // the conversation target for Conversation
};
// payload: the launch argument of the clicked toast; conversations: the reload's records.
ToastTarget toastTarget(const std::optional<QString> &payload, const QList<QJsonObject> &conversations);

// A conversation record as a target to open: a copy with "id" := its "peer_id".
QJsonObject conversationTarget(const QJsonObject &record);

// Reminders + announcements + every conversation's "unread_count", summed with saturation.
qint64 unreadTotal(qint64 reminders, qint64 announcements, const QList<QJsonObject> &conversations);

class Workspace : public QWidget {
    Q_OBJECT

public:
    Workspace(Api &api, UserRecord user, bool arabic, std::function<void()> exit,
              std::function<void(QJsonObject)> onUserChanged, DesktopNavigation &navigation,
              WorkspaceOptions options = {}, QWidget *parent = nullptr);
    ~Workspace() override;

    void setArabic(bool arabic);

    // The single-flight reload: while one runs, marks one more run and waits with the others
    // for the end of the run that follows. Never fails.
    QCoro::Task<void> load();
    // The follow-up poll, single flight without repeat. Never fails.
    QCoro::Task<void> loadFollowups();
    // Makes toasts ready; never fails.
    QCoro::Task<void> configureNotifications();
    // The failure sink of reloads and actions.
    void handle(std::exception_ptr error);
    // The message alert after a reload.
    void notifyMessages();
    // The application came to the front (Qt::ApplicationActive) or went behind.
    void lifecycleChanged(Qt::ApplicationState state);

    // Navigation (the dock, toasts and alerts).
    void selectDock(int index);
    void openNotification();
    QCoro::Task<void> openConversation(QJsonObject target);
    QCoro::Task<void> openTool(QString tool);
    QCoro::Task<void> openFollowups(bool reminders);
    QCoro::Task<void> openSavedMessages();
    QCoro::Task<void> openDashboard();
    void openAccount();
    // The Chats page's section state, each in one state change: the tabs (directory or private
    // chats; clears the search and leaves the archived view), the archived-view row, "Find a
    // colleague", and the typing in the search field.
    void selectChatSection(bool directory);
    void toggleArchivedView();
    void findColleague();
    void setSearchText(const QString &text);
    QLineEdit *searchField() const { return _search; }
    // The account page's report of a changed user: the push holder's language, then the root.
    void userChanged(QJsonObject user);
    // A dashboard row: the announcement composer, or group creation (then the new group opens).
    QCoro::Task<void> openDashboardAction(bool createGroup);

    // Conversation actions on a display entry ("id" is the conversation's "peer_id"); failures
    // go to handle.
    QCoro::Task<void> pinConversation(QJsonObject record);
    QCoro::Task<void> archiveConversation(QJsonObject record);
    // The delete for me: one at a time, after the confirmation.
    QCoro::Task<void> deleteConversation(QJsonObject record);
    // Presence: a break first asks for its length. One change at a time.
    QCoro::Task<void> changeStatus(std::optional<QString> status);
    // Signs out without waiting for the service's answer.
    void logout();

    bool admin() const;
    bool hasDashboard() const;
    QString t(const QString &english, const QString &arabic) const { return _arabic ? arabic : english; }

    // The state, as the screens read it.
    const UserRecord &user() const { return _user; }
    Api *api() const { return _api; }
    const std::function<void()> &exitCallback() const { return _exit; }
    bool arabic() const { return _arabic; }
    ChatDrafts *drafts() const { return _drafts; }
    const QList<QJsonObject> &employees() const { return _employees; }
    const QList<QJsonObject> &conversations() const { return _conversations; }
    const QJsonArray &departments() const { return _departments; }
    bool directory() const { return _directory; }
    bool archived() const { return _archived; }
    const QString &chatKind() const { return _chatKind; }
    int dockIndex() const { return _dockIndex; }
    const QString &broadcastScope() const { return _broadcastScope; }
    const QString &groupScope() const { return _groupScope; }
    const QString &searchText() const { return _searchText; }
    const QString &ownStatus() const { return _ownStatus; }
    bool loading() const { return _loading; }
    const std::optional<QString> &errorText() const { return _errorText; }
    bool reconnecting() const { return _reconnecting; }
    bool subscribed() const { return _live != nullptr; }
    bool notificationsUnavailable() const { return _notificationsUnavailable; }
    const std::optional<QString> &openConversationId() const { return _openConversationId; }
    bool statusChanging() const { return _statusChanging; }
    bool deleting() const { return _deleting; }
    std::optional<double> breakEnd() const { return _breakEnd; }
    bool inFront() const { return _inFront; }
    bool fetching() const { return _fetching; }
    bool followupFetching() const { return _followupFetching; }
    bool followupsSeen() const { return _followupsSeen; }
    qint64 reminders() const { return _reminders; }
    qint64 mentions() const { return _mentions; }
    qint64 announcements() const { return _announcements; }
    qint64 announcementAlerts() const { return _announcementAlerts; }
    qint64 unreadTotal() const;
    NativeNotifications &native() const { return *_native; }
    PushNotifications &push() const { return *_push; }
    AppBadge &badge() const { return *_badge; }

    // The pages, for tests.
    ChatsPage *chatsPage() const { return _chatsPage; }
    PhoneDock *phoneDock() const { return _dock; }
    QWidget *currentPage() const;

    // Set by a status change (the presence actions).
    void setStatusChanging(bool running);

Q_SIGNALS:
    // Any field changed: the screen redraws from the state.
    void stateChanged();

private:
    void start();
    void takeDrafts();
    void subscribe();
    void changed();
    void publishNavigation();
    QCoro::Task<void> fetchWorkspace();
    QCoro::Task<void> fetchFollowups();
    void showSnack(QString text, std::function<void()> onView, bool replaceAll);
    void showNotice(QString text);
    void clearSnacks();
    // Pushes page on the navigator around the workspace; resumes with the map it closed with.
    QCoro::Task<std::optional<QJsonObject>> pushPage(QWidget *page);
    QCoro::Task<platform::PageResult> pushPageResult(QWidget *page);
    void buildView();
    // Dock page 3: the account page, made on first use with the workspace's callbacks.
    QWidget *accountPage();
    void refreshView();

    QPointer<Api> _api;   // the root's, which may go first at the end of the process
    UserRecord _user;
    bool _arabic;
    std::function<void()> _exit;
    std::function<void(QJsonObject)> _onUserChanged;
    QPointer<DesktopNavigation> _navigation;   // the root's, which may go first
    WorkspaceOptions _options;
    std::optional<QString> _sessionToken;   // the token this workspace was made for

    QPointer<ChatDrafts> _drafts;   // the Api's, which may go first
    QList<QJsonObject> _employees;
    QList<QJsonObject> _conversations;
    QJsonArray _departments;
    bool _directory = false;
    bool _archived = false;
    QString _chatKind = QStringLiteral("direct");
    int _dockIndex = 0;
    QString _broadcastScope = QStringLiteral("none");
    QString _groupScope = QStringLiteral("none");
    bool _openedFromNotification = false;
    QLineEdit *_search = nullptr;
    QString _searchText;
    QString _ownStatus = QStringLiteral("offline");
    bool _loading = true;
    std::optional<QString> _errorText;
    std::unique_ptr<LiveSubscription> _live;
    bool _liveEnded = false;
    bool _reconnecting = false;
    MessageAlerts _alerts;
    std::unique_ptr<PushNotifications> _push;
    NativeNotifications *_native = nullptr;
    std::unique_ptr<AppBadge> _badge;
    bool _configuring = false;
    bool _notificationsUnavailable = false;
    std::optional<QString> _openConversationId;
    bool _statusChanging = false;
    bool _deleting = false;
    std::optional<double> _breakEnd;
    bool _inFront = true;
    bool _muteNextAlerts = false;
    bool _fetching = false;
    SingleFlight _reload;
    qint64 _reminders = 0;
    qint64 _mentions = 0;
    qint64 _announcements = 0;
    qint64 _announcementAlerts = 0;
    QTimer *_followupTimer = nullptr;
    bool _followupFetching = false;
    SingleFlight _followupFlight{false};
    bool _followupsSeen = false;
    bool _publishQueued = false;
    bool _disposed = false;

    // The pages by dock index, and the bottom dock outside the desktop frame.
    QStackedWidget *_pages = nullptr;
    ChatsPage *_chatsPage = nullptr;
    AdminNoticePage *_adminPage = nullptr;
    NotificationsPage *_notificationsPage = nullptr;
    AccountSettings *_accountPage = nullptr;   // made when page 3 is first shown
    QWidget *_dockHolder = nullptr;
    PhoneDock *_dock = nullptr;
};

} // namespace zentaro
