#pragma once

// The company's departments as a tree, built once from the service's flat list.

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace zentaro {

class DepartmentNode {
public:
    QString id;
    QString name;
    const DepartmentNode *parent = nullptr;
    QList<const DepartmentNode *> children;   // in the order of the records

    // The names from the top department down to this one, joined by " / ". A cycle of parents
    // ends at the first repeated id.
    QString path() const;
    // The number of departments above this one; a cycle stops at the first id already passed.
    int depth() const;
};

// Copies share the same nodes; a tree never changes after it is built.
class DepartmentTree {
public:
    DepartmentTree();
    // Each record: "id" and "name" (text, else TypeError), "parent_id" (text or null). A
    // parent that is missing, the record itself or not in the list makes a top department. A
    // repeated id keeps its first record; the later ones are left out.
    explicit DepartmentTree(const QJsonArray &records);

    const DepartmentNode *node(const QString &id) const;
    // Every node, in the order of the records.
    const QList<const DepartmentNode *> &nodes() const;
    const QList<const DepartmentNode *> &roots() const;
    // Every node under a top department, depth first, each before its children. Nodes caught in
    // a cycle of parents hang under no top department and are not listed.
    QList<const DepartmentNode *> ordered() const;

private:
    struct Data {
        std::vector<std::unique_ptr<DepartmentNode>> owned;
        QList<const DepartmentNode *> nodes;
        QHash<QString, DepartmentNode *> byId;
        QList<const DepartmentNode *> roots;
    };
    std::shared_ptr<const Data> _data;
};

} // namespace zentaro
