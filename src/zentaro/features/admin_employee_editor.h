#pragma once

// The administration panel's two dialogs for one employee: the editor (a new employee or
// an existing one) and the password reset. Both send through the panel's request function.

#include "zentaro/core/api.h"

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zentaro::admin {

// Opens the employee editor over `context` (none: a new employee). Returns once the dialog
// has closed: true when the employee was saved. A 401 closes it and calls `exit`.
QCoro::Task<bool> editEmployee(QWidget *context, SessionRequest request,
                               std::optional<QJsonObject> employee, QList<QJsonObject> employees,
                               QList<QJsonObject> departments, bool arabic,
                               std::function<void()> exit);

// Opens the password reset for `employee` over `context`; returns once it has closed.
QCoro::Task<void> resetPassword(QWidget *context, SessionRequest request, QJsonObject employee,
                                bool arabic, std::function<void()> exit);

} // namespace zentaro::admin
