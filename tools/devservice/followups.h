#pragma once
// Each person's message reminders and the group mentions of them, for the follow-up inbox.
// Demo: Sara has a due reminder (a group file), one due tomorrow (a direct file) and two
// mentions in "Q3 review", one seen and one new.
#include "devservice/devservice.h"

namespace devservice::followups {

// Test seams: sets (or moves) a person's reminder on one message; forgets a person's reminders
// and seen mentions.
void setReminder(DevService &service, const QString &personId, const QString &kind, const QString &messageId, double due);
void clearFor(DevService &service, const QString &personId);

} // namespace devservice::followups
