#pragma once

// The terms of use and the password change of the stand-in service.

#include "devservice/devservice.h"

namespace devservice::policy {

inline const QString kDefaultVersion = QStringLiteral("2026-10-23");
inline constexpr int kWrongPasswordLimit = 5;         // wrong current passwords before 429
inline constexpr int kWrongPasswordWindowMs = 600'000;

// Test seams. The current terms version (a new one asks everybody again), a person who has
// accepted the current terms, and a person whose password an administrator is resetting (the
// change then answers 409).
void setVersion(DevService &service, const QString &version);
void accept(DevService &service, const QString &personId);
bool accepted(DevService &service, const QString &personId);
void setResetPending(DevService &service, const QString &personId, bool pending);

} // namespace devservice::policy
