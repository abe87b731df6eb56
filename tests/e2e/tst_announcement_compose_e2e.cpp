// End to end: the real korvane program under the test session's X display against the stand-in
// service. Lina, who may announce to her department tree, opens the dashboard from the Chats bar
// and its "New announcement", chooses "Selected departments" and ticks Sales / North, writes a
// title and a message, attaches a file through the file dialog, reviews, confirms, and the page
// closes: the service has filed one announcement for Tariq with the file. English and Arabic.
#include "support/program_session.h"
#include "support/service_fixture.h"

#include "devservice/broadcast.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace testing;
namespace bc = devservice::broadcast;

class AnnouncementComposeEndToEnd : public ProgramTest {
    Q_OBJECT

    QImage shoot(const QString &what) {
        return session->shoot(QStringLiteral("announcement-compose-e2e-%1-%2.png").arg(what, tag));
    }
    // x measured from the page's reading start (the page is the window less the side dock).
    int fromStart(int x, int pageWidth) const { return arabic ? pageWidth - x : x; }

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        newRun();
        setLanguage(*service, arabic, QStringLiteral("lina"));
        const QString why = startRun(QStringLiteral("announcement-compose-e2e-") + tag, 1280, 900);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void sendsToADepartment_data() {
        QTest::addColumn<bool>("inArabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }

    // The filled boxes crossed by column x below the page's bar, top first: runs of one colour
    // other than the page's, at least 30 px tall (text fields and the send button; combo boxes
    // are shaded, outlined buttons hollow).
    static QList<QPair<int, int>> filledBoxes(const QImage &shot, int x) {
        const QRgb page = shot.pixel(x, kFrameHeader + 61);
        QList<QPair<int, int>> out;
        int top = -1;
        QRgb colour = 0;
        for (int y = kFrameHeader + 61; y <= shot.height(); ++y) {
            const QRgb here = y < shot.height() ? shot.pixel(x, y) : page;
            if (top >= 0 && here == colour) continue;
            if (top >= 0 && y - top >= 30) out.append({top, y - 1});
            top = here == page ? -1 : y;
            colour = here;
        }
        return out;
    }

    void sendsToADepartment() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("lina"), &why), qPrintable(why));
        session->settle(1500);
        const QImage chats = shoot(QStringLiteral("chats"));
        QVERIFY(!chats.isNull());
        const int page = chats.width() - kSideDock;
        // A column near the form's end edge, clear of typed text (which starts at the other).
        const int column = fromStart(page / 2 + 330, page);

        // The dashboard button in the Chats bar, then its first row, "New announcement": both
        // GETs of the composer follow.
        session->click(fromStart(800, page), 100);
        session->settle(1200);
        QVERIFY(!shoot(QStringLiteral("dashboard")).isNull());
        session->click(page / 2, 200);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("broadcast-audience")) == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("departments")) >= 1, 10000);
        session->settle(1500);
        const QImage form = shoot(QStringLiteral("form"));
        // Title, message and the send button.
        const QList<QPair<int, int>> boxes = filledBoxes(form, column);
        QVERIFY2(boxes.size() >= 3, qPrintable(QStringLiteral("%1 filled boxes").arg(boxes.size())));

        // From the title back to "Recipients", and its next entry: "Selected departments".
        session->click(column, (boxes[0].first + boxes[0].second) / 2);
        session->key(QStringLiteral("shift+Tab"));
        session->key(QStringLiteral("Down"));
        session->settle(800);
        const QImage departments = shoot(QStringLiteral("departments-mode"));
        const QList<QPair<int, int>> inDepartments = filledBoxes(departments, column);
        QVERIFY2(inDepartments.size() >= 3, "no search field");
        // Search "north", then the one row left is ticked from the keyboard.
        session->click(column, (inDepartments[0].first + inDepartments[0].second) / 2);
        session->type(QStringLiteral("north"));
        session->settle(300);
        session->key(QStringLiteral("Tab"));
        session->key(QStringLiteral("space"));
        session->settle(300);
        // On to the title and the message.
        session->key(QStringLiteral("Tab"));
        session->type(QStringLiteral("Stock count"));
        session->key(QStringLiteral("Tab"));
        session->type(QStringLiteral("Friday at nine."));
        session->settle(500);
        QVERIFY(!shoot(QStringLiteral("departments")).isNull());

        // "Attach file" is next; the file dialog is a window of its own whose name field takes
        // a whole path.
        const QString file = QDir(output).filePath(QStringLiteral("stock-plan-%1.txt").arg(tag));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Aisle 1 to 9, then the yard.\n");
        }
        session->key(QStringLiteral("Tab"));
        session->key(QStringLiteral("space"));
        session->settle(2000);
        session->type(file);
        session->key(QStringLiteral("Return"));
        session->settle(1500);
        QVERIFY(!shoot(QStringLiteral("attached")).isNull());

        // The send button is the last filled box once the form is scrolled to its end.
        session->wheel(page / 2, 400, 15);
        session->settle(800);
        const QImage end = shoot(QStringLiteral("end"));
        const QList<QPair<int, int>> atEnd = filledBoxes(end, column);
        QVERIFY(!atEnd.isEmpty());
        session->click(column - (arabic ? -100 : 100), (atEnd.last().first + atEnd.last().second) / 2);
        session->settle(1200);
        QVERIFY(!session->shootScreen(QStringLiteral("announcement-compose-e2e-confirm-%1.png").arg(tag)).isNull());
        QCOMPARE(count("POST", QStringLiteral("announcements")), 0);
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("announcements")) == 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(bc::filedCount(*service), 1, 10000);
        const QJsonObject body =
            QJsonDocument::fromJson(service->receivedFor(QStringLiteral("POST"), QStringLiteral("announcements")).first().body).object();
        QCOMPARE(body.value(QStringLiteral("mode")).toString(), QStringLiteral("departments"));
        QCOMPARE(body.value(QStringLiteral("targets")).toArray(), (QJsonArray{QStringLiteral("d-sales-north")}));
        QCOMPARE(body.value(QStringLiteral("title")).toString(), QStringLiteral("Stock count"));
        QCOMPARE(body.value(QStringLiteral("body")).toString(), QStringLiteral("Friday at nine."));
        const QJsonArray files = body.value(QStringLiteral("attachments")).toArray();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().toObject().value(QStringLiteral("name")).toString(), QFileInfo(file).fileName());
        // The page closes back to the dashboard, and the workspace reloads.
        const qsizetype reloads = count("GET", QStringLiteral("conversations"));
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("conversations")) > reloads, 10000);
        session->settle(1000);
        QVERIFY(!shoot(QStringLiteral("sent")).isNull());
        QVERIFY(session->running());
        QFile::remove(file);
    }

    void cleanup() {
        const QByteArray printed = endRun();
        QVERIFY2(!printed.contains(service->password.toUtf8()), "the password reached the program's output");
        QVERIFY2(printed.isEmpty(), printed.constData());
        service.reset();
    }

    void cleanupTestCase() { ProgramSession::clearRememberedCompany(); }

};

QTEST_GUILESS_MAIN(AnnouncementComposeEndToEnd)
#include "tst_announcement_compose_e2e.moc"
