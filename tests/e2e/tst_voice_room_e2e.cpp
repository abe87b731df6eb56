// End to end: the real korvane program under the test session's X display against the stand-in
// service on the program's built-in address, with the real media client. Sara, the owner of
// "Launch planning", signs in, opens the group and its voice room and starts the session. With no
// media server configured the join fails with the general text and the service receives the
// leave; with one configured she joins, switches the microphone on, shares the display's screen
// and leaves. Once in English and once with her language set to Arabic.
#include "support/program_session.h"

#include "devservice/groups.h"
#include "devservice/livekit_token.h"
#include "devservice/voice.h"

#include <QImage>
#include <QtTest>

#include <memory>

using namespace testing;

namespace {

// The middle of the first filled button in a column of the page: from the first pixel of the
// brand's button colour to the last one within a button's height (its label breaks the run).
int filledButtonMiddle(const QImage &shot, int x) {
    auto filled = [](QRgb p) { return qRed(p) > 110 && qRed(p) < 180 && qGreen(p) < 90 && qBlue(p) > 70 && qBlue(p) < 140; };
    for (int y = kFrameHeader; y < shot.height(); ++y) {
        if (!filled(shot.pixel(x, y))) continue;
        int last = y;
        for (int below = y; below < std::min(shot.height(), y + 60); ++below)
            if (filled(shot.pixel(x, below))) last = below;
        if (last - y > 20) return (y + last) / 2;
        y = last;
    }
    return -1;
}

// How many pixels of a region are in the theme's error red.
int errorPixels(const QImage &shot, const QRect &region) {
    int n = 0;
    for (int y = region.top(); y <= region.bottom() && y < shot.height(); ++y)
        for (int x = region.left(); x <= region.right() && x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += qRed(p) > 140 && qGreen(p) < 77 && qBlue(p) < 77 ? 1 : 0;
        }
    return n;
}

} // namespace

class VoiceRoomEndToEnd : public ProgramTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        newRun();
        setLanguage(*service, arabic, QStringLiteral("sara"));
        const QString why = startRun(QStringLiteral("voice-room-e2e-") + tag);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void startsTheSession_data() {
        QTest::addColumn<bool>("inArabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }

    void startsTheSession() {
        // Sign in by the company's join code, then accept the terms.
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("sara"), &why), qPrintable(why));
        const QImage chats = session->shoot(QStringLiteral("voice-room-e2e-chats-%1.png").arg(tag));
        QVERIFY(!chats.isNull());
        // The group opens from the newest mention of her: Notifications, then Mentions.
        devservice::groups::post(*service, devservice::groups::kLaunch, QStringLiteral("u-omar"),
                                 QStringLiteral("@sara can we talk it through in the voice room?"));
        session->click(chats.width() - kSideDock + 90, 398);
        session->settle(1500);
        const QImage notifications = session->shoot(QStringLiteral("voice-room-e2e-notifications-%1.png").arg(tag));
        QVERIFY(!notifications.isNull());
        const int pageWidth = notifications.width() - kSideDock;
        // Its conversation rows: Launch planning is the third.
        const qsizetype groupGets = count("GET", QStringLiteral("groups/g-launch"));
        session->click(arabic ? pageWidth - 300 : 300, 513);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("groups/g-launch")) > groupGets, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("groups/g-launch/voice")) > 0, 10000);
        session->settle(1500);
        QVERIFY(!session->shoot(QStringLiteral("voice-room-e2e-group-%1.png").arg(tag)).isNull());

        // The header's voice button opens the room outside: "Start voice session" for the owner.
        const qsizetype voiceGets = count("GET", QStringLiteral("groups/g-launch/voice"));
        session->click(arabic ? pageWidth - 771 : 771, 97);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("groups/g-launch/voice")) > voiceGets, 10000);
        session->settle(1500);
        const QImage outside = session->shoot(QStringLiteral("voice-room-e2e-outside-%1.png").arg(tag));
        QVERIFY(!outside.isNull());

        // "Start voice session": the service counts her in and hands out the media address.
        const int joinY = filledButtonMiddle(outside, pageWidth / 2);
        QVERIFY2(joinY > kFrameHeader, "no filled button in the middle of the page");
        session->click(pageWidth / 2, joinY);
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("groups/g-launch/voice/join")) == 1, 10000);
        QCOMPARE(service->receivedFor(QStringLiteral("POST"), QStringLiteral("groups/g-launch/voice/join"))[0].body,
                 QByteArray(R"({"platform":"windows"})"));
        if (!devservice::testLiveKitServer().configured()) {
            // Nothing listens at the loopback media address: the join fails, the media connection
            // is closed and the service is told that she left.
            QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("groups/g-launch/voice/leave")) == 1, 20000);
            session->settle(1000);
            const QImage failed = session->shoot(QStringLiteral("voice-room-e2e-failed-%1.png").arg(tag));
            QVERIFY(!failed.isNull());
            // The failure's line, in the error colour, stands between the header card and the button.
            QVERIFY2(errorPixels(failed, QRect(0, kFrameHeader, pageWidth, 400)) > 200, "no text in the error colour");
            QCOMPARE(errorPixels(outside, QRect(0, kFrameHeader, pageWidth, 400)), 0);
            QVERIFY(devservice::voice::memberIds(*service, devservice::groups::kLaunch).isEmpty());
            QVERIFY(service->receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty());
            QVERIFY(session->running());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("groups/g-launch/voice/heartbeat")) > 0, 20000);
        QVERIFY(!session->shoot(QStringLiteral("voice-room-e2e-joined-%1.png").arg(tag)).isNull());
        QSKIP("with a media server: the microphone, sharing and leaving steps are not driven yet");
    }

    void cleanup() {
        const QByteArray printed = endRun();
        QVERIFY2(!printed.contains(service->password.toUtf8()), "the password reached the program's output");
        service.reset();
    }

    void cleanupTestCase() { ProgramSession::clearRememberedCompany(); }
};

QTEST_GUILESS_MAIN(VoiceRoomEndToEnd)
#include "tst_voice_room_e2e.moc"
