// Two clients in one room of a real LiveKit server: a tone and a shared screen go from one to
// the other. Runs only where KORVANE_TEST_LIVEKIT_URL, _KEY and _SECRET name a server.

#include "devservice/livekit_token.h"
#include "platform/livekit/room.h"
#include "support/service_fixture.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <cmath>

using namespace livekit;

namespace {

// 10 ms of a 440 Hz tone at 48 kHz, mono, continuing from `phase`.
QByteArray toneFrame(double &phase) {
    QByteArray samples(480 * 2, '\0');
    auto *out = reinterpret_cast<qint16 *>(samples.data());
    for (int i = 0; i < 480; ++i) {
        out[i] = qint16(12000 * std::sin(phase));
        // Each sample moves the phase on by 2π · 440 / 48000, about 0.058. After one block it has
        // made 4.4 turns, so the next block begins 0.4 of a turn in and joins without a jump. The
        // caller has to keep the variable between calls for that.
        phase += 2 * M_PI * 440 / 48000;
    }
    return samples;
}

// Ignores the string it is given and paints the left half yellow and the right half blue, in
// whatever size is asked for.
QImage pattern(const QString &, QSize size) {
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(QColor(20, 120, 200));
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is returned.
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), QColor(240, 200, 40));
    return image;
}

} // namespace

class LiveKitServerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aToneAndAScreenReachTheOtherClient() {
        const devservice::LiveKitServer server = devservice::testLiveKitServer();
        if (!server.configured())
            QSKIP("No LiveKit server configured (KORVANE_TEST_LIVEKIT_URL, _KEY, _SECRET): skipped");
        // A fresh name for each run keeps other runs on the same server, earlier or at the same
        // time, out of this room.
        const QString roomName = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

        Room speaker;
        Room listener;
        // Set on both rooms before they connect, so it already holds when the first remote track
        // arrives.
        speaker.setPlaysRemoteAudio(false);
        listener.setPlaysRemoteAudio(false);
        // Both tokens name the same room but different identities. The identity "speaker" is what
        // the listener's side searches for below.
        testing::await(speaker.connect(server.url, devservice::liveKitToken(server, roomName, QStringLiteral("speaker"), QStringLiteral("Speaker"))), 30000);
        testing::await(listener.connect(server.url, devservice::liveKitToken(server, roomName, QStringLiteral("listener"), QStringLiteral("Listener"))), 30000);

        auto toneSource = std::make_shared<AudioSource>(48000, 1, false);
        auto tone = LocalTrack::audio(QStringLiteral("tone"), toneSource);
        double phase = 0;
        QTimer feed;
        // `phase` is captured by reference and moves on with every tick, which keeps the tone
        // continuous over the whole test.
        QObject::connect(&feed, &QTimer::timeout, &feed, [&] { toneSource->capture(toneFrame(phase)); });
        feed.start(10);
        testing::await(speaker.localParticipant()->publishTrack(tone, {proto::SOURCE_MICROPHONE}), 20000);

        ScreenCaptureOptions screenOptions;
        screenOptions.sourceId = QStringLiteral("test");
        auto screen = createScreenShareTrack(screenOptions, &pattern);
        // The publish options take bitrate and frame rate from the same options the track was
        // created with, so the two cannot drift apart.
        testing::await(speaker.localParticipant()->publishTrack(
                           screen, {proto::SOURCE_SCREENSHARE, screenOptions.maxBitrate, screenOptions.maxFrameRate}),
                       20000);
        QVERIFY(speaker.localParticipant()->microphoneEnabled());
        QVERIFY(speaker.localParticipant()->screenShareEnabled());

        // Looks the speaker up afresh on each call and gives null until it has appeared. The
        // pointer belongs to the listener's list of participants, so it is not kept between waits.
        auto remote = [&]() -> Participant * {
            for (const auto &p : listener.remoteParticipants())
                if (p->identity() == QStringLiteral("speaker")) return p.get();
            return nullptr;
        };
        // A publication can be known before its track is there, so the microphone's track is
        // waited for as well; the stream below dereferences it. For the screen only the
        // publication is awaited, and only its kind is checked.
        QVERIFY(QTest::qWaitFor([&] {
            Participant *p = remote();
            return p && p->publication(proto::SOURCE_MICROPHONE) && p->publication(proto::SOURCE_SCREENSHARE) &&
                   p->publication(proto::SOURCE_MICROPHONE)->track();
        }, 20000));
        QVERIFY(remote()->publication(proto::SOURCE_SCREENSHARE)->isVideo());

        AudioStream heard(*remote()->publication(proto::SOURCE_MICROPHONE)->track(), 48000, 1);
        QSignalSpy frames(&heard, &AudioStream::frameReceived);
        QVERIFY(frames.wait(10000));
        // The timer goes on feeding the tone while this waits, so the speaker stays audible until
        // the listener reports it as active.
        QVERIFY(QTest::qWaitFor([&] { return listener.activeSpeakers().contains(QStringLiteral("speaker")); }, 15000));

        testing::await(listener.disconnect(), 10000);
        testing::await(speaker.disconnect(), 10000);
        QCOMPARE(speaker.state(), Room::State::Disconnected);
    }
};

QTEST_GUILESS_MAIN(LiveKitServerTest)
#include "tst_livekit_server.moc"
