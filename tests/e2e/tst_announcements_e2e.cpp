// End to end: the real korvane program under the test session's X display against the stand-in
// service on the program's built-in address. Sara signs in, goes to Notifications in the side
// dock and on to Announcements; she opens the unread one (it is marked read on the service) and
// comes back to the list, whose row no longer shows it unread; then she opens one she sent and
// sees its receipts. Once in English and once with her language set to Arabic.
#include "support/program_session.h"

#include "devservice/announcements.h"

#include <QImage>
#include <QtTest>

#include <memory>

using namespace testing;
namespace ann = devservice::announcements;

class AnnouncementsEndToEnd : public ProgramTest {
    Q_OBJECT

    // The back button at the start of a page's bar: the left in English, the right in Arabic.
    void back(int width) { session->click(arabic ? width - kSideDock - 28 : 28, kFrameHeader + 28); }

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        // Every run a fresh service (Sara's announcements unread again) and a new user.
        newRun();
        setLanguage(*service, arabic, QStringLiteral("sara"));
        const QString why = startRun(QStringLiteral("announcements-e2e-") + tag);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void readsAnAnnouncementAndSeesReceipts_data() {
        QTest::addColumn<bool>("inArabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }

    void readsAnAnnouncementAndSeesReceipts() {
        // Sign in by the company's join code, then accept the terms (as a new user does).
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("sara"), &why), qPrintable(why));

        // The side dock: Chats is selected; Notifications is two items below it.
        const QImage frame = session->shoot(QStringLiteral("announcements-e2e-frame-%1.png").arg(tag));
        QVERIFY(!frame.isNull());
        const int w = frame.width();
        const int h = frame.height();
        QVERIFY2(w >= 1050, "the window opened narrower than the wide dock needs");
        const int dockColumn = w - kSideDock + 16 + 5;
        const int chatsTop = selectedDockItemTop(frame, dockColumn);
        QVERIFY2(chatsTop > kFrameHeader, "no selected item in the side dock");
        const int notificationsY = chatsTop + 2 * (kDockItem + kDockGap) + kDockItem / 2;
        session->click(dockColumn, notificationsY);
        session->settle(1200);
        const int selected = selectedDockItemTop(session->shoot(QStringLiteral("announcements-e2e-notifications-%1.png").arg(tag)), dockColumn);
        QVERIFY2(qAbs(selected - (notificationsY - kDockItem / 2)) <= 2, "Notifications was not selected");

        // Its first row is Announcements.
        const int pageWidth = w - kSideDock;
        const qsizetype listGets = count("GET", QStringLiteral("announcements"));
        session->click(pageWidth / 2, kFrameHeader + 96);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("announcements")) > listGets, 10000);
        session->settle(1500);
        const QImage before = session->shoot(QStringLiteral("announcements_e2e_list_%1.png").arg(tag));
        QVERIFY(!before.isNull());
        QVERIFY(!ann::isRead(*service, ann::kWelcome, QStringLiteral("u-sara")));

        // The first row is the unread welcome: opening it marks it read once.
        const QString welcome = QStringLiteral("announcements/") + ann::kWelcome;
        session->click(pageWidth / 2, kFrameHeader + 150);
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", welcome + QStringLiteral("/read")) == 1, 10000);
        QVERIFY(ann::isRead(*service, ann::kWelcome, QStringLiteral("u-sara")));
        session->settle(1500);
        // The mark's live event loads the page again; the read one is not marked twice.
        QVERIFY(count("GET", welcome) >= 1);
        QCOMPARE(count("POST", welcome + QStringLiteral("/read")), 1);
        QVERIFY(!session->shoot(QStringLiteral("announcements_e2e_details_recipient_%1.png").arg(tag)).isNull());

        // Back: the list is fetched again and its first row has lost the unread dot.
        const qsizetype again = count("GET", QStringLiteral("announcements"));
        back(w);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("announcements")) > again, 10000);
        session->settle(1500);
        const QImage after = session->shoot(QStringLiteral("announcements_e2e_list_read_%1.png").arg(tag));
        const QRect firstRow(0, kFrameHeader + 110, pageWidth, 120);
        const double changed = difference(before.copy(firstRow), after.copy(firstRow));
        QVERIFY2(changed > 0 && changed < 0.05, "the first row should change only by its unread mark");
        QCOMPARE(count("POST", welcome + QStringLiteral("/read")), 1);

        // Her own announcement, the last row: its receipts, and no read mark sent.
        session->wheel(pageWidth / 2, h / 2, 40);
        session->settle(1000);
        const QString acks = QStringLiteral("announcements/") + ann::kAcks;
        session->click(pageWidth / 2, h - 40);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", acks) == 1, 10000);
        session->settle(1500);
        QVERIFY(!session->shoot(QStringLiteral("announcements_e2e_details_sender_%1.png").arg(tag)).isNull());
        QCOMPARE(count("POST", acks + QStringLiteral("/read")), 0);
        back(w);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("announcements")) > again + 1, 10000);
        QVERIFY(service->receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty());
        QVERIFY(session->running());
    }

    void cleanup() {
        const QByteArray printed = endRun();
        QVERIFY2(!printed.contains(service->password.toUtf8()), "the password reached the program's output");
        QVERIFY2(printed.isEmpty(), printed.constData());
        service.reset();
    }

    void cleanupTestCase() { ProgramSession::clearRememberedCompany(); }
};

QTEST_GUILESS_MAIN(AnnouncementsEndToEnd)
#include "tst_announcements_e2e.moc"
