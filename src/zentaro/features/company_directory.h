#pragma once

// The company directory's arrangement: the employees by the department tree, one level at a
// time or searched. The people are indexed by department once per change of the data, so that
// a keystroke only walks the tree.

#include "zentaro/core/departments.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zentaro {

// The id of the group of people without a known department.
inline const QString kUnassignedGroup = QStringLiteral("unassigned");

// "No department assigned", in the screen's language.
QString noDepartmentText(bool arabic);

// One department level as the directory shows it.
struct DirectoryGroup {
    QString id;
    QString name;
    QList<QJsonObject> people;
    QList<DirectoryGroup> children;
    // Everybody below the department: its people and its children's counts.
    qint64 count() const;
};

// The listed people (employees, not the administrator, not those who left) by department id,
// in their given order, with their names in lower case.
class DirectoryIndex {
public:
    DirectoryIndex() = default;
    DirectoryIndex(const QList<QJsonObject> &employees, DepartmentTree tree);

    const DepartmentTree &tree() const { return _tree; }
    // The groups for a query (trimmed and lowered here); hideEmpty leaves out departments in
    // which nobody is listed, never the unassigned group.
    QList<DirectoryGroup> groups(const QString &query, bool hideEmpty, bool arabic) const;

private:
    struct Listed {
        QJsonObject person;
        QString lowerName;
    };
    std::optional<DirectoryGroup> group(const DepartmentNode *node, bool parentMatched, const QString &q, bool hideEmpty) const;

    DepartmentTree _tree;
    QList<Listed> _people;
    QHash<QString, QList<qsizetype>> _byDepartment;   // department id -> indexes into _people
    QList<qsizetype> _unassigned;
};

// The group of id among groups and, depth first, their children; null when none has it.
const DirectoryGroup *findGroup(const QList<DirectoryGroup> &groups, const QString &id);

// Where back leads from the open level: its department's parent, or the top level (none).
std::optional<QString> parentLevel(const DepartmentTree &tree, const std::optional<QString> &open);

// The open level once the data changed: the top level when no department has its id any more.
std::optional<QString> levelAfterNewData(const DepartmentTree &tree, const std::optional<QString> &open);

} // namespace zentaro
