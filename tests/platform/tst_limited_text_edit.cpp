// The length-limited field: typed, pasted and composed text that would pass the limit is
// refused or cut, counted in user-perceived characters; text set by the program is kept whole.
#include "platform/widgets/limited_text_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

using platform::LimitedTextEdit;

namespace {

// A family emoji (four people joined) and a letter with a combining mark: one character each.
const QString kFamily = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
const QString kMarked = QStringLiteral("e\u0301");

// A shown and focused editor with the cursor at the end, ready for input. The text is set before
// the cursor is moved, because setPlainText() puts the cursor back at the start.
struct Field {
    explicit Field(int limit, const QString &text) : edit(limit) {
        edit.resize(300, 120);
        edit.show();
        edit.setPlainText(text);
        edit.setFocus();
        edit.moveCursor(QTextCursor::End);
    }
    // Selects backwards from the end: the anchor stays there while the cursor moves left n times.
    // With "abcde" and 2, "de" is selected.
    void selectLast(int n) {
        QTextCursor cursor = edit.textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, n);
        edit.setTextCursor(cursor);
    }
    LimitedTextEdit edit;
};

} // namespace

class TestLimitedTextEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void counting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("letters") << "abc" << 3;
        QTest::newRow("joined emoji is one") << kFamily << 1;
        // Three code units, the letter, its mark and "x", but two characters.
        QTest::newRow("a combining mark joins its letter") << kMarked + "x" << 2;
        QTest::newRow("a line break is one") << "a\nb" << 3;
    }
    void counting() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(LimitedTextEdit::count(text), count);
    }

    // Each row starts from a text, optionally selects its last characters, sends the input by one
    // route and names the text expected afterwards. The limit is 5 in all rows, set in input().
    void input_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("selectLast");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("result");
        QTest::newRow("typing at the limit is refused") << "abcde" << 0 << "type" << "f" << "abcde";
        // The selection counts as free room: without "de" three characters remain, so "x" fits.
        QTest::newRow("typing over a selection at the limit") << "abcde" << 2 << "type" << "x" << "abcx";
        QTest::newRow("a paste is cut to what fits") << "abc" << 0 << "paste" << "12345" << "abc12";
        // Replacing "cde" leaves "ab" and room for three, so "123" goes in and "45" is cut.
        QTest::newRow("a paste over a selection") << "abcde" << 3 << "paste" << "12345" << "ab123";
        QTest::newRow("a paste that cannot fit changes nothing") << "abcde" << 0 << "paste" << "1" << "abcde";
        // One place is free and "y" takes it. The emoji then has to be dropped whole; cutting by
        // code units would leave a broken part of it behind.
        QTest::newRow("an emoji is not split") << "abcd" << 0 << "paste" << "y" + kFamily << "abcdy";
        QTest::newRow("a whole emoji fits as one character") << "abcd" << 0 << "paste" << kFamily + "z" << "abcd" + kFamily;
        QTest::newRow("a composed commit is cut") << "abc" << 0 << "commit" << "xyz" << "abcxy";
        QTest::newRow("a line break at the limit is refused") << "abcde" << 0 << "enter" << "" << "abcde";
    }
    void input() {
        QFETCH(QString, start);
        QFETCH(int, selectLast);
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QString, result);
        Field f(5, start);
        if (selectLast) f.selectLast(selectLast);
        // Keys, the clipboard and an input method reach the editor by different ways, so the limit
        // has to hold on each of them.
        if (how == u"type") {
            QTest::keyClicks(&f.edit, input);
        } else if (how == u"paste") {
            QApplication::clipboard()->setText(input);
            f.edit.paste();
        } else if (how == u"commit") {
            QInputMethodEvent commit;
            // A commit string is the finished text of a composition, as an input method sends it.
            commit.setCommitString(input);
            QApplication::sendEvent(&f.edit, &commit);
        } else {
            // Reached by the "enter" row, whose input column is unused.
            QTest::keyClick(&f.edit, Qt::Key_Return, Qt::ShiftModifier);
        }
        QCOMPARE(f.edit.toPlainText(), result);
    }

    void programTextIsKeptWhole() {
        // 18 characters against a limit of 5. After the backspace below 17 remain, still too many,
        // yet the deletion must go through.
        Field f(5, QStringLiteral("far more than five"));
        QCOMPARE(f.edit.toPlainText(), QStringLiteral("far more than five"));
        // Deleting still works, and nothing goes in until it fits again.
        QTest::keyClicks(&f.edit, QStringLiteral("!"));
        QCOMPARE(f.edit.toPlainText(), QStringLiteral("far more than five"));
        QTest::keyClick(&f.edit, Qt::Key_Backspace);
        QCOMPARE(f.edit.toPlainText(), QStringLiteral("far more than fiv"));
    }

    void lineBreaksAreNewlines() {
        // The limit is far away here, so only the kind of break is tested. Return and the keypad's
        // Enter are different keys, and both must read back as a newline.
        Field f(50, QStringLiteral("a"));
        QTest::keyClick(&f.edit, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(&f.edit, Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier);
        QTest::keyClicks(&f.edit, QStringLiteral("b"));
        QCOMPARE(f.edit.toPlainText(), QStringLiteral("a\n\nb"));
    }

    void textStartsOnTheReadingSide() {
        Field f(50, QString());
        QVERIFY(!(f.edit.document()->defaultTextOption().alignment() & Qt::AlignRight));
        // The direction changes after the editor was built, so the document's default option has
        // to follow it later as well. The alignment is a set of flags, hence the bit test.
        f.edit.setLayoutDirection(Qt::RightToLeft);
        QVERIFY(f.edit.document()->defaultTextOption().alignment() & Qt::AlignRight);
        QCOMPARE(f.edit.document()->defaultTextOption().textDirection(), Qt::RightToLeft);
    }
};

QTEST_MAIN(TestLimitedTextEdit)
#include "tst_limited_text_edit.moc"
