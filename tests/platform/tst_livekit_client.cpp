// The LiveKit client against the real library, without a media server: loading, sources and
// tracks, a frame through a local track's stream, and connects that fail.

#include "platform/livekit/room.h"
#include "support/raw_server.h"
#include "support/service_fixture.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace livekit;

namespace {

// Gives an image of a single colour, so checking one pixel stands for the whole frame. The default
// of 64 by 48 matches the size the video sources in these tests are made with.
QImage filled(QColor colour, QSize size = QSize(64, 48)) {
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

// Compares each colour channel on its own, because a frame that went through a track need not come
// back bit for bit. With the default tolerance of 24, a red of 30 matches anything from 6 to 54.
// Alpha is not compared.
bool near(QColor a, QColor b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class LiveKitClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadsAndInitialisesOnce() {
        QVERIFY(Ffi::available());
        // The addresses are compared, so this holds only if both calls hand out the same object
        // and not two equal ones.
        QCOMPARE(&Ffi::instance(), &Ffi::instance());
        QVERIFY(Ffi::instance().nextAsyncId() < Ffi::instance().nextAsyncId());
    }

    void makesMutesAndReleasesLocalTracks() {
        // The count is taken before the block opens, so handles that are already alive from
        // elsewhere do not disturb the comparison at the end.
        const int before = Handle::alive();
        {
            auto audio = LocalTrack::audio(QStringLiteral("tone"), std::make_shared<AudioSource>(48000, 1));
            QVERIFY(audio->isAudio());
            QVERIFY(!audio->isRemote());
            audio->mute(true);
            QVERIFY(audio->muted());
            audio->mute(false);
            QVERIFY(!audio->muted());
            // 480 samples of two bytes each are 10 ms of mono sound at 48000 Hz, since 480 / 48000
            // = 0.01.
            audio->audioSource()->capture(QByteArray(480 * 2, '\0'));

            auto video = LocalTrack::video(QStringLiteral("screen"), std::make_shared<VideoSource>(64, 48, true));
            QVERIFY(video->isVideo());
            // This is a lower bound, so further handles held by these objects do not break it; the
            // exact comparison follows after the block.
            QVERIFY(Handle::alive() >= before + 4); // two sources, two tracks
            // Stopping comes before disposing and must leave the track muted, though nothing
            // called mute() on it.
            testing::await(video->stop());
            QVERIFY(video->muted());
            testing::await(video->dispose());
            QVERIFY(video->disposed());
            // A released track refuses to be fed, never crashes.
            video->videoSource()->capture(filled(Qt::red), 0);
        }
        // Leaving the block lets go of both tracks and their sources. The audio track was not
        // disposed by hand, so this also shows that dropping the last reference is enough to
        // release its handles.
        QCOMPARE(Handle::alive(), before);
    }

    // Pushes frames into a source and reads them back from a stream on the same local track, with
    // no room and no publishing in between.
    void aFrameGoesRoundThroughALocalTrack() {
        auto source = std::make_shared<VideoSource>(64, 48, false);
        auto track = LocalTrack::video(QStringLiteral("camera"), source);
        VideoStream stream(*track);
        QSignalSpy frames(&stream, &VideoStream::frameReceived);
        const QColor colour(30, 160, 220);
        QTimer feed;
        // The same frame is sent again every 20 ms, so the test does not hang on one particular
        // frame getting through. The timer is declared after the source and the colour it captures
        // by reference, and is therefore destroyed before them.
        QObject::connect(&feed, &QTimer::timeout, &feed, [&] { source->capture(filled(colour), 0); });
        feed.start(20);
        QVERIFY(frames.wait(10000));
        const QImage frame = stream.lastFrame();
        QCOMPARE(frame.size(), QSize(64, 48));
        // Pixel (32, 24) is the middle of the 64 by 48 frame, well away from any edge effects.
        QVERIFY2(near(frame.pixelColor(32, 24), colour), qPrintable(frame.pixelColor(32, 24).name()));
    }

    void soundGoesRoundThroughALocalTrack() {
        auto source = std::make_shared<AudioSource>(48000, 1, false);
        auto track = LocalTrack::audio(QStringLiteral("tone"), source);
        AudioStream stream(*track, 48000, 1);
        QSignalSpy frames(&stream, &AudioStream::frameReceived);
        // Playback of the same track opens and closes cleanly, with or without an output device.
        { AudioPlayback playback(*track); }
        QByteArray tone(480 * 2, '\0');
        auto *samples = reinterpret_cast<qint16 *>(tone.data());
        // One turn of 440 Hz takes about 109 samples, so the block holds 4.4 turns with a peak of
        // 8000. Each block starts again at phase zero and does not join the one before; that is
        // enough here, because only the loudness is checked.
        for (int i = 0; i < 480; ++i) samples[i] = qint16(8000 * std::sin(i * 2 * M_PI * 440 / 48000));
        QTimer feed;
        // One 10 ms block is sent every 10 ms, which feeds the track at about the speed of real
        // sound.
        QObject::connect(&feed, &QTimer::timeout, &feed, [&] { source->capture(tone); });
        feed.start(10);
        // Some frame carries the tone (the first ones may still be silence).
        auto loud = [&] {
            // Each poll looks through the recorded signals again from the first. An entry holds
            // the signal's arguments: the sample bytes at 0, then the sample rate and the channel
            // count, which are compared further down with what the stream was asked for.
            for (const auto &frame : frames) {
                const QByteArray heard = frame.at(0).toByteArray();
                const auto *values = reinterpret_cast<const qint16 *>(heard.constData());
                // Two bytes make one sample, hence half the byte count. The limit of 2000 is a
                // quarter of the 8000 peak, so the tone may lose some level on its way and still
                // be told from silence.
                for (qsizetype i = 0; i < heard.size() / 2; ++i)
                    if (std::abs(values[i]) > 2000) return true;
            }
            return false;
        };
        // The event loop runs between polls, which keeps the feeding timer and the stream's
        // signals going. A plain sleep would stop both.
        QVERIFY(QTest::qWaitFor(loud, 5000));
        QCOMPARE(frames.first().at(1).toInt(), 48000);
        QCOMPARE(frames.first().at(2).toInt(), 1);
    }

    void aRefusedConnectLeavesNothingBehind() {
        testing::RawServer server;
        server.onRequest([](QTcpSocket *socket) {
            // Content-Length has to agree with the body: "invalid key" is 11 characters and the
            // newline makes 12.
            socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n"
                          "Connection: close\r\n\r\ninvalid key\n");
            // Qt closes the socket only after the pending bytes are written, so the reply still
            // goes out whole.
            socket->disconnectFromHost();
        });
        // Taken before the room exists. The room is still alive when the count is compared, so an
        // unconnected room must not hold a handle either.
        const int before = Handle::alive();
        const QString token = QStringLiteral("secret-token-7f3a");
        Room room;
        // Only the port is taken from the server's address: the part after the last colon, so an
        // address ending in ":45123" gives 45123. The query value is a marker that must not turn
        // up in the error text, and neither may the token.
        const QString url = QStringLiteral("ws://127.0.0.1:%1/?tenant=hidden").arg(server.base().section(':', -1));
        // The error is caught and handed back instead of thrown on, so that its text can be
        // examined.
        auto failure = testing::failureOf<Error>(room.connect(url, token), 60000);
        QVERIFY(failure);
        QVERIFY(!failure->text.contains(token));
        QVERIFY(!failure->text.contains(QStringLiteral("hidden")));
        // These two checks show that the request really reached the server. Without them, a
        // connect that failed inside the client would pass as a refusal.
        QVERIFY(server.connections() > 0);
        QVERIFY(server.requestOf(server.last()).contains("/rtc"));
        QCOMPARE(room.state(), Room::State::Disconnected);
        QVERIFY(!room.localParticipant());
        QCOMPARE(room.handle(), 0u);
        QCOMPARE(Handle::alive(), before);
    }

    void aRoomGivenUpWhileItConnects_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("destroyed") << "destroyed";
        QTest::newRow("disconnected") << "disconnected";
        QTest::newRow("disposed") << "disposed";
    }
    // A connect() that is still pending has to end with an Error when its room is destroyed,
    // disconnected or disposed, so that a coroutine waiting on it is not left hanging.
    void aRoomGivenUpWhileItConnects() {
        QFETCH(QString, how);
        // A server that takes the request and never answers.
        testing::RawServer server;
        server.onRequest([](QTcpSocket *) {});
        // Held by a pointer so that one row can destroy the room in the middle of the test, while
        // the flags and the coroutine's lambda live on.
        auto room = std::make_unique<Room>();
        bool done = false;
        bool failed = false;
        auto connecting = [&]() -> QCoro::Task<void> {
            try {
                co_await room->connect(QStringLiteral("ws://127.0.0.1:%1").arg(server.base().section(':', -1)),
                                       QStringLiteral("t"));
            } catch (const Error &) {
                failed = true;
            }
            done = true;
        };
        // The coroutine runs at once, up to its first wait. It reaches the captured variables
        // through the lambda object, so `connecting` has to outlive it and must not become a
        // temporary.
        auto task = connecting();
        // Waiting for the server to see the connection makes sure the room is given up in the
        // middle of connecting and not before it began.
        QVERIFY(QTest::qWaitFor([&] { return server.connections() > 0; }, 10000));
        QCOMPARE(room->state(), Room::State::Connecting);
        if (how == u"destroyed") {
            // The room goes away beneath its own suspended connect(). The waiting coroutine must
            // still resume, and it touches only the flags afterwards, not the room.
            room.reset();
        } else if (how == u"disconnected") {
            testing::await(room->disconnect(), 2000);
        } else {
            room->dispose();
        }
        // The connect ends at once, without waiting for the server.
        QVERIFY(QTest::qWaitFor([&] { return done; }, 2000));
        // `done` is set on either way out, `failed` only after an Error. Both together rule out a
        // connect that quietly returned as if it had succeeded.
        QVERIFY(failed);
        // In the "destroyed" row the pointer is null by now and there is no state left to look at.
        if (room) {
            QCOMPARE(room->state(), Room::State::Disconnected);
            QVERIFY(!room->localParticipant());
        }
    }

    void eventsNobodyClaimsAreDropped() {
        Ffi &ffi = Ffi::instance();
        // Bytes that do not parse, a callback for an async id nobody waits for (with a room
        // handle inside) and an event of an unknown room: each is dropped, nothing breaks.
        ffi.deliver(QByteArray("\xff\xff\xff\xff", 4));
        proto::FfiEvent stray;
        stray.mutable_connect()->set_async_id(ffi.nextAsyncId());
        stray.mutable_connect()->mutable_result()->mutable_room()->mutable_handle()->set_id(987654321);
        // These messages are filled in only partly. The ordinary serialising call checks that
        // required fields are set, while the partial one leaves that check out.
        ffi.deliver(QByteArray::fromStdString(stray.SerializePartialAsString()));
        proto::FfiEvent roomEvent;
        roomEvent.mutable_room_event()->set_room_handle(123456789);
        roomEvent.mutable_room_event()->mutable_active_speakers_changed()->add_participant_identities("x");
        ffi.deliver(QByteArray::fromStdString(roomEvent.SerializePartialAsString()));

        // The callback of a waited-for id reaches its waiter, even with required fields missing.
        const std::uint64_t id = ffi.nextAsyncId();
        auto waiting = [&]() -> QCoro::Task<std::uint64_t> {
            proto::FfiEvent event = co_await ffi.callback(id);
            co_return event.disconnect().async_id();
        };
        // The call registers the wait before the answer is delivered below. In the opposite order
        // the answer would find nobody waiting and be dropped, like the stray events above.
        auto task = waiting();
        proto::FfiEvent answer;
        answer.mutable_disconnect()->set_async_id(id);
        ffi.deliver(QByteArray::fromStdString(answer.SerializePartialAsString()));
        // The coroutine returns the id it read from the event, so equality shows that the
        // delivered message itself arrived and not merely a wake-up.
        QCOMPARE(testing::await(std::move(task), 2000), id);

        // A cancelled wait fails; its late callback is dropped.
        const std::uint64_t cancelled = ffi.nextAsyncId();
        auto cancelledWait = [&]() -> QCoro::Task<void> { co_await ffi.callback(cancelled); };
        auto cancelledTask = cancelledWait();
        // Cancelling comes after the wait has begun, so it has to wake a coroutine that is already
        // suspended.
        ffi.cancel(cancelled);
        QVERIFY(testing::failureOf<Error>(std::move(cancelledTask), 2000));
        // The earlier answer is used again with the cancelled id, whose waiter has already
        // finished by now.
        answer.mutable_disconnect()->set_async_id(cancelled);
        ffi.deliver(QByteArray::fromStdString(answer.SerializePartialAsString()));
    }

    void logsAreToldApartOnTheLibrarysThread_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("logs");
        auto bytes = [](const proto::FfiEvent &event) { return QByteArray::fromStdString(event.SerializePartialAsString()); };
        proto::FfiEvent logs;
        auto *record = logs.mutable_logs()->add_records();
        record->set_level(proto::LOG_INFO);
        record->set_target("libwebrtc");
        // With 300 characters, the lengths written in front of the message and its record exceed
        // 127, so protobuf needs more than one byte for each. Short records alone would not cover
        // that case.
        record->set_message(std::string(300, 'x'));
        QTest::newRow("a batch of logs") << bytes(logs) << true;
        proto::FfiEvent noRecords;
        // Calling mutable_logs() is enough to set the field. The event then carries a logs message
        // without content, which must still count as logs.
        noRecords.mutable_logs();
        QTest::newRow("an empty batch") << bytes(noRecords) << true;
        proto::FfiEvent capture;
        capture.mutable_capture_audio_frame()->set_async_id(7);
        QTest::newRow("a frame's callback") << bytes(capture) << false;
        proto::FfiEvent room;
        room.mutable_room_event()->set_room_handle(3);
        QTest::newRow("a room event") << bytes(room) << false;
        proto::FfiEvent panic;
        panic.mutable_panic()->set_message("boom");
        QTest::newRow("a panic") << bytes(panic) << false;
        QTest::newRow("nothing") << QByteArray() << false;
        // The high bit of this byte announces that the key goes on, but the input ends here. The
        // check must answer false without reading further.
        QTest::newRow("a cut key") << QByteArray("\x92", 1) << false;
        // Every byte announces another one. A protobuf varint has at most ten bytes, so sixteen of
        // them cannot form a valid key.
        QTest::newRow("a key that never ends") << QByteArray(16, '\xff') << false;
    }
    void logsAreToldApartOnTheLibrarysThread() {
        // The library logs on while a request holds the main thread (without end, in one of its
        // faults); its logs are dropped where they arrive instead of queueing for the main thread.
        QFETCH(QByteArray, bytes);
        QFETCH(bool, logs);
        // The check is called directly on the raw bytes, so no event is delivered and no event
        // loop takes part.
        QCOMPARE(Ffi::isLogBatch(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())),
                 logs);
    }

    void theMicrophoneStartsOrFailsWithOurText() {
        // Headless machines have no microphone; either way no library text comes through.
        try {
            // Either outcome passes: a track that can be stopped and disposed, or an Error with
            // exactly the text below. Any other wording, such as a message handed through from the
            // library, fails the comparison.
            auto microphone = createMicrophoneTrack();
            QVERIFY(microphone->isAudio());
            testing::await(microphone->stop());
            testing::await(microphone->dispose());
        } catch (const Error &e) {
            QCOMPARE(e.text, QStringLiteral("No microphone is available"));
        }
    }

    // Scheme, host, port and path stay. The user name with its password, the query and also the
    // fragment "#x" are cut off.
    void safeAddressDropsQueryAndUserInfo() {
        QCOMPARE(safeAddress(QStringLiteral("wss://user:pw@media.example:7880/rtc?access_token=abc#x")),
                 QStringLiteral("wss://media.example:7880/rtc"));
    }
};

// A QCoreApplication is enough here: it supplies the event loop for timers and coroutines, and
// QImage and QColor work without a display.
QTEST_GUILESS_MAIN(LiveKitClientTest)
#include "tst_livekit_client.moc"
