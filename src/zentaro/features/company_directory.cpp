/*
 * Sorts employee records into groups along the department tree and turns those groups into a flat
 * list of rows for a Qt view. The index is built from the data; groups() then filters it by a
 * query into a tree of DirectoryGroup, with the people of no known department as one last group.
 * directoryRows() picks the open level, or unfolds it while a search runs, and falls back to a
 * single message row. DirectoryModel holds the finished rows and serves them by role.
 */
#include "zentaro/features/company_directory.h"

#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"

namespace zentaro {

QString noDepartmentText(bool arabic) {
    return t(arabic, QStringLiteral("No department assigned"), QStringLiteral("بدون قسم محدد"));
}

// Adds up the whole subtree by recursion: 2 people here and children with 3 and 1 give 6. Groups
// built for a search hold the people it kept, so the count is then that of the matches.
qint64 DirectoryGroup::count() const {
    qint64 total = people.size();
    for (const DirectoryGroup &child : children) total += child.count();
    return total;
}

DirectoryIndex::DirectoryIndex(const QList<QJsonObject> &employees, DepartmentTree tree) : _tree(std::move(tree)) {
    for (const QJsonObject &person : employees) {
        if (json::text(person, "role") != QStringLiteral("employee") || json::isNumber(person, "deleted", 1)) continue;
        // Taken before the append, so it is the position the new entry gets. Skipped records take
        // no position.
        const qsizetype at = _people.size();
        _people.append({person, json::text(person, "name").toLower()});
        const QString department = json::text(person, "department_id");
        // An id the tree does not know counts as no department, so a person with such an id is
        // still listed.
        if (!department.isEmpty() && _tree.node(department)) _byDepartment[department].append(at);
        else _unassigned.append(at);
    }
}

std::optional<DirectoryGroup> DirectoryIndex::group(const DepartmentNode *node, bool parentMatched, const QString &q,
                                                    bool hideEmpty) const {
    // A match is passed down: once a department's name contains the query, everyone in it and
    // below it is kept. An empty query is contained in any name, so it keeps all the people.
    const bool matched = parentMatched || node->name.toLower().contains(q);
    DirectoryGroup g{node->id, node->name, {}, {}};
    for (const qsizetype at : _byDepartment.value(node->id))
        if (matched || _people.at(at).lowerName.contains(q)) g.people.append(_people.at(at).person);
    for (const DepartmentNode *child : node->children)
        if (auto c = group(child, matched, q, hideEmpty)) g.children.append(std::move(*c));
    // A department that does not match survives through a kept person or child. With neither, it
    // stays only if it matched and hideEmpty is off.
    if (g.people.isEmpty() && g.children.isEmpty() && (hideEmpty || !matched)) return std::nullopt;
    return g;
}

QList<DirectoryGroup> DirectoryIndex::groups(const QString &query, bool hideEmpty, bool arabic) const {
    const QString q = query.trimmed().toLower();
    QList<DirectoryGroup> out;
    for (const DepartmentNode *root : _tree.roots())
        if (auto g = group(root, false, q, hideEmpty)) out.append(std::move(*g));
    const QString noDepartment = noDepartmentText(arabic);
    // The group's own name can be searched too, in the screen's language, and a hit keeps all its
    // people.
    const bool groupMatches = noDepartment.toLower().contains(q);
    DirectoryGroup unassigned{kUnassignedGroup, noDepartment, {}, {}};
    for (const qsizetype at : _unassigned)
        if (groupMatches || _people.at(at).lowerName.contains(q)) unassigned.people.append(_people.at(at).person);
    if (!unassigned.people.isEmpty()) out.append(std::move(unassigned));
    return out;
}

const DirectoryGroup *findGroup(const QList<DirectoryGroup> &groups, const QString &id) {
    for (const DirectoryGroup &g : groups) {
        // The pointer leads into the caller's list, so it is valid only while that list stays
        // unchanged.
        if (g.id == id) return &g;
        if (const DirectoryGroup *inner = findGroup(g.children, id)) return inner;
    }
    return nullptr;
}

std::optional<QString> parentLevel(const DepartmentTree &tree, const std::optional<QString> &open) {
    if (!open) return std::nullopt;
    const DepartmentNode *node = tree.node(*open);
    // A root department and an id without a node both lead back to the top level.
    if (!node || !node->parent) return std::nullopt;
    return node->parent->id;
}

std::optional<QString> levelAfterNewData(const DepartmentTree &tree, const std::optional<QString> &open) {
    // The unassigned group is built by groups() and not taken from the tree, so its id is let
    // through by a check of its own.
    if (!open || *open == kUnassignedGroup || tree.node(*open)) return open;
    return std::nullopt;
}

namespace {

QString colleagues(qint64 count, bool arabic) {
    return QString::number(count) + t(arabic, QStringLiteral(" colleagues"), QStringLiteral(" موظف"));
}

QString noEmployeesText(bool arabic) {
    return t(arabic, QStringLiteral("No employees in this department yet"), QStringLiteral("لا يوجد موظفون في هذا القسم بعد"));
}

DirectoryRow departmentRow(const DirectoryGroup &g, bool arabic, int indent) {
    return {DirectoryRow::Department, QStringLiteral("directory-department-") + g.id, g.name, colleagues(g.count(), arabic), {},
            g.id, indent};
}

DirectoryRow personRow(const QJsonObject &person, int indent) {
    return {DirectoryRow::Person, QStringLiteral("directory-person-") + json::text(person, "id"), json::text(person, "name"), {},
            person, {}, indent};
}

// Unfolds a kept group with everything below it. People share their department's indent and child
// departments go one deeper, so a grandchild of a top group gets 2.
void searchGroup(const DirectoryGroup &g, bool arabic, int indent, QList<DirectoryRow> &out) {
    out.append(departmentRow(g, arabic, indent));
    for (const QJsonObject &person : g.people) out.append(personRow(person, indent));
    if (g.people.isEmpty() && g.children.isEmpty())
        out.append({DirectoryRow::Message, QStringLiteral("directory-message"), noEmployeesText(arabic), {}, {}, {}, indent});
    for (const DirectoryGroup &child : g.children) searchGroup(child, arabic, indent + 1, out);
}

} // namespace

QList<DirectoryRow> directoryRows(const QList<DirectoryGroup> &groups, const std::optional<QString> &open,
                                  const QString &query, bool arabic) {
    const bool searching = !query.trimmed().isEmpty();
    QList<DirectoryRow> rows;
    auto level = [&](const QList<DirectoryGroup> &list) {
        for (const DirectoryGroup &g : list) {
            if (searching) searchGroup(g, arabic, 0, rows);
            else rows.append(departmentRow(g, arabic, 0));
        }
    };
    if (!open) {
        level(groups);
    } else if (const DirectoryGroup *group = findGroup(groups, *open)) {
        // Inside a department a search covers that department alone: its child departments come
        // first, then its own people.
        level(group->children);
        for (const QJsonObject &person : group->people) rows.append(personRow(person, 0));
    }
    // An open id that no group has, for instance because the query filtered it out, also arrives
    // here without rows.
    if (!rows.isEmpty()) return rows;
    const QString message = searching ? t(arabic, QStringLiteral("No matching people or departments"), QStringLiteral("لا يوجد موظف أو قسم مطابق"))
                            : !open   ? t(arabic, QStringLiteral("Your company directory is empty"), QStringLiteral("دليل الشركة فارغ حاليًا"))
                                      : noEmployeesText(arabic);
    return {{DirectoryRow::Message, QStringLiteral("directory-message"), message, {}, {}, {}, 0}};
}

void DirectoryModel::setRows(QList<DirectoryRow> rows) {
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

// The list is flat: a row has no children, so a valid parent has to give 0.
int DirectoryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant DirectoryModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= _rows.size() || index.column() != 0) return {};
    const DirectoryRow &row = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return row.text;
    case KeyRole: return row.key;
    case KindRole: return int(row.kind);
    case PersonRole: return row.person;
    case GroupRole: return row.groupId;
    case DetailRole: return row.detail;
    case IndentRole: return row.indent;
    default: return {};
    }
}

QHash<int, QByteArray> DirectoryModel::roleNames() const {
    // Starts from Qt's standard names so that the display role keeps its name beside the added
    // ones.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(KindRole, "kind");
    names.insert(PersonRole, "person");
    names.insert(GroupRole, "group");
    names.insert(DetailRole, "detail");
    names.insert(IndentRole, "indent");
    return names;
}

} // namespace zentaro
