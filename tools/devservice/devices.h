#pragma once

// Devices in the stand-in service: each person's approved phone and phone requests, and the
// computers on which the person is signed in.

#include "devservice/devservice.h"

namespace devservice::devices {

// The one demo person whose desktop may sign out computers (on a real service only the
// approved phone may).
inline const QString kManagingPerson = QStringLiteral("u-lina");

// Test seams: a person's phones (requests and the approved one) and computer sessions.
QJsonArray phones(DevService &service, const QString &personId);
QJsonArray computers(DevService &service, const QString &personId);

} // namespace devservice::devices
