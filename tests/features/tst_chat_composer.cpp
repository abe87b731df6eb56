// The chat composer in a screen of the test's own: which action button shows for which text,
// picking with its size rule, what sending and a read-only chat disable, Enter and its
// modifiers, the text limit, the strips, the field's growth and a recorded voice note.
#include "support/scripted_file_dialogs.h"

#include "platform/file_dialogs.h"
#include "platform/media/audio_recorder.h"
#include "platform/widgets/clamped_label.h"
#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/progress_ring.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/chat_composer.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace zentaro;

namespace {

// A recorder that writes a file of some bytes when stopped.
class Recorder : public platform::AudioRecorder {
public:
    // Answers yes at once, so no permission prompt can hold up a test that presses the voice
    // button.
    QCoro::Task<bool> hasPermission() override { co_return true; }
    // Only keeps the path; the settings are ignored and no file exists yet. The file first appears
    // in stop(), so a recording that is still running has nothing on disk.
    QCoro::Task<void> start(QString path, platform::RecordingSettings) override {
        _path = path;
        co_return;
    }
    // Writes the bytes at the path given to start() and hands that path back. The local QFile is
    // destroyed before the coroutine reaches its final suspend point, so the bytes are flushed and
    // the file is closed before an awaiting caller goes on to read it. The 3000 bytes are no real
    // audio; recordedNoteAttachesThenSends compares just their number.
    QCoro::Task<std::optional<QString>> stop() override {
        QFile file(_path);
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(3000, 'v'));
        co_return _path;
    }
    QCoro::Task<void> cancel() override {
        QFile::remove(_path);
        co_return;
    }
    QCoro::Task<void> dispose() override { co_return; }

private:
    // Empty until start() sets it; stop() and cancel() work on whatever path came last.
    QString _path;
};

// Encodes a picture of one flat colour in memory. PNG is lossless, so a decoded pixel has exactly
// this colour again, and attachmentStrip() compares against the same three values. Change the
// colour in both places together.
QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x7b, 0xd5));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One text stands for three cases in pickSizes(): a file that is too large, an empty file and a
// dialog that fails. A cancelled dialog shows nothing.
const QString kPickFailure = QStringLiteral("Choose a supported file up to 25 MB. Check camera or photo permissions.");

// The chat screen's part: it keeps the attachment, the reply and its sending flag and hands
// them to the composer, as the two chat screens do.
struct ScreenOptions {
    // Tests fill this struct with designated initialisers, which C++ accepts only in declaration
    // order. Moving a field therefore breaks calls such as {.enabled = false, .arabic = true}.
    bool enabled = true;
    bool arabic = false;
    std::optional<PickedAttachment> attachment;
    std::optional<QJsonObject> replyTo;
    ChatComposer::KeyHandler onKey;
};

// Stands in for a chat screen: a shown window with a navigator, a page inside it and the composer
// at the bottom of that page. What the composer reports through its callbacks lands in events and
// attachment, where the tests read it back.
struct Screen {
    // The options' attachment goes two ways: into the screen's own copy here and into the composer
    // further down, so both start with the same state.
    explicit Screen(ScreenOptions o = ScreenOptions()) : attachment(o.attachment) {
        window.resize(560, 420);
        // Set on the window before the children exist; widgets without a direction of their own
        // inherit it, so the whole screen is mirrored for Arabic.
        window.setLayoutDirection(o.arabic ? Qt::RightToLeft : Qt::LeftToRight);
        auto *outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        page = new QWidget;
        navigator = new platform::Navigator(page);
        outer->addWidget(navigator);
        auto *column = new QVBoxLayout(page);
        // The stretch takes the spare height, which keeps the composer at the bottom and leaves it
        // room to grow upwards when strips appear or the text gets more lines.
        column->addStretch(1);
        composer = new ChatComposer(
            o.enabled, false, o.arabic, AttachmentFiles(&dialogs), o.attachment, o.replyTo,
            [this](std::optional<PickedAttachment> a) {
                // The report is logged first, then stored, then handed back through
                // setAttachment(). Tests that remove or pick a file rely on this round trip having
                // finished when they look at the strip and the buttons.
                events << (a ? QStringLiteral("attach ") + a->name : QStringLiteral("attach none"));
                attachment = a;
                composer->setAttachment(a);
            },
            [this] { events << QStringLiteral("send ") + composer->field()->toPlainText(); },
            [this] { events << QStringLiteral("cancel reply"); }, o.onKey, page,
            [] { return std::make_unique<Recorder>(); }, std::chrono::hours(1));
        column->addWidget(composer);
        window.show();
        // Visibility and focus checks need a window that is really on screen: isVisible() stays
        // false for a child as long as one of its ancestors is hidden.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Searches below the composer by object name and gives null when there is no such child or it
    // has another type. attachmentStrip() uses the null to prove that a widget is absent. Without
    // a template argument it finds a child as a plain QWidget.
    template <typename T = QWidget>
    T *find(const char *name) const { return composer->findChild<T *>(QLatin1String(name)); }
    platform::LimitedTextEdit *field() const { return composer->field(); }
    QAbstractButton *send() const { return find<QAbstractButton>("composer-send"); }
    HoldVoiceButton *voice() const { return find<HoldVoiceButton>("hold-voice-button"); }
    QToolButton *attach() const { return find<QToolButton>("composer-attach"); }
    // Gives an empty string both when there is no snack bar host and when the host shows nothing,
    // so a test can compare with QString() to say that no message is up.
    QString snack() const {
        platform::SnackBarHost *host = platform::SnackBarHost::of(composer);
        return host && host->current() ? host->current()->text() : QString();
    }
    // Sends real key events to the focused field, so the composer's key handling and the text
    // limit take part. Tests that care only about the resulting text call setPlainText() instead.
    void type(const QString &text) {
        field()->setFocus();
        QTest::keyClicks(field(), text);
    }

    // The composer's AttachmentFiles holds the address of this object. Members are destroyed in
    // reverse order, so standing before window means that the widgets go first and the dialogs
    // outlive them. The ten bytes are the default answer, small enough to be accepted.
    testing::ScriptedFileDialogs dialogs{QByteArray(10, 'x')};
    QWidget window;
    QWidget *page = nullptr;
    platform::Navigator *navigator = nullptr;
    // The page's layout makes the composer a child of page, so Qt's parent tree owns it and Screen
    // never deletes it. A test that deletes it early sets this to null, and must then stay away
    // from find(), field() and snack(), which go through it.
    ChatComposer *composer = nullptr;
    std::optional<PickedAttachment> attachment;
    // The callbacks in the order they came: "attach " with the file name, "attach none", "send "
    // with the field's text, or "cancel reply". A send with an empty field is logged as "send "
    // with its trailing space.
    QStringList events;
};

} // namespace

class TestChatComposer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. On Unix, Qt takes its temporary path from TMPDIR, so temporary
    // files made from here on land in _tmp and disappear with it. _tmp itself was created earlier,
    // in the constructor, and so lies in the normal place.
    void initTestCase() {
        QVERIFY(_tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(_tmp.path()));
        AppTheme::install(false);
    }

    void actionButtonFollowsText_data();
    void actionButtonFollowsText();
    void attachmentShowsSendAndCaptionHint();
    void pickSizes_data();
    void pickSizes();
    void whilePicking();
    void goneWhilePicking();
    void whileSending();
    void readOnly();
    void enterKeys_data();
    void enterKeys();
    void composingKeepsEnter();
    void textLimit();
    void replyStrip();
    void attachmentStrip_data();
    void attachmentStrip();
    void fieldGrowsToFourLines();
    void recordingLine_data();
    void recordingLine();
    void recordedNoteAttachesThenSends();
    void screenshots_data();
    void screenshots();

private:
    QTemporaryDir _tmp;
};

// White space alone counts as no text, line breaks and tabs included; a single visible character
// anywhere is enough to bring up the send button.
void TestChatComposer::actionButtonFollowsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("voice");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("spaces and line breaks only") << "  \n \t\n " << true;
    QTest::newRow("one character") << "a" << false;
    QTest::newRow("one character among blanks") << " \n.\n " << false;
}

void TestChatComposer::actionButtonFollowsText() {
    QFETCH(QString, text);
    QFETCH(bool, voice);
    Screen s;
    QVERIFY(s.voice()->isVisible());
    QVERIFY(!s.send()->isVisible());
    // The text is set without any key event, so the switch between the buttons has to come from
    // the change of the text itself. Exactly one of the two buttons may be visible in each row.
    s.field()->setPlainText(text);
    QCOMPARE(s.voice()->isVisible(), voice);
    QCOMPARE(s.send()->isVisible(), !voice);
    QCOMPARE(s.field()->hint(), QStringLiteral("Write a message…"));
    // And back once the text is gone.
    s.field()->clear();
    QVERIFY(s.voice()->isVisible());
    QVERIFY(!s.send()->isVisible());
}

void TestChatComposer::attachmentShowsSendAndCaptionHint() {
    Screen s({.attachment = PickedAttachment{QStringLiteral("notes.txt"), "hello"}});
    QVERIFY(s.send()->isVisible());
    QVERIFY(s.send()->isEnabled());
    QVERIFY(!s.voice()->isVisible());
    QCOMPARE(s.field()->hint(), QStringLiteral("Add a caption…"));
    s.field()->setFocus();
    QTest::mouseClick(s.send(), Qt::LeftButton);
    // The field is empty, so the event is "send " and nothing after it: an attachment can go out
    // without a caption.
    QCOMPARE(s.events, QStringList{"send "});
    // A click on the button leaves the focus in the field.
    QVERIFY(s.field()->hasFocus());
    // Removing it brings the voice button back.
    QTest::mouseClick(s.find<QToolButton>("composer-remove-attachment"), Qt::LeftButton);
    // The send is already in the list, hence last(). The voice button returns because the callback
    // passed the empty attachment back to the composer.
    QCOMPARE(s.events.last(), QStringLiteral("attach none"));
    QVERIFY(s.voice()->isVisible());
    QCOMPARE(s.field()->hint(), QStringLiteral("Write a message…"));
}

void TestChatComposer::pickSizes_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("snack");
    // The limit is 25 × 1024 × 1024 = 26,214,400 bytes and is itself allowed. This row and the
    // next stand on either side of it.
    QTest::newRow("exactly 25 MiB is accepted") << "file" << qint64(26'214'400) << true << false;
    QTest::newRow("one byte over is refused") << "file" << qint64(26'214'401) << false << true;
    QTest::newRow("an empty file is refused") << "file" << qint64(0) << false << true;
    QTest::newRow("one byte is accepted") << "file" << qint64(1) << true << false;
    // Five bytes would be accepted as a size, so in this row and the next the refusal can come
    // only from the dialog's answer.
    QTest::newRow("a cancelled dialog does nothing") << "cancel" << qint64(5) << false << false;
    QTest::newRow("a failing dialog shows the snack bar") << "fail" << qint64(5) << false << true;
}

void TestChatComposer::pickSizes() {
    QFETCH(QString, answer);
    QFETCH(qint64, size);
    QFETCH(bool, accepted);
    QFETCH(bool, snack);
    // The screen starts with an attachment, so the refused rows can prove that the old file stays,
    // and the accepted rows that the new one takes its place.
    const PickedAttachment before{QStringLiteral("before.txt"), "kept"};
    Screen s({.attachment = before});
    s.dialogs.answer = answer;
    s.dialogs.name = QStringLiteral("report.pdf");
    s.dialogs.bytes = QByteArray(size, 'r');
    QTest::mouseClick(s.attach(), Qt::LeftButton);
    // The dialog answers through a coroutine, so the result may come only after the event loop has
    // run. The end of picking is the sign that everything below can be checked.
    QTRY_VERIFY(!s.composer->picking());
    QCOMPARE(s.dialogs.opened, 1);
    if (accepted) {
        QCOMPARE(s.events, QStringList{"attach report.pdf"});
        QCOMPARE(s.attachment->data.size(), size);
        QCOMPARE(s.find<platform::ClampedLabel>("composer-attachment-name")->text(), QStringLiteral("report.pdf"));
    } else {
        QCOMPARE(s.events, QStringList());
        QCOMPARE(s.attachment->name, before.name);
        QCOMPARE(s.attachment->data, before.data);
    }
    // Compared in each row, so an accepted file and a cancelled dialog also prove that no message
    // came up.
    QCOMPARE(s.snack(), snack ? kPickFailure : QString());
    QVERIFY(s.attach()->isEnabled());
}

void TestChatComposer::whilePicking() {
    Screen s({.arabic = true});
    // The scripted dialog waits at the gate until opened() is emitted, which freezes the composer
    // in the middle of picking for as long as the checks need.
    testing::DialogGate gate;
    s.dialogs.gate = &gate;
    // With text in the field the send button is the one that shows, so the test can look at it
    // disabled and at the progress ring. The voice button gets its turn after the field is
    // cleared.
    s.type(QStringLiteral("caption"));
    QTest::mouseClick(s.attach(), Qt::LeftButton);
    QVERIFY(s.composer->picking());
    QVERIFY(!s.composer->available());
    QVERIFY(!s.attach()->isEnabled());
    QVERIFY(!s.send()->isEnabled());
    QVERIFY(s.find<platform::ProgressRing>("composer-send-progress")->isVisible());
    // No second dialog, and no send by the field.
    s.composer->choose();
    // The button is disabled, so choose() is called directly above and Enter goes straight to the
    // field: both paths must refuse by themselves. One opened dialog and an empty event list show
    // that they do.
    QTest::keyClick(s.field(), Qt::Key_Return);
    QCOMPARE(s.dialogs.opened, 1);
    QCOMPARE(s.events, QStringList());
    // The voice button is disabled too.
    s.field()->clear();
    QVERIFY(s.voice()->isVisible());
    QVERIFY(!s.voice()->isEnabled());
    // One byte over the limit, set while the dialog is still held, so that the released pick ends
    // in the refusal and shows the Arabic message.
    s.dialogs.bytes = QByteArray(26'214'401, 'r');
    Q_EMIT gate.opened();
    QTRY_VERIFY(!s.composer->picking());
    QCOMPARE(s.snack(), QStringLiteral("اختر ملفًا مدعومًا حتى ٢٥ ميجابايت، وتأكد من إذن الكاميرا أو الصور."));
    QVERIFY(s.voice()->isEnabled());
    QVERIFY(s.attach()->isEnabled());
}

void TestChatComposer::goneWhilePicking() {
    // The dialog answers after the composer went: nothing is attached and nothing is shown.
    Screen s;
    testing::DialogGate gate;
    s.dialogs.gate = &gate;
    QTest::mouseClick(s.attach(), Qt::LeftButton);
    QVERIFY(s.composer->picking());
    // The composer goes while its pick is still waiting at the gate. The callbacks belong to the
    // Screen, which is still alive, so a late report would show up in events.
    delete s.composer;
    s.composer = nullptr;
    Q_EMIT gate.opened();
    // There is no state to wait for when nothing should happen, so a fixed pause gives the
    // released coroutine time to run before the lists are checked.
    QTest::qWait(20);
    QCOMPARE(s.events, QStringList());
    // Looked up from the window, since snack() would go through the composer that no longer
    // exists.
    platform::SnackBarHost *host = platform::SnackBarHost::of(&s.window);
    QVERIFY(!host->current());
    // A refused file after the composer went says nothing either.
    Screen t;
    testing::DialogGate second;
    t.dialogs.gate = &second;
    // Empty data is refused, which in pickSizes() brings up the snack bar. With the composer gone
    // the same refusal must stay silent.
    t.dialogs.bytes = QByteArray();
    QTest::mouseClick(t.attach(), Qt::LeftButton);
    delete t.composer;
    t.composer = nullptr;
    Q_EMIT second.opened();
    QTest::qWait(20);
    QVERIFY(!platform::SnackBarHost::of(&t.window)->current());
}

void TestChatComposer::whileSending() {
    Screen s({.attachment = PickedAttachment{QStringLiteral("notes.txt"), "hello"},
              .replyTo = QJsonObject{{"sender_name", "Noor"}, {"body", "Where is the file?"}}});
    s.type(QStringLiteral("Here"));
    // From here the cancel and remove buttons, the attach button and the send button are all off,
    // while the field and the opening of the preview keep working.
    s.composer->setSending(true);
    QVERIFY(!s.find<QToolButton>("composer-cancel-reply")->isEnabled());
    QVERIFY(!s.find<QToolButton>("composer-remove-attachment")->isEnabled());
    QVERIFY(!s.attach()->isEnabled());
    QVERIFY(!s.send()->isEnabled());
    QVERIFY(s.find<platform::ProgressRing>("composer-send-progress")->isVisible());
    // The field stays editable, and Enter sends nothing.
    QVERIFY(s.field()->isEnabled() && !s.field()->isReadOnly());
    QTest::keyClicks(s.field(), QStringLiteral(" now"));
    QCOMPARE(s.field()->toPlainText(), QStringLiteral("Here now"));
    // Both ways of sending are tried, the key and the button, since each could let a second send
    // through on its own.
    QTest::keyClick(s.field(), Qt::Key_Return);
    QTest::mouseClick(s.send(), Qt::LeftButton);
    QCOMPARE(s.events, QStringList());
    // The strip still opens the preview.
    QWidget *strip = s.find("composer-attachment");
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(80, strip->height() / 2));
    // Depth 1 is the chat page alone, depth 2 means the preview lies on top. The waits cover a
    // push or pop that finishes later. The .txt name makes the preview choose its text view.
    QTRY_COMPARE(s.navigator->depth(), 2);
    auto *preview = qobject_cast<AttachmentPreview *>(s.navigator->current());
    QVERIFY(preview);
    QCOMPARE(preview->view(), QStringLiteral("text"));
    s.navigator->pop();
    QTRY_COMPARE(s.navigator->depth(), 1);
    // And from the keyboard.
    strip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(strip, Qt::Key_Return);
    QTRY_COMPARE(s.navigator->depth(), 2);
    s.navigator->pop();
    QTRY_COMPARE(s.navigator->depth(), 1);
    // Without text and attachment the voice button shows, disabled.
    s.composer->setAttachment(std::nullopt);
    s.field()->clear();
    QVERIFY(s.voice()->isVisible());
    QVERIFY(!s.voice()->isEnabled());
    // Ending the send is enough to enable the controls again; nothing else has to be set. The
    // reply strip was left alone through the whole test, so its cancel button comes back too.
    s.composer->setSending(false);
    QVERIFY(s.voice()->isEnabled());
    QVERIFY(s.find<QToolButton>("composer-cancel-reply")->isEnabled());
}

void TestChatComposer::readOnly() {
    // The attachment is there to show two rules at once: it still selects the send button, which
    // is then disabled, and "Read only" wins over the caption hint.
    Screen s({.enabled = false, .attachment = PickedAttachment{QStringLiteral("notes.txt"), "hello"}});
    QVERIFY(!s.field()->isEnabled());
    QCOMPARE(s.field()->hint(), QStringLiteral("Read only"));
    QVERIFY(!s.attach()->isEnabled());
    QVERIFY(s.send()->isVisible());
    QVERIFY(!s.send()->isEnabled());
    s.composer->setAttachment(std::nullopt);
    QVERIFY(s.voice()->isVisible());
    QVERIFY(!s.voice()->isEnabled());
    QCOMPARE(s.field()->hint(), QStringLiteral("Read only"));
    // Writable again.
    s.composer->setInputEnabled(true);
    // The same composer turns writable without being rebuilt, so the hint and the enabled states
    // have to follow setInputEnabled() in both directions.
    QVERIFY(s.field()->isEnabled());
    QVERIFY(s.voice()->isEnabled());
    QCOMPARE(s.field()->hint(), QStringLiteral("Write a message…"));
    Screen ar({.enabled = false, .arabic = true});
    QCOMPARE(ar.field()->hint(), QStringLiteral("للقراءة فقط"));
}

void TestChatComposer::enterKeys_data() {
    // Key and modifiers travel as plain ints and are cast back to the Qt types in enterKeys().
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<QString>("text");
    QTest::newRow("Enter sends") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << "Hi";
    // The keypad's key has a code of its own and arrives with KeypadModifier set, so a check for
    // Key_Return with no modifiers at all would miss it. The last row adds Shift to the same key.
    QTest::newRow("the keypad's Enter sends") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << "Hi";
    QTest::newRow("Shift+Enter breaks the line") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << "Hi\n";
    QTest::newRow("Shift and the keypad's Enter break the line")
        << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier) << false << "Hi\n";
}

void TestChatComposer::enterKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, sends);
    QFETCH(QString, text);
    Screen s;
    s.type(QStringLiteral("Hi"));
    QTest::keyClick(s.field(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(s.events, sends ? QStringList{"send Hi"} : QStringList());
    // After a send the text is still "Hi": neither the composer nor this Screen clears the field.
    QCOMPARE(s.field()->toPlainText(), text);
    // The field keeps the focus after a send.
    QVERIFY(s.field()->hasFocus());

    // The screen's own handler sees the key first.
    QStringList seen;
    // Answering true takes the key away from the composer. The handler does so only for the press
    // of Return, so "Y" and "o" pass through into the field and are merely noted. seen is declared
    // first because the lambda holds a reference to it.
    Screen own({.onKey = [&seen](QKeyEvent *e) {
        if (e->type() != QEvent::KeyPress) return false;
        seen << QString::number(e->key());
        return e->key() == Qt::Key_Return;
    }});
    own.type(QStringLiteral("Yo"));
    QTest::keyClick(own.field(), Qt::Key_Return);
    // Return was taken by the handler, so it neither sends nor breaks the line. The earlier
    // letters are in seen as well, hence the look at its last entry.
    QCOMPARE(own.events, QStringList());
    QCOMPARE(own.field()->toPlainText(), QStringLiteral("Yo"));
    QCOMPARE(seen.last(), QString::number(Qt::Key_Return));
}

void TestChatComposer::composingKeepsEnter() {
    Screen s;
    s.type(QStringLiteral("Hi "));
    // A preedit is text the input method still works on, not yet part of the document. While it
    // stands, Return belongs to the input method, and the composer must not take it for a send.
    QInputMethodEvent preedit(QStringLiteral("ka"), {});
    QApplication::sendEvent(s.field(), &preedit);
    QVERIFY(s.field()->composing());
    QTest::keyClick(s.field(), Qt::Key_Return);
    QCOMPARE(s.events, QStringList());
    // The commit replaces the preedit with the final character and ends the composing state, after
    // which Return sends again.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("か"));
    QApplication::sendEvent(s.field(), &commit);
    QVERIFY(!s.field()->composing());
    const QString written = s.field()->toPlainText();
    // Only the start and the committed character are checked, so whatever the earlier Return left
    // between or after them does not matter here.
    QVERIFY2(written.startsWith(u"Hi ") && written.contains(u'か'), qPrintable(written));
    QTest::keyClick(s.field(), Qt::Key_Return);
    QCOMPARE(s.events.size(), 1);
}

void TestChatComposer::textLimit() {
    Screen s;
    // One character short of the limit: of "bc" the b fits as the 10,000th and the c is dropped,
    // so the text ends in "ab".
    s.field()->setPlainText(QString(9'999, u'a'));
    s.field()->setFocus();
    s.field()->moveCursor(QTextCursor::End);
    QTest::keyClicks(s.field(), QStringLiteral("bc"));
    QCOMPARE(s.field()->toPlainText().size(), 10'000);
    QVERIFY(s.field()->toPlainText().endsWith(u"ab"));
    // The 10,001st character is refused, a line break too.
    QTest::keyClick(s.field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(s.field(), QStringLiteral("z"));
    QCOMPARE(s.field()->toPlainText().size(), 10'000);
    QVERIFY(!s.field()->toPlainText().contains(u'z'));
    // A paste is cut to what fits in place of the selection.
    QTextCursor cursor = s.field()->textCursor();
    cursor.movePosition(QTextCursor::End);
    // Selecting the last three characters leaves 9,997, which makes room for three. Of the pasted
    // "12345" only "123" goes in, and the length is 10,000 again.
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 3);
    s.field()->setTextCursor(cursor);
    QApplication::clipboard()->setText(QStringLiteral("12345"));
    s.field()->paste();
    QCOMPARE(s.field()->toPlainText().size(), 10'000);
    QVERIFY(s.field()->toPlainText().endsWith(u"123"));
    // Enter still sends the full text.
    QTest::keyClick(s.field(), Qt::Key_Return);
    QCOMPARE(s.events.size(), 1);
    // "send " has 5 characters, so the entry is 10,005 long: the full text went out uncut.
    QCOMPARE(s.events.first().size(), int(qstrlen("send ")) + 10'000);
}

void TestChatComposer::replyStrip() {
    // Text from the service is plain text.
    Screen s({.replyTo = QJsonObject{{"sender_name", "<b>Noor</b>"}, {"body", "line one\nline two\nline three <i>x</i>"}}});
    QWidget *strip = s.find("composer-reply");
    QVERIFY(strip->isVisible());
    auto *title = s.find<QLabel>("composer-reply-title");
    // A QLabel left on its automatic format would read the tags as markup and draw the name in
    // bold. With PlainText they show as typed.
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(title->text(), QStringLiteral("<b>Noor</b>"));
    auto *body = s.find<platform::ClampedLabel>("composer-reply-body");
    // text() keeps the whole message; the clamping touches only what is drawn, which is two lines
    // at most.
    QCOMPARE(body->text(), QStringLiteral("line one\nline two\nline three <i>x</i>"));
    QVERIFY(body->shownLines().size() <= 2);
    auto *cancel = s.find<QToolButton>("composer-cancel-reply");
    QCOMPARE(cancel->toolTip(), QStringLiteral("Cancel reply"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The composer only reports the wish. This Screen logs it and does not call setReplyTo(), so
    // the strip can be used for the next checks.
    QCOMPARE(s.events, QStringList{"cancel reply"});
    // No sender: "Reply"; no body: empty.
    s.composer->setReplyTo(QJsonObject{{"id", 4}});
    // title and body are the pointers found earlier. The composer has to update its labels in
    // place; building new ones for each reply would leave these dangling.
    QCOMPARE(title->text(), QStringLiteral("Reply"));
    QCOMPARE(body->text(), QString());
    s.composer->setReplyTo(std::nullopt);
    QVERIFY(!strip->isVisible());
    Screen ar({.arabic = true, .replyTo = QJsonObject{{"body", "مرحبا"}}});
    QCOMPARE(ar.find<QLabel>("composer-reply-title")->text(), QStringLiteral("رد"));
    QCOMPARE(ar.find<QToolButton>("composer-cancel-reply")->toolTip(), QStringLiteral("إلغاء الرد"));
}

void TestChatComposer::attachmentStrip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("leading");
    // The name decides between picture and badge, and the bytes decide between thumbnail and mark.
    // The picture is 300 by 120, so it is not square while the place for it is.
    QTest::newRow("a picture gets its thumbnail") << "photo.png" << png(300, 120) << "thumbnail";
    QTest::newRow("a broken picture gets the image mark") << "photo.jpg" << QByteArray("not a picture") << "mark";
    QTest::newRow("another file gets its badge") << "budget.xlsx" << QByteArray(524'288, 'b') << "badge";
}

void TestChatComposer::attachmentStrip() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, leading);
    Screen s({.attachment = PickedAttachment{name, bytes}});
    auto *thumbnail = s.find("composer-attachment-thumbnail");
    auto *badge = s.find<FileBadge>("composer-attachment-badge");
    // The thumbnail and the mark share one object name, so the widget is expected for both. Only
    // the badge is a widget of another type and name.
    QCOMPARE(bool(thumbnail), leading != u"badge");
    QCOMPARE(bool(badge), leading == u"badge");
    if (thumbnail) {
        const QImage shot = thumbnail->grab().toImage();
        // The middle is taken from the image's own size, because a grab on a scaled display has
        // more pixels than the widget has units.
        const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        // A decoded picture fills the square; the mark leaves the square's own fill in its middle.
        QCOMPARE(middle == QColor(0x3a, 0x7b, 0xd5), leading == u"thumbnail");
    }
    QCOMPARE(s.find<platform::ClampedLabel>("composer-attachment-name")->text(), name);
    // The size is in units of 1024 × 1024 bytes with two decimals: 524,288 bytes give "0.50", and
    // the few bytes of the broken picture give "0.00".
    const QString size = QString::number(double(bytes.size()) / 1024 / 1024, 'f', 2);
    QCOMPARE(s.find<QLabel>("composer-attachment-size")->text(), size + QStringLiteral(" MB · Preview"));
    QCOMPARE(s.find<QToolButton>("composer-remove-attachment")->toolTip(), QStringLiteral("Remove attachment"));
    // A new attachment replaces the leading square.
    s.composer->setAttachment(PickedAttachment{QStringLiteral("a.pdf"), "%PDF"});
    QVERIFY(!s.find("composer-attachment-thumbnail"));
    // No event loop runs between the change and this count, so an old badge still among the
    // children and only marked for deleteLater() would be counted too. Exactly one must be found
    // at once.
    QCOMPARE(s.composer->findChildren<FileBadge *>().size(), 1);
}

void TestChatComposer::fieldGrowsToFourLines() {
    Screen s;
    const int one = s.field()->height();
    s.field()->setPlainText(QStringLiteral("1\n2"));
    // The height may follow the text only after the event loop has run, so each measurement waits
    // briefly first.
    QTest::qWait(20);
    const int two = s.field()->height();
    s.field()->setPlainText(QStringLiteral("1\n2\n3\n4"));
    QTest::qWait(20);
    const int four = s.field()->height();
    s.field()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    QTest::qWait(20);
    const int seven = s.field()->height();
    QVERIFY2(one < two && two < four, qPrintable(QStringLiteral("%1 %2 %3").arg(one).arg(two).arg(four)));
    QCOMPARE(seven, four);
    // The lines beyond the fourth are reached by scrolling, so the scroll bar needs a range. Seven
    // lines are as tall as four.
    QVERIFY(s.field()->verticalScrollBar()->maximum() > 0);
    s.field()->clear();
    QTest::qWait(20);
    QCOMPARE(s.field()->height(), one);
}

void TestChatComposer::recordingLine_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("cancelling");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("text");
    // Minutes stand without a leading zero and seconds have two digits: 65 s is 1 × 60 + 5, so
    // "1:05". When cancelling, the time gives way to the warning. The Arabic line keeps the same
    // digits.
    QTest::newRow("5 s") << 5 << false << false << "0:05 · Slide to cancel";
    QTest::newRow("65 s") << 65 << false << false << "1:05 · Slide to cancel";
    QTest::newRow("180 s") << 180 << false << false << "3:00 · Slide to cancel";
    QTest::newRow("cancelling") << 65 << true << false << "Release to cancel";
    QTest::newRow("Arabic") << 65 << false << true << "1:05 · اسحب جانبًا للإلغاء";
    QTest::newRow("Arabic cancelling") << 65 << true << true << "ارفع إصبعك للإلغاء";
}

void TestChatComposer::recordingLine() {
    QFETCH(int, seconds);
    QFETCH(bool, cancelling);
    QFETCH(bool, arabic);
    QFETCH(QString, text);
    QCOMPARE(ChatComposer::recordingText(seconds, cancelling, arabic), text);
}

void TestChatComposer::recordedNoteAttachesThenSends() {
    Screen s;
    HoldVoiceButton *voice = s.voice();
    const QPoint centre = voice->rect().center();
    QTest::mousePress(voice, Qt::LeftButton, {}, centre);
    // Permission and start() are coroutines, so the recording may begin a moment after the press.
    QTRY_VERIFY(voice->started());
    QVERIFY(s.composer->recording());
    auto *line = s.find<QLabel>("composer-recording");
    QVERIFY(line->isVisible());
    QVERIFY(!s.field()->isVisible());
    QVERIFY(!s.attach()->isVisible());
    QVERIFY(!s.composer->available());
    // Ticks are driven by hand so that the test need not wait a minute. Ten ticks make a second:
    // 650 / 10 = 65 s, shown as "1:05".
    for (int i = 0; i < 650; ++i) voice->tick();
    QCOMPARE(s.composer->seconds(), 65);
    QCOMPARE(line->text(), QStringLiteral("1:05 · Slide to cancel"));
    QCOMPARE(line->property("tone").toString(), QStringLiteral("primary"));
    // Sliding away turns the line into the warning, sliding back restores it.
    const auto slide = [&](int dx) {
        // A move event carries no button of its own; the held left button stands in the buttons
        // field, which is what makes it a drag. The global position is worked out from the same
        // point, so both coordinates agree.
        QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(dx, 0)), voice->mapToGlobal(QPointF(centre + QPoint(dx, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(voice, &move);
    };
    slide(-90);
    QCOMPARE(line->text(), QStringLiteral("Release to cancel"));
    QCOMPARE(line->property("tone").toString(), QStringLiteral("error"));
    slide(0);
    QCOMPARE(line->text(), QStringLiteral("1:05 · Slide to cancel"));
    QTest::mouseRelease(voice, Qt::LeftButton, {}, centre);
    // Letting go does two things in turn: the finished file is attached, then sent without a
    // further click. The order matters, as a send logged first would go out without the note. The
    // 3000 bytes checked below come from Recorder::stop().
    QTRY_COMPARE(s.events.size(), 2);
    QVERIFY2(s.events[0].startsWith(u"attach ") && s.events[0].endsWith(u".m4a"), qPrintable(s.events[0]));
    QCOMPARE(s.events[1], QStringLiteral("send "));
    QCOMPARE(s.attachment->data.size(), 3000);
    QVERIFY(!s.composer->recording());
    QVERIFY(s.field()->isVisible());
    QVERIFY(s.attach()->isVisible());
}

void TestChatComposer::screenshots_data() {
    QTest::addColumn<bool>("arabic");
    QTest::newRow("en") << false;
    QTest::newRow("ar") << true;
}

void TestChatComposer::screenshots() {
    QFETCH(bool, arabic);
    // Without the variable the pictures go to the temporary path, which on Unix initTestCase() has
    // pointed at _tmp, so they vanish at the end of the run. Set the variable to keep them.
    const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath()) + QStringLiteral("/chat-composer");
    QDir().mkpath(folder);
    const QString lang = QLatin1String(arabic ? "ar" : "en");
    // Waits a little so that layout and painting settle, then saves the whole window under the
    // face and the language, for example composer-text-en.png.
    const auto shoot = [&](Screen &s, const char *face) {
        QTest::qWait(40);
        QVERIFY(s.window.grab().save(QStringLiteral("%1/composer-%2-%3.png").arg(folder, QLatin1String(face), lang)));
    };
    {
        Screen s({.arabic = arabic});
        shoot(s, "empty");
        s.field()->setPlainText(arabic ? QStringLiteral("نلتقي في الاجتماع الساعة العاشرة") : QStringLiteral("See you at the 10:00 review"));
        shoot(s, "text");
    }
    {
        Screen s({.arabic = arabic,
                  .attachment = PickedAttachment{QStringLiteral("whiteboard.png"), png(640, 480)},
                  .replyTo = QJsonObject{{"sender_name", arabic ? "نور الهدى" : "Noor Haddad"},
                                         {"body", arabic ? "هل أرسلت صورة السبورة من اجتماع الصباح؟ نحتاجها قبل العرض"
                                                         : "Did you send the whiteboard photo from this morning? We need it "
                                                           "before the presentation to the whole team."}}});
        shoot(s, "reply-image");
        // 1,572,864 bytes are shown as 1.50 MB. The five lines of text are one more than the field
        // grows to, so the picture also shows it scrolling.
        s.composer->setAttachment(PickedAttachment{QStringLiteral("Quarterly budget 2027 final.xlsx"), QByteArray(1'572'864, 'b')});
        s.field()->setPlainText(arabic ? QStringLiteral("الميزانية النهائية\nمع الملاحظات\nالبند الثالث\nالبند الرابع\nالخامس")
                                       : QStringLiteral("Final budget\nwith the notes\nthird line\nfourth line\nfifth"));
        s.composer->setSending(true);
        shoot(s, "sending");
    }
    {
        Screen s({.arabic = arabic});
        HoldVoiceButton *voice = s.voice();
        QTest::mousePress(voice, Qt::LeftButton, {}, voice->rect().center());
        QTRY_VERIFY(voice->started());
        for (int i = 0; i < 650; ++i) voice->tick();
        shoot(s, "recording");
        // The recording is finished and both events awaited before the Screen goes, so nothing is
        // left running when the next block builds its own.
        QTest::mouseRelease(voice, Qt::LeftButton, {}, voice->rect().center());
        QTRY_COMPARE(s.events.size(), 2);
    }
    {
        Screen s({.enabled = false, .arabic = arabic});
        shoot(s, "read-only");
    }
}

QTEST_MAIN(TestChatComposer)
#include "tst_chat_composer.moc"
