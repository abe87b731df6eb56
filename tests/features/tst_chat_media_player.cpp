// The media player of the attachment preview: scripted players for its states and failures,
// and real runs over the committed fixtures.

#include "zentaro/features/chat_media_player.h"

#include "platform/media/audio_player.h"
#include "platform/media/media_error.h"
#include "platform/media/media_files.h"
#include "platform/media/video_player.h"
#include "platform/settled.h"
#include "support/service_fixture.h"
#include "zentaro/core/app_theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using zentaro::AppTheme;
using zentaro::ChatMediaPlayer;

namespace {

// KORVANE_TEST_DATA must be a string literal given by the build, since it is joined to the "/" by
// the preprocessor's literal rules.
QString fixture(const char *name) { return QStringLiteral(KORVANE_TEST_DATA "/") + QLatin1String(name); }

// Gives empty bytes when the file cannot be opened, so the real runs check for that first and fail
// there instead of inside the player.
QByteArray fixtureBytes(const char *name) {
    QFile f(fixture(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kFailureEnglish = QStringLiteral("Unable to play this file. You can save a copy.");

// What a scripted player was asked, kept after the player is gone.
using CallLog = std::shared_ptr<QStringList>;

// Plays nothing: each call is logged and then succeeds or throws as its flag says. Position and
// playing state never change by themselves; a test emits the signals when it wants them.
class ScriptedAudio : public platform::AudioPlayer {
public:
    explicit ScriptedAudio(CallLog log) : log(std::move(log)) {}

    // Waits at the gate if there is one, then reports the scripted length, where nullopt means
    // that the length is unknown.
    QCoro::Task<std::optional<qint64>> load(QString path) override {
        log->append(QStringLiteral("load ") + QFileInfo(path).fileName());
        loadedPath = path;
        // The player may be deleted while load() waits at the gate. The guard is a local of the
        // coroutine, so it can still be asked afterwards, and it has to be asked first: disposed
        // and the other members exist only while self is set.
        QPointer<ScriptedAudio> self(this);
        if (gate) co_await *gate;
        if (!self || disposed) throw platform::MediaError(QStringLiteral("disposed"));
        if (failLoad) throw platform::MediaError(QStringLiteral("load"));
        co_return length;
    }
    QCoro::Task<void> play() override { co_await step(QStringLiteral("play"), failPlay); }
    QCoro::Task<void> pause() override { co_await step(QStringLiteral("pause"), failPause); }
    // The number goes into the log entry, for example "seek 30000". There is no flag to make a
    // seek fail; it throws only after dispose().
    QCoro::Task<void> seek(qint64 ms) override { co_await step(QStringLiteral("seek ") + QString::number(ms), false); }
    QCoro::Task<void> setSpeed(double speed) override {
        co_await step(QStringLiteral("speed ") + QString::number(speed), failSpeed);
    }
    // Each later call throws because of the flag. The log entry lets folderIsGoneAfterThePlayer()
    // see that the player was released properly, not just deleted.
    QCoro::Task<void> dispose() override {
        disposed = true;
        log->append(QStringLiteral("dispose"));
        co_return;
    }

    // What a real player reports while it plays to the end.
    void playToTheEnd() {
        // The order is that of a run to the end: playing, the last position, then stopped. At the
        // stop the position already equals the length, which is how the next press can know to
        // start over.
        Q_EMIT playingChanged(true);
        Q_EMIT positionChanged(length.value_or(0));
        Q_EMIT playingChanged(false);
    }

    CallLog log;
    QString loadedPath;
    std::optional<qint64> length = 90'000;
    std::optional<platform::Settled<bool>> gate;
    bool failLoad = false, failPlay = false, failPause = false, failSpeed = false;
    bool disposed = false;

private:
    // Logs before it checks, so a refused call is in the log as well. The text is taken by value
    // because a coroutine keeps its own copy of such a parameter, while a reference to a temporary
    // could dangle.
    QCoro::Task<void> step(QString call, bool fails) {
        log->append(call);
        if (disposed) throw platform::MediaError(QStringLiteral("disposed"));
        if (fails) throw platform::MediaError(call);
        co_return;
    }
};

// Unlike the audio player, this one is asked for its state: position, playing and error are plain
// values, and changed() only says that it is time to read them again.
class ScriptedVideo : public platform::VideoPlayer {
public:
    explicit ScriptedVideo(CallLog log) : log(std::move(log)) {}
    QCoro::Task<void> initialize() override {
        log->append(QStringLiteral("initialize"));
        if (failInitialize) throw platform::MediaError(QStringLiteral("load"));
        co_return;
    }
    QCoro::Task<void> play() override {
        log->append(QStringLiteral("play"));
        co_return;
    }
    QCoro::Task<void> pause() override {
        log->append(QStringLiteral("pause"));
        co_return;
    }
    QCoro::Task<void> seek(qint64 ms) override {
        log->append(QStringLiteral("seek ") + QString::number(ms));
        co_return;
    }
    QCoro::Task<void> setSpeed(double speed) override {
        log->append(QStringLiteral("speed ") + QString::number(speed));
        co_return;
    }
    QCoro::Task<void> dispose() override {
        log->append(QStringLiteral("dispose"));
        co_return;
    }
    bool isPlaying() const override { return playingNow; }
    qint64 position() const override { return positionNow; }
    qint64 duration() const override { return 4'000; }
    bool hasError() const override { return error; }
    QWidget *createView(QWidget *parent) override { return new QWidget(parent); }

    // Set playingNow, positionNow or error first, then call this; the values are read in answer to
    // the signal.
    void report() { Q_EMIT changed(); }

    CallLog log;
    bool failInitialize = false;
    bool playingNow = false, error = false;
    qint64 positionNow = 0;
};

// One player under test, with scripted parts and a folder of its own for the temporary folders.
struct Rig {
    // Installs factories that keep a pointer to the Rig and read its flags only when they are
    // called. A test therefore builds the Rig, sets the flags, and calls open() last.
    explicit Rig(bool video = false, QString name = QStringLiteral("voice.m4a"), bool arabic = false) {
        env.audioPlayer = [this] {
            auto player = std::make_unique<ScriptedAudio>(log);
            player->length = length;
            // The copy shares its state with the Rig's gate, so resolving loadGate later releases
            // a load that is already waiting in the player.
            player->gate = loadGate;
            player->failLoad = failLoad;
            player->failPlay = failPlay;
            player->failPause = failPause;
            player->failSpeed = failSpeed;
            // Kept as a guarded pointer before the ownership moves on, so a test can drive the
            // player while it lives and see the pointer turn null when it has been deleted.
            audio = player.get();
            return std::unique_ptr<platform::AudioPlayer>(std::move(player));
        };
        env.videoPlayer = [this](const QString &path) -> std::unique_ptr<platform::VideoPlayer> {
            videoPath = path;
            // Stands for a platform that offers no video player, which must end in the failure
            // text like any other fault.
            if (noVideoPlayer) return nullptr;
            auto player = std::make_unique<ScriptedVideo>(log);
            player->failInitialize = failInitialize;
            videoPlayer = player.get();
            return player;
        };
        env.makeFolder = [this](QString prefix) -> QCoro::Task<QString> {
            // The call is logged before the gate and the failure, so the log shows one "folder"
            // entry even when no folder comes of it.
            log->append(QStringLiteral("folder ") + prefix);
            if (folderGate) co_await *folderGate;
            if (failFolder) throw platform::MediaError(QStringLiteral("folder"));
            QTemporaryDir made(root.path() + u'/' + prefix + QStringLiteral("XXXXXX"));
            // The folder has to outlive this local object, so its automatic removal is switched
            // off. Deleting it is then up to the media player, and folders() shows whether that
            // happened.
            made.setAutoRemove(false);
            // Counts the folders ever made, so a test can tell a folder that was made and deleted
            // from one that was never made.
            ++foldersMade;
            co_return made.path();
        };
        env.writeFile = [this](const QString &path, const QByteArray &bytes) {
            if (failWrite) throw platform::MediaError(QStringLiteral("write"));
            platform::writeFileToDisk(path, bytes);
        };
        // The parameters have the same names as the members, so without this-> each line would
        // assign a parameter to itself.
        this->video = video;
        this->name = name;
        this->arabic = arabic;
    }

    void open(QByteArray data = QByteArray("media bytes")) {
        // The environment goes in here with its factories already set. The widget has no parent,
        // so the Rig deletes it.
        player = new ChatMediaPlayer(data, name, video, arabic, nullptr, env);
        player->resize(520, 420);
        player->show();
    }
    void openReady(QByteArray data = QByteArray("media bytes")) {
        open(std::move(data));
        // Waits for either outcome, so a player that fails ends the wait at once instead of using
        // up the five seconds; the next line then tells the two apart.
        QVERIFY(QTest::qWaitFor([&] { return player->ready() || player->failed(); }, 5000));
        QVERIFY(player->ready());
    }

    // The temporary folders that exist now.
    QStringList folders() const { return QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    QAbstractButton *toggle() const { return player->findChild<QAbstractButton *>(QStringLiteral("media-toggle")); }
    QPushButton *speed() const { return player->findChild<QPushButton *>(QStringLiteral("media-speed")); }
    QSlider *slider() const { return player->findChild<QSlider *>(QStringLiteral("media-slider")); }
    // Goes through shown(), which removes the two invisible direction marks U+202A and U+202C.
    // Otherwise a comparison with "0:00 / 1:30" could fail on text that looks the same.
    QString time() const { return shown(player->findChild<QLabel *>(QStringLiteral("media-time"))->text()); }
    QString speedLabel() const { return shown(speed()->text()); }
    // A text without the marks that keep its order on an Arabic page.
    static QString shown(QString text) { return text.remove(QChar(0x202A)).remove(QChar(0x202C)); }
    QLabel *failure() const { return player->findChild<QLabel *>(QStringLiteral("media-failure")); }
    QWidget *progress() const { return player->findChild<QWidget *>(QStringLiteral("media-progress")); }
    QWidget *readyPage() const { return player->findChild<QWidget *>(QStringLiteral("media-ready")); }

    // The button's work runs in coroutines, so the short wait lets the calls reach the log before
    // the test reads it.
    void press(QAbstractButton *button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(5);
    }

    // Runs before the members are destroyed, so the player goes while the folder, the log and the
    // flags used by its factories still exist. If the test deleted the player already, the guarded
    // pointer is null and the delete does nothing.
    ~Rig() { delete player; }

    // Removes whatever is left in it when the Rig goes, so a test that looks for leftover folders
    // must do so before that.
    QTemporaryDir root;
    ChatMediaPlayer::Environment env;
    // Shared with the scripted players, so the calls can still be read after a player is gone, the
    // "dispose" entry among them.
    CallLog log = std::make_shared<QStringList>();
    QPointer<ChatMediaPlayer> player;
    QPointer<ScriptedAudio> audio;
    QPointer<ScriptedVideo> videoPlayer;
    QString videoPath;
    bool video = false, arabic = false;
    QString name;
    std::optional<qint64> length = 90'000;
    std::optional<platform::Settled<bool>> loadGate, folderGate;
    bool failLoad = false, failPlay = false, failPause = false, failSpeed = false, failFolder = false,
         failWrite = false, failInitialize = false, noVideoPlayer = false;
    int foldersMade = 0;
};

} // namespace

class TestChatMediaPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }

    void fileNamePerKind_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("file");
        QTest::newRow("video .MOV in capitals") << "clip.MOV" << true << "media.mov";
        QTest::newRow("video .Mov mixed") << "Holiday.Mov" << true << "media.mov";
        QTest::newRow("video .mp4") << "a.mp4" << true << "media.mp4";
        QTest::newRow("video without extension") << "noext" << true << "media.mp4";
        // Only the last extension counts, and here that is .txt, so the video falls back to mp4.
        QTest::newRow("video .mov only inside the name") << "clip.mov.txt" << true << "media.mp4";
        // Nothing of the name but the extension may reach the disk, so the dots and slashes must
        // not lead out of the folder.
        QTest::newRow("video name that is a path") << "../../evil.mov" << true << "media.mov";
        QTest::newRow("audio .m4a") << "voice.m4a" << false << "media.m4a";
        // For audio the name has no say: whatever it ends in, the file is m4a.
        QTest::newRow("audio named .mov") << "song.MOV" << false << "media.m4a";
        QTest::newRow("audio named .mp3") << "song.mp3" << false << "media.m4a";
        QTest::newRow("audio without name") << "" << false << "media.m4a";
    }
    void fileNamePerKind() {
        QFETCH(QString, name);
        QFETCH(bool, video);
        QFETCH(QString, file);
        QCOMPARE(QStringLiteral("media.") + ChatMediaPlayer::extensionFor(name, video), file);

        Rig r(video, name);
        r.openReady(QByteArray("the bytes"));
        // The name picks only the extension: the file is the folder's own "media." file.
        const QString folder = r.player->directory();
        // Three things hold for the folder: it lies directly in the Rig's root, carries the
        // expected prefix, and contains exactly one file. For the path-like name this shows that
        // nothing was written elsewhere.
        QCOMPARE(QFileInfo(folder).dir().absolutePath(), QFileInfo(r.root.path()).absoluteFilePath());
        QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("korvane-media-")));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{file});
        QFile written(folder + u'/' + file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("the bytes"));
        // The player must have been given the very file that was written, whichever of the two
        // kinds was made.
        QCOMPARE(video ? r.videoPath : r.audio->loadedPath, folder + u'/' + file);
    }

    void timeText_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0:00";
        // Parts of a second are cut off, not rounded, so 999 ms is still 0:00.
        QTest::newRow("below a second") << qint64(999) << "0:00";
        QTest::newRow("five seconds") << qint64(5'000) << "0:05";
        // 127 s are 2 × 60 + 7, so 2:07. Minutes run on past an hour: 3,690 s are 61 × 60 + 30, so
        // 61:30. A negative time is held at zero.
        QTest::newRow("127 s") << qint64(127'000) << "2:07";
        QTest::newRow("minutes not wrapped at 60") << qint64(3'690'000) << "61:30";
        QTest::newRow("negative") << qint64(-4'000) << "0:00";
    }
    void timeText() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(ChatMediaPlayer::timeText(ms), text);
    }

    void speedCycle_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("next");
        QTest::newRow("1 -> 1.5") << 1.0 << 1.5;
        QTest::newRow("1.5 -> 2") << 1.5 << 2.0;
        QTest::newRow("2 -> 1") << 2.0 << 1.0;
        // A speed outside the cycle leads back to 1, so an unexpected value can never get the
        // button stuck.
        QTest::newRow("unknown 1.25 -> 1") << 1.25 << 1.0;
        QTest::newRow("unknown 0 -> 1") << 0.0 << 1.0;
    }
    void speedCycle() {
        QFETCH(double, speed);
        QFETCH(double, next);
        QCOMPARE(ChatMediaPlayer::nextSpeed(speed), next);
    }

    void speedButtonCyclesAndKeepsTheLabelOnFailure() {
        Rig r;
        r.openReady();
        QStringList labels{r.speedLabel()};
        // Three presses go once round the cycle: 1.5, 2 and back to 1.
        for (int i = 0; i < 3; ++i) {
            r.press(r.speed());
            labels.append(r.speedLabel());
        }
        QCOMPARE(labels, (QStringList{"1.0×", "1.5×", "2.0×", "1.0×"}));
        // The log has "speed 2" where the label has "2.0×", because QString::number() writes a
        // double without trailing zeros.
        QCOMPARE(r.log->filter(QStringLiteral("speed")), (QStringList{"speed 1.5", "speed 2", "speed 1"}));
        // A speed the player refuses is not shown, and it is not a playback failure.
        r.audio->failSpeed = true;
        // The next step would be 1.5. The player throws, so the label and speed() stay at 1.0, and
        // the face stays on the controls.
        r.press(r.speed());
        QCOMPARE(r.speedLabel(), QStringLiteral("1.0×"));
        QCOMPARE(r.player->speed(), 1.0);
        QVERIFY(!r.player->failed());
    }

    void facesWhileLoadingReadyAndPlaying() {
        Rig r;
        // The gate holds the load, so the loading face stays up until resolve() is called below.
        r.loadGate = platform::Settled<bool>();
        r.open();
        // The audio pointer is set by the factory, so its being there shows that the folder and
        // the file are done and the load has begun or is about to.
        QTRY_VERIFY(r.audio);
        QVERIFY(r.progress()->isVisible());
        QVERIFY(!r.failure()->isVisible());
        QVERIFY(!r.readyPage()->isVisible());
        r.loadGate->resolve(true);
        QTRY_VERIFY(r.player->ready());
        QVERIFY(!r.progress()->isVisible());
        QVERIFY(r.readyPage()->isVisible());
        QVERIFY(r.player->findChild<QWidget *>(QStringLiteral("media-wave"))->isVisible());
        QCOMPARE(r.time(), QStringLiteral("0:00 / 1:30"));
        QCOMPARE(r.slider()->maximum(), 90'000);
        QCOMPARE(r.toggle()->toolTip(), QStringLiteral("Play"));

        r.press(r.toggle());
        QCOMPARE(r.log->filter(QStringLiteral("play")), QStringList{"play"});
        // The scripted play() changes no state, so the test reports what a real player would.
        // 61,500 ms then reads as 1:01, with the half second cut off.
        Q_EMIT r.audio->playingChanged(true);
        Q_EMIT r.audio->positionChanged(61'500);
        QCOMPARE(r.toggle()->toolTip(), QStringLiteral("Pause"));
        QCOMPARE(r.time(), QStringLiteral("1:01 / 1:30"));
        QCOMPARE(r.slider()->value(), 61'500);
        // A position past the reported length stays at the slider's end.
        Q_EMIT r.audio->positionChanged(95'000);
        QCOMPARE(r.slider()->value(), 90'000);

        r.press(r.toggle());
        QCOMPARE(r.log->last(), QStringLiteral("pause"));
        // Moving the slider seeks; the player's own reports do not.
        const int seeksBefore = r.log->filter(QStringLiteral("seek")).size();
        // Setting the value from outside counts as the user moving the slider. The report at
        // 31,000 also moves it, but must not come back as a seek, or playback would keep seeking
        // to its own position. So exactly one seek is added.
        r.slider()->setValue(30'000);
        QCOMPARE(r.log->last(), QStringLiteral("seek 30000"));
        Q_EMIT r.audio->positionChanged(31'000);
        QCOMPARE(r.log->filter(QStringLiteral("seek")).size(), seeksBefore + 1);
    }

    void unknownLengthRestartsOnEveryPress() {
        Rig r;
        r.length = std::nullopt;
        r.openReady();
        QCOMPARE(r.time(), QStringLiteral("0:00 / 0:00"));
        // A slider from 0 to 0 would have no range, so the maximum is 1 while the length is
        // unknown.
        QCOMPARE(r.slider()->maximum(), 1);
        QCOMPARE(r.slider()->value(), 0);
        r.press(r.toggle());
        Q_EMIT r.audio->positionChanged(4'000);
        Q_EMIT r.audio->playingChanged(false);
        r.press(r.toggle());
        // With a length of 0, any position is already at or past the end, so each press goes back
        // to 0 before it plays. The anchored pattern picks just the seek and play entries out of
        // the log.
        QCOMPARE(r.log->filter(QRegularExpression(QStringLiteral("^(seek|play)"))),
                 (QStringList{"seek 0", "play", "seek 0", "play"}));
        QCOMPARE(r.slider()->value(), 0);
    }

    void playAfterTheEndStartsAgain() {
        Rig r;
        // At 2,000 ms the reported end equals the length. The next press must seek to 0 first;
        // playing on from the end would stop again at once.
        r.length = 2'000;
        r.openReady();
        r.press(r.toggle());
        r.audio->playToTheEnd();
        QVERIFY(!r.player->playing());
        QCOMPARE(r.time(), QStringLiteral("0:02 / 0:02"));
        r.log->clear();
        r.press(r.toggle());
        QCOMPARE(*r.log, (QStringList{"seek 0", "play"}));
    }

    void leavingTheActiveStatePauses() {
        Rig r;
        r.openReady();
        r.press(r.toggle());
        Q_EMIT r.audio->playingChanged(true);
        r.log->clear();
        // The signal is emitted by hand, as the test cannot really send the application to the
        // background. Coming back adds no entry to the log: the user has to press play again.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        QTest::qWait(5);
        QCOMPARE(*r.log, QStringList{"pause"});
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTest::qWait(5);
        QCOMPARE(*r.log, QStringList{"pause"});
    }

    void failuresShowTheTextWithoutRetry_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("video");
        QTest::newRow("folder cannot be made") << "folder" << false;
        QTest::newRow("file cannot be written") << "write" << false;
        QTest::newRow("audio does not load") << "load" << false;
        QTest::newRow("play fails") << "play" << false;
        QTest::newRow("pause fails") << "pause" << false;
        QTest::newRow("playback fails later") << "later" << false;
        QTest::newRow("no video player (Windows)") << "no video player" << true;
        QTest::newRow("video does not initialise") << "initialize" << true;
        QTest::newRow("video reports an error") << "video error" << true;
    }
    void failuresShowTheTextWithoutRetry() {
        QFETCH(QString, fault);
        QFETCH(bool, video);
        Rig r(video, video ? QStringLiteral("clip.mov") : QStringLiteral("voice.m4a"));
        // Each name sets at most one flag, and the flags are read when the factories run, so this
        // has to come before open(). The "later" and "video error" faults have no flag; they are
        // raised below on a player that is ready.
        r.failFolder = fault == u"folder";
        r.failWrite = fault == u"write";
        r.failLoad = fault == u"load";
        r.failPlay = fault == u"play";
        r.failPause = fault == u"pause";
        r.noVideoPlayer = fault == u"no video player";
        r.failInitialize = fault == u"initialize";
        r.open();
        if (fault == u"play" || fault == u"pause" || fault == u"later" || fault == u"video error") {
            QTRY_VERIFY(r.player->ready());
            if (fault == u"pause") {
                // The button asks for a pause only when the player believes it is playing, so that
                // state is reported before the press.
                Q_EMIT r.audio->playingChanged(true);
                r.press(r.toggle());
            } else if (fault == u"later") {
                r.press(r.toggle());
                Q_EMIT r.audio->playingChanged(true);
                Q_EMIT r.audio->playbackFailed();
            } else if (fault == u"video error") {
                r.press(r.toggle());
                // The error is set before the report, since changed() carries no value and
                // hasError() is read in answer to it.
                r.videoPlayer->error = true;
                r.videoPlayer->report();
            } else {
                r.press(r.toggle());
            }
        }
        QTRY_VERIFY(r.player->failed());
        QVERIFY(r.failure()->isVisible());
        QCOMPARE(r.failure()->text(), kFailureEnglish);
        QVERIFY(!r.progress()->isVisible());
        QVERIFY(!r.readyPage()->isVisible());
        // Nothing is tried again on its own.
        const QStringList calls = *r.log;
        QTest::qWait(50);
        // The log must not grow during the wait, and the single "folder" entry shows that the
        // whole chain ran only once.
        QCOMPARE(*r.log, calls);
        QCOMPARE(r.log->filter(QStringLiteral("folder")).size(), 1);
        // And nothing is left once it goes.
        delete r.player;
        QTest::qWait(10);
        // Where a folder was made before the fault, as with a failed write or load, deleting the
        // player must still remove it.
        QCOMPARE(r.folders(), QStringList());
    }

    void arabicFailureText() {
        Rig r(true, QStringLiteral("clip.mp4"), true);
        r.noVideoPlayer = true;
        r.open();
        QTRY_VERIFY(r.player->failed());
        QCOMPARE(r.failure()->text(), QStringLiteral("تعذر تشغيل الملف. تقدر تحفظ نسخة منه."));
        QCOMPARE(r.failure()->textFormat(), Qt::PlainText);
    }

    void folderIsGoneAfterThePlayer_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("ready") << "ready";
        QTest::newRow("playing") << "playing";
        QTest::newRow("while the file loads") << "loading";
        QTest::newRow("while the folder is made") << "folder";
    }
    void folderIsGoneAfterThePlayer() {
        QFETCH(QString, when);
        Rig r;
        if (when == u"loading") r.loadGate = platform::Settled<bool>();
        if (when == u"folder") r.folderGate = platform::Settled<bool>();
        r.open();
        if (when == u"ready" || when == u"playing") QTRY_VERIFY(r.player->ready());
        if (when == u"playing") {
            r.press(r.toggle());
            Q_EMIT r.audio->playingChanged(true);
        }
        if (when == u"loading") QTRY_VERIFY(r.audio);
        // The first entry is the "folder" call, logged just before the gate, so at this point the
        // player waits for a folder that does not exist yet.
        if (when == u"folder") QTRY_COMPARE(r.log->size(), 1);
        if (when != u"folder") QCOMPARE(r.folders().size(), 1);
        delete r.player;
        // The gates open only after the player is gone, so the waiting coroutines resume without
        // it. They must clean up and touch nothing of the deleted widget.
        if (r.folderGate) r.folderGate->resolve(true);
        if (r.loadGate) r.loadGate->resolve(true);
        // The folder that was still being made when the player went is made, then deleted.
        QTRY_COMPARE(r.foldersMade, 1);
        QTest::qWait(20);
        QCOMPARE(r.folders(), QStringList());
        // In the "folder" case the player goes before any audio player was made, so there is
        // nothing to dispose of.
        if (when != u"folder") QVERIFY(r.log->contains(QStringLiteral("dispose")));
        // The player itself goes too.
        QTRY_VERIFY(!r.audio);
    }

    void realAudioRun() {
        const QByteArray bytes = fixtureBytes("tone-1s.m4a");
        QVERIFY(!bytes.isEmpty());
        // No environment is passed, so the player uses its defaults: a real folder, a real file
        // and the platform's audio player. The .aac name still gives media.m4a.
        auto *player = new ChatMediaPlayer(bytes, QStringLiteral("tone.aac"), false, false);
        player->show();
        QTRY_VERIFY_WITH_TIMEOUT(player->ready() || player->failed(), 10000);
        QVERIFY(player->ready());
        // The length comes from decoding the file, and a second of sound may be reported a little
        // longer or shorter, hence the range.
        QVERIFY2(player->duration() > 900 && player->duration() < 1200, qPrintable(QString::number(player->duration())));
        const QString folder = player->directory();
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/media.m4a")));
        auto *speed = player->findChild<QPushButton *>(QStringLiteral("media-speed"));
        // Two clicks follow each other without a wait and must still count as two steps: 1 to 1.5
        // to 2.
        QTest::mouseClick(speed, Qt::LeftButton);
        QTest::mouseClick(speed, Qt::LeftButton);
        QTRY_COMPARE(Rig::shown(speed->text()), QStringLiteral("2.0×"));
        QTest::mouseClick(player->findChild<QAbstractButton *>(QStringLiteral("media-toggle")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!player->playing(), 10000);
        QVERIFY(!player->failed());
        // The last reported position may lie a little before the end, so 150 ms are allowed. The
        // label must show the end all the same: 0:01 of 0:01.
        QVERIFY(player->position() >= player->duration() - 150);
        QCOMPARE(Rig::shown(player->findChild<QLabel *>(QStringLiteral("media-time"))->text()), QStringLiteral("0:01 / 0:01"));
        delete player;
        QTRY_VERIFY(!QFileInfo::exists(folder));
    }

    void realVideoRun() {
        const QByteArray bytes = fixtureBytes("clip-1s.mov");
        QVERIFY(!bytes.isEmpty());
        // The capitals in the name test the same rule as fileNamePerKind(), this time with a file
        // the platform has to open: it must be stored as media.mov.
        auto *player = new ChatMediaPlayer(bytes, QStringLiteral("Clip.MOV"), true, false);
        player->resize(520, 600);
        player->show();
        QTRY_VERIFY_WITH_TIMEOUT(player->ready() || player->failed(), 10000);
        QVERIFY(player->ready());
        const QString folder = player->directory();
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/media.mov")));
        QVERIFY2(player->duration() > 800 && player->duration() < 1300, qPrintable(QString::number(player->duration())));
        QWidget *box = player->findChild<QWidget *>(QStringLiteral("media-picture"));
        QVERIFY(box && box->isVisible());
        // The place for the picture is square, whatever the shape of the video.
        QCOMPARE(box->width(), box->height());
        QTest::mouseClick(player->findChild<QAbstractButton *>(QStringLiteral("media-toggle")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(player->playing(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!player->playing(), 10000);
        QVERIFY(!player->failed());
        delete player;
        QTRY_VERIFY(!QFileInfo::exists(folder));
    }

    void screenshots() {
        const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(dir);
        // Two themes, two languages and three faces give twelve pictures, each from a Rig of its
        // own that is destroyed before the next begins.
        for (bool dark : {false, true}) {
            AppTheme::install(dark);
            for (bool arabic : {false, true}) {
                // The Rig's player has no parent to take a direction from, so the direction is set
                // for the whole application.
                QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
                for (const QString face : {QStringLiteral("ready"), QStringLiteral("playing"), QStringLiteral("failed")}) {
                    Rig r(false, QStringLiteral("voice.m4a"), arabic);
                    r.failLoad = face == u"failed";
                    r.length = 127'000;
                    r.open();
                    QTRY_VERIFY(r.player->ready() || r.player->failed());
                    if (face == u"playing") {
                        // The speed is stepped first, so the playing face shows 1.5× beside a
                        // position of 0:43 of 2:07.
                        r.press(r.speed());
                        r.press(r.toggle());
                        Q_EMIT r.audio->playingChanged(true);
                        Q_EMIT r.audio->positionChanged(43'000);
                    }
                    QTest::qWait(20);
                    const QString name = QStringLiteral("/media_player_%1_%2%3.png")
                                             .arg(face, arabic ? QStringLiteral("ar") : QStringLiteral("en"),
                                                  dark ? QStringLiteral("_dark") : QString());
                    QVERIFY(r.player->grab().save(dir + name));
                }
            }
        }
        // Theme and direction belong to the application, not to a Rig, so they are put back for
        // whatever runs after this test.
        AppTheme::install(false);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
};

QTEST_MAIN(TestChatMediaPlayer)
#include "tst_chat_media_player.moc"
