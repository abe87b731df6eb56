// The questions about one message: which entries the options sheet offers for which flags, what
// each entry answers, the edit dialog's trimming and its Save, and the delete confirmation.
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/modal_dialog.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/chat_widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace zentaro;

namespace {

// Catches what a question answers; the question may finish after the holder is gone.
template <typename T>
struct Answer {
    // The members are initialised in declaration order, so _box exists before run receives its
    // copy of the pointer. QCoro tasks start at once, so run already executes up to its first
    // suspension inside this constructor, and a question that answers immediately is done() when
    // it returns.
    explicit Answer(QCoro::Task<T> task) : _box(std::make_shared<std::optional<T>>()), _task(run(std::move(task), _box)) {}
    bool done() const { return _box->has_value(); }
    // Call this only after done() is true, since it dereferences the outer optional without a
    // check. For a Choice there are two layers: the outer optional says whether the question has
    // finished, the inner one whether it gave an answer.
    const T &value() const { return **_box; }

private:
    // Being static and taking both arguments by value, the coroutine frame owns its own task and a
    // share of the box and never touches the Answer object.
    static QCoro::Task<void> run(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> box) { *box = co_await std::move(task); }
    // Must stay declared ahead of _task, whose initialiser reads it.
    std::shared_ptr<std::optional<T>> _box;
    QCoro::Task<void> _task;
};

using Choice = Answer<std::optional<QString>>;

// The tests fill this by position, as in Flags{false, false, false, false, true, false, false} for
// a message that is only mine. All fields are bool, so reordering them would still compile while
// silently changing the meaning of each row.
struct Flags {
    bool canPin = false, canRemind = false, canSave = false, hasAttachment = false, mine = false, saved = false,
         writable = false;
};

// The host window of one test. The sheet and the dialogs are looked up among its children, so each
// test finishes its question while this object is still alive.
struct Window {
    explicit Window(bool arabic = false) {
        widget.resize(720, 760);
        widget.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        widget.show();
        // The tests send clicks and wait for keyboard focus, so the window has to be really on
        // screen before a question is asked.
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }
    // Looks the sheet up afresh on each call and gives null when there is none, so tests wait on
    // it both for the sheet to appear and for it to go. A closing sheet that still exists is found
    // too, which is why a test that opens another one has to rule out the old one first.
    platform::BottomSheet *sheet() const {
        return widget.findChild<platform::BottomSheet *>(QStringLiteral("message-options-sheet"));
    }
    // Passes the flags on in the order showMessageOptions takes them. The caller must keep the
    // returned holder to read the answer, and should wait for sheet() before using it.
    std::unique_ptr<Choice> options(const Flags &f, bool arabic = false) {
        auto choice = std::make_unique<Choice>(showMessageOptions(&widget, arabic, f.canPin, f.canRemind, f.canSave,
                                                                  f.hasAttachment, f.mine, f.saved, f.writable));
        return choice;
    }
    // The sheet's entries in order: "reactions" for the emoji row, then each entry's result.
    QStringList entries() const {
        QStringList shown;
        // The order compared by the tests is that of the object tree, not a position measured on
        // screen. Buttons without the prefix are ignored.
        for (QAbstractButton *b : sheet()->findChildren<QAbstractButton *>()) {
            const QString name = b->objectName();
            // The longer prefix has to be tested first, because a reaction button also matches
            // "message-option-". The six emoji buttons collapse into a single "reactions".
            if (name.startsWith(u"message-option-react-")) {
                if (!shown.contains(u"reactions")) shown << QStringLiteral("reactions");
            } else if (name.startsWith(u"message-option-")) {
                // Cuts off the 15 characters of the prefix, so "message-option-reply" becomes
                // "reply", the same word the entry answers with.
                shown << name.mid(int(qstrlen("message-option-")));
            }
        }
        return shown;
    }
    // Gives null when the flags did not offer the entry. The sheet itself must exist, because it
    // is dereferenced unchecked.
    QAbstractButton *entry(const QString &name) const {
        return sheet()->findChild<QAbstractButton *>(QStringLiteral("message-option-") + name);
    }
    QWidget widget;
};

// Gives null until the dialog exists, so callers wait on it with QTRY_VERIFY and then fetch the
// pointer.
platform::ModalDialog *dialogIn(QWidget &window, const char *name) {
    return window.findChild<platform::ModalDialog *>(QLatin1String(name));
}

// The position here is the number in the button's object name: index 1, the heart, belongs to
// "message-option-react-1". The heart is built from two code points because U+FE0F asks for the
// emoji form of U+2764.
const QStringList kReactions = {QStringLiteral("\U0001F44D"), QString::fromUcs4(U"\u2764\uFE0F"), QStringLiteral("\U0001F602"),
                                QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F622"), QStringLiteral("\U0001F64F")};

} // namespace

// Test data columns store their values through Qt's metatype system, so both types used in
// addColumn and QFETCH are declared to it. The macro has to stand at global scope, hence after the
// namespace closes.
Q_DECLARE_METATYPE(Flags)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestChatWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, so the theme is in place before any sheet or
    // dialog is built.
    void initTestCase() { AppTheme::install(false); }

    // Qt Test runs a slot once for each row of the _data slot named after it; a slot without one,
    // such as reactions, runs once.
    void optionEntries_data();
    void optionEntries();
    void optionTexts_data();
    void optionTexts();
    void optionResults_data();
    void optionResults();
    void reactions();
    void optionsDismissed_data();
    void optionsDismissed();
    void sheetFitsItsEntries();
    void editAnswers_data();
    void editAnswers();
    void editBlanksCannotBeSaved();
    void editFieldLimitAndCounter();
    void editFieldGrowsToSixLines();
    void deleteAnswers_data();
    void deleteAnswers();
    void screenshots_data();
    void screenshots();
};

// The rows pin down how the flags combine. Writable brings reactions and reply, and is also needed
// for pin, edit and delete; mine swaps report for edit and delete; copy and forward appear in
// every row.
void TestChatWidgets::optionEntries_data() {
    QTest::addColumn<Flags>("flags");
    QTest::addColumn<QStringList>("entries");
    const QStringList always = {"copy", "forward"};
    QTest::newRow("someone else's message, everything allowed")
        << Flags{true, true, true, true, false, false, true}
        << QStringList{"reactions", "reply", "attachment", "remind", "save", "report", "copy", "forward", "pin"};
    QTest::newRow("own writable message: edit and delete, never report")
        << Flags{false, true, true, false, true, false, true}
        << QStringList{"reactions", "reply", "remind", "save", "copy", "forward", "edit", "delete"};
    QTest::newRow("own message while not writable: no reactions, reply, edit or delete")
        << Flags{true, true, true, true, true, false, false}
        << QStringList{"attachment", "remind", "save", "copy", "forward"};
    // Here canPin is set but writable is not, so pin is missing. The message is not mine, so
    // report stays.
    QTest::newRow("can pin without writable: no pin") << Flags{true, false, false, false, false, false, false}
                                                      << QStringList{"report", "copy", "forward"};
    // An already saved message keeps the entry name "save"; only its visible text changes, which
    // optionTexts checks.
    QTest::newRow("saved still answers save") << Flags{false, false, true, false, false, true, true}
                                              << QStringList{"reactions", "reply", "save", "report", "copy", "forward"};
    QTest::newRow("own message, nothing else") << Flags{false, false, false, false, true, false, false} << always;
}

void TestChatWidgets::optionEntries() {
    QFETCH(Flags, flags);
    QFETCH(QStringList, entries);
    Window w;
    auto choice = w.options(flags);
    QTRY_VERIFY(w.sheet());
    QCOMPARE(w.entries(), entries);
    // Reactions are offered only for a writable message. The pointers are collected first and each
    // is checked for null before its text is read.
    if (flags.writable) {
        QList<QToolButton *> emoji;
        for (int i = 0; i < 6; ++i) emoji << w.sheet()->findChild<QToolButton *>(QStringLiteral("message-option-react-%1").arg(i));
        for (int i = 0; i < 6; ++i) {
            QVERIFY(emoji[i]);
            QCOMPARE(emoji[i]->text(), kReactions[i]);
        }
    }
    // Dismissing the sheet lets the question finish before the window is destroyed at the end of
    // the test.
    QTest::keyClick(w.sheet()->panel(), Qt::Key_Escape);
    QTRY_VERIFY(choice->done());
}

void TestChatWidgets::optionTexts_data() {
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("en") << false << false
                        << QStringList{"Reply", "Attachment options", "Remind me", "Save message", "Report message", "Copy",
                                       "Forward", "Pin for group"};
    QTest::newRow("en saved") << false << true
                              << QStringList{"Reply", "Attachment options", "Remind me", "Remove from saved",
                                             "Report message", "Copy", "Forward", "Pin for group"};
    QTest::newRow("ar") << true << false
                        << QStringList{"رد", "خيارات المرفق", "ذكّرني", "حفظ الرسالة", "الإبلاغ عن الرسالة", "نسخ",
                                       "إعادة توجيه", "تثبيت للقروب"};
    QTest::newRow("ar saved") << true << true
                              << QStringList{"رد", "خيارات المرفق", "ذكّرني", "إزالة من المحفوظات", "الإبلاغ عن الرسالة",
                                             "نسخ", "إعادة توجيه", "تثبيت للقروب"};
}

void TestChatWidgets::optionTexts() {
    QFETCH(bool, arabic);
    QFETCH(bool, saved);
    QFETCH(QStringList, titles);
    Window w(arabic);
    // These flags offer all eight entries the titles list; only saved varies between the rows.
    auto choice = w.options(Flags{true, true, true, true, false, saved, true}, arabic);
    QTRY_VERIFY(w.sheet());
    QStringList shown;
    // Looks each entry up by name, so this compares texts only. The order on the sheet is the
    // concern of optionEntries.
    for (const QString &value : {"reply", "attachment", "remind", "save", "report", "copy", "forward", "pin"})
        shown << w.entry(value)->text();
    QCOMPARE(shown, titles);
    QCOMPARE(w.sheet()->content()->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // Own message texts.
    QTest::keyClick(w.sheet()->panel(), Qt::Key_Escape);
    QTRY_VERIFY(choice->done());
    auto own = w.options(Flags{false, false, false, false, true, false, true}, arabic);
    // The first sheet may still be found at this point. It was for someone else's message and has
    // no edit entry, so waiting for that entry as well makes sure the second sheet is the one
    // being read.
    QTRY_VERIFY(w.sheet() && w.entry(QStringLiteral("edit")));
    QCOMPARE(w.entry(QStringLiteral("edit"))->text(), arabic ? QStringLiteral("تعديل") : QStringLiteral("Edit"));
    QCOMPARE(w.entry(QStringLiteral("delete"))->text(),
             arabic ? QStringLiteral("حذف لدى الجميع") : QStringLiteral("Delete for everyone"));
    QTest::keyClick(w.sheet()->panel(), Qt::Key_Escape);
    QTRY_VERIFY(own->done());
}

void TestChatWidgets::optionResults_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("mine");
    // Report needs a message of someone else, while edit and delete need an own one, so no single
    // set of flags could cover all the entries.
    for (const char *value : {"reply", "attachment", "remind", "save", "report", "copy", "forward", "pin"})
        QTest::newRow(value) << QString::fromLatin1(value) << false;
    QTest::newRow("edit") << "edit" << true;
    QTest::newRow("delete") << "delete" << true;
}

void TestChatWidgets::optionResults() {
    QFETCH(QString, entry);
    QFETCH(bool, mine);
    Window w;
    // Everything is allowed and the message is writable, so mine alone decides which of the listed
    // entries are present.
    auto choice = w.options(Flags{true, true, true, true, mine, false, true});
    QTRY_VERIFY(w.sheet());
    QAbstractButton *button = w.entry(entry);
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(choice->done());
    // The answer is exactly the suffix of the button's object name: clicking "message-option-copy"
    // answers "copy".
    QCOMPARE(choice->value(), std::optional<QString>(entry));
    // The answer and the removal of the sheet are waited for separately, as one does not prove the
    // other.
    QTRY_VERIFY(!w.sheet());
}

void TestChatWidgets::reactions() {
    Window w;
    // A click on an emoji ends the question, so the sheet is opened anew for each one.
    for (int i = 0; i < kReactions.size(); ++i) {
        auto choice = w.options(Flags{false, false, false, false, false, false, true});
        QTRY_VERIFY(w.sheet());
        auto *button = w.sheet()->findChild<QToolButton *>(QStringLiteral("message-option-react-%1").arg(i));
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(choice->done());
        // A reaction answers with the emoji itself behind "react:", not with its index.
        QCOMPARE(choice->value(), std::optional<QString>(QStringLiteral("react:") + kReactions[i]));
        // Without this wait the next round could find the old sheet and click a button whose
        // question is already answered.
        QTRY_VERIFY(!w.sheet());
    }
    // The heart is U+2764 followed by U+FE0F.
    QCOMPARE(kReactions[1].toUcs4(), QList<uint>({0x2764, 0xFE0F}));
}

void TestChatWidgets::optionsDismissed_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("a click on the scrim") << "scrim";
}

void TestChatWidgets::optionsDismissed() {
    QFETCH(QString, how);
    Window w;
    auto choice = w.options(Flags{true, true, true, true, false, false, true});
    QTRY_VERIFY(w.sheet());
    // The scrim click goes to the sheet widget, not its panel, at half the window width and 10
    // pixels from the top: (360, 10) in a 720 pixel wide window. It relies on the panel leaving
    // that strip free.
    if (how == u"escape")
        QTest::keyClick(w.sheet()->panel(), Qt::Key_Escape);
    else
        QTest::mouseClick(w.sheet(), Qt::LeftButton, {}, QPoint(w.widget.width() / 2, 10));
    QTRY_VERIFY(choice->done());
    // The question has finished but its inner optional is empty, which is how a dismissal differs
    // from a chosen entry.
    QCOMPARE(choice->value(), std::nullopt);
}

void TestChatWidgets::sheetFitsItsEntries() {
    // A short list takes less of the window than a long one; neither covers the whole window.
    Window w;
    // An own message that is not writable and has no other flag offers just copy and forward, the
    // shortest list.
    auto shortList = w.options(Flags{false, false, false, false, true, false, false});
    QTRY_VERIFY(w.sheet());
    // The height is kept as a number because the panel goes away with its sheet.
    const int shortHeight = w.sheet()->panel()->height();
    QTest::keyClick(w.sheet()->panel(), Qt::Key_Escape);
    QTRY_VERIFY(shortList->done());
    // The old sheet must be gone, or the second measurement could be taken from the short list
    // again.
    QTRY_VERIFY(!w.sheet());
    auto longList = w.options(Flags{true, true, true, true, false, false, true});
    QTRY_VERIFY(w.sheet());
    const int longHeight = w.sheet()->panel()->height();
    QVERIFY2(shortHeight < longHeight, qPrintable(QStringLiteral("%1 vs %2").arg(shortHeight).arg(longHeight)));
    QVERIFY(longHeight < w.widget.height());
    // Every entry of the long list is on screen without scrolling.
    const QRect panel = w.sheet()->panel()->rect();
    // With these flags pin is the last entry, so if its lower edge is inside the panel, the
    // entries above it fit as well. The corner is mapped to panel coordinates before the
    // comparison.
    QAbstractButton *last = w.entry(QStringLiteral("pin"));
    QVERIFY(panel.contains(last->mapTo(w.sheet()->panel(), last->rect().bottomLeft())));
    QTest::keyClick(w.sheet()->panel(), Qt::Key_Escape);
    QTRY_VERIFY(longList->done());
}

void TestChatWidgets::editAnswers_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<std::optional<QString>>("answer");
    // Only the outer blanks and line breaks go; the space between the two words stays.
    QTest::newRow("surrounding blanks are trimmed") << " \n hello there \t\n" << "" << "save"
                                                    << std::optional<QString>(QStringLiteral("hello there"));
    QTest::newRow("unchanged text is still given back") << "Same words" << "" << "save"
                                                        << std::optional<QString>(QStringLiteral("Same words"));
    // The test never moves the caret, so "Meet at 10" also shows that the dialog opens with the
    // caret behind the existing text.
    QTest::newRow("typed text is added at the end") << "Meet at" << " 10" << "save"
                                                    << std::optional<QString>(QStringLiteral("Meet at 10"));
    QTest::newRow("Cancel gives nothing") << "Meet at" << " 10" << "cancel" << std::optional<QString>();
    QTest::newRow("Escape gives nothing") << "Meet at" << "" << "escape" << std::optional<QString>();
}

void TestChatWidgets::editAnswers() {
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(std::optional<QString>, answer);
    Window w;
    Answer<std::optional<QString>> edited(editMessage(&w.widget, start, false));
    QTRY_VERIFY(dialogIn(w.widget, "edit-message"));
    platform::ModalDialog *dialog = dialogIn(w.widget, "edit-message");
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit message"));
    auto *field = dialog->findChild<platform::LimitedTextEdit *>(QStringLiteral("edit-message-field"));
    QVERIFY(field);
    // The test does not set the focus itself, so this checks that the dialog gives it to the
    // field.
    QTRY_VERIFY(field->hasFocus());
    // The field shows the text untrimmed; trimming applies to the answer, not to what is loaded.
    QCOMPARE(field->toPlainText(), start);
    if (!typed.isEmpty()) QTest::keyClicks(field, typed);
    // Button 1 is Save and button 0 is Cancel.
    if (how == u"save") {
        QVERIFY(dialog->button(1)->isEnabled());
        QTest::mouseClick(dialog->button(1), Qt::LeftButton);
    } else if (how == u"cancel") {
        QTest::mouseClick(dialog->button(0), Qt::LeftButton);
    } else {
        // Escape goes to the text field rather than the dialog, so it has to cancel even while the
        // user is typing.
        QTest::keyClick(field, Qt::Key_Escape);
    }
    QTRY_VERIFY(edited.done());
    QCOMPARE(edited.value(), answer);
}

void TestChatWidgets::editBlanksCannotBeSaved() {
    Window w;
    Answer<std::optional<QString>> edited(editMessage(&w.widget, QStringLiteral("x"), false));
    QTRY_VERIFY(dialogIn(w.widget, "edit-message"));
    platform::ModalDialog *dialog = dialogIn(w.widget, "edit-message");
    auto *field = dialog->findChild<platform::LimitedTextEdit *>(QStringLiteral("edit-message-field"));
    QPushButton *save = dialog->button(1);
    QCOMPARE(save->text(), QStringLiteral("Save"));
    QCOMPARE(dialog->button(0)->text(), QStringLiteral("Cancel"));
    QVERIFY(save->isEnabled());
    // With everything selected, the first typed blank replaces the "x" and the field holds nothing
    // but whitespace.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, QStringLiteral("\t "));
    QCOMPARE(field->toPlainText().trimmed(), QString());
    QVERIFY(!save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    // An answer that must not come cannot be waited for, so the event loop gets 50 ms in which a
    // wrong one could arrive.
    QTest::qWait(50);
    QVERIFY(!edited.done());
    QVERIFY(dialog->isVisible());
    // One character makes it savable again.
    QTest::keyClicks(field, QStringLiteral("k"));
    // The blanks typed before are still in the field, so the final answer "k" also shows that they
    // are trimmed on Save.
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY(edited.done());
    QCOMPARE(edited.value(), std::optional<QString>(QStringLiteral("k")));
}

void TestChatWidgets::editFieldLimitAndCounter() {
    Window w(true);
    // Two characters short of the limit of 10,000, so that a longer paste is cut rather than
    // refused whole.
    const QString start(9'998, u'a');
    Answer<std::optional<QString>> edited(editMessage(&w.widget, start, true));
    QTRY_VERIFY(dialogIn(w.widget, "edit-message"));
    platform::ModalDialog *dialog = dialogIn(w.widget, "edit-message");
    QCOMPARE(dialog->windowTitle(), QStringLiteral("تعديل الرسالة"));
    QCOMPARE(dialog->button(0)->text(), QStringLiteral("إلغاء"));
    QCOMPARE(dialog->button(1)->text(), QStringLiteral("حفظ"));
    auto *field = dialog->findChild<platform::LimitedTextEdit *>(QStringLiteral("edit-message-field"));
    auto *counter = dialog->findChild<QLabel *>(QStringLiteral("edit-message-counter"));
    QCOMPARE(counter->text(), QStringLiteral("9998/10000"));
    // A paste is cut to what fits; typing beyond the limit is refused.
    QApplication::clipboard()->setText(QStringLiteral("bcdef"));
    // The paste goes in at the caret, and the expected text has the new characters at the end. Of
    // the five on the clipboard only "bc" fits: 9,998 + 2 = 10,000.
    field->moveCursor(QTextCursor::End);
    field->paste();
    QCOMPARE(field->toPlainText(), start + QStringLiteral("bc"));
    QTest::keyClicks(field, QStringLiteral("z"));
    QCOMPARE(field->toPlainText().size(), 10'000);
    QCOMPARE(counter->text(), QStringLiteral("10000/10000"));
    QTest::mouseClick(dialog->button(1), Qt::LeftButton);
    QTRY_VERIFY(edited.done());
    QCOMPARE(edited.value(), std::optional<QString>(start + QStringLiteral("bc")));
}

void TestChatWidgets::editFieldGrowsToSixLines() {
    Window w;
    Answer<std::optional<QString>> edited(editMessage(&w.widget, QStringLiteral("one"), false));
    QTRY_VERIFY(dialogIn(w.widget, "edit-message"));
    platform::ModalDialog *dialog = dialogIn(w.widget, "edit-message");
    auto *field = dialog->findChild<platform::LimitedTextEdit *>(QStringLiteral("edit-message-field"));
    const int one = field->height();
    const int dialogOne = dialog->height();
    field->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6"));
    // Read straight after the text is set, with no waiting, so the field has to adjust its height
    // within that call.
    const int six = field->height();
    // Nine lines must give the same height as six, which shows that growth stops there.
    field->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
    QCOMPARE(field->height(), six);
    QVERIFY2(one < six, qPrintable(QStringLiteral("%1 %2").arg(one).arg(six)));
    // The dialog may follow the field only after a later layout pass, so its growth is waited for.
    QTRY_VERIFY(dialog->height() > dialogOne);
    dialog->button(0)->click();
    QTRY_VERIFY(edited.done());
}

void TestChatWidgets::deleteAnswers_data() {
    QTest::addColumn<bool>("arabic");
    // Holds either the object name of the button to click or one of the words "escape" and
    // "close", which deleteAnswers handles separately.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answer");
    QTest::newRow("Delete") << false << "delete-message-confirm" << true;
    QTest::newRow("Cancel") << false << "delete-message-cancel" << false;
    QTest::newRow("Escape") << false << "escape" << false;
    QTest::newRow("closed otherwise") << false << "close" << false;
    QTest::newRow("Arabic Delete") << true << "delete-message-confirm" << true;
}

// The answer is a plain bool, so cancelling, pressing Escape and closing the dialog all come back
// as the same false; only the confirm button gives true.
void TestChatWidgets::deleteAnswers() {
    QFETCH(bool, arabic);
    QFETCH(QString, how);
    QFETCH(bool, answer);
    Window w(arabic);
    Answer<bool> confirmed(confirmMessageDelete(&w.widget, arabic));
    QTRY_VERIFY(dialogIn(w.widget, "delete-message"));
    platform::ModalDialog *dialog = dialogIn(w.widget, "delete-message");
    QCOMPARE(dialog->windowTitle(),
             arabic ? QStringLiteral("حذف الرسالة لدى الجميع؟") : QStringLiteral("Delete this message for everyone?"));
    QCOMPARE(dialog->button(0)->text(), arabic ? QStringLiteral("إلغاء") : QStringLiteral("Cancel"));
    QCOMPARE(dialog->button(1)->text(), arabic ? QStringLiteral("حذف") : QStringLiteral("Delete"));
    if (how == u"escape")
        QTest::keyClick(dialog, Qt::Key_Escape);
    else if (how == u"close")
        dialog->close();
    else
        QTest::mouseClick(dialog->findChild<QPushButton *>(how), Qt::LeftButton);
    QTRY_VERIFY(confirmed.done());
    QCOMPARE(confirmed.value(), answer);
}

void TestChatWidgets::screenshots_data() {
    QTest::addColumn<bool>("arabic");
    QTest::newRow("en") << false;
    QTest::newRow("ar") << true;
}

// Saves pictures for a person to look at. Nothing is compared with a reference; a picture fails
// the test only if it cannot be saved.
void TestChatWidgets::screenshots() {
    QFETCH(bool, arabic);
    const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath()) + QStringLiteral("/chat-widgets");
    // Saving an image does not create missing folders, so the folder has to exist first.
    QDir().mkpath(folder);
    const QString lang = QLatin1String(arabic ? "ar" : "en");
    // All four pictures share this window, so each block finishes its question before the next one
    // starts.
    Window w(arabic);
    {
        auto choice = w.options(Flags{true, true, true, true, false, false, true}, arabic);
        QTRY_VERIFY(w.sheet());
        // Gives pending layout and paint events time to run before the window is grabbed.
        QTest::qWait(50);
        QVERIFY(w.widget.grab().save(QStringLiteral("%1/options-others-%2.png").arg(folder, lang)));
        QTest::keyClick(w.sheet()->panel(), Qt::Key_Escape);
        QTRY_VERIFY(choice->done());
        QTRY_VERIFY(!w.sheet());
    }
    {
        // Mine, saved and writable together show what the first picture lacks: the edit and delete
        // entries and the wording for removing a saved message.
        auto choice = w.options(Flags{false, true, true, false, true, true, true}, arabic);
        QTRY_VERIFY(w.sheet());
        QTest::qWait(50);
        QVERIFY(w.widget.grab().save(QStringLiteral("%1/options-own-%2.png").arg(folder, lang)));
        QTest::keyClick(w.sheet()->panel(), Qt::Key_Escape);
        QTRY_VERIFY(choice->done());
    }
    {
        Answer<std::optional<QString>> edited(editMessage(&w.widget, QStringLiteral("See you at the 10:00 review"), arabic));
        QTRY_VERIFY(dialogIn(w.widget, "edit-message"));
        platform::ModalDialog *dialog = dialogIn(w.widget, "edit-message");
        QTest::qWait(50);
        // Grabs the dialog alone, whereas the sheet pictures show the whole window.
        QVERIFY(dialog->grab().save(QStringLiteral("%1/edit-%2.png").arg(folder, lang)));
        dialog->button(0)->click();
        QTRY_VERIFY(edited.done());
    }
    {
        Answer<bool> confirmed(confirmMessageDelete(&w.widget, arabic));
        QTRY_VERIFY(dialogIn(w.widget, "delete-message"));
        platform::ModalDialog *dialog = dialogIn(w.widget, "delete-message");
        QTest::qWait(50);
        QVERIFY(dialog->grab().save(QStringLiteral("%1/delete-%2.png").arg(folder, lang)));
        dialog->button(0)->click();
        QTRY_VERIFY(confirmed.done());
    }
}

// Supplies main with the application object that widgets and the clipboard need. The class has
// Q_OBJECT inside a .cpp file, so its generated moc code is included right after.
QTEST_MAIN(TestChatWidgets)
#include "tst_chat_widgets.moc"
