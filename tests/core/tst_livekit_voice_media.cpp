// The media connection over a scripted room and tracks: the address rule, one connection at a
// time, the single-flight disconnect, captures and their cancellation, the time limits of every
// release, and which screen is shown. Then the same class over the real client library.

#include "zentaro/core/livekit_voice_media.h"

#include "platform/livekit/ffi.h"
#include "support/raw_server.h"
#include "support/service_fixture.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTest>

using namespace zentaro;
using namespace std::chrono_literals;

namespace {

// Shared by the fakes of a test and emptied by the Fixture constructor. Tests compare whole
// entries such as "mic stop" or "unpublish TR_1", so a changed text in a fake breaks them.
QStringList journal; // what the fakes were asked, in order

// A door that a scripted step waits behind until the test opens it.
struct Gate {
    // A test opens the gate by plain assignment. A waiting pass() looks again after each 1 ms
    // sleep, so the held step goes on only once the event loop runs. A gate that was never closed
    // adds no sleep.
    bool closed = false;
    QCoro::Task<void> pass() const {
        while (closed) co_await QCoro::sleepFor(1ms);
    }
};

// Each release step writes its journal entry before it can hang or fail, so an entry proves that
// the step was tried, not that it finished.
class FakeTrack : public MediaTrack {
public:
    FakeTrack(QString name, bool audio) : name(std::move(name)), audio(audio) {}
    bool isAudio() const override { return audio; }
    QCoro::Task<void> stop() override {
        journal << name + QStringLiteral(" stop");
        // 60 s is far beyond kLimit, so a caller gets past this stop only by giving up on it.
        if (hangStop) co_await QCoro::sleepFor(60s);
        if (failStop) throw std::runtime_error("stop failed");
    }
    QCoro::Task<void> dispose() override {
        journal << name + QStringLiteral(" dispose");
        co_return;
    }
    QString name;
    bool audio;
    // Both flags are read when stop() runs, not when the track is made, so a test can let a first
    // release hang and the next one succeed.
    bool hangStop = false;
    bool failStop = false;
};

// Keeps its publications by source, and the enabled state is worked out from them. A test can
// therefore insert a publication directly and see the same effect as after a publish.
class FakeParticipant : public MediaLocalParticipant {
public:
    QStringList publishableSources() const override { return sources; }
    bool microphoneEnabled() const override { return has(MediaSource::Microphone); }
    bool screenShareEnabled() const override { return has(MediaSource::ScreenShare); }
    std::optional<MediaPublication> publication(MediaSource source) const override {
        if (!published.contains(source)) return std::nullopt;
        return published.value(source);
    }
    // The sid is numbered and journaled before the gate, the publication recorded after it. While
    // the gate is shut a test can already see "publish TR_1", although nothing counts as published
    // yet. Sids count up over all sources: the first capture is TR_1, whatever it is.
    QCoro::Task<QString> publish(std::shared_ptr<MediaTrack> track, MediaSource source) override {
        const QString sid = QStringLiteral("TR_%1").arg(++count);
        journal << QStringLiteral("publish ") + sid;
        co_await publishGate.pass();
        // One entry per source: a second publish of the same source replaces the first.
        published.insert(source, MediaPublication{sid, false, track});
        co_return sid;
    }
    // An unknown sid is journaled but changes nothing. The loop has to end after the erase,
    // because the erased iterator may not be advanced.
    QCoro::Task<void> unpublish(QString sid) override {
        journal << QStringLiteral("unpublish ") + sid;
        for (auto it = published.begin(); it != published.end(); ++it)
            if (it->sid == sid) {
                published.erase(it);
                break;
            }
        co_return;
    }
    // A muted publication counts as not enabled, although publication() still returns it.
    bool has(MediaSource source) const { return published.contains(source) && !published.value(source).muted; }

    // SCREEN_SHARE is left out on purpose: a share has to wait until the test appends it, as a
    // late permission would arrive.
    QStringList sources{QStringLiteral("MICROPHONE")};
    QHash<MediaSource, MediaPublication> published;
    Gate publishGate;
    int count = 0;
};

// Stands for one connection. Its gates hold connect and disconnect half way, and its public fields
// let a test set what the room reports without any network.
class FakeRoom : public MediaRoom {
public:
    QCoro::Task<void> connect(QString url, QString token) override {
        journal << QStringLiteral("connect");
        // Set before the gate and cleared by disconnect() alone, so from the first moment of a
        // connect, and even after a failed one, isDisconnected() stays false until the room is
        // told to disconnect.
        connecting = true;
        co_await connectGate.pass();
        // A refused connect leaves the local participant null, since that is assigned only below.
        if (failConnect) throw std::runtime_error("refused");
        local = participant;
        disconnected = false;
        // Sent last, so a listener that looks at the room on this signal finds the participant and
        // the new state in place.
        Q_EMIT changed();
    }
    bool isDisconnected() const override { return disconnected && !connecting; }
    std::shared_ptr<MediaLocalParticipant> localParticipant() const override { return local; }
    // The source asked for is ignored: the test's list is returned as it stands.
    std::vector<std::optional<MediaPublication>> remotePublications(MediaSource) const override { return remote; }
    QStringList activeSpeakers() const override { return speakers; }
    QCoro::Task<void> disconnect() override {
        // Journaled before the gate, so a disconnect that hangs is still counted once.
        journal << QStringLiteral("room disconnect");
        co_await disconnectGate.pass();
        disconnected = true;
        connecting = false;
    }
    QCoro::Task<void> dispose() override {
        journal << QStringLiteral("room dispose");
        co_return;
    }

    bool connecting = false;
    bool disconnected = true;
    bool failConnect = false;
    Gate connectGate;
    Gate disconnectGate;
    // Exists from the start, so a test can shut its publish gate or add sources at any time, while
    // localParticipant() hands it out only after a successful connect.
    std::shared_ptr<FakeParticipant> participant = std::make_shared<FakeParticipant>();
    std::shared_ptr<MediaLocalParticipant> local;
    // An empty entry stands for a remote participant that has no such publication.
    std::vector<std::optional<MediaPublication>> remote;
    QStringList speakers;
};

// Long enough to measure, short enough to let a test wait for a hung step. Tests bound the elapsed
// time by multiples of it, so a change here moves those bounds too.
constexpr auto kLimit = 150ms;

// Builds the media class on fakes and keeps a handle to each fake it hands out, so a test can
// steer and inspect them from outside.
struct Fixture {
    Fixture() {
        journal.clear();
        // The three factories hold the address of this fixture, so it must stay where it was built
        // and outlive the media object's use of them.
        media = std::make_unique<LiveKitVoiceMedia>(
            [this] {
                auto made = std::make_unique<FakeRoom>();
                // Only the plain pointer stays here, ownership goes to the caller. It points to
                // the newest room and is no longer valid once the media object has let that room
                // go.
                room = made.get();
                ++roomsMade;
                // Runs before the room is handed over, so a shut gate or a failure is already in
                // place when its connect starts.
                if (prepare) prepare(*made);
                return made;
            },
            [this] { return makeMicrophone(this); },
            [this](ScreenCaptureSettings given) { return makeScreen(this, given); },
            VoiceMediaTimings{kLimit, 2ms, 30});
    }
    // A static function with the fixture as a parameter: the coroutine keeps its own copy of the
    // pointer. A coroutine lambda would read its captures from the lambda object, which may be
    // gone after a suspension.
    static QCoro::Task<std::shared_ptr<MediaTrack>> makeMicrophone(Fixture *f) {
        f->microphone = std::make_shared<FakeTrack>(QStringLiteral("mic"), true);
        // The last chance to make the track hang or fail before the code under test owns it.
        if (f->prepareTrack) f->prepareTrack(*f->microphone);
        journal << QStringLiteral("mic made");
        std::shared_ptr<MediaTrack> made = f->microphone; // GCC 12 moves from a member in co_return
        co_return made;
    }
    static QCoro::Task<std::shared_ptr<MediaTrack>> makeScreen(Fixture *f, ScreenCaptureSettings given) {
        // Kept so that a test can check what was asked of the screen capture. A later capture
        // overwrites it.
        f->settings = given;
        f->screen = std::make_shared<FakeTrack>(QStringLiteral("screen"), false);
        journal << QStringLiteral("screen made");
        std::shared_ptr<MediaTrack> made = f->screen;
        co_return made;
    }
    void connect() { testing::await(media->connect(QStringLiteral("wss://media.example"), QStringLiteral("tok"))); }

    std::unique_ptr<LiveKitVoiceMedia> media;
    FakeRoom *room = nullptr;
    int roomsMade = 0;
    std::function<void(FakeRoom &)> prepare;
    std::function<void(FakeTrack &)> prepareTrack;
    std::shared_ptr<FakeTrack> microphone;
    std::shared_ptr<FakeTrack> screen;
    ScreenCaptureSettings settings;
};

// Turns the outcome of a task into a string that one QCOMPARE can check: empty for success, the
// text of a VoiceMediaFailure, "timeout", or "other: " with the message. A value returned by the
// task is dropped. The first matching handler wins, so the general one has to stay last.
template <typename T>
QString failureText(QCoro::Task<T> task, int timeoutMs = 5000) {
    try {
        testing::await(std::move(task), timeoutMs);
    } catch (const VoiceMediaFailure &failure) {
        return failure.text;
    } catch (const TimeoutError &) {
        return QStringLiteral("timeout");
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return {};
}

// Wraps a shared operation as a task, the form that testing::await and failureText take. The
// operation is passed by value, so the coroutine holds its own copy while it waits.
QCoro::Task<void> awaitOperation(SharedOperation operation) { co_await operation; }

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name.
class LiveKitVoiceMediaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rule behind the rows: wss goes to any host, ws only to this machine, and nothing else
    // passes.
    void addressRule_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("wss") << "wss://media.example" << true;
        QTest::newRow("ws localhost, a port") << "ws://localhost:7880" << true;
        QTest::newRow("ws 127.0.0.1") << "ws://127.0.0.1" << true;
        QTest::newRow("ws ::1") << "ws://[::1]:7880" << true;
        QTest::newRow("ws upper-case localhost") << "ws://LOCALHOST" << true;
        QTest::newRow("ws other host") << "ws://example.com" << false;
        // Together with the next row this demands a comparison of the whole parsed host. This
        // address starts with "localhost" but names another host, and in the next one "localhost"
        // is only the user name in front of example.com.
        QTest::newRow("ws localhost as a prefix") << "ws://localhost.example.com" << false;
        QTest::newRow("ws localhost as user info") << "ws://localhost@example.com" << false;
        QTest::newRow("http localhost") << "http://localhost" << false;
        QTest::newRow("ws without a host") << "ws:///x" << false;
    }
    void addressRule() {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        Fixture f;
        const QString failure = failureText(f.media->connect(url, QStringLiteral("tok")));
        QCOMPARE(failure, accepted ? QString() : QStringLiteral("Secure voice connection required"));
        // A refused address must not even reach the room factory, hence zero rooms and not one
        // that was made and thrown away.
        QCOMPARE(f.roomsMade, accepted ? 1 : 0);
        QCOMPARE(f.media->connected(), accepted);
    }

    // Follows one object through active, closing and free again. A new connect is refused in the
    // first two states and makes a second room only in the third.
    void oneConnectionAtATime() {
        Fixture f;
        f.connect();
        QCOMPARE(failureText(f.media->connect(QStringLiteral("wss://media.example"), QStringLiteral("t"))),
                 QStringLiteral("Voice connection is already active or closing"));
        // While the disconnect still runs, too.
        f.room->disconnectGate.closed = true;
        // The disconnect is under way as soon as it is called. With the room held at its gate,
        // connected() is already false although the release has not ended.
        SharedOperation closing = f.media->disconnect();
        QVERIFY(!f.media->connected());
        QCOMPARE(failureText(f.media->connect(QStringLiteral("wss://media.example"), QStringLiteral("t"))),
                 QStringLiteral("Voice connection is already active or closing"));
        // Neither refused attempt made a room.
        QCOMPARE(f.roomsMade, 1);
        f.room->disconnectGate.closed = false;
        testing::await(awaitOperation(closing));
        f.connect();
        QCOMPARE(f.roomsMade, 2);
    }

    void aDisconnectDuringTheConnectClosesTheRoom() {
        Fixture f;
        // Has to be set before connect(), because the room is made inside that call.
        f.prepare = [](FakeRoom &room) { room.connectGate.closed = true; };
        auto connecting = f.media->connect(QStringLiteral("wss://media.example"), QStringLiteral("t"));
        QVERIFY(f.media->connected()); // connecting counts
        // The order is the point: the disconnect starts while the connect is held, and only then
        // does the gate open. The room's connect therefore succeeds, but too late, and its caller
        // must still get "Voice disconnected".
        SharedOperation closing = f.media->disconnect();
        f.room->connectGate.closed = false;
        QCOMPARE(failureText(std::move(connecting)), QStringLiteral("Voice disconnected"));
        testing::await(awaitOperation(closing));
        // At least one and not exactly one: the late connect and the disconnect may each dispose
        // of the room.
        QVERIFY(journal.count(QStringLiteral("room dispose")) >= 1);
        QVERIFY(!f.media->connected());
    }

    // A failed connect does not free the object by itself. The next attempt is turned away as
    // still active, and only a disconnect clears the way.
    void aFailedConnectStaysUntilDisconnect() {
        Fixture f;
        f.prepare = [](FakeRoom &room) { room.failConnect = true; };
        // The fake's runtime error arrives unchanged, as "other: refused" and not as a
        // VoiceMediaFailure.
        QVERIFY(failureText(f.media->connect(QStringLiteral("wss://media.example"), QStringLiteral("t")))
                    .startsWith(QStringLiteral("other")));
        QCOMPARE(failureText(f.media->connect(QStringLiteral("wss://media.example"), QStringLiteral("t"))),
                 QStringLiteral("Voice connection is already active or closing"));
        testing::await(awaitOperation(f.media->disconnect()));
        // The room is told to disconnect even though its connect failed.
        QCOMPARE(journal.count(QStringLiteral("room disconnect")), 1);
    }

    // A second disconnect during the first joins it: both callers hold the same operation, and
    // every release step appears once in the journal.
    void disconnectTwiceIsOneRelease() {
        Fixture f;
        f.connect();
        testing::await(f.media->microphone(true));
        // Keeps the first release open, so that the second call finds it still running.
        f.room->disconnectGate.closed = true;
        SharedOperation first = f.media->disconnect();
        SharedOperation second = f.media->disconnect();
        QVERIFY(first.sameAs(second));
        f.room->disconnectGate.closed = false;
        testing::await(awaitOperation(second));
        QVERIFY(first.done());
        QCOMPARE(journal.count(QStringLiteral("room disconnect")), 1);
        QCOMPARE(journal.count(QStringLiteral("mic stop")), 1);
        QCOMPARE(journal.count(QStringLiteral("unpublish TR_1")), 1);
        // Without a connection it completes at once.
        QVERIFY(f.media->disconnect().done());
    }

    void microphoneOnAndOff() {
        Fixture f;
        // Without a connection, turning the microphone on is an error while turning it off is a
        // quiet no-op.
        QCOMPARE(failureText(f.media->microphone(true)), QStringLiteral("Voice disconnected"));
        testing::await(f.media->microphone(false)); // nothing without a connection
        f.connect();
        f.room->participant->publishGate.closed = true;
        auto first = f.media->microphone(true);
        // The first capture is held in its publish step. A second request is refused at once and
        // neither queued nor merged with it.
        QCOMPARE(failureText(f.media->microphone(true)), QStringLiteral("Capture already pending"));
        f.room->participant->publishGate.closed = false;
        testing::await(std::move(first));
        QVERIFY(f.media->microphoneOn());
        testing::await(f.media->microphone(true)); // already on: nothing
        // Still one track after the refused call and the repeated one.
        QCOMPARE(journal.count(QStringLiteral("mic made")), 1);
        testing::await(f.media->microphone(false));
        QVERIFY(!f.media->microphoneOn());
        // Compares everything from the stop onwards, so it fixes the order of the release, stop
        // then dispose then unpublish, and that nothing follows.
        QCOMPARE(journal.mid(journal.indexOf(QStringLiteral("mic stop"))),
                 (QStringList{QStringLiteral("mic stop"), QStringLiteral("mic dispose"), QStringLiteral("unpublish TR_1")}));
    }

    void shareWaitsForThePermission() {
        Fixture f;
        f.connect();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureText(f.media->share(QStringLiteral("screen:1"))), QStringLiteral("Screen permission not received"));
        // The fixture allows 30 looks at the permission, 2 ms apart, so giving up takes at least
        // 60 ms.
        QVERIFY(clock.elapsed() >= 30 * 2);
        // The capture starts only after permission: no track is made for a share that is refused.
        QVERIFY(!journal.contains(QStringLiteral("screen made")));
        QVERIFY(!f.media->sharing());

        // Granted meanwhile: the screen goes out with the fixed settings.
        auto sharing = f.media->share(QStringLiteral("screen:1"));
        // The share is already waiting here and finds the new source at one of its next looks. No
        // signal is sent for it.
        f.room->participant->sources << QStringLiteral("SCREEN_SHARE");
        testing::await(std::move(sharing));
        QVERIFY(f.media->sharing());
        // The caller chooses the source id and nothing else. The remaining values checked here are
        // set by the class itself.
        QCOMPARE(f.settings.sourceId, QStringLiteral("screen:1"));
        QCOMPARE(QSize(f.settings.width, f.settings.height), QSize(1280, 720));
        QCOMPARE(f.settings.captureFrameRate, 5.0);
        QCOMPARE(f.settings.encodingFrameRate, 5.0);
        QCOMPARE(f.settings.maxBitrate, 800000u);
        QVERIFY(!f.settings.captureAudio);
        QVERIFY(!f.settings.broadcastExtension);
    }

    void aCancelWhileWaitingPublishesNothing_data() {
        QTest::addColumn<bool>("byDisconnect");
        QTest::newRow("share(null)") << false;
        QTest::newRow("disconnect") << true;
    }
    void aCancelWhileWaitingPublishesNothing() {
        QFETCH(bool, byDisconnect);
        Fixture f;
        f.connect();
        auto sharing = f.media->share(QStringLiteral("screen:1"));
        // 10 ms lies well inside the 60 ms permission wait, so the cancel meets a share that is
        // still waiting.
        QTest::qWait(10);
        if (byDisconnect) testing::await(awaitOperation(f.media->disconnect()));
        else testing::await(f.media->share(std::nullopt));
        // The cancelled share ends with its own failure, which is picked up here, after the cancel
        // itself has completed without one.
        QCOMPARE(failureText(std::move(sharing)), QStringLiteral("Voice capture cancelled"));
        QVERIFY(!journal.contains(QStringLiteral("screen made")));
        // The filter matches parts of entries, so this rules out "unpublish" as well.
        QVERIFY(!journal.filter(QStringLiteral("publish")).size());
    }

    void aCancelDuringPublishingReleasesTheTrack_data() {
        QTest::addColumn<bool>("byDisconnect");
        QTest::newRow("share(null)") << false;
        QTest::newRow("disconnect") << true;
    }
    // The harder moment for a cancel: the track exists and its publish is under way, so it cannot
    // simply be dropped and has to be taken down afterwards.
    void aCancelDuringPublishingReleasesTheTrack() {
        QFETCH(bool, byDisconnect);
        Fixture f;
        f.connect();
        auto participant = f.room->participant; // the room goes with a disconnect
        participant->sources << QStringLiteral("SCREEN_SHARE");
        participant->publishGate.closed = true;
        auto sharing = f.media->share(QStringLiteral("screen:1"));
        // From this entry on the capture is held inside publish, with TR_1 assigned but not yet
        // recorded. A cancel before that point would test the permission wait instead.
        QVERIFY(QTest::qWaitFor([&] { return journal.contains(QStringLiteral("publish TR_1")); }, 2000));
        if (byDisconnect) {
            SharedOperation closing = f.media->disconnect();
            // Opened only after the cancel has started, so the publish succeeds for a capture that
            // is no longer wanted.
            participant->publishGate.closed = false;
            testing::await(awaitOperation(closing));
        } else {
            auto stopping = f.media->share(std::nullopt);
            participant->publishGate.closed = false;
            testing::await(std::move(stopping));
        }
        // The publish itself succeeded, yet the caller must not take the share for a running one.
        QCOMPARE(failureText(std::move(sharing)), QStringLiteral("Voice capture cancelled"));
        // The capture itself took its track down once publishing ended.
        QVERIFY(journal.contains(QStringLiteral("screen stop")));
        QVERIFY(journal.contains(QStringLiteral("screen dispose")));
        QVERIFY(journal.contains(QStringLiteral("unpublish TR_1")));
        // The late publish recorded TR_1 and the unpublish removed it again, so the room is left
        // without a screen.
        QVERIFY(!participant->screenShareEnabled());
    }

    void aHungStopIsGivenUp() {
        Fixture f;
        f.prepareTrack = [](FakeTrack &track) { track.hangStop = true; };
        f.connect();
        testing::await(f.media->microphone(true));
        QElapsedTimer clock;
        clock.start();
        // The stop outlasts its limit, and the caller hears of it although the steps after it were
        // still carried out.
        QCOMPARE(failureText(f.media->microphone(false)), QStringLiteral("timeout"));
        // The 5 ms allow for a timer that fires slightly early. The accepted range is 145 ms up to
        // 600 ms, far from the 60 s of the hung stop.
        QVERIFY(clock.elapsed() >= kLimit.count() - 5);
        QVERIFY(clock.elapsed() < kLimit.count() * 4);
        // Dispose and unpublish ran all the same.
        QVERIFY(journal.contains(QStringLiteral("mic dispose")));
        QVERIFY(journal.contains(QStringLiteral("unpublish TR_1")));
        // Off in spite of the hung stop, because this state follows the publication, and that was
        // removed.
        QVERIFY(!f.media->microphoneOn());
        // The failed release left its capture recorded: the disconnect releases it again.
        journal.clear();
        // Without this the second release would run into its limit again and the await below would
        // fail.
        f.microphone->hangStop = false;
        testing::await(awaitOperation(f.media->disconnect()));
        // The journal was cleared above, so this counts the stop of the second release alone.
        QCOMPARE(journal.count(QStringLiteral("mic stop")), 1);
    }

    void aFailedStopReachesTheCallerAfterTheOtherSteps() {
        Fixture f;
        f.prepareTrack = [](FakeTrack &track) { track.failStop = true; };
        f.connect();
        testing::await(f.media->microphone(true));
        // A failure of the track itself is passed on as it is, where a hung one becomes a timeout.
        // In both cases dispose and unpublish come first.
        QVERIFY(failureText(f.media->microphone(false)).contains(QStringLiteral("stop failed")));
        QVERIFY(journal.contains(QStringLiteral("mic dispose")));
        QVERIFY(journal.contains(QStringLiteral("unpublish TR_1")));
    }

    void aHungRoomIsGivenUpAtEachStep() {
        Fixture f;
        f.connect();
        // Never opened again, so this disconnect can end only through its time limit.
        f.room->disconnectGate.closed = true;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureText(awaitOperation(f.media->disconnect())), QStringLiteral("timeout"));
        QVERIFY(clock.elapsed() < kLimit.count() * 4);
        // Giving up on the disconnect step must not skip the dispose that follows it.
        QVERIFY(journal.contains(QStringLiteral("room dispose")));
        // Closing is over: a new connection may start.
        f.connect();
    }

    void screenPrefersOwnAndSkipsMuted_data() {
        QTest::addColumn<int>("own");      // 0 none, 1 shown, 2 muted
        QTest::addColumn<QList<int>>("remote");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own first") << 1 << QList<int>{1} << "own";
        QTest::newRow("own muted") << 2 << QList<int>{1} << "remote0";
        QTest::newRow("first remote muted") << 0 << QList<int>{2, 1} << "remote1";
        // State 0 in the remote list becomes an empty entry, which the search has to step over
        // instead of stopping there.
        QTest::newRow("remote without one") << 0 << QList<int>{0, 1} << "remote1";
        QTest::newRow("all muted") << 2 << QList<int>{2} << "";
        QTest::newRow("nobody") << 0 << QList<int>{} << "";
    }
    void screenPrefersOwnAndSkipsMuted() {
        QFETCH(int, own);
        QFETCH(QList<int>, remote);
        QFETCH(QString, expected);
        Fixture f;
        QVERIFY(!f.media->screen());
        f.connect();
        QHash<QString, std::shared_ptr<MediaTrack>> tracks;
        // Builds a publication from a state number and keeps its track by name, so the expected
        // track can be looked up later. With own 0 and remote {2, 1}, remote0 is muted and remote1
        // is the one to be shown.
        auto make = [&](const QString &name, int state) -> std::optional<MediaPublication> {
            if (state == 0) return std::nullopt;
            tracks[name] = std::make_shared<FakeTrack>(name, false);
            return MediaPublication{name, state == 2, tracks[name]};
        };
        if (auto mine = make(QStringLiteral("own"), own)) f.room->participant->published.insert(MediaSource::ScreenShare, *mine);
        for (int i = 0; i < remote.size(); ++i) f.room->remote.push_back(make(QStringLiteral("remote%1").arg(i), remote[i]));
        // Compares pointers: the very track of the expected publication must come back, or null
        // when no name is expected.
        QCOMPARE(f.media->screen(), expected.isEmpty() ? nullptr : tracks.value(expected));
    }

    void speakersAreTheRoomsActiveSpeakers() {
        Fixture f;
        QVERIFY(f.media->speakers().isEmpty());
        f.connect();
        // The repeated name shows that the list is reduced to a set: three entries give two
        // speakers.
        f.room->speakers = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")};
        QCOMPARE(f.media->speakers(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    }

    // Over the real client library, without a server.
    void realClientRefusedAddressMakesNoRoom() {
        int rooms = 0;
        // The real factories, with only a counter around the room. No timings are passed, so the
        // defaults of the class apply.
        LiveKitVoiceMedia media(
            [&] {
                ++rooms;
                return LiveKitVoiceMedia::defaultRoom();
            },
            &LiveKitVoiceMedia::defaultMicrophoneTrack, &LiveKitVoiceMedia::defaultScreenTrack);
        QCOMPARE(failureText(media.connect(QStringLiteral("ws://example.com:7880"), QStringLiteral("t"))),
                 QStringLiteral("Secure voice connection required"));
        QCOMPARE(rooms, 0);
    }

    void realClientRefusedConnectThenDisconnects() {
        testing::RawServer server;
        // Answers a request with 401 and closes, so the real client meets a server that is
        // reachable but refuses it.
        server.onRequest([](QTcpSocket *socket) {
            socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
        LiveKitVoiceMedia media;
        // Takes the port from behind the last colon of the server's base address. Plain ws is
        // accepted here only because the host is 127.0.0.1.
        const QString url = QStringLiteral("ws://127.0.0.1:%1").arg(server.base().section(':', -1));
        bool clientFailure = false;
        try {
            testing::await(media.connect(url, QStringLiteral("secret-token")), 60000);
        } catch (const livekit::Error &e) {
            // True only if the client's own error arrived and its text does not repeat the token.
            // An exception of another type is not caught here and fails the test.
            clientFailure = !e.text.contains(QStringLiteral("secret-token"));
        }
        QVERIFY(clientFailure);
        QVERIFY(!media.connected());
        QElapsedTimer clock;
        clock.start();
        testing::await(awaitOperation(media.disconnect()), 10000);
        // The release has 4.5 s. The await above allows 10 s, so a slow release fails on this line
        // with a clear cause.
        QVERIFY(clock.elapsed() < 2 * 2000 + 500);
        QVERIFY(!media.connected());
    }
};

// Gives the tests an application object without a GUI. The timers behind the gates and limits need
// its event loop.
QTEST_GUILESS_MAIN(LiveKitVoiceMediaTest)
#include "tst_livekit_voice_media.moc"
