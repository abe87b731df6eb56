// The workspace's Chats and Groups pages against the stand-in service: the header's actions,
// the list and its empty messages across pages, the archived row and view, the tabs that clear
// the section state, a failed first load, the bottom dock, and the administrator's pages.
// Screenshots wide and narrow in both languages.
#include "support/recording_toasts.h"
#include "support/service_fixture.h"

#include "devservice/workspace.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/refresh_control.h"
#include "platform/widgets/segmented_control.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/company_directory_view.h"
#include "zentaro/features/department_chats_view.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/phone_dock.h"
#include "zentaro/features/workspace.h"
#include "zentaro/features/workspace_chats.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// Tests sign in as a demo user, change or script the service where the case needs it, and only
// then call open(), which builds the workspace and waits until its loads are over. That is why
// signing in and opening are separate steps: whatever is set up between them meets the first load.
// From there the tests work the real header, tabs, archived row and dock, and compare the
// workspace's state with the widgets found by object name. The administrator gets other pages, and
// for that account the conversations are never requested.
const QString kGet = QStringLiteral("GET");

// Until open() has run, workspace is null, so the helpers below may be called only after it. The
// fixture comes first because the Api is built from its address.
struct Bench {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    DesktopNavigation navigation;
    testing::RecordingToasts toasts;
    UserRecord user;
    std::unique_ptr<platform::Navigator> navigator;
    QPointer<Workspace> workspace;

    explicit Bench(const QString &username = QStringLiteral("sara")) {
        user = await(api.login(fx.service->company.id, username, fx.service->password, false, {}));
    }
    // Builds the workspace for the signed-in user and returns it settled. The default size is the
    // narrow window, and the text direction is set before the first show, so the first layout
    // already runs the right way.
    Workspace &open(bool arabic = false, QSize size = {520, 760}) {
        WorkspaceOptions options;
        options.toasts = &toasts;
        options.badge = [](int) -> QCoro::Task<void> { co_return; };
        options.followApplication = false;
        options.followupInterval = std::chrono::hours(1);
        workspace = new Workspace(api, user, arabic, [] {}, [](QJsonObject) {}, navigation, options);
        workspace->setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        navigator = std::make_unique<platform::Navigator>(workspace);
        navigator->setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        navigator->resize(size);
        navigator->show();
        settle();
        return *workspace;
    }
    // Returns after three quiet polls in a row, about 90 ms at the least; a fetch seen in between
    // starts the count again.
    void settle() {
        for (int quiet = 0; quiet < 3;) {
            QTest::qWait(30);
            quiet = workspace->fetching() || workspace->followupFetching() ? 0 : quiet + 1;
        }
    }
    // Searches the workspace and everything below it, and returns null if no widget of that type
    // has the name.
    template <typename T> T *find(const char *name) { return workspace->findChild<T *>(QLatin1StringView(name)); }
    // False for a missing widget as well as for a hidden one. Qt calls a widget visible only if
    // its parents are too, so one on a stacked page that is not in front counts as not shown.
    bool shown(const char *name) {
        QWidget *widget = find<QWidget>(name);
        return widget && widget->isVisible();
    }
    // Reads the keys from the model the list shows, row by row, so the result carries the order
    // and the filter that the user sees, for example chat-u-lina first.
    QStringList listKeys() {
        QStringList out;
        QAbstractItemModel *model = workspace->chatsPage()->list()->model();
        for (int i = 0; i < model->rowCount(); ++i) out << model->index(i, 0).data(DepartmentChatsModel::KeyRole).toString();
        return out;
    }
    // Names the page of the stack that is in front: chat-list, chat-empty or chat-directory.
    QString area() { return find<QStackedWidget>("chats-area")->currentWidget()->objectName(); }
};

} // namespace

class TestWorkspaceChats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    void emptyMessages();
    void emptyStates_data();
    void emptyStates();
    void listAndSearch();
    void archivedRowCountsBothKinds();
    void tabsClearTheSection();
    void failedFirstLoad();
    void headerActions_data();
    void headerActions();
    void bottomDock();
    void administratorPages();
    void screenshots_data();
    void screenshots();
};

// Calls the choosing function directly, without a service. The first call meets all three
// conditions and the search wins; taking away the search and then the archived view brings out the
// next message each time.
void TestWorkspaceChats::emptyMessages() {
    // The order of the choice: search, then archived view, then groups.
    QCOMPARE(chatEmptyMessage(QStringLiteral("x"), true, QStringLiteral("group"), false).text, QStringLiteral("No matching people"));
    QCOMPARE(chatEmptyMessage({}, true, QStringLiteral("group"), false).text, QStringLiteral("No archived conversations"));
    QCOMPARE(chatEmptyMessage({}, false, QStringLiteral("group"), false).text, QStringLiteral("Your groups appear here"));
    // The last argument selects the Arabic text.
    const ChatEmptyMessage normal = chatEmptyMessage({}, false, QStringLiteral("direct"), true);
    QCOMPARE(normal.text, QStringLiteral("محادثاتك تبدأ من هنا"));
    QVERIFY(normal.findColleague);
    // A one-to-one section alone is not enough for the offer: in the archived view it stays away.
    QVERIFY(!chatEmptyMessage({}, true, QStringLiteral("direct"), false).findColleague);
}

// Dock 0 is Chats and dock 1 is Groups. The rows cross the page with the archived view and the
// search, and the offer to find a colleague is expected only for Chats with no conversations, no
// search and no archived view.
void TestWorkspaceChats::emptyStates_data() {
    QTest::addColumn<bool>("noConversations");
    QTest::addColumn<int>("dock");
    QTest::addColumn<bool>("archived");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("message");   // empty: the list stands
    QTest::addColumn<bool>("findColleague");
    QTest::newRow("empty chats offer a colleague") << true << 0 << false << "" << "Your conversations start here" << true;
    QTest::newRow("empty groups offer nobody") << true << 1 << false << "" << "Your groups appear here" << false;
    QTest::newRow("empty archived view offers nobody") << true << 0 << true << "" << "No archived conversations" << false;
    QTest::newRow("search on chats matches nothing") << false << 0 << false << "zzz" << "No matching people" << false;
    QTest::newRow("search on groups matches nothing") << false << 1 << false << "zzz" << "No matching people" << false;
    QTest::newRow("search in archived view matches nothing") << false << 0 << true << "zzz" << "No matching people" << false;
    QTest::newRow("archived groups: none in the demo") << false << 1 << true << "" << "No archived conversations" << false;
    QTest::newRow("archived chats list Rania") << false << 0 << true << "" << "" << false;
    QTest::newRow("groups list") << false << 1 << false << "" << "" << false;
}

// The order of the steps matters: changing the dock page clears the search, and so does the
// archived row, so the text is typed last.
void TestWorkspaceChats::emptyStates() {
    QFETCH(bool, noConversations);
    QFETCH(int, dock);
    QFETCH(bool, archived);
    QFETCH(QString, search);
    QFETCH(QString, message);
    QFETCH(bool, findColleague);
    Bench b;
    // Scripted before open(), so the first load already gets an empty list.
    if (noConversations) b.fx.service->script(kGet, QStringLiteral("conversations"), Answer::ok(QJsonArray{}), 100);
    Workspace &w = b.open();
    w.selectDock(dock);
    b.settle();
    if (archived) b.find<QPushButton>("chat-archived-row")->click();
    b.find<QLineEdit>("workspace-search")->setText(search);
    QCOMPARE(w.searchText(), search);
    QCOMPARE(w.archived(), archived);
    // These rows expect entries: the list must be in front and must not be empty, and the checks
    // on the message do not apply.
    if (message.isEmpty()) {
        QCOMPARE(b.area(), QStringLiteral("chat-list"));
        QVERIFY(!b.listKeys().isEmpty());
        return;
    }
    QCOMPARE(b.area(), QStringLiteral("chat-empty"));
    QCOMPARE(b.find<QLabel>("chat-empty-text")->text(), message);
    QCOMPARE(b.shown("find-colleague"), findColleague);
    if (findColleague) {
        // The offer leads to the directory, which takes the place of the empty message in the same
        // area.
        b.find<QPushButton>("find-colleague")->click();
        QVERIFY(w.directory());
        QCOMPARE(b.area(), QStringLiteral("chat-directory"));
    }
}

void TestWorkspaceChats::listAndSearch() {
    Bench b;
    Workspace &w = b.open();
    // Pinned first, then the read ones in the service's order; archived Rania is not here.
    QCOMPARE(b.listKeys(), (QStringList{"chat-u-lina", "chat-u-omar", "chat-u-yusuf", "chat-u-maha", "chat-u-nadia"}));
    QCOMPARE(b.find<QLabel>("chats-heading")->text(), QStringLiteral("Chats"));
    // Typed with blanks and in another case.
    QTest::keyClicks(b.find<QLineEdit>("workspace-search"), QStringLiteral("  oMAR "));
    // The workspace keeps the text as it was typed; blanks and case are ignored only in the
    // matching, so this search still finds chat-u-omar.
    QCOMPARE(w.searchText(), QStringLiteral("  oMAR "));
    QCOMPARE(b.listKeys(), QStringList{"chat-u-omar"});
    // A live event redraws from the new state with the search kept.
    devservice::workspace::deliverMessage(*b.fx.service, QStringLiteral("u-omar"), QStringLiteral("u-sara"), QStringLiteral("hello"));
    b.fx.service->poke();
    // The search leaves one row, so the first entry is the conversation that got the message.
    // While the list is empty, value(0) gives an empty object and a count of 0, and the retry goes
    // on.
    QTRY_COMPARE(b.workspace->chatsPage()->list()->chats()->entries().value(0).value(QStringLiteral("unread_count")).toInt(), 1);
    // The groups page: pinned Launch, unread Board, then the read ones in the service's order.
    w.selectDock(1);
    b.settle();
    // Changing the dock page drops the search, or the blanks and letters typed above would filter
    // the groups too.
    QCOMPARE(w.searchText(), QString());
    QCOMPARE(b.find<QLabel>("chats-heading")->text(), QStringLiteral("Groups"));
    // The tabs for private chats and the directory belong to the Chats page alone.
    QVERIFY(!b.shown("chat-section-tabs"));
    QCOMPARE(b.listKeys(), (QStringList{"chat-g-launch", "chat-g-board", "chat-g-offsite", "chat-g-q3", "chat-g-retro", "chat-g-poll"}));
}

void TestWorkspaceChats::archivedRowCountsBothKinds() {
    Bench b;
    // Archives the group for this user before the workspace opens, so the first load already has
    // it that way.
    devservice::workspace::setConversation(*b.fx.service, QStringLiteral("u-sara"), QStringLiteral("g-board"),
                                           QStringLiteral("archived"), true);
    Workspace &w = b.open();
    w.selectDock(1);
    b.settle();
    // Rania (direct) and Board (group) count on the Groups page too.
    QCOMPARE(b.find<QLabel>("chat-archived-count")->text(), QStringLiteral("2"));
    QCOMPARE(b.find<QLabel>("chat-archived-text")->text(), QStringLiteral("Archived"));
    // Typed first, so that the click on the row has a search to clear.
    b.find<QLineEdit>("workspace-search")->setText(QStringLiteral("board"));
    b.find<QPushButton>("chat-archived-row")->click();
    // The view lists only the archived groups, and the search is gone.
    QVERIFY(w.archived());
    QCOMPARE(b.find<QLineEdit>("workspace-search")->text(), QString());
    QCOMPARE(b.listKeys(), QStringList{"chat-g-board"});
    QCOMPARE(b.find<QLabel>("chats-heading")->text(), QStringLiteral("Archived"));
    // The same row is the way back: its text changes with the view, and the second click leaves
    // the archived view.
    QCOMPARE(b.find<QLabel>("chat-archived-text")->text(), QStringLiteral("Back to chats"));
    b.find<QPushButton>("chat-archived-row")->click();
    QVERIFY(!w.archived());
}

// Goes to the directory and back. Each change of tab must drop the search, and the way in must
// also leave the archived view.
void TestWorkspaceChats::tabsClearTheSection() {
    Bench b;
    Workspace &w = b.open();
    auto *tabs = b.find<platform::SegmentedControl>("chat-section-tabs");
    QVERIFY(tabs && tabs->isVisible());
    // The archived view is opened and a search typed, so there is state for the tab to clear. The
    // search comes second because the row would clear it.
    b.find<QPushButton>("chat-archived-row")->click();
    b.find<QLineEdit>("workspace-search")->setText(QStringLiteral("ra"));
    QTest::mouseClick(b.find<QToolButton>("chat-tab-directory"), Qt::LeftButton);
    QVERIFY(w.directory());
    QVERIFY(!w.archived());
    // The state and the input field are checked apart, since one could be cleared without the
    // other.
    QCOMPARE(w.searchText(), QString());
    QCOMPARE(b.find<QLineEdit>("workspace-search")->text(), QString());
    QCOMPARE(b.area(), QStringLiteral("chat-directory"));
    QCOMPARE(b.find<QLineEdit>("workspace-search")->placeholderText(), QStringLiteral("Search name or department"));
    QVERIFY(!b.shown("chat-archived-row"));
    QVERIFY(!b.shown("chat-search-messages"));
    QCOMPARE(b.find<QLabel>("chats-heading")->text(), QStringLiteral("Chats"));
    // The directory's query is the search text.
    b.find<QLineEdit>("workspace-search")->setText(QStringLiteral("lina"));
    // A lower bound is enough here: it shows that the query finds people without fixing how many
    // match.
    QVERIFY(b.workspace->chatsPage()->directory()->rows()->rowCount() >= 1);
    QTest::mouseClick(b.find<QToolButton>("chat-tab-private"), Qt::LeftButton);
    QVERIFY(!w.directory());
    // The name typed for the directory must not go on to filter the private chats.
    QCOMPARE(w.searchText(), QString());
    QCOMPARE(b.area(), QStringLiteral("chat-list"));
    QCOMPARE(b.find<QLineEdit>("workspace-search")->placeholderText(), QStringLiteral("Search conversations"));
}

void TestWorkspaceChats::failedFirstLoad() {
    Bench b;
    // The failure serves the first load only; the pull further down gets the normal answer. It
    // fails the employees request, and that one failure leaves the conversation list empty too.
    b.fx.service->script(kGet, QStringLiteral("employees"), Answer::fail(500, QStringLiteral("Service unavailable")));
    Workspace &w = b.open();
    // Loading has to end after a failure as well, or the progress would stay on the page.
    QVERIFY(!w.loading());
    QVERIFY(b.shown("chats-error"));
    QCOMPARE(b.find<QLabel>("chats-error")->text(), QStringLiteral("Service unavailable"));
    // An empty list, not an empty message, and it can still be pulled.
    QCOMPARE(b.area(), QStringLiteral("chat-list"));
    QVERIFY(b.listKeys().isEmpty());
    QVERIFY(!b.shown("chats-progress"));
    // Starts a refresh as a pull on the list would, and its return value shows that it was
    // accepted.
    QVERIFY(w.chatsPage()->refresh()->trigger());
    QTRY_VERIFY(!w.chatsPage()->refresh()->refreshing());
    QVERIFY(!b.shown("chats-error"));
    // The same five one-to-one chats as in the normal list, so the retry recovered everything and
    // not just the request that failed.
    QCOMPARE(b.listKeys().size(), 5);
}

// The two users differ in whether they may create groups, and both buttons follow from that.
void TestWorkspaceChats::headerActions_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("dashboard");
    QTest::addColumn<bool>("newGroup");
    QTest::newRow("group scope: dashboard and new group") << "sara" << true << true;
    QTest::newRow("no scope: neither") << "omar" << false << false;
}

// Checks the header on Chats, then on Groups, where the dashboard button goes but the one for a
// new group stays, and last the buttons that lead elsewhere. Saved messages are a page on the
// navigator and have to be popped; the account is a dock page and only changes the index.
void TestWorkspaceChats::headerActions() {
    QFETCH(QString, user);
    QFETCH(bool, dashboard);
    QFETCH(bool, newGroup);
    Bench b(user);
    Workspace &w = b.open();
    QCOMPARE(b.shown("header-dashboard"), dashboard);
    QCOMPARE(b.shown("header-new-group"), newGroup);
    QVERIFY(b.shown("header-saved-messages"));
    QVERIFY(b.shown("header-sign-out"));
    QVERIFY(b.shown("refresh-button"));
    // Without the frame: the wordmark to the account, no plain title.
    QVERIFY(b.shown("header-account"));
    QVERIFY(!b.shown("chats-bar-title"));
    QCOMPARE(b.find<QWidget>("header-account")->toolTip(), QStringLiteral("My account"));
    w.selectDock(1);
    b.settle();
    QVERIFY(!b.shown("header-dashboard"));
    QCOMPARE(b.shown("header-new-group"), newGroup);
    b.find<QToolButton>("header-saved-messages")->click();
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("saved-messages-page"));
    b.navigator->pop();
    b.settle();
    b.find<QPushButton>("header-account")->click();
    QCOMPARE(w.dockIndex(), 3);
    QCOMPARE(w.currentPage()->objectName(), QStringLiteral("account-settings"));
    b.settle();
}

void TestWorkspaceChats::bottomDock() {
    Bench b;
    Workspace &w = b.open();
    PhoneDock *dock = w.phoneDock();
    QVERIFY(dock->isVisible());
    // The total on the Notifications destination: 2 + 1 + 3 + 1 unread and the follow-ups
    // (2 announcements, 1 reminder).
    QCOMPARE(w.unreadTotal(), 10);
    // The unread messages add up to 7 and the follow-ups to 3, and the badge shows their sum as
    // text.
    QCOMPARE(dock->destination(2)->badgeText(), QStringLiteral("10"));
    QVERIFY(dock->destination(0)->badgeText().isEmpty());
    // Both are checked, so that choosing one destination is seen to leave the other unselected.
    QVERIFY(!dock->destination(1)->selected() && dock->destination(0)->selected());
    QTest::mouseClick(dock->destination(2), Qt::LeftButton);
    QCOMPARE(w.dockIndex(), 2);
    QCOMPARE(w.currentPage()->objectName(), QStringLiteral("notifications-page"));
    QVERIFY(dock->destination(2)->selected());
    b.settle();
}

// Chats and Groups show a notice page to the administrator, told apart by the title, while the
// last two dock pages are the same as for other users.
void TestWorkspaceChats::administratorPages() {
    Bench b(QStringLiteral("admin"));
    Workspace &w = b.open();
    QCOMPARE(w.currentPage()->objectName(), QStringLiteral("admin-notice-page"));
    QCOMPARE(b.find<QLabel>("admin-notice-title")->text(), QStringLiteral("Chats"));
    QVERIFY(b.shown("header-dashboard"));
    QCOMPARE(b.find<QLabel>("admin-notice")->text(),
             QStringLiteral("This account manages your company. Open the dashboard using the icon at the top of Chats."));
    // The chats page is not merely hidden: it is never made for this account.
    QVERIFY(!b.find<QWidget>("chats-page"));
    w.selectDock(1);
    QCOMPARE(b.find<QLabel>("admin-notice-title")->text(), QStringLiteral("Groups"));
    QVERIFY(!b.shown("header-dashboard"));
    w.selectDock(2);
    QCOMPARE(w.currentPage()->objectName(), QStringLiteral("notifications-page"));
    w.selectDock(3);
    QCOMPARE(w.currentPage()->objectName(), QStringLiteral("account-settings"));
    // Nothing was loaded for the administrator.
    QVERIFY(b.fx.service->receivedFor(kGet, QStringLiteral("conversations")).isEmpty());
}

void TestWorkspaceChats::screenshots_data() {
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<int>("width");
    QTest::newRow("en-narrow") << false << 520;
    QTest::newRow("ar-narrow") << true << 520;
    QTest::newRow("en-wide") << false << 1100;
    QTest::newRow("ar-wide") << true << 1100;
}

void TestWorkspaceChats::screenshots() {
    QFETCH(bool, arabic);
    QFETCH(int, width);
    // The pictures are written only when this variable names a folder. Without it the row is
    // skipped before a service or a window is made.
    const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
    if (folder.isEmpty()) QSKIP("no output folder");
    QDir().mkpath(folder);
    Bench b;
    b.open(arabic, QSize(width, 760));
    // The limit of 800 lies between the two widths in use, so 520 becomes narrow and 1100 wide, as
    // in chats-ar-wide.png.
    const QString name = QStringLiteral("chats-%1-%2.png").arg(arabic ? "ar" : "en").arg(width > 800 ? "wide" : "narrow");
    // save() returns false if the file cannot be written, and the row then fails. The look of the
    // picture itself is not compared with anything.
    QVERIFY(b.navigator->grab().save(QDir(folder).filePath(name)));
}

QTEST_MAIN(TestWorkspaceChats)
#include "tst_workspace_chats.moc"
