/*
 * Builds a department tree from flat JSON records and answers questions about it. The constructor
 * first creates a node per distinct id, then links children to parents, so a record may come
 * before its parent. The nodes live in one shared block, which the copies of a tree keep alive;
 * pointers handed out are valid only as long as some copy exists.
 */
#include "zentaro/core/departments.h"

#include "zentaro/core/errors.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace zentaro {

// Walks up the parents and prepends names. If A and B are each other's parent, the path of A is "B
// / A".
QString DepartmentNode::path() const {
    QStringList names;
    QSet<QString> seen;
    for (const DepartmentNode *n = this; n && !seen.contains(n->id); n = n->parent) {
        seen.insert(n->id);
        names.prepend(n->name);
    }
    return names.join(QStringLiteral(" / "));
}

// The node's own id is marked as seen first, so in a cycle of A and B the depth of A is 1.
int DepartmentNode::depth() const {
    int count = 0;
    QSet<QString> seen{id};
    for (const DepartmentNode *n = parent; n && !seen.contains(n->id); n = n->parent) {
        seen.insert(n->id);
        ++count;
    }
    return count;
}

// An empty block instead of a null pointer lets the accessors skip a null check.
DepartmentTree::DepartmentTree() : _data(std::make_shared<Data>()) {}

DepartmentTree::DepartmentTree(const QJsonArray &records) {
    auto data = std::make_shared<Data>();
    // Only the first record of each id counts: with repeats a node would be linked twice and
    // its subtree could hold itself.
    QList<std::pair<DepartmentNode *, QJsonValue>> kept;
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        const QJsonValue id = record.value(QLatin1StringView("id"));
        const QJsonValue name = record.value(QLatin1StringView("name"));
        if (!id.isString()) throw TypeError(QStringLiteral("A department has no text id"));
        if (!name.isString()) throw TypeError(QStringLiteral("A department has no text name"));
        // The type checks come first, so even a repeated record throws when its name is not text.
        if (data->byId.contains(id.toString())) continue;
        auto node = std::make_unique<DepartmentNode>();
        node->id = id.toString();
        node->name = name.toString();
        data->byId.insert(node->id, node.get());
        data->nodes.append(node.get());
        kept.append({node.get(), record.value(QLatin1StringView("parent_id"))});
        data->owned.push_back(std::move(node));
    }
    for (const auto &[node, parentId] : std::as_const(kept)) {
        DepartmentNode *parent = parentId.isString() ? data->byId.value(parentId.toString()) : nullptr;
        if (parent && parent != node) {
            node->parent = parent;
            parent->children.append(node);
        } else {
            data->roots.append(node);
        }
    }
    _data = std::move(data);
}

// An unknown id gives a null pointer.
const DepartmentNode *DepartmentTree::node(const QString &id) const { return _data->byId.value(id); }

const QList<const DepartmentNode *> &DepartmentTree::nodes() const { return _data->nodes; }

const QList<const DepartmentNode *> &DepartmentTree::roots() const { return _data->roots; }

QList<const DepartmentNode *> DepartmentTree::ordered() const {
    QList<const DepartmentNode *> out;
    // The stack is taken from its end, so roots and children are pushed in reverse to come out in
    // record order. With roots A, B and a child C of A, the result is A, C, B.
    QList<const DepartmentNode *> stack(_data->roots.crbegin(), _data->roots.crend());
    while (!stack.isEmpty()) {
        const DepartmentNode *n = stack.takeLast();
        out.append(n);
        std::copy(n->children.crbegin(), n->children.crend(), std::back_inserter(stack));
    }
    return out;
}

} // namespace zentaro
