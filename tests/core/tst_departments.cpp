// The department tree, over a sound list, damaged lists and the stand-in service's answer.
#include "support/service_fixture.h"

#include "zentaro/core/api.h"
#include "zentaro/core/departments.h"
#include "zentaro/core/errors.h"

#include <QJsonDocument>
#include <QTest>

using namespace zentaro;
using testing::await;

namespace {

QJsonArray records(const char *json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) qFatal("bad fixture");
    return doc.array();
}

QStringList ids(const QList<const DepartmentNode *> &nodes) {
    QStringList out;
    for (const DepartmentNode *n : nodes) out.append(n->id);
    return out;
}

// Sales > North > Desk, and Legal under an id that is not in the list.
constexpr const char *kCompany = R"([
    {"id": "a", "name": "Sales", "parent_id": null},
    {"id": "b", "name": "North", "parent_id": "a"},
    {"id": "c", "name": "Desk", "parent_id": "b"},
    {"id": "d", "name": "Legal", "parent_id": "gone"}
])";

// What a damaged answer can hold: a department that is its own parent, two that name each
// other (with a child hanging under the pair), one repeated id, a parent id that is not text,
// and a sound department after them all.
constexpr const char *kDamaged = R"([
    {"id": "self", "name": "Self", "parent_id": "self"},
    {"id": "x", "name": "X", "parent_id": "y"},
    {"id": "y", "name": "Y", "parent_id": "x"},
    {"id": "under", "name": "Under", "parent_id": "x"},
    {"id": "dup", "name": "First", "parent_id": "top"},
    {"id": "top", "name": "Top", "parent_id": "dup"},
    {"id": "dup", "name": "Second", "parent_id": null},
    {"id": "num", "name": "Numbered", "parent_id": 7},
    {"id": "ok", "name": "Fine"}
])";

} // namespace

class TestDepartments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void soundTree() {
        const DepartmentTree tree(records(kCompany));
        QCOMPARE(ids(tree.roots()), (QStringList{"a", "d"}));
        QCOMPARE(ids(tree.ordered()), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(ids(tree.nodes()), (QStringList{"a", "b", "c", "d"}));
        const DepartmentNode *c = tree.node(QStringLiteral("c"));
        QVERIFY(c);
        QCOMPARE(c->path(), QStringLiteral("Sales / North / Desk"));
        QCOMPARE(c->depth(), 2);
        QCOMPARE(c->parent, tree.node(QStringLiteral("b")));
        QCOMPARE(tree.node(QStringLiteral("d"))->depth(), 0);
        QCOMPARE(tree.node(QStringLiteral("d"))->path(), QStringLiteral("Legal"));
        QCOMPARE(ids(tree.node(QStringLiteral("a"))->children), QStringList{"b"});
        QVERIFY(!tree.node(QStringLiteral("gone")));
    }

    void siblingsKeepRecordOrder() {
        const DepartmentTree tree(records(R"([
            {"id": "z", "name": "Z", "parent_id": "p"},
            {"id": "p", "name": "P"},
            {"id": "a", "name": "A", "parent_id": "p"},
            {"id": "z2", "name": "Z2", "parent_id": "z"}
        ])"));
        QCOMPARE(ids(tree.ordered()), (QStringList{"p", "z", "z2", "a"}));
    }

    // Every walk over a damaged list ends, and each damage has its defined result.
    void damagedList() {
        const DepartmentTree tree(records(kDamaged));

        QCOMPARE(ids(tree.nodes()), (QStringList{"self", "x", "y", "under", "dup", "top", "num", "ok"}));
        // The repeated id keeps its first record; its parent "top" names it back, so the pair
        // is a cycle and the second record is gone.
        QCOMPARE(tree.node(QStringLiteral("dup"))->name, QStringLiteral("First"));
        QCOMPARE(ids(tree.roots()), (QStringList{"self", "num", "ok"}));
        QCOMPARE(ids(tree.ordered()), (QStringList{"self", "num", "ok"}));

        const DepartmentNode *self = tree.node(QStringLiteral("self"));
        QVERIFY(!self->parent);
        QCOMPARE(self->depth(), 0);
        QCOMPARE(self->path(), QStringLiteral("Self"));

        const DepartmentNode *x = tree.node(QStringLiteral("x"));
        QCOMPARE(x->path(), QStringLiteral("Y / X"));
        QCOMPARE(x->depth(), 1);
        QCOMPARE(tree.node(QStringLiteral("y"))->path(), QStringLiteral("X / Y"));
        QCOMPARE(tree.node(QStringLiteral("under"))->path(), QStringLiteral("Y / X / Under"));
        QCOMPARE(tree.node(QStringLiteral("under"))->depth(), 2);
        QCOMPARE(tree.node(QStringLiteral("dup"))->path(), QStringLiteral("Top / First"));
    }

    // The example that loops forever when a repeated id is linked once per record.
    void repeatedIdDoesNotLoop() {
        const DepartmentTree tree(records(R"([
            {"id": "a", "name": "A1", "parent_id": "b"},
            {"id": "b", "name": "B", "parent_id": "a"},
            {"id": "a", "name": "A2", "parent_id": null}
        ])"));
        QCOMPARE(tree.nodes().size(), 2);
        QVERIFY(tree.roots().isEmpty());
        QVERIFY(tree.ordered().isEmpty());
        QCOMPARE(tree.node(QStringLiteral("a"))->name, QStringLiteral("A1"));
        QCOMPARE(tree.node(QStringLiteral("b"))->children.size(), 1);
    }

    void recordsWithoutTextIdOrName_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        const QString noId = QStringLiteral("A department has no text id");
        const QString noName = QStringLiteral("A department has no text name");
        QTest::newRow("number id") << QByteArray(R"([{"id": 7, "name": "Seven"}])") << noId;
        QTest::newRow("null id") << QByteArray(R"([{"id": null, "name": "N"}])") << noId;
        QTest::newRow("missing id") << QByteArray(R"([{"name": "N"}])") << noId;
        QTest::newRow("entry that is not an object") << QByteArray(R"([{"id": "a", "name": "A"}, "b"])") << noId;
        QTest::newRow("number name") << QByteArray(R"([{"id": "a", "name": 1}])") << noName;
        QTest::newRow("missing name") << QByteArray(R"([{"id": "a"}])") << noName;
    }
    void recordsWithoutTextIdOrName() {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        try {
            DepartmentTree tree(records(json.constData()));
            QFAIL("the tree was built");
        } catch (const TypeError &e) {
            QCOMPARE(e.text, message);
        }
    }

    void emptyTree() {
        const DepartmentTree tree;
        QVERIFY(tree.nodes().isEmpty());
        QVERIFY(tree.ordered().isEmpty());
        QVERIFY(!tree.node(QStringLiteral("a")));
        const DepartmentTree copy = tree;
        QVERIFY(copy.roots().isEmpty());
    }

    // The stand-in service's departments make a sound tree for a signed-in person only.
    void serviceDepartments() {
        testing::ServiceFixture fx;
        Api api(fx.base());
        const auto refused = testing::failureOf<ApiFailure>(api.request(QStringLiteral("GET"), QStringLiteral("departments")));
        QVERIFY(refused);
        QCOMPARE(refused->status, 401);

        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        const QJsonValue answer = await(api.request(QStringLiteral("GET"), QStringLiteral("departments")));
        QVERIFY(answer.isArray());
        const DepartmentTree tree(answer.toArray());
        QCOMPARE(tree.nodes().size(), answer.toArray().size());
        QCOMPARE(tree.ordered().size(), tree.nodes().size());
        QCOMPARE(tree.node(QStringLiteral("d-eng-mobile"))->path(), QStringLiteral("Engineering / Mobile"));
        for (const devservice::Person &p : fx.service->people)
            if (!p.departmentId.isEmpty()) QVERIFY2(tree.node(p.departmentId), qPrintable(p.departmentId));
    }
};

QTEST_MAIN(TestDepartments)
#include "tst_departments.moc"
