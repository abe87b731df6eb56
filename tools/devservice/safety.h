#pragma once

// Safety reports, blocks of direct messages and the administrator's review in the stand-in
// service.

#include "devservice/devservice.h"

namespace devservice::safety {

// Test seams: the people a person has blocked, and every report filed, oldest first (the
// seeded ones included).
QStringList blocked(DevService &service, const QString &personId);
QJsonArray reports(DevService &service);

} // namespace devservice::safety
