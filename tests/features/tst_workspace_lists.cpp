// The Chats and Groups pages' display list as one pure function: drafts joined to their
// conversations or to a colleague without one, the pinned/unread/read order, and the section,
// archive and search filters.
#include "zentaro/features/workspace_lists.h"

#include <QJsonArray>
#include <QtTest>

using namespace zentaro;

namespace {

// The id is "c-" plus the peer id, so "u-sara" gets "c-u-sara". The expected lists hold bare peer
// ids, which proves that an entry's id is taken from "peer_id" and not from the conversation's own
// "id".
QJsonObject direct(const char *peer, const char *name, int unread = 0, bool pinned = false, bool archived = false) {
    return QJsonObject{{"id", QStringLiteral("c-%1").arg(QLatin1StringView(peer))}, {"kind", "direct"}, {"peer_id", peer},
                       {"name", name},  {"unread_count", unread}, {"pinned", pinned}, {"archived", archived},
                       {"body", QStringLiteral("from %1").arg(QLatin1StringView(name))}, {"department_path", "Engineering / Mobile"}};
}

// Leaves out "pinned", "archived", "body" and "department_path", so the group rows also check that
// a conversation lacking them counts as unpinned and unarchived.
QJsonObject group(const char *peer, const char *name, int unread = 0) {
    return QJsonObject{{"id", QStringLiteral("c-%1").arg(QLatin1StringView(peer))}, {"kind", "group"}, {"peer_id", peer},
                       {"name", name}, {"unread_count", unread}};
}

// "target" carries a peer id, the same key that conversations hold in "peer_id" and employees in
// "id"; that is what a draft is joined on.
QJsonObject draft(const char *kind, const char *target, const char *text) {
    return QJsonObject{{"kind", kind}, {"target", target}, {"name", ""}, {"text", text}};
}

// "id" or "id:draft" for each entry.
QStringList render(const QList<QJsonObject> &list) {
    QStringList out;
    for (const QJsonObject &e : list) {
        QString s = e.value(QStringLiteral("id")).toString();
        // Tests for the key and not for its text: an entry with an empty draft would come out as
        // "u-sara:" and fail against a plain "u-sara".
        if (e.contains(QStringLiteral("draft"))) s += u':' + e.value(QStringLiteral("draft")).toString();
        out << s;
    }
    return out;
}

} // namespace

class TestWorkspaceLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // displayList runs once for each row added here, while entriesFromRecords runs a single time.
    void displayList_data();
    void displayList();
    void entriesFromRecords();
};

void TestWorkspaceLists::displayList_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("archived");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<QJsonObject>>("drafts");
    QTest::addColumn<QStringList>("expected");
    const QList<QJsonObject> none;
    // The input order is Sara, Omar (2 unread), Lina (pinned), Rania (archived), Hani (1 unread).
    // Lina moves to the front, Omar and Hani follow, and Sara is last. Sorting by name would put
    // Hani before Omar.
    QTest::newRow("pinned, then unread, then read, each in service order")
        << "direct" << false << "" << none << QStringList{"u-lina", "u-omar", "u-hani", "u-sara"};
    // Karim is in the employees but in no conversation, so the draft itself creates his entry.
    QTest::newRow("a draft for a colleague without a conversation lands after the read entries")
        << "direct" << false << "" << QList<QJsonObject>{draft("direct", "u-karim", "hello")}
        << QStringList{"u-lina", "u-omar", "u-hani", "u-sara", "u-karim:hello"};
    QTest::newRow("a draft joins its own conversation")
        << "direct" << false << "" << QList<QJsonObject>{draft("direct", "u-sara", "soon")}
        << QStringList{"u-lina", "u-omar", "u-hani", "u-sara:soon"};
    QTest::newRow("a group draft without its group adds nothing")
        << "group" << false << "" << QList<QJsonObject>{draft("group", "g-gone", "x")} << QStringList{"g-launch", "g-q3"};
    // "g-launch" is a group's peer id and also an employee's id. The draft's kind has to match as
    // well, and the employee must not turn up as a row on the Groups page.
    QTest::newRow("a direct draft does not join a group of the same id")
        << "group" << false << "" << QList<QJsonObject>{draft("direct", "g-launch", "x")} << QStringList{"g-launch", "g-q3"};
    QTest::newRow("a draft for nobody known adds nothing")
        << "direct" << false << "" << QList<QJsonObject>{draft("direct", "u-ghost", "x")} << QStringList{"u-lina", "u-omar", "u-hani", "u-sara"};
    QTest::newRow("the archived view") << "direct" << true << "" << none << QStringList{"u-rania"};
    // Trimmed and lowercased, the search becomes "oma", which only Omar's record contains.
    QTest::newRow("blank-padded mixed-case search") << "direct" << false << "  OmA " << none << QStringList{"u-omar"};
    // No name or body contains "mobile"; the match can only come from "Engineering / Mobile".
    // Archived Rania has that path too and still stays out.
    QTest::newRow("search reads the department path") << "direct" << false << "mobile" << none
                                                       << QStringList{"u-lina", "u-omar", "u-hani", "u-sara"};
    QTest::newRow("search that finds nothing") << "group" << false << "zzz" << none << QStringList{};
}

void TestWorkspaceLists::displayList() {
    QFETCH(QString, kind);
    QFETCH(bool, archived);
    QFETCH(QString, search);
    QFETCH(QList<QJsonObject>, drafts);
    QFETCH(QStringList, expected);
    ChatListInput input;
    // Kinds, pins and archive states are mixed on purpose: each row of the table picks its part
    // from this one list.
    input.conversations = {direct("u-sara", "Sara Haddad"), direct("u-omar", "Omar Nasser", 2), group("g-launch", "Launch", 3),
                           direct("u-lina", "Lina Farouk", 0, true), direct("u-rania", "Rania Odeh", 1, false, true),
                           group("g-q3", "Q3 review"), direct("u-hani", "Hani Aziz", 1)};
    input.employees = {QJsonObject{{"id", "u-karim"}, {"name", "Karim Saleh"}, {"role", "employee"}},
                       QJsonObject{{"id", "g-launch"}, {"name", "Not a group"}, {"role", "employee"}}};
    input.drafts = drafts;
    input.chatKind = kind;
    input.archived = archived;
    input.search = search;
    QCOMPARE(render(chatDisplayList(input)), expected);
}

void TestWorkspaceLists::entriesFromRecords() {
    const QJsonObject entry = chatDisplayEntry(QJsonObject{{"id", "c-1"}, {"peer_id", "u-omar"}, {"body", "Hi"}, {"name", "Omar"}});
    QCOMPARE(entry.value(QStringLiteral("id")).toString(), QStringLiteral("u-omar"));
    QCOMPARE(entry.value(QStringLiteral("preview")).toString(), QStringLiteral("Hi"));
    // The record has no "unread_count", yet the entry must hold a real 0. With -1 as the fallback,
    // a missing or non-numeric value cannot pass for zero.
    QCOMPARE(entry.value(QStringLiteral("unread_count")).toInt(-1), 0);
    const QJsonObject person = employeeDisplayEntry(QJsonObject{{"id", "u-karim"}, {"name", "Karim"}});
    // An employee record has no kind; the entry is given "direct" so that it can stand beside real
    // conversations.
    QCOMPARE(person.value(QStringLiteral("kind")).toString(), QStringLiteral("direct"));
    QCOMPARE(person.value(QStringLiteral("unread_count")).toInt(-1), 0);
}

// A class with Q_OBJECT that is defined in a .cpp needs its moc output included after it, hence
// the include at the end.
QTEST_MAIN(TestWorkspaceLists)
#include "tst_workspace_lists.moc"
