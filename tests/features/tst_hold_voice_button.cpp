// The hold-to-record button over a stand-in recorder: what is sent and what is discarded, the
// states it reports, its failures, its order of start and finish, and its faces.
#include "platform/media/audio_player.h"
#include "platform/media/audio_recorder.h"
#include "platform/media/media_error.h"
#include "platform/settled.h"
#include "platform/widgets/snack_bar.h"
#include "support/service_fixture.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/hold_voice_button.h"
#include "zentaro/features/native_voice_capture.h"

#include <QAccessible>
#include <QApplication>
#include <QRegularExpression>
#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

using namespace zentaro;
using testing::await;

namespace {

struct RecorderScript {
    bool permission = true;
    bool failStart = false;
    std::optional<platform::Settled<bool>> startGate;   // start ends when it settles
    std::optional<platform::Settled<bool>> stopGate;
    bool failStop = false;
    bool noPath = false;
    qint64 bytes = 2000;
    bool failCancel = false;
    bool failDispose = false;
};

struct RecorderLog {
    QStringList calls;
    int made = 0;
};

class FakeRecorder : public platform::AudioRecorder {
public:
    FakeRecorder(std::shared_ptr<RecorderLog> log, RecorderScript script) : _log(std::move(log)), _script(std::move(script)) {}

    QCoro::Task<bool> hasPermission() override {
        _log->calls << QStringLiteral("permission");
        co_return _script.permission;
    }
    QCoro::Task<void> start(QString path, platform::RecordingSettings settings) override {
        _log->calls << QStringLiteral("start %1 %2 %3 %4")
                           .arg(QFileInfo(path).fileName())
                           .arg(settings.bitRate)
                           .arg(settings.sampleRate)
                           .arg(settings.channels);
        _path = path;
        if (_script.startGate) {
            auto gate = *_script.startGate;
            co_await gate;
        }
        if (_script.failStart) throw platform::MediaError(QStringLiteral("start"));
    }
    QCoro::Task<std::optional<QString>> stop() override {
        _log->calls << QStringLiteral("stop");
        if (_script.stopGate) {
            auto gate = *_script.stopGate;
            co_await gate;
        }
        if (_script.failStop) throw platform::MediaError(QStringLiteral("stop"));
        if (_script.noPath) co_return std::nullopt;
        QFile file(_path);
        if (file.open(QIODevice::WriteOnly)) {
            file.resize(_script.bytes);
            file.close();
        }
        co_return _path;
    }
    QCoro::Task<void> cancel() override {
        _log->calls << QStringLiteral("cancel");
        QFile::remove(_path);
        if (_script.failCancel) throw platform::MediaError(QStringLiteral("cancel"));
        co_return;
    }
    QCoro::Task<void> dispose() override {
        _log->calls << QStringLiteral("dispose");
        if (_script.failDispose) throw platform::MediaError(QStringLiteral("dispose"));
        co_return;
    }

private:
    std::shared_ptr<RecorderLog> _log;
    RecorderScript _script;
    QString _path;
};

using State = std::tuple<bool, int, bool>;

// A button in a window of its own over stand-in recorders. The ticker never runs by itself:
// the test ticks it.
struct Composer {
    explicit Composer(RecorderScript script = {}, bool arabic = false)
        : log(std::make_shared<RecorderLog>()) {
        window.resize(360, 200);
        auto *row = new QHBoxLayout(&window);
        field = new QLineEdit(&window);
        row->addWidget(field);
        button = new HoldVoiceButton(
            true, arabic, [this](PickedAttachment a) { recorded << a; events << QStringLiteral("recorded"); },
            [this](bool recording, int seconds, bool cancelling) {
                states << State{recording, seconds, cancelling};
                events << QStringLiteral("state");
            },
            &window,
            [this, script] {
                ++log->made;
                return std::make_unique<FakeRecorder>(log, script);
            },
            std::chrono::hours(1));
        row->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QPoint centre() const { return button->rect().center(); }

    // A press held until the recorder was asked to start.
    void hold() {
        QTest::mousePress(button, Qt::LeftButton, {}, centre());
        QVERIFY(QTest::qWaitFor([&] { return button->recording(); }, 5000));
    }
    void holdUntilStarted() {
        hold();
        QVERIFY(QTest::qWaitFor([&] { return button->started(); }, 5000));
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) button->tick();
    }
    void release(QPoint at = {}) { QTest::mouseRelease(button, Qt::LeftButton, {}, at.isNull() ? centre() : at); }
    void slideTo(int dx) {
        QMouseEvent move(QEvent::MouseMove, QPointF(centre() + QPoint(dx, 0)), button->mapToGlobal(QPointF(centre() + QPoint(dx, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &move);
    }
    bool ended() { return QTest::qWaitFor([&] { return !button->recording(); }, 5000); }

    QStringList snackTexts() {
        QStringList texts;
        platform::SnackBarHost *host = platform::SnackBarHost::of(button);
        while (host->current()) {
            texts << host->current()->text();
            host->hideCurrent();
        }
        return texts;
    }

    QWidget window;
    QLineEdit *field = nullptr;
    HoldVoiceButton *button = nullptr;
    std::shared_ptr<RecorderLog> log;
    QList<PickedAttachment> recorded;
    QList<State> states;
    QStringList events;
};

QStringList holdFolders() {
    return QDir(QDir::tempPath()).entryList({NativeVoiceCapture::kFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
}

const QString kUnavailable = QStringLiteral("Microphone unavailable. Allow access in Settings and hold to try again.");
const QString kNotSaved = QStringLiteral("Recording could not be saved. Hold to try again.");

} // namespace

class TestHoldVoiceButton : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // A temporary folder of this test's own, so the recordings' folders can be counted.
        QVERIFY(_tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(_tmp.path()));
        QCOMPARE(QDir::tempPath(), QDir(_tmp.path()).canonicalPath());
        AppTheme::install(false);
    }
    void cleanup() { QVERIFY(QTest::qWaitFor([] { return holdFolders().isEmpty(); }, 5000)); }

    void sentOrNot_data();
    void sentOrNot();
    void recordingStates();
    void slideTest_data();
    void slideTest();
    void startFailure_data();
    void startFailure();
    void saveFailure_data();
    void saveFailure();
    void releaseWhileStartingFinishesAfterTheStart();
    void pressDuringFinishIsIgnored();
    void tapAndDisabled();
    void texts_data();
    void texts();
    void folderGoesAlsoWhenDisposeFails();
    void realRecording();
    void screenshots_data();
    void screenshots();

private:
    QTemporaryDir _tmp;
};

void TestHoldVoiceButton::sentOrNot_data() {
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("cancelling");
    QTest::addColumn<QString>("end");   // how the press ends
    QTest::addColumn<bool>("sent");
    QTest::newRow("4 ticks: too short") << 4 << false << "release" << false;
    QTest::newRow("5 ticks: sent") << 5 << false << "release" << true;
    QTest::newRow("released while cancelling") << 30 << true << "release" << false;
    QTest::newRow("tick 1,800 sends once, the release nothing") << 1800 << false << "release" << true;
    QTest::newRow("180 s while cancelling discards") << 1800 << true << "release" << false;
    QTest::newRow("disabled while held") << 30 << false << "disable" << false;
    QTest::newRow("disposed while held") << 30 << false << "dispose" << false;
    QTest::newRow("application inactive") << 30 << false << "inactive" << false;
    QTest::newRow("application hidden") << 30 << false << "hidden" << false;
}

void TestHoldVoiceButton::sentOrNot() {
    QFETCH(int, ticks);
    QFETCH(bool, cancelling);
    QFETCH(QString, end);
    QFETCH(bool, sent);
    Composer c;
    c.holdUntilStarted();
    if (cancelling) c.slideTo(-80);
    c.ticks(ticks);
    if (ticks >= HoldVoiceButton::kLimitTicks) {
        // The limit ends the recording while the user still holds.
        QVERIFY(c.ended());
        QCOMPARE(c.recorded.size(), sent ? 1 : 0);
    }
    if (end == QLatin1StringView("release")) {
        c.release(c.centre() + QPoint(cancelling ? -80 : 0, 0));
    } else if (end == QLatin1StringView("disable")) {
        c.button->setEnabled(false);
        QVERIFY(!c.button->holding());
        QVERIFY(c.button->recording());   // the finish comes after the current frame
    } else if (end == QLatin1StringView("dispose")) {
        delete c.button;
        c.button = nullptr;
    } else {
        Q_EMIT qGuiApp->applicationStateChanged(end == QLatin1StringView("inactive") ? Qt::ApplicationInactive
                                                                                  : Qt::ApplicationHidden);
    }
    QVERIFY(QTest::qWaitFor([&] { return c.log->calls.contains(QStringLiteral("dispose")); }, 5000));
    if (c.button) QVERIFY(c.ended());
    QCOMPARE(c.recorded.size(), sent ? 1 : 0);
    QCOMPARE(c.log->calls.count(QStringLiteral("dispose")), 1);
    QCOMPARE(c.log->calls.contains(QStringLiteral("stop")), sent);
    QCOMPARE(c.log->calls.contains(QStringLiteral("cancel")), !sent);
    if (sent) {
        QCOMPARE(c.recorded.first().data.size(), 2000);
        QVERIFY(QRegularExpression(QStringLiteral("^voice-\\d{13}\\.m4a$")).match(c.recorded.first().name).hasMatch());
    }
    // Nothing said: discarding is silent.
    if (c.button) QCOMPARE(c.snackTexts(), QStringList());
    QCOMPARE(c.log->made, 1);
}

void TestHoldVoiceButton::recordingStates() {
    Composer c;
    c.field->setFocus();
    c.holdUntilStarted();
    // The press takes the focus from the text field.
    QVERIFY(!c.field->hasFocus());
    c.ticks(35);
    c.release();
    QVERIFY(c.ended());
    QCOMPARE(c.states, QList<State>({{true, 0, false},    // the press
                                     {true, 0, false},    // the recorder started
                                     {true, 1, false},
                                     {true, 2, false},
                                     {true, 3, false},
                                     {false, 3, false}})); // the end
    QCOMPARE(c.events.last(), QStringLiteral("recorded"));
    QCOMPARE(c.log->calls,
             QStringList({"permission", "start voice.m4a 64000 44100 1", "stop", "dispose"}));
}

void TestHoldVoiceButton::slideTest_data() {
    QTest::addColumn<int>("dx");
    QTest::addColumn<bool>("cancelling");
    QTest::newRow("70 to the right") << 70 << true;
    QTest::newRow("70 to the left") << -70 << true;
    QTest::newRow("69 to the right") << 69 << false;
    QTest::newRow("69 to the left") << -69 << false;
}

void TestHoldVoiceButton::slideTest() {
    QFETCH(int, dx);
    QFETCH(bool, cancelling);
    Composer c;
    c.holdUntilStarted();
    c.slideTo(dx);
    QCOMPARE(c.button->cancelling(), cancelling);
    QCOMPARE(c.states.last(), State(true, 0, cancelling));
    // Back under 70 leaves cancel mode.
    c.slideTo(dx > 0 ? 69 : -69);
    QVERIFY(!c.button->cancelling());
    QCOMPARE(c.states.last(), State(true, 0, false));
    QCOMPARE(c.states.size(), cancelling ? 4 : 2);
    c.release();
    QVERIFY(c.ended());
}

void TestHoldVoiceButton::startFailure_data() {
    QTest::addColumn<bool>("permission");
    QTest::addColumn<bool>("cancelFails");
    QTest::newRow("no microphone") << false << false;
    QTest::newRow("the recorder does not start") << true << false;
    QTest::newRow("the recorder does not start, nor cancel") << true << true;
}

// One snack bar and one finish: the failure is the other branch of the awaited start.
void TestHoldVoiceButton::startFailure() {
    QFETCH(bool, permission);
    QFETCH(bool, cancelFails);
    RecorderScript script;
    script.permission = permission;
    script.failStart = permission;
    script.failCancel = cancelFails;
    Composer c(script);
    QTest::mousePress(c.button, Qt::LeftButton, {}, c.centre());
    QVERIFY(QTest::qWaitFor([&] { return c.log->calls.contains(QStringLiteral("dispose")); }, 5000));
    QVERIFY(c.ended());
    QVERIFY(!c.button->started());
    QVERIFY(!c.button->holding());
    c.release();
    QTest::qWait(20);
    QCOMPARE(c.snackTexts(), QStringList({kUnavailable}));
    QCOMPARE(c.recorded.size(), 0);
    QCOMPARE(c.log->calls.count(QStringLiteral("cancel")), 1);
    QCOMPARE(c.log->calls.count(QStringLiteral("dispose")), 1);
    QCOMPARE(c.states.last(), State(false, 0, false));
    QCOMPARE(c.log->calls.contains(QStringLiteral("permission")), true);
    QCOMPARE(c.log->calls.filter(QStringLiteral("start")).size(), permission ? 1 : 0);
}

void TestHoldVoiceButton::saveFailure_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("stop fails") << QStringLiteral("stop");
    QTest::newRow("no file") << QStringLiteral("path");
    QTest::newRow("0 bytes") << QStringLiteral("empty");
    QTest::newRow("26,214,401 bytes") << QStringLiteral("large");
}

void TestHoldVoiceButton::saveFailure() {
    QFETCH(QString, fault);
    RecorderScript script;
    script.failStop = fault == QLatin1StringView("stop");
    script.noPath = fault == QLatin1StringView("path");
    if (fault == QLatin1StringView("empty")) script.bytes = 0;
    if (fault == QLatin1StringView("large")) script.bytes = kAttachmentMaxBytes + 1;
    Composer c(script);
    c.holdUntilStarted();
    c.ticks(20);
    c.release();
    QVERIFY(c.ended());
    QCOMPARE(c.snackTexts(), QStringList({kNotSaved}));
    QCOMPARE(c.recorded.size(), 0);
    QCOMPARE(c.log->calls.mid(2), QStringList({"stop", "cancel", "dispose"}));
}

void TestHoldVoiceButton::releaseWhileStartingFinishesAfterTheStart() {
    platform::Settled<bool> gate;
    RecorderScript script;
    script.startGate = gate;
    Composer c(script);
    c.hold();
    c.release();
    QTest::qWait(30);
    // The finish waits for the start to settle.
    QVERIFY(c.button->recording());
    QVERIFY(!c.log->calls.contains(QStringLiteral("cancel")));
    gate.resolve(true);
    QVERIFY(c.ended());
    QVERIFY(!c.button->started());
    QCOMPARE(c.log->calls.mid(2), QStringList({"cancel", "dispose"}));
    QCOMPARE(c.recorded.size(), 0);
    QCOMPARE(c.snackTexts(), QStringList());
}

void TestHoldVoiceButton::pressDuringFinishIsIgnored() {
    platform::Settled<bool> gate;
    RecorderScript script;
    script.stopGate = gate;
    Composer c(script);
    c.holdUntilStarted();
    c.ticks(10);
    c.release();
    QVERIFY(QTest::qWaitFor([&] { return c.log->calls.contains(QStringLiteral("stop")); }));
    // A second press while the first recording is finishing.
    QTest::mousePress(c.button, Qt::LeftButton, {}, c.centre());
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 100);
    QCOMPARE(c.log->made, 1);
    gate.resolve(true);
    QVERIFY(c.ended());
    c.release();
    QCOMPARE(c.recorded.size(), 1);
    QCOMPARE(c.log->made, 1);
}

void TestHoldVoiceButton::tapAndDisabled() {
    Composer c;
    QTest::mouseClick(c.button, Qt::LeftButton, {}, c.centre());
    QCOMPARE(c.snackTexts(), QStringList({QStringLiteral("Hold the microphone to record")}));
    QCOMPARE(c.log->made, 0);
    QVERIFY(c.states.isEmpty());

    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(c.button);
    QCOMPARE(spoken->role(), QAccessible::Button);
    QCOMPARE(spoken->text(QAccessible::Name),
             QStringLiteral("Hold to record. Release to send. Slide sideways to cancel."));

    c.button->setEnabled(false);
    QVERIFY(spoken->state().disabled);
    QTest::mouseClick(c.button, Qt::LeftButton, {}, c.centre());
    QTest::mousePress(c.button, Qt::LeftButton, {}, c.centre());
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 100);
    c.release();
    QCOMPARE(c.snackTexts(), QStringList());
    QCOMPARE(c.log->made, 0);
}

void TestHoldVoiceButton::texts_data() {
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QString>("tapHint");
    QTest::addColumn<QString>("unavailable");
    QTest::addColumn<QString>("notSaved");
    QTest::newRow("English") << false << "Hold to record. Release to send. Slide sideways to cancel."
                             << "Hold the microphone to record" << kUnavailable << kNotSaved;
    QTest::newRow("Arabic") << true << "اضغط مطوّلًا للتسجيل. ارفع للإرسال. اسحب جانبًا للإلغاء."
                            << "اضغط مطوّلًا على المايك للتسجيل"
                            << "تعذر تشغيل الميكروفون. اسمح بالوصول من الإعدادات ثم اضغط مطوّلًا للمحاولة."
                            << "تعذر حفظ التسجيل. اضغط مطوّلًا للمحاولة مجددًا.";
}

void TestHoldVoiceButton::texts() {
    QFETCH(bool, arabic);
    QFETCH(QString, usage);
    QFETCH(QString, tapHint);
    QFETCH(QString, unavailable);
    QFETCH(QString, notSaved);
    {
        Composer c({}, arabic);
        QCOMPARE(c.button->accessibleName(), usage);
        QTest::mouseClick(c.button, Qt::LeftButton, {}, c.centre());
        QCOMPARE(c.snackTexts(), QStringList({tapHint}));
    }
    {
        RecorderScript script;
        script.failStart = true;
        Composer c(script, arabic);
        QTest::mousePress(c.button, Qt::LeftButton, {}, c.centre());
        QVERIFY(QTest::qWaitFor([&] { return c.log->calls.contains(QStringLiteral("dispose")); }, 5000));
        c.release();
        QCOMPARE(c.snackTexts(), QStringList({unavailable}));
    }
    {
        RecorderScript script;
        script.noPath = true;
        Composer c(script, arabic);
        c.holdUntilStarted();
        c.ticks(10);
        c.release();
        QVERIFY(c.ended());
        QCOMPARE(c.snackTexts(), QStringList({notSaved}));
    }
}

void TestHoldVoiceButton::folderGoesAlsoWhenDisposeFails() {
    RecorderScript script;
    script.failDispose = true;
    Composer c(script);
    c.holdUntilStarted();
    const QString folder = c.button->recordingFolder();
    QVERIFY(QFileInfo(folder).fileName().startsWith(NativeVoiceCapture::kFolderPrefix));
    QCOMPARE(holdFolders(), QStringList({QFileInfo(folder).fileName()}));
    c.ticks(10);
    c.release();
    QVERIFY(c.ended());
    QCOMPARE(c.recorded.size(), 1);
    QVERIFY(!QFileInfo::exists(folder));
}

// The real recorder from the test session's microphone, through the button.
void TestHoldVoiceButton::realRecording() {
    if (QMediaDevices::defaultAudioInput().isNull()) {
        // Without an input the press ends in the fixed failure text.
        QWidget window;
        HoldVoiceButton button(true, false, [](PickedAttachment) {}, [](bool, int, bool) {}, &window);
        window.show();
        QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
        QVERIFY(QTest::qWaitFor([&] { return platform::SnackBarHost::of(&button)->current(); }, 5000));
        QCOMPARE(platform::SnackBarHost::of(&button)->current()->text(), kUnavailable);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
        return;
    }
    QWidget window;
    QList<PickedAttachment> recorded;
    HoldVoiceButton button(
        true, false, [&](PickedAttachment a) { recorded << a; }, [](bool, int, bool) {}, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    QVERIFY(QTest::qWaitFor([&] { return button.started(); }, 15000));
    QVERIFY(QTest::qWaitFor([&] { return button.ticks() >= 10; }, 5000));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    QVERIFY(QTest::qWaitFor([&] { return !recorded.isEmpty(); }, 15000));
    const PickedAttachment &voice = recorded.first();
    QCOMPARE(voice.data.mid(4, 4), QByteArray("ftyp"));

    // The audio player reads its length.
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/voice.m4a");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(voice.data);
    file.close();
    auto player = platform::makeAudioPlayer();
    const std::optional<qint64> length = await(player->load(path));
    QVERIFY(length.has_value());
    QVERIFY2(*length >= 700 && *length <= 2500, qPrintable(QString::number(*length)));
    await(player->dispose());
}

void TestHoldVoiceButton::screenshots_data() {
    QTest::addColumn<bool>("arabic");
    QTest::newRow("en") << false;
    QTest::newRow("ar") << true;
}

void TestHoldVoiceButton::screenshots() {
    QFETCH(bool, arabic);
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath()) + QStringLiteral("/hold-voice");
    QDir().mkpath(dir);
    const auto shoot = [&](Composer &c, const char *face) {
        QTest::qWait(30);
        const QString name = QStringLiteral("%1/hold-voice-%2-%3.png").arg(dir, QLatin1StringView(arabic ? "ar" : "en"),
                                                                        QLatin1StringView(face));
        QVERIFY(c.window.grab().save(name));
    };
    Composer c({}, arabic);
    c.window.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    c.field->setPlaceholderText(arabic ? QStringLiteral("اكتب رسالة") : QStringLiteral("Write a message"));
    shoot(c, "idle");
    c.holdUntilStarted();
    shoot(c, "recording");
    c.slideTo(-90);
    QVERIFY(c.button->cancelling());
    shoot(c, "cancelling");
    c.release(c.centre() + QPoint(-90, 0));
    QVERIFY(c.ended());
    c.button->setEnabled(false);
    shoot(c, "disabled");
}

QTEST_MAIN(TestHoldVoiceButton)
#include "tst_hold_voice_button.moc"
