// The workspace state against the stand-in service: reloads and their callers, alerts, the
// follow-up poll, the unread total, a clicked toast, the live stream, sign-out on 401 and the
// administrator's quiet workspace. The life cycle is driven by the test.
#include "support/recording_toasts.h"
#include "support/service_fixture.h"

#include "devservice/workspace.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/native_notifications.h"
#include "zentaro/core/push_notifications.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/workspace.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

const QString kGet = QStringLiteral("GET");
const QString kSara = QStringLiteral("u-sara");

// A signed-in Api and a workspace as the first route of a navigator, with what it sends out
// (exit calls, user changes, badge counts, toasts) kept.
struct Bench {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    DesktopNavigation navigation;
    testing::RecordingToasts toasts;
    // The badge's writes run in turn, also after the workspace (and this bench) went.
    std::shared_ptr<QList<qint64>> badgeLog = std::make_shared<QList<qint64>>();
    QList<qint64> &badge = *badgeLog;
    int exits = 0;
    QList<QJsonObject> userChanges;
    UserRecord user;
    std::unique_ptr<platform::Navigator> navigator;
    QPointer<Workspace> workspace;

    explicit Bench(const QString &username = QStringLiteral("sara")) {
        user = await(api.login(fx.service->company.id, username, fx.service->password, false, {}));
        api.setTimingsForTesting(ApiTimings{.backoffUnit = std::chrono::milliseconds(20)});
    }
    devservice::DevService &service() { return *fx.service; }

    Workspace &open(bool arabic = false) {
        WorkspaceOptions options;
        options.toasts = &toasts;
        options.badge = [log = badgeLog](int count) -> QCoro::Task<void> {
            log->append(count);
            return []() -> QCoro::Task<void> { co_return; }();
        };
        options.followApplication = false;
        options.followupInterval = std::chrono::hours(1);   // the test polls by hand
        workspace = new Workspace(
            api, user, arabic, [this] { ++exits; }, [this](QJsonObject changes) { userChanges.append(changes); },
            navigation, options);
        navigator = std::make_unique<platform::Navigator>(workspace);
        navigator->resize(800, 600);
        navigator->show();
        return *workspace;
    }
    // Opens the workspace and waits for its first reload, follow-up poll, toasts and stream.
    Workspace &ready(bool arabic = false) {
        Workspace &w = open(arabic);
        settle();
        [&] { QTRY_COMPARE(service().openStreams(), 1); }();
        return w;
    }
    // Waits until what runs has ended: the reloads that live events started, and their polls.
    void settle() {
        for (int quiet = 0; quiet < 3;) {
            QTest::qWait(40);
            quiet = workspace->fetching() || workspace->followupFetching() ? 0 : quiet + 1;
        }
    }
    platform::SnackBarHost *snacks() { return platform::SnackBarHost::of(workspace); }
    QString snackText() {
        platform::SnackBar *bar = snacks()->current();
        return bar ? bar->text() : QString();
    }
    QWidget *page() { return navigator->current(); }
};

QJsonObject conversation(double unread) {
    return QJsonObject{{QStringLiteral("peer_id"), QStringLiteral("p")}, {QStringLiteral("unread_count"), unread}};
}

} // namespace

class TestWorkspace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startLoadsEverything();
    void callersDuringAReloadWaitForItsRepeat();
    void reloadFailures_data();
    void reloadFailures();
    void languageGoesToTheRoot();
    void messageAlerts_data();
    void messageAlerts();
    void viewOpensTheLastConversation();
    void followupAlerts_data();
    void followupAlerts();
    void unreadTotal_data();
    void unreadTotal();
    void badgeAfterReloadAndPoll();
    void toastClickOpensWhatItWasAbout_data();
    void toastClickOpensWhatItWasAbout();
    void signOutOn401_data();
    void signOutOn401();
    void streamClosedFor403ComesBackAtTheNextReload();
    void liveEventsReloadAndClearReconnecting();
    void backgroundClearsSnackBars();
    void administratorSendsNothing();
    void disposeLetsGo();
    void anOlderWorkspaceLeavesTheNewerOnesDock();
};

void TestWorkspace::startLoadsEverything() {
    Bench b;
    Workspace &w = b.open();
    QVERIFY(w.loading());
    QCOMPARE(w.ownStatus(), QStringLiteral("offline"));   // the sign-in user has no status
    QVERIFY(b.navigation.select);
    b.settle();
    QVERIFY(!w.loading());
    QVERIFY(!w.errorText());
    for (const char *path : {"employees", "conversations", "departments", "me", "followup-counts"})
        QCOMPARE(b.service().receivedFor(kGet, QString::fromLatin1(path)).size(), 1);
    QVERIFY(!w.employees().isEmpty());
    QVERIFY(!w.conversations().isEmpty());
    QVERIFY(!w.departments().isEmpty());
    QCOMPARE(w.ownStatus(), QStringLiteral("online"));
    QCOMPARE(w.groupScope(), QStringLiteral("department"));
    QCOMPARE(w.broadcastScope(), QStringLiteral("none"));
    QVERIFY(w.hasDashboard());
    QVERIFY(w.subscribed());
    QTRY_COMPARE(b.service().openStreams(), 1);
    QVERIFY(w.drafts());
    QVERIFY(w.native().ready());
    QVERIFY(!w.notificationsUnavailable());
    // The first reload only records: no alert at all.
    QVERIFY(b.toasts.shown.isEmpty());
    QVERIFY(!b.snacks()->current());
    // The navigation carries the page and the unread total to the frame.
    QTRY_COMPARE(b.navigation.value(), (DesktopNavigation::Value{0, int(w.unreadTotal())}));
    // The dock selects through the navigation.
    b.navigation.select(1);
    QCOMPARE(w.dockIndex(), 1);
    QCOMPARE(w.chatKind(), QStringLiteral("group"));
    b.navigation.select(2);
    QCOMPARE(w.chatKind(), QStringLiteral("group"));
    QTRY_COMPARE(b.navigation.value().selected, 2);
}

void TestWorkspace::callersDuringAReloadWaitForItsRepeat() {
    Bench b;
    // Both runs answer slowly, so that the callers come while the first one runs.
    b.service().script(kGet, QStringLiteral("employees"), [&] {
        Answer a = Answer::ok(QJsonArray{});
        a.delayMs = 300;
        return a;
    }(), 2);
    Workspace &w = b.open();
    QVERIFY(w.fetching());
    struct Seen {
        qsizetype employeeRequests = -1;
        bool fetching = true;
    };
    QList<Seen> seen;
    auto caller = [&]() -> QCoro::Task<void> {
        co_await w.load();
        seen.append({b.service().receivedFor(kGet, QStringLiteral("employees")).size(), w.fetching()});
    };
    auto first = caller();
    auto second = caller();
    auto third = caller();
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 3, 5000);
    // Exactly one more run, and every caller resumed after it had ended.
    for (const Seen &s : seen) {
        QCOMPARE(s.employeeRequests, 2);
        QVERIFY(!s.fetching);
    }
    QTest::qWait(400);
    QCOMPARE(b.service().receivedFor(kGet, QStringLiteral("employees")).size(), 2);
    // A caller with nothing running starts a run of its own.
    await(w.load());
    QCOMPARE(b.service().receivedFor(kGet, QStringLiteral("employees")).size(), 3);
}

void TestWorkspace::reloadFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("a failed request shows its message") << "conversations" << QByteArray(R"({"error":"Service busy"})") << 503
                                                        << "Service busy";
    QTest::newRow("employees not a list") << "employees" << QByteArray(R"({"a":1})") << 200 << "employees is not a list";
    QTest::newRow("departments not a list") << "departments" << QByteArray("7") << 200 << "departments is not a list";
    QTest::newRow("me without a text status") << "me" << QByteArray(R"({"status":1})") << 200 << "me has no status";
    QTest::newRow("me not an object") << "me" << QByteArray("[]") << 200 << "me has no status";
}

void TestWorkspace::reloadFailures() {
    QFETCH(QString, path);
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    QFETCH(QString, text);
    Bench b;
    Workspace &w = b.ready();
    const QList<QJsonObject> before = w.conversations();
    Answer bad;
    bad.status = status;
    bad.raw = raw;
    b.service().script(kGet, path, bad);
    await(w.load());
    QCOMPARE(w.errorText(), std::optional<QString>(text));
    QVERIFY(!w.loading());
    QCOMPARE(b.exits, 0);
    // The lists keep what they had.
    QCOMPARE(w.conversations(), before);
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("chats-error"))->text() == text);
    // The next good reload clears the text.
    await(w.load());
    QVERIFY(!w.errorText());
}

void TestWorkspace::languageGoesToTheRoot() {
    Bench b(QStringLiteral("omar"));
    Workspace &w = b.ready();
    QCOMPARE(b.userChanges.size(), 1);
    QCOMPARE(b.userChanges.front().value(QStringLiteral("language")).toString(), QStringLiteral("ar"));
    QCOMPARE(b.userChanges.front().value(QStringLiteral("status")).toString(), QStringLiteral("busy"));
    QCOMPARE(w.push().language(), QStringLiteral("ar"));
    // A "me" without a language is not handed up.
    devservice::workspace::setMe(b.service(), QStringLiteral("u-omar"), QStringLiteral("language"), QJsonValue());
    await(w.load());
    QCOMPARE(b.userChanges.size(), 1);
}

void TestWorkspace::messageAlerts_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("changing");
    QTest::addColumn<bool>("comeBack");     // the reload is the first after coming to the front
    QTest::addColumn<bool>("firstReload");  // the rise comes before the first reload
    QTest::addColumn<bool>("front");
    QTest::addColumn<bool>("openHere");     // Lina's conversation is the one open
    QTest::addColumn<int>("senders");
    QTest::addColumn<QString>("expected");  // "nothing", "toast", or the snack bar's text
    const QString one = QStringLiteral("New message from Lina Farouk");
    const QString two = QStringLiteral("New messages in 2 conversations");
    QTest::newRow("online in front: one snack bar") << "online" << false << false << false << true << false << 1 << one;
    QTest::newRow("two at once: one snack bar for both") << "online" << false << false << false << true << false << 2 << two;
    QTest::newRow("in the background: a toast") << "online" << false << false << false << false << false << 1 << "toast";
    QTest::newRow("busy: nothing") << "busy" << false << false << false << true << false << 1 << "nothing";
    QTest::newRow("on break: nothing") << "break" << false << false << false << false << false << 1 << "nothing";
    QTest::newRow("offline: nothing") << "offline" << false << false << false << true << false << 1 << "nothing";
    QTest::newRow("a status change running: nothing") << "online" << true << false << false << true << false << 1 << "nothing";
    QTest::newRow("first reload after coming back: nothing") << "online" << false << true << false << true << false << 1
                                                              << "nothing";
    QTest::newRow("first reload of the workspace: nothing") << "online" << false << false << true << true << false << 1
                                                             << "nothing";
    QTest::newRow("the open conversation, in front: nothing") << "online" << false << false << false << true << true << 1
                                                               << "nothing";
    QTest::newRow("the open conversation, in the background: a toast")
        << "online" << false << false << false << false << true << 1 << "toast";
}

void TestWorkspace::messageAlerts() {
    QFETCH(QString, status);
    QFETCH(bool, changing);
    QFETCH(bool, comeBack);
    QFETCH(bool, firstReload);
    QFETCH(bool, front);
    QFETCH(bool, openHere);
    QFETCH(int, senders);
    QFETCH(QString, expected);
    Bench b;
    devservice::workspace::setPresence(b.service(), kSara, status);
    auto deliver = [&] {
        devservice::workspace::deliverMessage(b.service(), QStringLiteral("u-lina"), kSara, QStringLiteral("Hi"));
        if (senders == 2)
            devservice::workspace::deliverMessage(b.service(), QStringLiteral("u-omar"), kSara, QStringLiteral("Hi"));
    };
    if (firstReload) deliver();
    Workspace &w = b.ready();
    QCOMPARE(w.ownStatus(), status);
    if (openHere) {
        QJsonObject lina;
        for (const QJsonObject &c : w.conversations())
            if (c.value(QStringLiteral("peer_id")).toString() == u"u-lina") lina = conversationTarget(c);
        auto opened = w.openConversation(lina);
        QCOMPARE(w.openConversationId(), std::optional<QString>(QStringLiteral("u-lina")));
    }
    if (changing) w.setStatusChanging(true);
    if (!front) w.lifecycleChanged(Qt::ApplicationInactive);
    const qsizetype toastsBefore = b.toasts.shown.size();
    if (!firstReload) deliver();
    if (comeBack) {
        w.lifecycleChanged(Qt::ApplicationInactive);
        w.lifecycleChanged(Qt::ApplicationActive);
    }
    b.settle();

    const qsizetype toasts = b.toasts.shown.size() - toastsBefore;
    if (expected == u"toast") {
        QCOMPARE(toasts, 1);
        QCOMPARE(b.toasts.shown.last().text, QStringLiteral("You have a new message in Korvane"));
        QVERIFY(!b.snacks()->current());
    } else if (expected == u"nothing") {
        QCOMPARE(toasts, 0);
        QVERIFY(!b.snacks()->current());
    } else {
        QCOMPARE(toasts, 0);
        QCOMPARE(b.snackText(), expected);
        QCOMPARE(b.snacks()->queued(), 0);
        platform::SnackBar *bar = b.snacks()->current();
        QVERIFY(bar->request().staysUntilDismissed);
        QCOMPARE(bar->request().displayTime, std::chrono::milliseconds(5000));
        QCOMPARE(bar->actionButton()->text(), QStringLiteral("View"));
    }
    // The counts were recorded all the same: the next reload alerts about nothing new.
    if (changing) w.setStatusChanging(false);
    const qsizetype shown = b.toasts.shown.size();
    b.snacks()->clearAll();
    await(w.load());
    QCOMPARE(b.toasts.shown.size(), shown);
    QVERIFY(!b.snacks()->current());
}

void TestWorkspace::viewOpensTheLastConversation() {
    Bench b;
    Workspace &w = b.ready(true);
    // A conversation page is open in front; the alerts are about two others.
    auto opened = w.openConversation(QJsonObject{{QStringLiteral("id"), QStringLiteral("u-nadia")},
                                                 {QStringLiteral("name"), QStringLiteral("Nadia Saleh")}});
    QCOMPARE(b.navigator->depth(), 2);
    devservice::workspace::deliverMessage(b.service(), QStringLiteral("u-lina"), kSara, QStringLiteral("1"));
    devservice::workspace::deliverMessage(b.service(), QStringLiteral("u-omar"), kSara, QStringLiteral("2"));
    b.settle();
    QCOMPARE(b.snackText(), QStringLiteral("رسائل جديدة في 2 محادثات"));
    QCOMPARE(b.snacks()->current()->actionButton()->text(), QStringLiteral("عرض"));
    // The last of them in the list's order.
    QString last;
    for (const QJsonObject &c : w.conversations()) {
        const QString peer = c.value(QStringLiteral("peer_id")).toString();
        if (peer == u"u-lina" || peer == u"u-omar") last = peer;
    }
    QTest::mouseClick(b.snacks()->current()->actionButton(), Qt::LeftButton);
    // The open page went first; the new one stands on the workspace alone.
    QTRY_COMPARE(b.navigator->depth(), 2);
    QTRY_COMPARE(b.page()->objectName(), QStringLiteral("conversation-page"));
    const QJsonObject target = b.page()->property("target").toJsonObject();
    QCOMPARE(target.value(QStringLiteral("id")).toString(), last);
    QCOMPARE(target.value(QStringLiteral("peer_id")).toString(), last);
    QCOMPARE(w.openConversationId(), std::optional<QString>(last));
    // Closing it clears the open id and reloads.
    const qsizetype reloads = b.service().receivedFor(kGet, QStringLiteral("conversations")).size();
    b.navigator->pop();
    QTRY_VERIFY(!w.openConversationId());
    // A slow machine may see a poll's reload as well, so at least one.
    QTRY_VERIFY(b.service().receivedFor(kGet, QStringLiteral("conversations")).size() > reloads);
}

void TestWorkspace::followupAlerts_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("front");
    QTest::addColumn<int>("reminders");
    QTest::addColumn<int>("announcements");
    QTest::addColumn<QString>("toast");        // the toast's text, or empty
    QTest::addColumn<QStringList>("snacks");   // on screen first, then queued
    const QString announcementToast = QStringLiteral("You have a new announcement in Korvane");
    const QString reminderToast = QStringLiteral("Time to follow up on a message in Korvane");
    const QString announcement = QStringLiteral("New announcement");
    const QString reminder = QStringLiteral("A message reminder is due");
    QTest::newRow("both rise in the background: one announcement toast")
        << "online" << false << 1 << 1 << announcementToast << QStringList{};
    QTest::newRow("both rise in front: two snack bars, the announcement first")
        << "online" << true << 1 << 1 << QString() << QStringList{announcement, reminder};
    QTest::newRow("a reminder in the background") << "online" << false << 1 << 0 << reminderToast << QStringList{};
    QTest::newRow("a reminder in front") << "online" << true << 1 << 0 << QString() << QStringList{reminder};
    QTest::newRow("counts fall: nothing") << "online" << true << -1 << -1 << QString() << QStringList{};
    QTest::newRow("busy: nothing") << "busy" << true << 1 << 1 << QString() << QStringList{};
}

void TestWorkspace::followupAlerts() {
    QFETCH(QString, status);
    QFETCH(bool, front);
    QFETCH(int, reminders);
    QFETCH(int, announcements);
    QFETCH(QString, toast);
    QFETCH(QStringList, snacks);
    Bench b;
    devservice::workspace::setPresence(b.service(), kSara, status);
    Workspace &w = b.ready();
    // The first poll only records.
    QVERIFY(w.followupsSeen());
    QCOMPARE(w.reminders(), 1);
    QCOMPARE(w.announcements(), 2);
    QVERIFY(b.toasts.shown.isEmpty());
    QVERIFY(!b.snacks()->current());
    if (!front) w.lifecycleChanged(Qt::ApplicationInactive);
    devservice::workspace::raiseFollowups(b.service(), kSara, reminders, announcements);
    // A status change that runs does not hold the follow-up alerts back.
    w.setStatusChanging(true);
    b.settle();
    QCOMPARE(w.reminders(), 1 + reminders);
    QCOMPARE(w.announcementAlerts(), 2 + announcements);
    if (toast.isEmpty()) {
        QVERIFY(b.toasts.shown.isEmpty());
    } else {
        QCOMPARE(b.toasts.shown.size(), 1);
        QCOMPARE(b.toasts.shown.front().text, toast);
    }
    QCOMPARE(b.snackText(), snacks.value(0));
    QCOMPARE(b.snacks()->queued(), std::max<qsizetype>(0, snacks.size() - 1));
    if (snacks.size() == 2) {
        // The announcement's "View" opens the announcements, and the reminder follows.
        QTest::mouseClick(b.snacks()->current()->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(b.page()->objectName(), QStringLiteral("announcements-page"));
        QTRY_COMPARE(b.snackText(), snacks.at(1));
        QTest::mouseClick(b.snacks()->current()->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(b.page()->objectName(), QStringLiteral("reminders-page"));
    }
}

void TestWorkspace::unreadTotal_data() {
    QTest::addColumn<qint64>("reminders");
    QTest::addColumn<qint64>("announcements");
    QTest::addColumn<QList<QJsonObject>>("conversations");
    QTest::addColumn<qint64>("total");
    const qint64 max = std::numeric_limits<qint64>::max();
    QTest::newRow("2 + 1 + 3 + 4.9 = 10") << qint64(2) << qint64(1) << QList<QJsonObject>{conversation(3), conversation(4.9)}
                                          << qint64(10);
    QTest::newRow("a missing count adds 0")
        << qint64(0) << qint64(0) << QList<QJsonObject>{conversation(2), QJsonObject{{QStringLiteral("peer_id"), 1}}} << qint64(2);
    QTest::newRow("a null or text count adds 0")
        << qint64(1) << qint64(0)
        << QList<QJsonObject>{QJsonObject{{QStringLiteral("unread_count"), QJsonValue()}},
                              QJsonObject{{QStringLiteral("unread_count"), QStringLiteral("5")}}}
        << qint64(1);
    QTest::newRow("huge counts saturate") << qint64(5) << max << QList<QJsonObject>{conversation(1e300), conversation(1e300)}
                                          << max;
}

void TestWorkspace::unreadTotal() {
    QFETCH(qint64, reminders);
    QFETCH(qint64, announcements);
    QFETCH(QList<QJsonObject>, conversations);
    QFETCH(qint64, total);
    QCOMPARE(zentaro::unreadTotal(reminders, announcements, conversations), total);
}

void TestWorkspace::badgeAfterReloadAndPoll() {
    Bench b;
    Workspace &w = b.ready();
    // Sara's demo: 2 + 1 + 3 + 1 unread messages, 1 reminder and 2 announcements.
    QCOMPARE(w.unreadTotal(), 10);
    QTRY_VERIFY(!b.badge.isEmpty());
    QCOMPARE(b.badge.last(), 10);
    devservice::workspace::raiseFollowups(b.service(), kSara, 3, 0);
    await(w.loadFollowups());
    QTRY_COMPARE(b.badge.last(), 13);
    devservice::workspace::deliverMessage(b.service(), QStringLiteral("u-yusuf"), kSara, QStringLiteral("hello"));
    await(w.load());
    QTRY_COMPARE(b.badge.last(), 14);
    // Counts beyond what the host takes are clamped by the badge.
    devservice::workspace::setConversation(b.service(), kSara, QStringLiteral("u-lina"), QStringLiteral("unread_count"), 1e300);
    await(w.load());
    QTRY_COMPARE(b.badge.last(), qint64(std::numeric_limits<int>::max()));
}

void TestWorkspace::toastClickOpensWhatItWasAbout_data() {
    QTest::addColumn<QVariant>("payload");
    QTest::addColumn<int>("unread");     // conversations with unread messages
    QTest::addColumn<QString>("page");   // the page on top afterwards, or empty
    const QVariant message;
    QTest::newRow("message toast, one unread: it opens") << message << 1 << "conversation-page";
    QTest::newRow("message toast, two unread: the Notifications page stays") << message << 2 << QString();
    QTest::newRow("message toast, none unread") << message << 0 << QString();
    QTest::newRow("announcement toast: the announcements, even with one unread")
        << QVariant(QStringLiteral("announcement")) << 1 << "announcements-page";
    QTest::newRow("reminder toast: stays") << QVariant(QStringLiteral("reminder")) << 1 << QString();
}

void TestWorkspace::toastClickOpensWhatItWasAbout() {
    QFETCH(QVariant, payload);
    QFETCH(int, unread);
    QFETCH(QString, page);
    Bench b;
    Workspace &w = b.ready();
    int left = unread;
    for (const QJsonObject &c : w.conversations()) {
        const QString peer = c.value(QStringLiteral("peer_id")).toString();
        devservice::workspace::setConversation(b.service(), kSara, peer, QStringLiteral("unread_count"), left-- > 0 ? 4 : 0);
    }
    // Whatever is open goes first.
    auto opened = w.openTool(QStringLiteral("search"));
    QCOMPARE(b.page()->objectName(), QStringLiteral("search-page"));
    b.toasts.click(payload.isValid() ? std::optional<QString>(payload.toString()) : std::nullopt);
    QCOMPARE(w.dockIndex(), 2);
    b.settle();
    QTRY_VERIFY(!w.fetching());
    if (page.isEmpty()) {
        QTest::qWait(50);
        QCOMPARE(b.navigator->depth(), 1);
        return;
    }
    QTRY_COMPARE(b.navigator->depth(), 2);
    QCOMPARE(b.page()->objectName(), page);
    if (page == u"conversation-page")
        QCOMPARE(b.page()->property("target").toJsonObject().value(QStringLiteral("id")).toString(),
                 w.conversations().front().value(QStringLiteral("peer_id")).toString());
    // The payload was taken.
    QVERIFY(!w.native().payload());
}

void TestWorkspace::signOutOn401_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("a reload") << "reload";
    QTest::newRow("the follow-up poll") << "poll";
    QTest::newRow("the live stream") << "stream";
}

void TestWorkspace::signOutOn401() {
    QFETCH(QString, where);
    Bench b;
    Workspace &w = b.ready();
    QTRY_COMPARE(b.service().openStreams(), 1);
    const Answer expired = Answer::fail(401, QStringLiteral("Session expired"));
    if (where == u"reload") {
        b.service().script(kGet, QStringLiteral("me"), expired);
        await(w.load());
    } else if (where == u"poll") {
        b.service().script(kGet, QStringLiteral("followup-counts"), expired);
        await(w.loadFollowups());
    } else {
        b.service().pokeStatus(401);
    }
    QTRY_VERIFY(b.exits >= 1);
    QVERIFY(!w.errorText());
}

void TestWorkspace::streamClosedFor403ComesBackAtTheNextReload() {
    Bench b;
    Workspace &w = b.ready();
    QTRY_COMPARE(b.service().openStreams(), 1);
    auto streams = [&] { return b.service().receivedFor(kGet, QStringLiteral("events")).size(); };
    QCOMPARE(streams(), 1);
    // The service refuses the stream for good; the next attempts are refused too.
    b.service().script(kGet, QStringLiteral("events"), Answer::fail(403, QStringLiteral("Forbidden")), 2);
    b.service().pokeStatus(403);
    QTRY_VERIFY(w.reconnecting());
    QTest::qWait(200);
    // Closed: no reconnecting on its own, however long we wait.
    QCOMPARE(streams(), 1);
    QCOMPARE(b.exits, 0);
    // Each reload makes one attempt, never more.
    await(w.load());
    QTRY_COMPARE(streams(), 2);
    QTest::qWait(200);
    QCOMPARE(streams(), 2);
    await(w.load());
    QTRY_COMPARE(streams(), 3);
    QTest::qWait(200);
    QCOMPARE(streams(), 3);
    // Once the service lets it through, live updates are back.
    await(w.load());
    QTRY_COMPARE(b.service().openStreams(), 1);
    const qsizetype reloads = b.service().receivedFor(kGet, QStringLiteral("me")).size();
    b.service().poke();
    QTRY_COMPARE(b.service().receivedFor(kGet, QStringLiteral("me")).size(), reloads + 1);
    QTRY_VERIFY(!w.reconnecting());
}

void TestWorkspace::liveEventsReloadAndClearReconnecting() {
    Bench b;
    Workspace &w = b.ready();
    QTRY_COMPARE(b.service().openStreams(), 1);
    const qsizetype opened = b.service().receivedFor(kGet, QStringLiteral("events")).size();
    // The stream reports a failure: reconnecting shows until the next event.
    b.service().pokeStatus(503);
    QTRY_VERIFY(w.reconnecting());
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("chats-reconnecting"))->text(), QStringLiteral("Reconnecting to live updates…"));
    // The new stream is open (the old one may still be counted for a moment on a slow machine).
    QTRY_VERIFY(b.service().receivedFor(kGet, QStringLiteral("events")).size() > opened);
    QTRY_COMPARE(b.service().openStreams(), 1);
    const qsizetype reloads = b.service().receivedFor(kGet, QStringLiteral("conversations")).size();
    // A burst of events costs one reload and at most one repeat.
    for (int i = 0; i < 5; ++i) b.service().poke();
    QTRY_VERIFY(!w.reconnecting());
    QTRY_VERIFY(b.service().receivedFor(kGet, QStringLiteral("conversations")).size() > reloads);
    QTest::qWait(300);
    QVERIFY(b.service().receivedFor(kGet, QStringLiteral("conversations")).size() <= reloads + 2);
}

void TestWorkspace::backgroundClearsSnackBars() {
    Bench b;
    Workspace &w = b.ready();
    devservice::workspace::deliverMessage(b.service(), QStringLiteral("u-lina"), kSara, QStringLiteral("Hi"));
    b.settle();
    QVERIFY(b.snacks()->current());
    w.lifecycleChanged(Qt::ApplicationHidden);
    QVERIFY(!b.snacks()->current());
    QVERIFY(!w.inFront());
    // Coming back reloads at once.
    const qsizetype reloads = b.service().receivedFor(kGet, QStringLiteral("me")).size();
    w.lifecycleChanged(Qt::ApplicationActive);
    QVERIFY(w.inFront());
    QTRY_COMPARE(b.service().receivedFor(kGet, QStringLiteral("me")).size(), reloads + 1);
    // A status other than online clears them at every reload.
    devservice::workspace::deliverMessage(b.service(), QStringLiteral("u-lina"), kSara, QStringLiteral("Again"));
    b.settle();
    QVERIFY(b.snacks()->current());
    devservice::workspace::setPresence(b.service(), kSara, QStringLiteral("busy"));
    b.settle();
    QVERIFY(!b.snacks()->current());
}

void TestWorkspace::administratorSendsNothing() {
    Bench b(QStringLiteral("admin"));
    const qsizetype before = b.service().received().size();
    Workspace &w = b.open();
    QTest::qWait(300);
    QCOMPARE(b.service().received().size(), before);
    QCOMPARE(b.badge, QList<qint64>{0});
    QVERIFY(w.admin());
    QVERIFY(!w.subscribed());
    QVERIFY(!w.drafts());
    QVERIFY(!w.native().ready());
    await(w.loadFollowups());
    w.lifecycleChanged(Qt::ApplicationActive);
    QCOMPARE(b.service().received().size(), before);
    // The account page, the same as an employee's, loads the user and the company code itself.
    w.selectDock(3);
    QTest::qWait(300);
    QStringList after;
    for (qsizetype i = before; i < b.service().received().size(); ++i)
        after.append(b.service().received()[i].method + u' ' + b.service().received()[i].path);
    QCOMPARE(after, (QStringList{QStringLiteral("GET me"), QStringLiteral("GET company-code")}));
}

void TestWorkspace::disposeLetsGo() {
    Bench b;
    Workspace &w = b.ready();
    QTRY_COMPARE(b.service().openStreams(), 1);
    const int withdrawals = b.toasts.withdrawals;
    // Its going empties the dock selection and leaves the navigation value as it was.
    DesktopNavigation::Value before = b.navigation.value();
    b.navigator.reset();   // deletes the workspace with its navigator
    QVERIFY(!b.workspace);
    QVERIFY(!b.navigation.select);
    QTRY_COMPARE(b.service().openStreams(), 0);
    QTRY_COMPARE(b.badge.last(), 0);
    QTRY_COMPARE(b.toasts.withdrawals, withdrawals + 1);
    QCOMPARE(b.navigation.value(), before);
    Q_UNUSED(w);
}

void TestWorkspace::anOlderWorkspaceLeavesTheNewerOnesDock() {
    Bench b;
    b.ready();
    // The next session's workspace takes the dock over before the old one has gone.
    WorkspaceOptions options;
    options.toasts = &b.toasts;
    options.badge = [](int) -> QCoro::Task<void> { co_return; };
    options.followApplication = false;
    options.followupInterval = std::chrono::hours(1);
    QPointer<Workspace> newer = new Workspace(b.api, b.user, false, [] {}, [](QJsonObject) {}, b.navigation, options);
    auto newerNavigator = std::make_unique<platform::Navigator>(newer);
    QTRY_VERIFY(!newer->fetching());
    b.navigator.reset();
    QVERIFY(!b.workspace);
    QVERIFY(b.navigation.select);
    b.navigation.select(3);
    QCOMPARE(newer->dockIndex(), 3);
    newerNavigator.reset();
    QVERIFY(!newer);
    QVERIFY(!b.navigation.select);
}

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
