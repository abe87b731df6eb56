#pragma once

// Message search: POST "message-search" over the seeded messages of each person, in pages of
// 20, newest first. A filter without a word, a sender or a date is refused (400 empty_filter).

#include "devservice/devservice.h"

namespace devservice::search {

inline constexpr int kPageSize = 20;

// One message that personId can find: the hit as the answer carries it.
void addMessage(DevService &service, const QString &personId, const QJsonObject &hit);
// Replaces personId's messages with n generated ones whose bodies all hold "status" (the
// benchmark).
void seedMany(DevService &service, const QString &personId, int n);

} // namespace devservice::search
