// The directory's arrangement as a pure function over a small company (tests/data): which
// departments and people each search shows, the unassigned group, and where back and new
// data lead.
#include "zentaro/features/company_directory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QAbstractItemModelTester>
#include <QtTest>

using namespace zentaro;

namespace {

// Both parts stay as raw JSON, departments as the array DepartmentTree takes and employees as the
// list DirectoryIndex takes, so a test can drop a department before anything is built from it, as
// levels() does.
struct Company {
    QJsonArray departments;
    QList<QJsonObject> employees;
};

// Reads the file again on each call, so a test may change its copy without touching the others. A
// file that does not open ends the whole run, while broken JSON or a missing key gives empty lists
// and shows up only in the comparisons.
Company fixture() {
    QFile file(QStringLiteral(KORVANE_TEST_DATA "/directory_tree.json"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("no directory fixture");
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    Company c;
    c.departments = root.value(QStringLiteral("departments")).toArray();
    for (const QJsonValue &v : root.value(QStringLiteral("employees")).toArray()) c.employees.append(v.toObject());
    return c;
}

// "id[people ids]{children}" for each group, joined by "; ".
QString render(const QList<DirectoryGroup> &groups) {
    // Groups, people and children are written in the order they come, so comparing the text checks
    // the order as well as who is in it.
    QStringList parts;
    for (const DirectoryGroup &g : groups) {
        QStringList ids;
        for (const QJsonObject &p : g.people) ids << p.value(QStringLiteral("id")).toString();
        QString part = g.id + u'[' + ids.join(u',') + u']';
        // Recursion ends at a group without children, which gets no braces. The people brackets
        // are written even when empty: "empty[]", but "eng[e1]{mobile[e2]; web[e3]}".
        if (!g.children.isEmpty()) part += u'{' + render(g.children) + u'}';
        parts << part;
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named like another plus _data fills that
// one's table first. The tests load the fixture themselves, so they do not depend on each other's
// order.
class TestCompanyDirectory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void grouping_data();
    void grouping();
    void countsEverybodyBelow();
    void levels();
    void rows_data();
    void rows();
    void modelKeepsItsContract();
};

// The values of a row are streamed in the order of the columns, and the column names and types
// must match the QFETCH lines in grouping().
void TestCompanyDirectory::grouping_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("hideEmpty");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("groups");
    const QString everybody = QStringLiteral("eng[e1]{mobile[e2]; web[e3]}; sales[e4,e9]; empty[]; unassigned[e5,e6]");
    QTest::newRow("no search: every department, the unassigned group last") << "" << false << false << everybody;
    QTest::newRow("hideEmpty drops empty departments, never the unassigned group")
        << "" << true << false << "eng[e1]{mobile[e2]; web[e3]}; sales[e4,e9]; unassigned[e5,e6]";
    QTest::newRow("a matching department shows all its people and sub-departments")
        << "engineering" << false << false << "eng[e1]{mobile[e2]; web[e3]}";
    // "web" matches the sub-department, so eng stays only to lead to it: its own e1 and its other
    // child mobile are gone. In sales only e9 matches, so e4 is left out.
    QTest::newRow("a matching sub-department under its parent, and a matching name elsewhere")
        << "web" << false << false << "eng[]{web[e3]}; sales[e9]";
    QTest::newRow("search trimmed and in any case") << "  SARA " << false << false << "eng[e1]";
    // The search also looks at the unassigned group's own label: "dep" is part of "No department
    // assigned", so both its people show. The label searched is the one of the language on screen,
    // hence the different results in the next two rows.
    QTest::newRow("\"dep\" finds the unassigned people in English") << "dep" << false << false << "unassigned[e5,e6]";
    QTest::newRow("and its Arabic counterpart") << "قسم" << false << true << "unassigned[e5,e6]";
    QTest::newRow("the English word finds nothing in Arabic") << "dep" << false << true << "";
    QTest::newRow("people who left never show") << "maha" << false << false << "";
    QTest::newRow("administrators never show") << "administrator" << false << false << "";
    // The department with the id "empty" is named Facilities. It shows when its name matches, but
    // hideEmpty is stronger than a match.
    QTest::newRow("an empty department that matches shows") << "facilities" << false << false << "empty[]";
    QTest::newRow("but not with hideEmpty") << "facilities" << true << false << "";
    QTest::newRow("a person without a department by name") << "yusuf" << true << false << "unassigned[e5]";
}

void TestCompanyDirectory::grouping() {
    QFETCH(QString, query);
    QFETCH(bool, hideEmpty);
    QFETCH(bool, arabic);
    QFETCH(QString, groups);
    const Company c = fixture();
    // The tree is a temporary that ends with this statement, while groups() is called after it, so
    // the index must not rely on a reference to it.
    const DirectoryIndex index(c.employees, DepartmentTree(c.departments));
    const QList<DirectoryGroup> result = index.groups(query, hideEmpty, arabic);
    QCOMPARE(render(result), groups);
    // render() writes ids only, so the group's label is checked apart. findGroup gives null when
    // the search has left the group out, and then there is no label to check.
    if (const DirectoryGroup *unassigned = findGroup(result, kUnassignedGroup))
        QCOMPARE(unassigned->name, noDepartmentText(arabic));
}

void TestCompanyDirectory::countsEverybodyBelow() {
    const Company c = fixture();
    const QList<DirectoryGroup> groups = DirectoryIndex(c.employees, DepartmentTree(c.departments)).groups({}, false, false);
    // The count takes in the sub-departments: e1 in eng itself, e2 in mobile and e3 in web make 3.
    // Finding web in the next line also shows that findGroup looks below the top groups.
    QCOMPARE(findGroup(groups, QStringLiteral("eng"))->count(), 3);
    QCOMPARE(findGroup(groups, QStringLiteral("web"))->count(), 1);
    QCOMPARE(findGroup(groups, QStringLiteral("empty"))->count(), 0);
    QVERIFY(!findGroup(groups, QStringLiteral("nowhere")));
}

void TestCompanyDirectory::levels() {
    const Company c = fixture();
    const DepartmentTree tree(c.departments);
    // Back from a sub-department goes to its parent, from a top department to the top.
    QCOMPARE(parentLevel(tree, QStringLiteral("mobile")), std::optional<QString>(QStringLiteral("eng")));
    // nullopt stands for the top level. A top department and the unassigned group both lead there,
    // and the top level leads to itself.
    QCOMPARE(parentLevel(tree, QStringLiteral("eng")), std::nullopt);
    QCOMPARE(parentLevel(tree, kUnassignedGroup), std::nullopt);
    QCOMPARE(parentLevel(tree, std::nullopt), std::nullopt);
    // New data without the open department: back to the top; with it, or unassigned: kept.
    QJsonArray withoutMobile;
    for (const QJsonValue &d : c.departments)
        if (d.toObject().value(QStringLiteral("id")).toString() != u"mobile") withoutMobile.append(d);
    const DepartmentTree smaller(withoutMobile);
    // The way back is to the top and not to the parent, although eng is still in the smaller tree.
    QCOMPARE(levelAfterNewData(smaller, QStringLiteral("mobile")), std::nullopt);
    QCOMPARE(levelAfterNewData(tree, QStringLiteral("mobile")), std::optional<QString>(QStringLiteral("mobile")));
    // The unassigned group is no department of the data, so its absence from the tree must not
    // close it.
    QCOMPARE(levelAfterNewData(smaller, kUnassignedGroup), std::optional<QString>(kUnassignedGroup));
    // The people of the removed department now count as unassigned.
    const QList<DirectoryGroup> groups = DirectoryIndex(c.employees, smaller).groups({}, false, false);
    // e2 still names mobile as its department, but the tree no longer knows it, so e2 joins e5 and
    // e6 instead of disappearing.
    QCOMPARE(render({*findGroup(groups, kUnassignedGroup)}), QStringLiteral("unassigned[e2,e5,e6]"));
}

void TestCompanyDirectory::rows_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("open");   // empty: the top level
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("top level: one department row per group")
        << "" << "" << false
        << QStringList{"directory-department-eng|Engineering|3 colleagues", "directory-department-sales|Sales|2 colleagues",
                       "directory-department-empty|Facilities|0 colleagues",
                       "directory-department-unassigned|No department assigned|2 colleagues"};
    QTest::newRow("inside a department: sub-departments, then its people")
        << "" << "eng" << false
        << QStringList{"directory-department-mobile|Mobile|1 colleagues", "directory-department-web|Web|1 colleagues",
                       "directory-person-e1|Sara Haddad|"};
    // Here a department's own people come before its sub-departments, the other way round than
    // inside an open department: e1 stands above mobile. People of a sub-department share its
    // indent.
    QTest::newRow("a search lists departments with their people, sub-departments indented")
        << "engineering" << "" << false
        << QStringList{"directory-department-eng|Engineering|3 colleagues", "directory-person-e1|Sara Haddad|",
                       ">directory-department-mobile|Mobile|1 colleagues", ">directory-person-e2|Rania Odeh|",
                       ">directory-department-web|Web|1 colleagues", ">directory-person-e3|Omar Nasser|"};
    QTest::newRow("a matching empty department says so") << "facilities" << "" << false
        << QStringList{"directory-department-empty|Facilities|0 colleagues",
                       "directory-message|No employees in this department yet|"};
    QTest::newRow("nothing found") << "zzz" << "" << false << QStringList{"directory-message|No matching people or departments|"};
    QTest::newRow("nothing found, in Arabic") << "zzz" << "" << true << QStringList{"directory-message|لا يوجد موظف أو قسم مطابق|"};
    QTest::newRow("an empty department open") << "" << "empty" << false
        << QStringList{"directory-message|No employees in this department yet|"};
    // "sara" is found only in eng, so the open sales has no group in the result. The message is
    // then about the search, not about a department without employees.
    QTest::newRow("the open department filtered away: no rows, the search message")
        << "sara" << "sales" << false << QStringList{"directory-message|No matching people or departments|"};
    QTest::newRow("Arabic counts") << "" << "eng" << true
        << QStringList{"directory-department-mobile|Mobile|1 موظف", "directory-department-web|Web|1 موظف",
                       "directory-person-e1|Sara Haddad|"};
}

void TestCompanyDirectory::rows() {
    QFETCH(QString, query);
    QFETCH(QString, open);
    QFETCH(bool, arabic);
    QFETCH(QStringList, rows);
    const Company c = fixture();
    const DirectoryIndex index(c.employees, DepartmentTree(c.departments));
    // The query is needed twice: groups() filters by it, and directoryRows() uses it to choose
    // between department rows alone and departments listed with their people.
    const QList<DirectoryRow> made = directoryRows(index.groups(query, false, arabic),
                                                   open.isEmpty() ? std::nullopt : std::optional<QString>(open), query, arabic);
    QStringList seen;
    // The indent becomes that many ">" signs, so a row at indent 1 reads
    // ">directory-person-e2|Rania Odeh|". A person row has no detail and ends with the bar.
    for (const DirectoryRow &r : made) seen << QString(r.indent, u'>') + r.key + u'|' + r.text + u'|' + r.detail;
    QCOMPARE(seen, rows);
}

void TestCompanyDirectory::modelKeepsItsContract() {
    const Company c = fixture();
    const DirectoryIndex index(c.employees, DepartmentTree(c.departments));
    DirectoryModel model;
    // The tester listens to the model and checks it at each change, reporting trouble as a test
    // failure. It is declared after the model so that it goes first.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The queries make the list grow and shrink between calls, with "zzz" leaving a single message
    // row, so setRows is checked on replacing rows and not only on filling an empty model.
    for (const QString &query : {QString(), QStringLiteral("e"), QStringLiteral("zzz"), QStringLiteral("web")})
        model.setRows(directoryRows(index.groups(query, false, false), std::nullopt, query, false));
    model.setRows(directoryRows(index.groups({}, false, false), QStringLiteral("eng"), {}, false));
    // Inside eng the rows are mobile, web and e1, which puts the person at index 2.
    QCOMPARE(model.rowCount(), 3);
    const QModelIndex person = model.index(2);
    QCOMPARE(person.data(DirectoryModel::KeyRole).toString(), QStringLiteral("directory-person-e1"));
    QCOMPARE(person.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Sara Haddad"));
    QCOMPARE(person.data(DirectoryModel::PersonRole).toJsonObject().value(QStringLiteral("id")).toString(), QStringLiteral("e1"));
    QCOMPARE(model.index(0).data(DirectoryModel::KindRole).toInt(), int(DirectoryRow::Department));
}

// The class is declared in this .cpp file, so the moc output has to be included here, after the
// class.
QTEST_MAIN(TestCompanyDirectory)
#include "tst_company_directory.moc"
