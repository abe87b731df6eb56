#pragma once

// The administrator's changes to employees in the stand-in service: POST "employees" adds a
// person, PATCH "employees/<id>" changes one, POST "employees/<id>/reset-password" gives a new
// password and ends the person's sessions. What was sent is kept as it came and shows in
// GET "employees".

#include "devservice/devservice.h"

#include <optional>

namespace devservice::admin_employees {

// The keys last saved for a person (name, username, department_id, title, color,
// broadcast_scope, group_scope, contact_policy), laid over the directory's record; none when
// the administrator never saved the person.
std::optional<QJsonObject> saved(const DevService &service, const QString &personId);

// The password last set by a reset, or none.
std::optional<QString> resetPassword(const DevService &service, const QString &personId);

} // namespace devservice::admin_employees
