#include "zentaro/features/company_directory.h"

#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"

namespace zentaro {

QString noDepartmentText(bool arabic) {
    return t(arabic, QStringLiteral("No department assigned"), QStringLiteral("بدون قسم محدد"));
}

qint64 DirectoryGroup::count() const {
    qint64 total = people.size();
    for (const DirectoryGroup &child : children) total += child.count();
    return total;
}

DirectoryIndex::DirectoryIndex(const QList<QJsonObject> &employees, DepartmentTree tree) : _tree(std::move(tree)) {
    for (const QJsonObject &person : employees) {
        if (json::text(person, "role") != QStringLiteral("employee") || json::isNumber(person, "deleted", 1)) continue;
        const qsizetype at = _people.size();
        _people.append({person, json::text(person, "name").toLower()});
        const QString department = json::text(person, "department_id");
        if (!department.isEmpty() && _tree.node(department)) _byDepartment[department].append(at);
        else _unassigned.append(at);
    }
}

std::optional<DirectoryGroup> DirectoryIndex::group(const DepartmentNode *node, bool parentMatched, const QString &q,
                                                    bool hideEmpty) const {
    const bool matched = parentMatched || node->name.toLower().contains(q);
    DirectoryGroup g{node->id, node->name, {}, {}};
    for (const qsizetype at : _byDepartment.value(node->id))
        if (matched || _people.at(at).lowerName.contains(q)) g.people.append(_people.at(at).person);
    for (const DepartmentNode *child : node->children)
        if (auto c = group(child, matched, q, hideEmpty)) g.children.append(std::move(*c));
    if (g.people.isEmpty() && g.children.isEmpty() && (hideEmpty || !matched)) return std::nullopt;
    return g;
}

QList<DirectoryGroup> DirectoryIndex::groups(const QString &query, bool hideEmpty, bool arabic) const {
    const QString q = query.trimmed().toLower();
    QList<DirectoryGroup> out;
    for (const DepartmentNode *root : _tree.roots())
        if (auto g = group(root, false, q, hideEmpty)) out.append(std::move(*g));
    const QString noDepartment = noDepartmentText(arabic);
    const bool groupMatches = noDepartment.toLower().contains(q);
    DirectoryGroup unassigned{kUnassignedGroup, noDepartment, {}, {}};
    for (const qsizetype at : _unassigned)
        if (groupMatches || _people.at(at).lowerName.contains(q)) unassigned.people.append(_people.at(at).person);
    if (!unassigned.people.isEmpty()) out.append(std::move(unassigned));
    return out;
}

const DirectoryGroup *findGroup(const QList<DirectoryGroup> &groups, const QString &id) {
    for (const DirectoryGroup &g : groups) {
        if (g.id == id) return &g;
        if (const DirectoryGroup *inner = findGroup(g.children, id)) return inner;
    }
    return nullptr;
}

std::optional<QString> parentLevel(const DepartmentTree &tree, const std::optional<QString> &open) {
    if (!open) return std::nullopt;
    const DepartmentNode *node = tree.node(*open);
    if (!node || !node->parent) return std::nullopt;
    return node->parent->id;
}

std::optional<QString> levelAfterNewData(const DepartmentTree &tree, const std::optional<QString> &open) {
    if (!open || *open == kUnassignedGroup || tree.node(*open)) return open;
    return std::nullopt;
}

} // namespace zentaro
