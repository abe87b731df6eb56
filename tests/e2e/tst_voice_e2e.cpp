// End to end under the test session's X display and sound server: a conversation of message
// bubbles whose voice message comes from the stand-in service; pressing its play button with the
// pointer downloads and plays it to its end. Screenshots are taken from the display itself.
#include "support/service_fixture.h"
#include "support/test_output.h"

#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/inline_voice_note.h"
#include "zentaro/features/message_bubble.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QtTest>

using namespace zentaro;
using testing::await;

namespace {

// The least a chat screen does: paints its bubbles and places a voice note over each voice box.
class Conversation : public QWidget {
public:
    Conversation(Api &api, bool arabic, QList<BubbleInput> inputs)
        : _inputs(std::move(inputs)),
          _notes(this, [&api, arabic](const QString &path, const QColor &color, QWidget *parent) {
              return new InlineVoiceNote(api, path, arabic, color, parent);
          }) {
        setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    }

    InlineVoiceNote *note(const QString &path) const { return qobject_cast<InlineVoiceNote *>(_notes.widgetFor(path)); }

protected:
    void resizeEvent(QResizeEvent *) override { layOut(); }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::current().scheme.surface);
        for (int i = 0; i < _bubbles.size(); ++i) _bubbles[i].paint(p, _origins[i]);
    }

private:
    void layOut() {
        _bubbles.clear();
        _origins.clear();
        _notes.begin();
        int y = 12;
        for (const BubbleInput &in : std::as_const(_inputs)) {
            _bubbles.append(MessageBubble(in, width(), AppTheme::current()));
            _origins.append(QPoint(0, y));
            const MessageBubble::Layout &l = _bubbles.last().layout();
            if (l.voiceNote && in.voicePath) _notes.place(*in.voicePath, l.textColor, l.voiceNote->translated(0, y));
            y += _bubbles.last().size().height() + 8;
        }
        _notes.end();
        update();
    }

    QList<BubbleInput> _inputs;
    QList<MessageBubble> _bubbles;
    QList<QPoint> _origins;
    BubbleVoiceNotes _notes;
};

QJsonObject record(const char *json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

class VoiceEndToEnd : public QObject {
    Q_OBJECT

    testing::ServiceFixture fx;
    Api api{fx.base()};

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(QGuiApplication::platformName() != u"offscreen");
        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        AppTheme::install(false);
    }

    void voiceMessagePlaysInAConversation_data() {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("group");
        QTest::newRow("English, one-to-one") << false << false;
        QTest::newRow("Arabic, group") << true << true;
    }
    void voiceMessagePlaysInAConversation() {
        QFETCH(bool, arabic);
        QFETCH(bool, group);
        const QString voicePath = group ? QStringLiteral("groups/g-demo/files/msg-demo-voice")
                                        : QStringLiteral("files/msg-demo-voice");
        QList<BubbleInput> inputs;
        BubbleInput text;
        text.message = record(R"({"id":"m1","sender_id":"u2","sender_name":"Omar Haddad","body":"Listen to this","created":1772350000})");
        text.arabic = arabic;
        text.group = group;
        inputs << text;
        BubbleInput theirs;
        theirs.message = record(R"({"id":"msg-demo-voice","sender_id":"u2","sender_name":"Omar Haddad","body":"","created":1772350100,"attachment":{"message_id":"msg-demo-voice","name":"voice-note.m4a","mime":"audio/mp4","size":5466}})");
        theirs.arabic = arabic;
        theirs.group = group;
        theirs.voicePath = voicePath;
        inputs << theirs;

        Conversation window(api, arabic, inputs);
        window.setWindowTitle(QStringLiteral("Korvane"));
        window.resize(640, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // In front: a note pauses when the application leaves the active state.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        InlineVoiceNote *note = window.note(voicePath);
        QVERIFY(note);
        QVERIFY(note->isVisible());
        fx.service->clearReceived();

        // Nothing is fetched before the press.
        QTest::qWait(200);
        QVERIFY(fx.service->receivedFor(QStringLiteral("GET"), voicePath).isEmpty());
        QVERIFY(window.screen()->grabWindow(window.winId()).save(
            testing::testOutput() + QStringLiteral("/voice_e2e_idle_%1.png").arg(arabic ? "ar" : "en")));

        auto *button = note->findChild<QAbstractButton *>(QStringLiteral("voice-note-button"));
        // Playback on the test session's null speaker can run ahead of the clock, so the playing
        // state is caught as it is reported rather than polled.
        bool sawPlaying = false;
        QObject::connect(&note->controller(), &VoiceNoteController::changed, note, [&] {
            if (note->controller().playing()) sawPlaying = true;
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sawPlaying, 10000);
        QCOMPARE(fx.service->receivedFor(QStringLiteral("GET"), voicePath).size(), 1);
        QVERIFY(qAbs(note->controller().duration() - 1000) < 300);
        QTest::qWait(200);
        QVERIFY(window.screen()->grabWindow(window.winId()).save(
            testing::testOutput() + QStringLiteral("/voice_e2e_playing_%1.png").arg(arabic ? "ar" : "en")));

        // It plays to its end and shows the play icon again, keeping its position at the end.
        QTRY_VERIFY_WITH_TIMEOUT(!note->controller().playing(), 10000);
        QVERIFY(!note->controller().failed());
        QVERIFY(note->controller().position() >= note->controller().duration() - 150);
        QCOMPARE(button->toolTip(), arabic ? QStringLiteral("تشغيل الرسالة الصوتية") : QStringLiteral("Play voice message"));
        const QString folder = note->controller().directory();
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/voice.m4a")));

        // A second press plays the same file again from the start, without a new download.
        sawPlaying = false;
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sawPlaying, 5000);
        QCOMPARE(fx.service->receivedFor(QStringLiteral("GET"), voicePath).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!note->controller().playing(), 10000);
        QVERIFY(window.screen()->grabWindow(window.winId()).save(
            testing::testOutput() + QStringLiteral("/voice_e2e_ended_%1.png").arg(arabic ? "ar" : "en")));
        window.close();
    }
};

QTEST_MAIN(VoiceEndToEnd)
#include "tst_voice_e2e.moc"
