// End to end: the real korvane program under the test session's X display against the stand-in
// service. Sara signs in and accepts the terms as a new user does and finds her unread counts; a
// message arrives (a badge on its row and in the side dock, the count in the window title, a
// snack bar in front, a desktop notification while the window is away); she searches, opens the
// directory and the archived view, sets her presence, visits Notifications and signs out. The
// administrator finds the notice page and opens the dashboard. Wide and narrow, English and
// Arabic.
#include "support/program_session.h"
#include "support/service_fixture.h"

#include "devservice/workspace.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QtTest>

#include <memory>

using namespace testing;

namespace {

// The desktop's notification service, as far as the program uses it: it keeps what it shows.
class RecordingNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList summaries;

public Q_SLOTS:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &,
                const QStringList &, const QVariantMap &, int) {
        summaries.append(summary);
        return replaces ? replaces : uint(summaries.size());
    }
    void CloseNotification(uint) {}
    QStringList GetServerInformation(QString &vendor, QString &version, QString &spec) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return {QStringLiteral("test")};
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);
};

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

} // namespace

class WorkspaceEndToEnd : public ProgramTest {
    Q_OBJECT

    std::unique_ptr<RecordingNotifications> notifications;
    std::optional<QDBusConnection> bus;

    QString title() { return xdotool({QStringLiteral("getwindowname"), session->window()}); }
    // x measured from the page's reading start (the page is the window less the side dock).
    int fromStart(int x, int pageWidth) const { return arabic ? pageWidth - x : x; }

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
        notifications = std::make_unique<RecordingNotifications>();
        bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("recording-notifications"));
        QVERIFY(bus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), notifications.get(),
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(bus->registerService(kNotifications));
    }

    void init() {
        notifications->summaries.clear();
        const QString why = startRow(QStringLiteral("workspace-e2e"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void employeeDay_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("en") << 0;
        QTest::newRow("ar") << 0;
    }

    void employeeDay() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("sara"), &why), qPrintable(why));
        const QImage start = shoot(QStringLiteral("signed-in"));
        QVERIFY(!start.isNull());
        const int w = start.width();
        const int page = w - kSideDock;
        QVERIFY2(w >= 1050, "the window opened narrower than the wide dock needs");
        auto x = [&](int fromLeft) { return fromStart(fromLeft, page); };
        // Arabic's taller heading puts the body lower.
        const int tabsY = arabic ? 249 : 215;
        const int searchY = arabic ? 309 : 266;
        const int archivedY = arabic ? 361 : 317;
        const int secondRowTop = arabic ? 475 : 430;
        // Her unread count stands in the window title.
        QTRY_VERIFY_WITH_TIMEOUT(title().startsWith(u'('), 10000);
        const QString titled = title();
        QVERIFY2(titled.endsWith(QStringLiteral(") Korvane")), qPrintable(titled));
        const int unread = titled.mid(1, titled.indexOf(u')') - 1).toInt();
        QVERIFY(unread > 0);

        // Omar writes: a badge on his row, one more in the title, a snack bar in front.
        const QRect omarRow(x(130) - (arabic ? 790 : 0), secondRowTop, 790, 82);
        devservice::workspace::deliverMessage(*service, QStringLiteral("u-omar"), QStringLiteral("u-sara"),
                                              QStringLiteral("Lunch at one?"));
        service->poke();
        QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("(%1) Korvane").arg(unread + 1), 10000);
        session->settle(600);
        const QImage alerted = shoot(QStringLiteral("message-arrived"));
        QVERIFY2(difference(start.copy(omarRow), alerted.copy(omarRow)) > 0.01, "Omar's row did not change");
        QVERIFY2(difference(start.copy(0, 690, page, 110), alerted.copy(0, 690, page, 110)) > 0.01, "no snack bar");
        QVERIFY(notifications->summaries.isEmpty());

        // With the window away, the next message is a desktop notification.
        xdotool({QStringLiteral("windowunmap"), QStringLiteral("--sync"), session->window()});
        session->settle(800);
        devservice::workspace::deliverMessage(*service, QStringLiteral("u-lina"), QStringLiteral("u-sara"),
                                              QStringLiteral("Are you in today?"));
        service->poke();
        QTRY_VERIFY_WITH_TIMEOUT(!notifications->summaries.isEmpty(), 10000);
        xdotool({QStringLiteral("windowmap"), QStringLiteral("--sync"), session->window()});
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), session->window()});
        session->settle(1000);

        // Search: only Omar is left.
        session->click(x(475), searchY);
        session->type(QStringLiteral("omar"));
        session->settle(800);
        const QImage searched = shoot(QStringLiteral("search"));
        QVERIFY2(colours(searched.copy(omarRow)) <= 3, "more than one row matched");
        session->key(QStringLiteral("ctrl+a"));
        session->key(QStringLiteral("BackSpace"));
        session->settle(500);

        // The company directory, then back to the conversations.
        session->click(x(732), tabsY);
        session->settle(1500);
        QVERIFY(!shoot(QStringLiteral("directory")).isNull());
        session->click(x(323), tabsY);
        session->settle(800);

        // The archived view holds Rania.
        session->click(x(500), archivedY);
        session->settle(1000);
        QVERIFY(!shoot(QStringLiteral("archived")).isNull());

        // Presence: busy.
        const qsizetype statuses = count("POST", QStringLiteral("status"));
        session->click(x(921), 103);
        session->settle(800);
        QVERIFY(!session->shootScreen(QStringLiteral("workspace-e2e-presence-menu-%1.png").arg(tag)).isNull());
        session->key(QStringLiteral("Down"));
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("status")) > statuses, 10000);
        session->settle(800);

        // Notifications in the side dock.
        session->click(w - kSideDock + 80, 398);
        session->settle(1200);
        QVERIFY(!shoot(QStringLiteral("notifications")).isNull());

        // Narrow: the page's own header and the bottom dock; then wide again.
        session->resize(700, 600);
        QVERIFY(!shoot(QStringLiteral("narrow")).isNull());
        session->resize(1280, 800);

        // Back on Chats, "Sign out" ends the session.
        session->click(w - kSideDock + 80, 266);
        session->settle(1000);
        session->click(x(1031), 103);
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("logout")) == 1, 10000);
        session->settle(1000);
        QVERIFY(!shoot(QStringLiteral("signed-out")).isNull());
        QVERIFY(session->running());
    }

    void administratorNotice_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("en") << 0;
        QTest::newRow("ar") << 0;
    }

    void administratorNotice() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("admin"), &why), qPrintable(why));
        const QImage notice = shoot(QStringLiteral("admin-notice"));
        QVERIFY(!notice.isNull());
        const int page = notice.width() - kSideDock;
        // The centred notice, and nothing of the employee's page: no tabs, no list.
        QVERIFY2(colours(notice.copy(page / 2 - 100, 440, 200, 40)) > 3, "no notice in the middle");
        QVERIFY2(colours(notice.copy(100, 180, page - 200, 60)) <= 3, "the employee's tabs are there");

        // The dashboard button in the bar opens the dashboard over the notice.
        session->click(fromStart(1030, page), 100);
        session->settle(1500);
        const QImage dashboard = shoot(QStringLiteral("admin-dashboard"));
        QVERIFY2(difference(notice.copy(0, kFrameHeader, page, 400), dashboard.copy(0, kFrameHeader, page, 400)) > 0.01,
                 "the dashboard did not open");
    }

    void cleanup() {
        const QByteArray printed = endRun();
        QVERIFY2(!printed.contains(service->password.toUtf8()), "the password reached the program's output");
        QVERIFY2(printed.isEmpty(), printed.constData());
        service.reset();
    }

    void cleanupTestCase() {
        ProgramSession::clearRememberedCompany();
        if (bus) {
            bus->unregisterService(kNotifications);
            QDBusConnection::disconnectFromBus(QStringLiteral("recording-notifications"));
        }
    }
};

QTEST_GUILESS_MAIN(WorkspaceEndToEnd)
#include "tst_workspace_e2e.moc"
