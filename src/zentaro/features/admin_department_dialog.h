#pragma once

// The administration panel's department dialog: a new department (at the top or under a given
// parent) or an existing one renamed or moved. It never offers a department itself or one of
// its descendants as its new parent.

#include "zentaro/core/api.h"
#include "zentaro/core/departments.h"

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zentaro::admin {

// Whether candidate may become the parent of the department `edited` (none: a new one): not
// when the walk from candidate up to the top meets it.
bool allowedParent(const DepartmentTree &tree, const QString &candidate, const std::optional<QString> &edited);

// Opens the dialog over `context`: edits `nodeId` when given, else adds a department under
// `parent` (none: at the top). Returns once it has closed: true when it was saved. A 401
// closes it and calls `exit`.
QCoro::Task<bool> editDepartment(QWidget *context, SessionRequest request, std::optional<QString> nodeId,
                                 std::optional<QString> parent, QList<QJsonObject> departments, bool arabic,
                                 std::function<void()> exit);

} // namespace zentaro::admin
