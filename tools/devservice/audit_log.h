#pragma once

// The audit log: POST "audit-log" for the administrator, in pages of 50, newest first; anyone
// else gets 403 not_admin.

#include "devservice/devservice.h"

namespace devservice::audit {

inline constexpr int kPageSize = 50;

// Replaces the log with these entries, newest first.
void setEntries(DevService &service, const QList<QJsonObject> &entries);
// Replaces the log with n generated entries (the benchmark).
void seedMany(DevService &service, int n);

} // namespace devservice::audit
