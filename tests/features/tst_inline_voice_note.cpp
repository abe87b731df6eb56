// The voice note of a message bubble: its download answers, one note playing at a time, the
// checks after every wait, its temporary folder, and what it shows in both languages.
#include "platform/media/audio_player.h"
#include "platform/media/media_error.h"
#include "platform/settled.h"
#include "platform/widgets/navigator.h"
#include "support/service_fixture.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/features/inline_voice_note.h"
#include "zentaro/features/message_bubble.h"
#include "zentaro/features/voice_note_controller.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace zentaro;
using testing::await;

namespace {

// What a stand-in player was asked, in order.
struct PlayerLog {
    // Each entry is the method name plus its argument, such as "seek 0" or "speed 1.5". Tests
    // compare whole lists, so the order of calls counts as much as their presence.
    QStringList calls;
    // Counts runs of the player factory. Zero shows that the controller stopped before it needed a
    // player, and one after two plays shows that the loaded player was reused.
    int made = 0;
};

// Each method writes to the log before it fails or acts, so a call that throws is still recorded.
// Signals are emitted inside the call, so listeners have heard of the new state by the time the
// awaiting caller goes on.
class FakeAudioPlayer : public platform::AudioPlayer {
public:
    struct Script {
        // In milliseconds. nullopt stands for a file whose length the player cannot tell.
        std::optional<qint64> length = 3000;
        bool failLoad = false;
        bool failPlay = false;
        bool failSeek = false;
        bool failSpeed = false;
    };

    // The log is shared with the test's Note because the controller can destroy the player, for
    // example after a failed load, while the test still has to read what it was asked.
    FakeAudioPlayer(std::shared_ptr<PlayerLog> log, Script script) : _log(std::move(log)), _script(script) {}

    QCoro::Task<std::optional<qint64>> load(QString path) override {
        _log->calls << QStringLiteral("load ") + QFileInfo(path).fileName();
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // comes out where the task is awaited, not at the call itself.
        if (_script.failLoad) throw platform::MediaError(QStringLiteral("load"));
        co_return _script.length;
    }
    QCoro::Task<void> play() override {
        _log->calls << QStringLiteral("play");
        if (_script.failPlay) throw platform::MediaError(QStringLiteral("play"));
        Q_EMIT playingChanged(true);
        co_return;
    }
    QCoro::Task<void> pause() override {
        _log->calls << QStringLiteral("pause");
        Q_EMIT playingChanged(false);
        co_return;
    }
    QCoro::Task<void> seek(qint64 milliseconds) override {
        _log->calls << QStringLiteral("seek %1").arg(milliseconds);
        if (_script.failSeek) throw platform::MediaError(QStringLiteral("seek"));
        Q_EMIT positionChanged(milliseconds);
        co_return;
    }
    QCoro::Task<void> setSpeed(double speed) override {
        // arg() writes a double in its shortest form: 1.0 gives "speed 1" and 1.5 gives "speed
        // 1.5". The expected lists rely on this.
        _log->calls << QStringLiteral("speed %1").arg(speed);
        if (_script.failSpeed) throw platform::MediaError(QStringLiteral("speed"));
        co_return;
    }
    QCoro::Task<void> dispose() override {
        _log->calls << QStringLiteral("dispose");
        co_return;
    }

    // The end of the file: the position reaches the length and playback stops.
    void finish() {
        // With the default script this reports 3000, the same number that load() returned, so the
        // position equals the duration. A script without a length still moves the position, to
        // 4000.
        Q_EMIT positionChanged(_script.length.value_or(4000));
        Q_EMIT playingChanged(false);
    }

private:
    std::shared_ptr<PlayerLog> _log;
    Script _script;
};

QJsonValue answerWith(const QJsonValue &data) { return QJsonObject{{QStringLiteral("data"), data}}; }
// Base64 holds only ASCII characters, so fromLatin1 converts it without loss into the text that a
// JSON value needs.
QJsonValue answerOf(const QByteArray &bytes) { return answerWith(QString::fromLatin1(bytes.toBase64())); }

// One note over stand-ins: a loader, a player factory and a temporary folder of the test's.
struct Note {
    // The player factory captures this, so a Note has to stay where it was built. It also has to
    // outlive a controller that a test moves into a widget, because a later load still writes to
    // log and player here; tests therefore declare the Note before the view.
    explicit Note(VoiceNoteController::Loader loader, FakeAudioPlayer::Script script = {},
                  VoiceNoteController::TemporaryDirectory folder = {})
        : log(std::make_shared<PlayerLog>()) {
        const QString base = root.path();
        // Without a folder of the test's own, the note's folder is made under root, where
        // folders() looks for it. The path is captured by value, so the lambda does not depend on
        // this constructor's locals.
        if (!folder) folder = [base]() -> QCoro::Task<QString> { co_return base; };
        controller = std::make_unique<VoiceNoteController>(
            std::move(loader),
            [this, script] {
                ++log->made;
                auto fake = std::make_unique<FakeAudioPlayer>(log, script);
                // Taken before ownership moves into NativeVoicePlayer. The pointer lets a test
                // emit player signals, but it is null until the first load and valid only while
                // the controller keeps that player; a reload replaces it.
                player = fake.get();
                return std::make_unique<NativeVoicePlayer>(std::move(fake));
            },
            std::move(folder));
    }

    static VoiceNoteController::Loader answering(QJsonValue answer) {
        return [answer]() -> QCoro::Task<QJsonValue> { co_return answer; };
    }
    // The gate is passed by value and its copies share one state: the test resolves its own copy
    // and the waiting loader wakes. A null calls means that requests are not counted.
    static VoiceNoteController::Loader waitingFor(platform::Settled<QJsonValue> gate, int *calls = nullptr) {
        return [gate, calls]() -> QCoro::Task<QJsonValue> {
            if (calls) ++*calls;
            // Captures belong to the lambda object, not to the coroutine. This local copy lives in
            // the coroutine's frame and stays valid during the wait even if the lambda is
            // destroyed meanwhile.
            auto waiting = gate;
            co_return co_await waiting;
        };
    }

    // The note's folders still on disk.
    QStringList folders() const {
        // Filters by the controller's prefix, so anything else under root is not counted. A
        // playing note accounts for one entry; a released or disposed one for none.
        return QDir(root.path()).entryList({VoiceNoteController::kFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Declared first and so destroyed last: members go in reverse order, and the controller is
    // gone before the directory that holds its files is removed.
    QTemporaryDir root;
    std::shared_ptr<PlayerLog> log;
    FakeAudioPlayer *player = nullptr;
    // Null once a test has moved it into an InlineVoiceNote; from then on the test reaches it
    // through the view's controller().
    std::unique_ptr<VoiceNoteController> controller;
};

// 12 bytes repeated 40 times make 480 bytes, or 640 base64 characters without padding. It is not
// real audio, so it only serves tests with the fake player.
const QByteArray kSound = QByteArray("voice bytes ").repeated(40);

// Runs the event loop until the condition holds, for at most five seconds. It is for effects that
// nothing hands back as a task to await; on a time-out it returns false, and the QVERIFY around it
// reports the failure.
bool settles(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }

} // namespace

// Qt Test runs the private slots in the order declared here and pairs each one with the slot of
// the same name ending in _data, running it once per row. The current note is static and thus
// shared by the controllers of all tests, which is why tests compare it with their own
// controllers.
class TestInlineVoiceNote : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before the first test, so the theme is in place when widgets are built and when
    // screenshots() reads its colour scheme.
    void initTestCase() { AppTheme::install(false); }

    void downloadAnswers_data();
    void downloadAnswers();
    void changedSessionFailsWithoutSigningOut();
    void demoNotePlaysFromTheService();
    void oneNotePlaysAtATime();
    void noteStartedWhileAnotherDownloadsLeavesItPausedAndLoaded();
    void secondPressDuringDownloadDoesNothing();
    void disposalDuringDownloadLeavesNoFolder_data();
    void disposalDuringDownloadLeavesNoFolder();
    void speedChosenBeforeFirstPlayIsApplied();
    void noteAtItsEndRestartsAtZero();
    void unknownLengthShowsVoiceMessage();
    void failuresAfterLoading_data();
    void failuresAfterLoading();
    void texts_data();
    void texts();
    void pauses_data();
    void pauses();
    void screenshots_data();
    void screenshots();
};

// The rows sit on both sides of two separate limits, one on the characters of the text and one on
// the decoded bytes. The fault code tells which check stopped an answer, so a row fails if the
// checks change places.
void TestInlineVoiceNote::downloadAnswers_data() {
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<QJsonValue>("answer");
    QTest::addColumn<QString>("fault");   // of voiceNoteBytes; empty: the note plays

    const QByteArray largest(VoiceNoteController::kMaxBytes, 'v');
    const QString largestText = QString::fromLatin1(largest.toBase64());
    // Ties the two constants together. 26,214,400 bytes are 8,738,133 groups of three and one byte
    // over; each group and the rest take four characters, so 8,738,134 × 4 = 34,952,536.
    QCOMPARE(largestText.size(), VoiceNoteController::kMaxDataCharacters);
    QTest::newRow("34,952,536 characters: 26,214,400 bytes play") << QString() << answerWith(largestText) << QString();
    // Characters the decoder refuses: "size" shows that it never decoded them.
    QTest::newRow("34,952,537 characters fail before decoding")
        << QString() << answerWith(QString(VoiceNoteController::kMaxDataCharacters + 1, u'$')) << QStringLiteral("size");
    // One byte more leaves two over: 8,738,133 × 4 + 3 = 34,952,535 characters without the
    // padding. The text passes the character limit, so only the check on the decoded bytes can
    // refuse it.
    const QString oneTooMany = QString::fromLatin1(
        QByteArray(VoiceNoteController::kMaxBytes + 1, 'v').toBase64(QByteArray::OmitTrailingEquals));
    QVERIFY(oneTooMany.size() <= VoiceNoteController::kMaxDataCharacters);
    QTest::newRow("26,214,401 bytes fail after decoding") << QString() << answerWith(oneTooMany) << QStringLiteral("size");
    // Text is present but holds no bytes. This counts as a wrong size, unlike a missing or
    // non-text value, which gives "data".
    QTest::newRow("empty data") << QString() << answerWith(QString()) << QStringLiteral("size");
    QTest::newRow("data not text") << QString() << answerWith(12) << QStringLiteral("data");
    QTest::newRow("data missing") << QString() << QJsonValue(QJsonObject{}) << QStringLiteral("data");
    // The array holds valid base64, so it is the missing object around it that makes the answer
    // fail.
    QTest::newRow("answer not an object") << QString() << QJsonValue(QJsonArray{QStringLiteral("YWJj")}) << QStringLiteral("data");
    QTest::newRow("invalid base64") << QString() << answerWith(QStringLiteral("ab$c")) << QStringLiteral("base64");
    QTest::newRow("a letter outside Latin-1") << QString() << answerWith(QStringLiteral("YWJ\u0661")) << QStringLiteral("base64");
    QTest::newRow("small file plays") << QString() << answerOf(kSound) << QString();
    // In this row and the next the fault is empty although the note fails: the loader throws and
    // there is no answer to parse. The thrown column alone marks them as failures.
    QTest::newRow("ApiFailure 500") << QStringLiteral("api") << QJsonValue() << QString();
    QTest::newRow("time-out") << QStringLiteral("timeout") << QJsonValue() << QString();
}

void TestInlineVoiceNote::downloadAnswers() {
    QFETCH(QString, thrown);
    QFETCH(QJsonValue, answer);
    QFETCH(QString, fault);

    // Checks the parser on its own first, then the same answer through the controller below.
    // Without an exception the code stays empty and equals the empty fault of a row that plays.
    if (thrown.isEmpty()) {
        QString code;
        try {
            voiceNoteBytes(answer);
        } catch (const FormatError &e) {
            code = e.text;
        }
        QCOMPARE(code, fault);
    }

    Note note([thrown, answer]() -> QCoro::Task<QJsonValue> {
        if (thrown == QLatin1StringView("api")) throw ApiFailure(500, QStringLiteral("Server error"));
        if (thrown == QLatin1StringView("timeout")) throw TimeoutError(QStringLiteral("timeout"));
        co_return answer;
    });
    int changes = 0;
    QObject::connect(note.controller.get(), &VoiceNoteController::changed, [&] { ++changes; });
    // Failing rows are awaited without a catch: the controller turns the loader's exception into
    // failed(), and a press must not throw at its caller.
    await(note.controller->toggle());

    const bool plays = thrown.isEmpty() && fault.isEmpty();
    QCOMPARE(note.controller->failed(), !plays);
    QCOMPARE(note.controller->loading(), false);
    QCOMPARE(note.controller->hasPlayer(), plays);
    // Loading is switched on and off again, which makes at least two notifications. The bound is
    // open above, so further ones for the player do not break the test.
    QVERIFY(changes >= 2);
    if (plays) {
        QCOMPARE(note.log->calls, QStringList({"load voice.m4a", "speed 1", "play"}));
        QCOMPARE(note.controller->playing(), true);
        QCOMPARE(note.folders().size(), 1);
        const QString file = note.controller->directory() + QStringLiteral("/voice.m4a");
        // The file must hold the decoded bytes, not the base64 text: 480 bytes for the small row,
        // where the text has 640 characters.
        QCOMPARE(QFileInfo(file).size(), voiceNoteBytes(answer).size());
    } else {
        // Nothing was made and nothing is left.
        QCOMPARE(note.log->made, 0);
        QVERIFY(settles([&] { return note.folders().isEmpty(); }));
    }
}

void TestInlineVoiceNote::changedSessionFailsWithoutSigningOut() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    InlineVoiceNote note(api, QStringLiteral("files/msg-demo-voice"), false, QColor(Qt::black));
    // A new sign-in replaces the token that the note's session was bound to.
    await(api.login(fx.service->company.id, QStringLiteral("lina"), fx.service->password, false, {}));
    // Read after the second sign-in. The comparison below then shows that the note's failure left
    // the new user's session alone.
    const std::optional<QString> token = api.token();
    // Drops the requests made so far, so that the last check sees only what the press causes.
    fx.service->clearReceived();

    note.findChild<QAbstractButton *>(QStringLiteral("voice-note-button"))->click();
    QVERIFY(settles([&] { return note.controller().failed(); }));
    // The note is never shown here, so isVisible() would be false in any case. isVisibleTo() asks
    // whether the label would appear if the note did.
    QVERIFY(note.findChild<QLabel *>(QStringLiteral("voice-note-failure"))->isVisibleTo(&note));
    QCOMPARE(api.token(), token);
    // The failure has to come before the network: no request for the file may go out under the new
    // user's session.
    QVERIFY(fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("files/msg-demo-voice")).isEmpty());
}

// The real chain: the stand-in service's voice note through the platform's audio player.
void TestInlineVoiceNote::demoNotePlaysFromTheService() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    for (const QString &path : {QStringLiteral("files/msg-demo-voice"), QStringLiteral("groups/g-1/files/msg-demo-voice")}) {
        InlineVoiceNote note(api, path, false, QColor(Qt::black));
        note.findChild<QAbstractButton *>(QStringLiteral("voice-note-button"))->click();
        // Waits longer than settles() does, because a real file is downloaded, written and opened
        // by the platform's player here.
        QVERIFY2(QTest::qWaitFor([&] { return note.controller().playing(); }, 15000), qPrintable(path));
        QVERIFY(!note.controller().failed());
        // The length is near one second, but a real player may report it inexactly; anything from
        // 701 to 1299 milliseconds passes.
        QVERIFY(qAbs(note.controller().duration() - 1000) < 300);
        QVERIFY(QTest::qWaitFor([&] { return note.controller().position() > 200; }, 10000));
        QCOMPARE(fx.service->receivedFor(QStringLiteral("GET"), path).size(), 1);
        // Read before dispose(), since the check afterwards needs the path of a folder that the
        // controller has given up.
        const QString folder = note.controller().directory();
        QVERIFY(QDir(folder).exists());
        note.controller().dispose();
        QVERIFY(settles([&] { return !QDir(folder).exists(); }));
    }
}

void TestInlineVoiceNote::oneNotePlaysAtATime() {
    Note a(Note::answering(answerOf(kSound)));
    Note b(Note::answering(answerOf(kSound)));
    await(a.controller->toggle());
    QVERIFY(a.controller->playing());
    QCOMPARE(VoiceNoteController::current(), a.controller.get());

    await(b.controller->toggle());
    // Awaiting b's press does not promise that a's pause is finished too, so a is polled.
    QVERIFY(settles([&] { return !a.controller->playing(); }));
    QVERIFY(b.controller->playing());
    QVERIFY(a.log->calls.endsWith(QStringLiteral("pause")));
    QCOMPARE(VoiceNoteController::current(), b.controller.get());

    // A second press on the playing note pauses it.
    await(b.controller->toggle());
    QVERIFY(!b.controller->playing());
    QVERIFY(b.log->calls.endsWith(QStringLiteral("pause")));

    // A disposed note is never the current one.
    b.controller->dispose();
    QCOMPARE(VoiceNoteController::current(), nullptr);
}

void TestInlineVoiceNote::noteStartedWhileAnotherDownloadsLeavesItPausedAndLoaded() {
    platform::Settled<QJsonValue> gate;
    Note a(Note::waitingFor(gate));
    Note b(Note::answering(answerOf(kSound)));
    // toggle() runs up to its first real wait before it returns, so a is already loading on the
    // next line. The task is kept so that the test can await its end once the gate opens.
    auto pendingA = a.controller->toggle();
    QVERIFY(a.controller->loading());
    await(b.controller->toggle());
    QVERIFY(b.controller->playing());

    // The answer for a arrives when b is the current note. The press on a is overtaken by then: it
    // may finish loading, so the next press needs no download, but it must not start playback or
    // take b's place.
    gate.resolve(answerOf(kSound));
    await(std::move(pendingA));
    QVERIFY(a.controller->hasPlayer());
    QVERIFY(!a.controller->loading());
    QVERIFY(!a.controller->playing());
    QVERIFY(!a.controller->failed());
    QVERIFY(!a.log->calls.contains(QStringLiteral("play")));
    QVERIFY(b.controller->playing());
    QCOMPARE(VoiceNoteController::current(), b.controller.get());
}

void TestInlineVoiceNote::secondPressDuringDownloadDoesNothing() {
    platform::Settled<QJsonValue> gate;
    int calls = 0;
    Note note(Note::waitingFor(gate, &calls));
    InlineVoiceNote view(std::move(note.controller), false, QColor(Qt::black));
    view.show();
    // Keyboard focus exists only in an active window, and the focus check further down depends on
    // it.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto *button = view.findChild<QAbstractButton *>(QStringLiteral("voice-note-button"));
    button->setFocus();
    button->click();
    QVERIFY(view.controller().loading());
    QVERIFY(!button->isEnabled());
    // Calls the controller directly, because a click on the disabled button would do nothing. The
    // controller must ignore a second press by itself, and the count of one request shows that it
    // does.
    await(view.controller().toggle());
    QCOMPARE(calls, 1);
    gate.resolve(answerOf(kSound));
    QVERIFY(settles([&] { return view.controller().playing(); }));
    // The focus that the disabled button lost comes back to it, not to the speed button.
    QTRY_VERIFY(button->hasFocus());
    QCOMPARE(note.log->made, 1);
    QCOMPARE(note.log->calls.count(QStringLiteral("play")), 1);
    QVERIFY(button->isEnabled());
}

void TestInlineVoiceNote::disposalDuringDownloadLeavesNoFolder_data() {
    QTest::addColumn<bool>("duringFolder");
    QTest::newRow("during the request") << false;
    QTest::newRow("while the folder is being made") << true;
}

void TestInlineVoiceNote::disposalDuringDownloadLeavesNoFolder() {
    QFETCH(bool, duringFolder);
    platform::Settled<QJsonValue> answer;
    platform::Settled<QString> folder;
    // With the answer ready beforehand, the press runs through the download and stops at the
    // folder. In the other row it stops at the request, and the folder is not asked for.
    if (duringFolder) answer.resolve(answerOf(kSound));
    bool folderAsked = false;
    Note note(Note::waitingFor(answer), {}, [&folderAsked, folder]() -> QCoro::Task<QString> {
        folderAsked = true;
        auto waiting = folder;
        co_return co_await waiting;
    });
    int changes = 0;
    auto pending = note.controller->toggle();
    QVERIFY(settles([&] { return duringFolder == folderAsked; }));
    // Connected only now, so the notification for the start of loading is not counted. The zero at
    // the end means that neither the disposal nor the rest of the press notifies.
    QObject::connect(note.controller.get(), &VoiceNoteController::changed, [&] { ++changes; });
    note.controller->dispose();
    QCOMPARE(VoiceNoteController::current(), nullptr);

    // Both gates must be open, or the suspended press would never end. It resumes on a disposed
    // controller and has to stop there: with the folder path in hand it still may not create a
    // folder or a player.
    if (!duringFolder) answer.resolve(answerOf(kSound));
    folder.resolve(note.root.path());
    await(std::move(pending));
    QCOMPARE(folderAsked, duringFolder);
    QVERIFY(note.folders().isEmpty());
    QCOMPARE(note.log->made, 0);
    QCOMPARE(changes, 0);
}

// Two steps from 1 lead over 1.5 to 2 before a player exists. The controller has to remember the
// speed and give it to the player between load and play.
void TestInlineVoiceNote::speedChosenBeforeFirstPlayIsApplied() {
    Note note(Note::answering(answerOf(kSound)));
    await(note.controller->changeSpeed());
    await(note.controller->changeSpeed());
    QCOMPARE(note.controller->speed(), 2.0);
    QCOMPARE(note.log->made, 0);
    await(note.controller->toggle());
    QCOMPARE(note.log->calls, QStringList({"load voice.m4a", "speed 2", "play"}));
    // The cycle goes on with the player, and back to 1.
    await(note.controller->changeSpeed());
    QCOMPARE(note.controller->speed(), 1.0);
    QCOMPARE(note.log->calls.last(), QStringLiteral("speed 1"));
}

void TestInlineVoiceNote::noteAtItsEndRestartsAtZero() {
    Note note(Note::answering(answerOf(kSound)));
    await(note.controller->toggle());
    note.player->finish();
    // 3000 is the scripted length, so the position equals the duration. That is what makes the
    // next press seek to 0 first.
    QCOMPARE(note.controller->position(), 3000);
    QVERIFY(!note.controller->playing());
    note.log->calls.clear();
    await(note.controller->toggle());
    // It was the current note, so it is paused first.
    QCOMPARE(note.log->calls, QStringList({"pause", "seek 0", "speed 1", "play"}));
    QCOMPARE(note.controller->position(), 0);
    QCOMPARE(note.log->made, 1);   // the loaded file is reused

    // Paused in the middle, it resumes where it was.
    Q_EMIT note.player->positionChanged(1200);
    await(note.controller->toggle());
    note.log->calls.clear();
    await(note.controller->toggle());
    // 1200 of 3000 is not the end, so no "seek 0" appears here. The leading "pause" remains,
    // because the note is still the current one.
    QCOMPARE(note.log->calls, QStringList({"pause", "speed 1", "play"}));
}

void TestInlineVoiceNote::unknownLengthShowsVoiceMessage() {
    FakeAudioPlayer::Script script;
    script.length = std::nullopt;
    Note note(Note::answering(answerOf(kSound)), script);
    InlineVoiceNote view(std::move(note.controller), false, QColor(Qt::black));
    auto *button = view.findChild<QAbstractButton *>(QStringLiteral("voice-note-button"));
    auto *slider = view.findChild<QSlider *>(QStringLiteral("voice-note-slider"));
    auto *time = view.findChild<QLabel *>(QStringLiteral("voice-note-time"));
    button->click();
    QVERIFY(settles([&] { return view.controller().playing(); }));
    QCOMPARE(view.controller().duration(), 0);
    QCOMPARE(time->text(), QStringLiteral("Voice message"));
    QVERIFY(!slider->isEnabled());
    // The maximum stays at 1, not 0, so the slider keeps a range although the duration is 0.
    QCOMPARE(slider->maximum(), 1);
    // Every press starts from the beginning.
    Q_EMIT note.player->positionChanged(800);
    button->click();
    QVERIFY(settles([&] { return !view.controller().playing(); }));
    note.log->calls.clear();
    button->click();
    QVERIFY(settles([&] { return view.controller().playing(); }));
    // A position of 800 would be resumed in a note of known length. With a duration of 0 there is
    // no end to compare with, and the expected list starts over at 0.
    QCOMPARE(note.log->calls, QStringList({"pause", "seek 0", "speed 1", "play"}));
}

void TestInlineVoiceNote::failuresAfterLoading_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("keepsPlayer");
    QTest::newRow("load fails: released") << QStringLiteral("load") << false;
    QTest::newRow("seek to the start fails: released") << QStringLiteral("seek") << false;
    QTest::newRow("speed fails: released") << QStringLiteral("speed") << false;
    QTest::newRow("playback fails: player stays") << QStringLiteral("play") << true;
}

void TestInlineVoiceNote::failuresAfterLoading() {
    QFETCH(QString, step);
    QFETCH(bool, keepsPlayer);
    // The factory hands a copy of this script to each player it makes, so a new player after a
    // release fails at the same step as the first.
    FakeAudioPlayer::Script script;
    script.failLoad = step == QLatin1StringView("load");
    script.failSpeed = step == QLatin1StringView("speed");
    script.failPlay = step == QLatin1StringView("play");
    script.failSeek = step == QLatin1StringView("seek");
    int downloads = 0;
    Note note(
        [&downloads]() -> QCoro::Task<QJsonValue> {
            ++downloads;
            co_return answerOf(kSound);
        },
        script);
    await(note.controller->toggle());
    if (script.failSeek) {
        // Only a note at its end seeks before it plays.
        QVERIFY(note.controller->playing());
        note.player->finish();
        await(note.controller->toggle());
    }
    QVERIFY(settles([&] { return note.controller->failed(); }));
    QVERIFY(!note.controller->playing());
    QVERIFY(!note.controller->loading());
    QCOMPARE(note.controller->hasPlayer(), keepsPlayer);
    // Read without another wait: by the time the failure shows, a released note's folder must be
    // gone. After a failed play both player and file stay.
    QCOMPARE(note.folders().size(), keepsPlayer ? 1 : 0);
    if (!keepsPlayer) QVERIFY(settles([&] { return note.log->calls.contains(QStringLiteral("dispose")); }));

    // A press retries: from the download after a release, with the same player otherwise.
    await(note.controller->toggle());
    // A release threw the file away, so the retry downloads a second time. When only play failed,
    // the file is still loaded and the count stays at one.
    QCOMPARE(downloads, keepsPlayer ? 1 : 2);
    QVERIFY(settles([&] { return note.controller->failed(); }));
}

void TestInlineVoiceNote::texts_data() {
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("play");
    QTest::addColumn<QString>("pause");
    QTest::addColumn<QString>("unknown");
    QTest::addColumn<QString>("failure");
    QTest::newRow("English") << false << "Play voice message" << "Pause voice message" << "Voice message"
                             << "Could not play. Tap to retry.";
    QTest::newRow("Arabic") << true << "تشغيل الرسالة الصوتية" << "إيقاف الرسالة الصوتية مؤقتًا" << "رسالة صوتية"
                            << "تعذر التشغيل. اضغط للمحاولة مجددًا.";
}

// Shows the view before any download, then playing, in one run. The text for an unknown length is
// also what the time label shows before the first load, when no duration is known yet.
void TestInlineVoiceNote::texts() {
    QFETCH(bool, arabic);
    QFETCH(QString, play);
    QFETCH(QString, pause);
    QFETCH(QString, unknown);
    QFETCH(QString, failure);
    Note note(Note::answering(answerOf(kSound)));
    InlineVoiceNote view(std::move(note.controller), arabic, QColor(Qt::black));
    view.show();
    auto *button = view.findChild<QAbstractButton *>(QStringLiteral("voice-note-button"));
    auto *slider = view.findChild<QSlider *>(QStringLiteral("voice-note-slider"));
    auto *time = view.findChild<QLabel *>(QStringLiteral("voice-note-time"));
    auto *speed = view.findChild<QPushButton *>(QStringLiteral("voice-note-speed"));
    auto *failureLine = view.findChild<QLabel *>(QStringLiteral("voice-note-failure"));

    QCOMPARE(view.width(), 270);
    QCOMPARE(button->toolTip(), play);
    QCOMPARE(time->text(), unknown);
    QVERIFY(!slider->isEnabled());
    QVERIFY(!failureLine->isVisible());
    QCOMPARE(failureLine->text(), failure);
    // The slider runs left to right, also in Arabic.
    QCOMPARE(slider->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(view.layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);

    QStringList speeds{speed->text()};
    // Three clicks go once round the cycle and end where they began. No player exists yet, so the
    // label follows the controller's own speed.
    for (int i = 0; i < 3; ++i) {
        speed->click();
        speeds << speed->text();
    }
    QCOMPARE(speeds, QStringList({"1×", "1.5×", "2×", "1×"}));

    button->click();
    QVERIFY(settles([&] { return view.controller().playing(); }));
    QCOMPARE(button->toolTip(), pause);
    Q_EMIT note.player->positionChanged(1500);
    // Times are cut to whole seconds, not rounded: 1500 milliseconds show as 0:01, where rounding
    // would give 0:02.
    QCOMPARE(time->text(), QStringLiteral("0:01 / 0:03"));
    QVERIFY(slider->isEnabled());
    QCOMPARE(slider->maximum(), 3000);
    QCOMPARE(slider->value(), 1500);
    // Assistive technology hears the time, not the number of milliseconds.
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(slider);
    QVERIFY(spoken);
    QCOMPARE(spoken->text(QAccessible::Value), QStringLiteral("0:01"));
    // The custom text must not replace the numeric interface, through which assistive technology
    // can read and set the slider's value.
    QVERIFY(spoken->valueInterface());

    // Dragging seeks.
    slider->setValue(2500);
    QVERIFY(settles([&] { return note.log->calls.last() == QLatin1StringView("seek 2500"); }));
}

void TestInlineVoiceNote::pauses_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("notifies");
    QTest::newRow("the application leaves the active state") << QStringLiteral("inactive") << true;
    QTest::newRow("a page is pushed over the chat") << QStringLiteral("push") << true;
    QTest::newRow("the note leaves the list") << QStringLiteral("leave") << false;
}

void TestInlineVoiceNote::pauses() {
    QFETCH(QString, cause);
    QFETCH(bool, notifies);
    Note note(Note::answering(answerOf(kSound)));
    auto *chat = new QWidget;
    auto *column = new QVBoxLayout(chat);
    auto *view = new InlineVoiceNote(std::move(note.controller), false, QColor(Qt::black), chat);
    column->addWidget(view);
    platform::Navigator navigator(chat);
    navigator.resize(400, 300);
    navigator.show();
    QVERIFY(QTest::qWaitForWindowExposed(&navigator));

    await(view->controller().toggle());
    QVERIFY(view->controller().playing());
    // Counted from here on, so the notifications of loading and starting are left out and only the
    // pause is measured.
    int changes = 0;
    QObject::connect(&view->controller(), &VoiceNoteController::changed, [&] { ++changes; });
    // Declared outside the branches because the "leave" case makes it the view's parent, and the
    // view must live until the last check. It is destroyed before note, which the view's
    // controller still refers to.
    QWidget other;
    if (cause == QLatin1StringView("inactive")) {
        // Emits the signal by hand; the application's real state does not change, so the test does
        // not depend on a window manager.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    } else if (cause == QLatin1StringView("push")) {
        auto pushed = navigator.push(new QWidget);
        // After the current frame, not at once.
        QVERIFY(view->controller().playing());
    } else {
        view->setParent(&other);
    }
    QVERIFY(settles([&] { return note.log->calls.last() == QLatin1StringView("pause"); }));
    QVERIFY(!view->controller().playing());
    // The wish to play must be withdrawn too, not just the sound stopped; otherwise a press still
    // under way could start playback again.
    QVERIFY(!view->controller().playRequested());
    // The player's own playback change notifies in every case; the pause itself only when asked.
    QCOMPARE(changes, notifies ? 2 : 1);
}

void TestInlineVoiceNote::screenshots_data() {
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<bool>("own");
    QTest::newRow("en-own") << false << true;
    QTest::newRow("en-other") << false << false;
    QTest::newRow("ar-own") << true << true;
    QTest::newRow("ar-other") << true << false;
}

// Builds one bubble for each state, idle, loading, playing and failed, and saves them as one
// picture per row. The indexes into views follow that order.
void TestInlineVoiceNote::screenshots() {
    QFETCH(bool, arabic);
    QFETCH(bool, own);
    // Pictures go to the system's temporary folder when the variable is not set.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath()) + QStringLiteral("/voice-note");
    QDir().mkpath(dir);
    const ColorScheme &scheme = AppTheme::current().scheme;
    const QColor bubble = own ? scheme.primary : scheme.surfaceContainerHigh;
    const QColor ink = own ? scheme.onPrimary : scheme.onSurface;

    platform::Settled<QJsonValue> gate;
    FakeAudioPlayer::Script failing;
    failing.failLoad = true;
    Note idle(Note::answering(answerOf(kSound)));
    Note loading(Note::waitingFor(gate));
    Note playing(Note::answering(answerOf(kSound)));
    Note failed(Note::answering(answerOf(kSound)), failing);

    QWidget page;
    page.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    page.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&page);
    QList<InlineVoiceNote *> views;
    for (Note *note : {&idle, &loading, &playing, &failed}) {
        auto *frame = new QWidget(&page);
        frame->setAutoFillBackground(true);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::Window, bubble);
        frame->setPalette(palette);
        auto *inner = new QVBoxLayout(frame);
        inner->setContentsMargins(12, 8, 12, 8);
        auto *view = new InlineVoiceNote(std::move(note->controller), arabic, ink, frame);
        inner->addWidget(view);
        // Qt mirrors left and right alignment in a right-to-left layout, so own bubbles end up on
        // the right in both languages. English own gives AlignRight, which stays right; Arabic own
        // gives AlignLeft, which is mirrored to the right. The other side's bubbles land on the
        // left in the same way.
        column->addWidget(frame, 0, arabic == own ? Qt::AlignLeft : Qt::AlignRight);
        views << view;
    }
    page.resize(380, 360);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // One note plays at a time: the playing one starts last.
    auto pendingLoad = views[1]->controller().toggle();
    await(views[3]->controller().toggle());
    await(views[2]->controller().toggle());
    Q_EMIT playing.player->positionChanged(1250);
    QVERIFY(views[1]->controller().loading());
    QVERIFY(views[2]->controller().playing());
    QVERIFY(views[3]->controller().failed());
    // Every state fits the box that the message bubble keeps for the note.
    for (InlineVoiceNote *view : views)
        QVERIFY2(view->minimumSizeHint().height() <= MessageBubble::kVoiceNoteHeight,
                 qPrintable(QString::number(view->minimumSizeHint().height())));
    // Gives the event loop time for the last position and failure changes to be laid out and
    // painted before the page is grabbed.
    QTest::qWait(50);
    const QString name = QStringLiteral("%1/voice-note-%2.png").arg(dir, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(page.grab().save(name));
    // Lets the waiting press finish while its view and controller still exist, so no suspended
    // task is left when the page is destroyed.
    gate.resolve(answerOf(kSound));
    await(std::move(pendingLoad));
}

// Supplies main() with the application object that the widgets need. The .moc include below is
// required because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestInlineVoiceNote)
#include "tst_inline_voice_note.moc"
