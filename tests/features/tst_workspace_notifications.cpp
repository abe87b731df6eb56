// The Notifications page against the stand-in service: the three rows with plain counts and
// their chevrons, the unread list (archived groups included, no menu) and the caught-up state,
// what its rows open, and the administrator's bare page. Screenshots in both languages.
#include "support/recording_toasts.h"
#include "support/service_fixture.h"

#include "devservice/workspace.h"
#include "platform/widgets/count_badge.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/refresh_control.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/department_chats_view.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/workspace.h"
#include "zentaro/features/workspace_notifications.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace zentaro;
using testing::await;

namespace {

// A signed-in workspace with the page under test, built anew by each test that needs one. Member
// order matters: api is initialised from fx.base(), so fx must come first, and since members are
// destroyed in reverse, the navigator goes before the toasts, navigation, api and service declared
// above it.
struct Bench {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    DesktopNavigation navigation;
    testing::RecordingToasts toasts;
    UserRecord user;
    std::unique_ptr<platform::Navigator> navigator;
    QPointer<Workspace> workspace;
    NotificationsPage *page = nullptr;

    explicit Bench(const QString &username = QStringLiteral("sara"), bool arabic = false) {
        // Waits for the login to finish, because the Workspace below is constructed from the user
        // record it returns.
        user = await(api.login(fx.service->company.id, username, fx.service->password, false, {}));
        WorkspaceOptions options;
        options.toasts = &toasts;
        // A coroutine that finishes at once, so that no real badge is set while tests run.
        options.badge = [](int) -> QCoro::Task<void> { co_return; };
        options.followApplication = false;
        // Far longer than a test lasts, so no periodic follow-up fetch changes the counts midway;
        // a test that alters them calls loadFollowups() itself.
        options.followupInterval = std::chrono::hours(1);
        workspace = new Workspace(api, user, arabic, [] {}, [](QJsonObject) {}, navigation, options);
        navigator = std::make_unique<platform::Navigator>(workspace);
        page = new NotificationsPage(*workspace, workspace);
        page->setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        page->resize(520, 720);
        page->show();
        navigator->resize(520, 720);
        // In Qt a widget is visible only when its ancestors are shown too, so the isVisible()
        // checks depend on this as well as on page->show().
        navigator->show();
        settle();
    }
    // Wants three idle checks in a row, 30 ms apart, before it returns, so at least 90 ms. Any
    // fetch seen in between sets the count back to 0, which covers a load that starts just after
    // another ends.
    void settle() {
        for (int quiet = 0; quiet < 3;) {
            QTest::qWait(30);
            quiet = workspace->fetching() || workspace->followupFetching() ? 0 : quiet + 1;
        }
    }
    // Returns null when the page has no such child, and callers dereference the result directly.
    // To check that a widget does not exist, use findChild on the page, as rowsAndCounts does for
    // a chevron.
    template <typename T> T *find(const char *name) { return page->findChild<T *>(QLatin1StringView(name)); }
    QStringList unreadKeys() {
        QStringList out;
        // The keys come back as "chat-" plus the entry id, in display order, whereas indexOf() on
        // the list takes the bare id, such as "u-lina".
        for (int i = 0; i < page->list()->model()->rowCount(); ++i)
            out << page->list()->model()->index(i, 0).data(DepartmentChatsModel::KeyRole).toString();
        return out;
    }
};

} // namespace

class TestWorkspaceNotifications : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    void unreadList();
    void rowsAndCounts();
    void rowsOpenTheirPages();
    void administrator();
    void dockShowsIt();
    void screenshots_data();
    void screenshots();
};

void TestWorkspaceNotifications::unreadList() {
    const QList<QJsonObject> conversations{
        {{"peer_id", "u-a"}, {"body", "hi"}, {"unread_count", 2}},
        {{"peer_id", "u-b"}, {"unread_count", 0}},
        {{"peer_id", "u-c"}},
        {{"peer_id", "g-d"}, {"kind", "group"}, {"archived", true}, {"unread_count", 1}},
    };
    // Counts of 0 and missing counts drop out, leaving u-a and g-d in input order. Being archived
    // or a group does not exclude a conversation.
    const QList<QJsonObject> rows = unreadEntries(conversations);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value(QStringLiteral("id")).toString(), QStringLiteral("u-a"));
    QCOMPARE(rows[0].value(QStringLiteral("preview")).toString(), QStringLiteral("hi"));
    QCOMPARE(rows[1].value(QStringLiteral("id")).toString(), QStringLiteral("g-d"));
}

void TestWorkspaceNotifications::rowsAndCounts() {
    Bench b;
    // The demo: 2 announcements, 1 reminder, 1 mention; Lina, Rania (archived), Launch and Board unread.
    QCOMPARE(b.find<QLabel>("notifications-title")->text(), QStringLiteral("Notifications"));
    QCOMPARE(b.find<platform::CountBadge>("notifications-announcements-badge")->text(), QStringLiteral("2"));
    // One reminder is waiting, so its badge takes the chevron's place.
    QVERIFY(!b.find<QLabel>("notifications-reminders-chevron")->isVisible());
    QCOMPARE(b.unreadKeys(), (QStringList{"chat-u-lina", "chat-u-rania", "chat-g-launch", "chat-g-board"}));
    // Only the open callback: no menu.
    QVERIFY(!b.page->list()->openMenu(b.page->list()->indexOf(QStringLiteral("u-lina"))));
    QVERIFY(!b.find<QWidget>("notifications-caught-up")->isVisible());

    // Counts of 0 and 150: no badge, chevrons for reminders and mentions only; 150 uncapped.
    devservice::workspace::raiseFollowups(*b.fx.service, QStringLiteral("u-sara"), 149, -2);
    // The change was made in the service only; the page shows it after the workspace has fetched
    // the counts again.
    await(b.workspace->loadFollowups());
    QCOMPARE(b.find<platform::CountBadge>("notifications-reminders-badge")->text(), QStringLiteral("150"));
    QVERIFY(!b.find<platform::CountBadge>("notifications-announcements-badge")->isVisible());
    // The announcements row has no chevron label at all, even at 0, so the check is for a null
    // child and not for a hidden one.
    QVERIFY(!b.page->findChild<QLabel *>(QStringLiteral("notifications-announcements-chevron")));
    QVERIFY(!b.find<QLabel>("notifications-reminders-chevron")->isVisible());
    QVERIFY(b.find<platform::CountBadge>("notifications-mentions-badge")->isVisible());

    // Everything read: the caught-up state.
    for (const char *peer : {"u-lina", "u-rania", "g-launch", "g-board"})
        devservice::workspace::setConversation(*b.fx.service, QStringLiteral("u-sara"), QString::fromLatin1(peer),
                                               QStringLiteral("unread_count"), 0);
    // Conversations are reloaded with load(); loadFollowups() was the call for the row counts.
    await(b.workspace->load());
    QVERIFY(b.find<QWidget>("notifications-caught-up")->isVisible());
    QVERIFY(!b.page->list()->isVisible());
}

void TestWorkspaceNotifications::rowsOpenTheirPages() {
    Bench b;
    b.find<QPushButton>("notifications-reminders")->click();
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("reminders-page"));
    // Back to the start before the next click, so that current() can only name the page which that
    // click opened.
    b.navigator->pop();
    b.find<QPushButton>("notifications-announcements")->click();
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("announcements-page"));
    b.navigator->pop();
    DepartmentChats *list = b.page->list();
    // Item views take mouse events on their viewport, and visualRect() is in viewport coordinates,
    // so the click has to be sent there and not to the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->indexOf(QStringLiteral("g-launch"))).center());
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("group-page"));
    b.navigator->pop();
}

void TestWorkspaceNotifications::administrator() {
    Bench b(QStringLiteral("admin"));
    QVERIFY(b.find<QLabel>("notifications-title")->isVisible());
    QVERIFY(!b.find<QPushButton>("notifications-announcements")->isVisible());
    QVERIFY(!b.find<QPushButton>("notifications-reminders")->isVisible());
    QVERIFY(b.find<QWidget>("notifications-caught-up")->isVisible());
    QVERIFY(!b.find<QWidget>("notifications-progress")->isVisible());
    // Remembers how many requests the service has had. The administrator's refresh must start and
    // end normally without sending one, and the count is compared only after refreshing() is false
    // so that a late request would show.
    const int before = int(b.fx.service->received().size());
    QVERIFY(b.page->refresh()->trigger());
    QTRY_VERIFY(!b.page->refresh()->refreshing());
    QCOMPARE(int(b.fx.service->received().size()), before);
}

void TestWorkspaceNotifications::dockShowsIt() {
    Bench b;
    // The workspace's own stack of dock pages. It has a notifications page of its own, separate
    // from the one Bench creates.
    auto *pages = b.workspace->findChild<QStackedWidget *>();
    QVERIFY(pages);
    QVERIFY(pages->currentWidget()->objectName() != u"notifications-page");
    b.workspace->selectDock(2);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("notifications-page"));
    b.workspace->selectDock(0);
    QVERIFY(pages->currentWidget()->objectName() != u"notifications-page");
    // Lets any fetch started by switching pages finish before Bench is torn down.
    b.settle();
}

void TestWorkspaceNotifications::screenshots_data() {
    QTest::addColumn<bool>("arabic");
    QTest::newRow("en") << false;
    QTest::newRow("ar") << true;
}

void TestWorkspaceNotifications::screenshots() {
    QFETCH(bool, arabic);
    const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
    // Skips before Bench is built, so an ordinary run without the variable starts no service for
    // this test.
    if (folder.isEmpty()) QSKIP("no output folder");
    QDir().mkpath(folder);
    Bench b(QStringLiteral("sara"), arabic);
    // save() returns false when the file cannot be written, which fails the test. The names are
    // notifications-en.png and notifications-ar.png.
    QVERIFY(b.page->grab().save(QDir(folder).filePath(QStringLiteral("notifications-%1.png").arg(arabic ? "ar" : "en"))));
}

QTEST_MAIN(TestWorkspaceNotifications)
#include "tst_workspace_notifications.moc"
