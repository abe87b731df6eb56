#pragma once

// The company directory's arrangement: the employees by the department tree, one level at a
// time or searched. The people are indexed by department once per change of the data, so that
// a keystroke only walks the tree.

#include "zentaro/core/departments.h"

#include <QAbstractListModel>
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

// One row of the directory's list.
struct DirectoryRow {
    enum Kind { Department, Person, Message } kind = Message;
    QString key;             // "directory-department-" + id, "directory-person-" + id, "directory-message"
    QString text;            // the department's or person's name, or the message
    QString detail;          // a department's n + " colleagues"
    QJsonObject person;      // a person row's record
    QString groupId;         // a department row's group
    int indent = 0;          // levels of a search result below the top
};

// The rows for the open level (none: the top level) and the query, or the one message that
// stands in for no rows.
QList<DirectoryRow> directoryRows(const QList<DirectoryGroup> &groups, const std::optional<QString> &open,
                                  const QString &query, bool arabic);

// The rows as a list model: the key (DirectoryModel::KeyRole) and the text (also announced to
// assistive technology) of each row, its kind and record.
class DirectoryModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, KindRole, PersonRole, GroupRole, DetailRole, IndentRole };

    explicit DirectoryModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setRows(QList<DirectoryRow> rows);
    const QList<DirectoryRow> &rows() const { return _rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<DirectoryRow> _rows;
};

} // namespace zentaro
