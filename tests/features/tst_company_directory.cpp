// The directory's arrangement as a pure function over a small company (tests/data): which
// departments and people each search shows, the unassigned group, and where back and new
// data lead.
#include "zentaro/features/company_directory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace zentaro;

namespace {

struct Company {
    QJsonArray departments;
    QList<QJsonObject> employees;
};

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
    QStringList parts;
    for (const DirectoryGroup &g : groups) {
        QStringList ids;
        for (const QJsonObject &p : g.people) ids << p.value(QStringLiteral("id")).toString();
        QString part = g.id + u'[' + ids.join(u',') + u']';
        if (!g.children.isEmpty()) part += u'{' + render(g.children) + u'}';
        parts << part;
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

class TestCompanyDirectory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void grouping_data();
    void grouping();
    void countsEverybodyBelow();
    void levels();
};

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
    QTest::newRow("a matching sub-department under its parent, and a matching name elsewhere")
        << "web" << false << false << "eng[]{web[e3]}; sales[e9]";
    QTest::newRow("search trimmed and in any case") << "  SARA " << false << false << "eng[e1]";
    QTest::newRow("\"dep\" finds the unassigned people in English") << "dep" << false << false << "unassigned[e5,e6]";
    QTest::newRow("and its Arabic counterpart") << "قسم" << false << true << "unassigned[e5,e6]";
    QTest::newRow("the English word finds nothing in Arabic") << "dep" << false << true << "";
    QTest::newRow("people who left never show") << "maha" << false << false << "";
    QTest::newRow("administrators never show") << "administrator" << false << false << "";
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
    const DirectoryIndex index(c.employees, DepartmentTree(c.departments));
    const QList<DirectoryGroup> result = index.groups(query, hideEmpty, arabic);
    QCOMPARE(render(result), groups);
    if (const DirectoryGroup *unassigned = findGroup(result, kUnassignedGroup))
        QCOMPARE(unassigned->name, noDepartmentText(arabic));
}

void TestCompanyDirectory::countsEverybodyBelow() {
    const Company c = fixture();
    const QList<DirectoryGroup> groups = DirectoryIndex(c.employees, DepartmentTree(c.departments)).groups({}, false, false);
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
    QCOMPARE(parentLevel(tree, QStringLiteral("eng")), std::nullopt);
    QCOMPARE(parentLevel(tree, kUnassignedGroup), std::nullopt);
    QCOMPARE(parentLevel(tree, std::nullopt), std::nullopt);
    // New data without the open department: back to the top; with it, or unassigned: kept.
    QJsonArray withoutMobile;
    for (const QJsonValue &d : c.departments)
        if (d.toObject().value(QStringLiteral("id")).toString() != u"mobile") withoutMobile.append(d);
    const DepartmentTree smaller(withoutMobile);
    QCOMPARE(levelAfterNewData(smaller, QStringLiteral("mobile")), std::nullopt);
    QCOMPARE(levelAfterNewData(tree, QStringLiteral("mobile")), std::optional<QString>(QStringLiteral("mobile")));
    QCOMPARE(levelAfterNewData(smaller, kUnassignedGroup), std::optional<QString>(kUnassignedGroup));
    // The people of the removed department now count as unassigned.
    const QList<DirectoryGroup> groups = DirectoryIndex(c.employees, smaller).groups({}, false, false);
    QCOMPARE(render({*findGroup(groups, kUnassignedGroup)}), QStringLiteral("unassigned[e2,e5,e6]"));
}

QTEST_MAIN(TestCompanyDirectory)
#include "tst_company_directory.moc"
