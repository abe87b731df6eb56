// Mention suggestions: which "@" word before the caret opens the list, which members it offers,
// and the completion over the composer's field, with the model checked by the model tester.
#include "platform/widgets/limited_text_edit.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/mention_suggestions.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace zentaro;

namespace {

// Checks the three steps of the @-mention feature and then the whole of it. The table-driven tests
// call mentionQuery (find the word before the caret), mentionCandidates (filter members by that
// word) and completeMention (put the username in its place). The last test drives a real field
// with a MentionSuggestions list over it, by moving the caret, typing and clicking a row. They
// share the records from members(), where u-sara plays the user, so Omar and Lina are the two who
// can be offered.
QJsonObject member(const char *id, const char *name, const char *username, const char *state = "accepted",
                   int deleted = 0) {
    return QJsonObject{{"id", id}, {"name", QString::fromUtf8(name)}, {"username", username},
                       {"state", state}, {"deleted", deleted}};
}

// The user, two colleagues, and the members who are never offered.
QList<QJsonObject> members() {
    // Nadia, Hani and Rami fail on their state, Maha on deleted 1, and the last record on a
    // username that is a number. Each of them has an "a" in the name, which the query "a" in
    // candidates_data relies on.
    return {member("u-sara", "Sara Haddad", "sara"),
            member("u-omar", "Omar Nasser", "omar"),
            member("u-lina", "Lina Farouk", "lina"),
            member("u-nadia", "Nadia Saleh", "nadia", "pending"),
            member("u-hani", "Hani Mansour", "hani", "declined"),
            member("u-rami", "Rami Odeh", "rami", "left"),
            member("u-maha", "Maha Said", "maha", "accepted", 1),
            QJsonObject{{"id", "u-nouser"}, {"name", "No Username"}, {"state", "accepted"}, {"username", 7}}};
}

QStringList ids(const QList<QJsonObject> &list) {
    QStringList out;
    for (const QJsonObject &m : list) out << m.value(QStringLiteral("id")).toString();
    return out;
}

} // namespace

class TestMentionSuggestions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    void query_data();
    void query();
    void candidates_data();
    void candidates();
    void completion_data();
    void completion();
    void followsTheFieldAndCompletes();
};

void TestMentionSuggestions::query_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("query");   // "-" for none
    // An empty query is still a query: a bare "@" offers everyone eligible, so "" and "-" are
    // different results.
    QTest::newRow("@ at the very start") << "@" << "";
    QTest::newRow("@ after a space") << "hello @" << "";
    QTest::newRow("word after @ is lower-cased") << "hi @OmA" << "oma";
    QTest::newRow("@ right after a letter") << "mail@om" << "-";
    QTest::newRow("a blank after the word ends it") << "@omar " << "-";
    QTest::newRow("a second @ in the word") << "@om@ar" << "-";
    QTest::newRow("line break before the @") << "first line\n@li" << "li";
    QTest::newRow("line break before the caret ends the word") << "@li\n" << "-";
    QTest::newRow("tab before the @") << "a\t@x" << "x";
    QTest::newRow("no-break space before the @") << QString::fromUtf8("a\u00a0@x") << "x";
    QTest::newRow("no @ at all") << "hello" << "-";
    QTest::newRow("Arabic word") << QString::fromUtf8("مرحبا @عم") << QString::fromUtf8("عم");
}

void TestMentionSuggestions::query() {
    QFETCH(QString, before);
    QFETCH(QString, query);
    const std::optional<QString> got = mentionQuery(before);
    if (query == u"-")
        QVERIFY2(!got, qPrintable(got.value_or(QString())));
    else
        QCOMPARE(got.value_or(QStringLiteral("<none>")), query);
}

void TestMentionSuggestions::candidates_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty query: every eligible member, in order") << "" << QStringList{"u-omar", "u-lina"};
    QTest::newRow("by name") << "nass" << QStringList{"u-omar"};
    QTest::newRow("by username") << "lina" << QStringList{"u-lina"};
    // "farouk lin" is in neither field alone; it runs across the name and the username, "Lina
    // Farouk" and "lina".
    QTest::newRow("across name and username") << "farouk lin" << QStringList{"u-lina"};
    QTest::newRow("never the user") << "sara" << QStringList{};
    QTest::newRow("never invited, declined, left or deleted") << "a" << QStringList{"u-omar", "u-lina"};
    QTest::newRow("no match") << "zz" << QStringList{};
}

void TestMentionSuggestions::candidates() {
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QCOMPARE(ids(mentionCandidates(members(), QStringLiteral("u-sara"), query)), expected);
}

void TestMentionSuggestions::completion_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("newCaret");
    // The "@" is at 3 and "@omar " is 6 long, so the caret lands at 3 + 6 = 9.
    QTest::newRow("at the end") << "hi @om" << 6 << "hi @omar " << 9;
    // The completion brings its own space and the one already there stays, hence two.
    QTest::newRow("caret mid-text keeps the rest") << "hi @om and more" << 6 << "hi @omar  and more" << 9;
    QTest::newRow("only the word before the caret") << "@omxyz" << 3 << "@omar xyz" << 6;
    QTest::newRow("after a line break") << "line\n@o" << 7 << "line\n@omar " << 11;
}

void TestMentionSuggestions::completion() {
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, result);
    QFETCH(int, newCaret);
    const std::optional<MentionEdit> edit = completeMention(text, caret, QStringLiteral("omar"));
    // Stops the test here on an empty result, before edit is dereferenced below.
    QVERIFY(edit);
    QCOMPARE(edit->text, result);
    QCOMPARE(edit->caret, newCaret);
    QVERIFY(!completeMention(QStringLiteral("mail@om"), 7, QStringLiteral("omar")));
}

void TestMentionSuggestions::followsTheFieldAndCompletes() {
    // Declared first so that it is destroyed last; the field and the list are its children but
    // live on the stack, and must go before it.
    QWidget window;
    platform::LimitedTextEdit field(10'000, &window);
    MentionSuggestions list(&field, members(), QStringLiteral("u-sara"), &window);
    // Stays attached to the model, so each later change of rows in this test is checked as well.
    QAbstractItemModelTester tester(&list.suggestions(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(list.isHidden());

    field.setPlainText(QStringLiteral("Thanks @ and see you"));
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(8);   // right after the "@"
    field.setTextCursor(cursor);
    QCOMPARE(list.suggestions().rowCount(), 2);
    QVERIFY(list.isVisible());
    QVERIFY(list.height() <= MentionSuggestions::kMaxHeight);

    // A selection that spans characters offers nothing.
    cursor.setPosition(7);
    // The caret is again at 8, where the list just opened, so the selection alone accounts for the
    // empty list.
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    field.setTextCursor(cursor);
    QCOMPARE(list.suggestions().rowCount(), 0);
    QVERIFY(list.isHidden());

    cursor.setPosition(8);
    field.setTextCursor(cursor);
    // Typed in capitals, yet it matches Lina, because the query is lower-cased.
    field.insertPlainText(QStringLiteral("LI"));
    QCOMPARE(list.suggestions().rowCount(), 1);
    const QRect row = list.visualRect(list.model()->index(0, 0));
    // Item views take mouse events on their viewport, and visualRect is in the viewport's
    // coordinates.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(field.toPlainText(), QStringLiteral("Thanks @lina  and see you"));
    // The "@" is at 7 and "@lina " is 6 long: 7 + 6 = 13.
    QCOMPARE(field.textCursor().position(), 13);
    QVERIFY(field.hasFocus());
    QVERIFY(list.isHidden());

    // Inactive (a group that is not writable): nothing, whatever is typed.
    list.setActive(false);
    field.setPlainText(QStringLiteral("@"));
    // setPlainText leaves the caret at the start, before the "@", where no rows would be offered
    // anyway.
    field.moveCursor(QTextCursor::End);
    QCOMPARE(list.suggestions().rowCount(), 0);
    // Activating reads the field again: the "@" typed while inactive now gives both members
    // without another key press.
    list.setActive(true);
    QCOMPARE(list.suggestions().rowCount(), 2);
}

QTEST_MAIN(TestMentionSuggestions)
#include "tst_mention_suggestions.moc"
