#pragma once

// Writing announcements: GET "broadcast-audience" (whom the signed-in person may reach, by their
// broadcast scope) and POST "announcements", which files the new announcement for its
// recipients. A repeated "request_id" of one sender gets the first answer again and files
// nothing more.

#include "devservice/devservice.h"

namespace devservice::broadcast {

// Lina (department scope, Sales with North) has protected contacts and five attachments of
// 25 MiB in all; everyone else takes the scope of their record, unprotected, with the same limits.
//
// Sets one key of a person's audience answer over what it would be; an undefined value removes
// the key ("attachment_limit" missing), null sends null.
void setAudienceKey(DevService &service, const QString &personId, const QString &key, const QJsonValue &value);
// How many announcements have been filed through POST "announcements".
int filedCount(DevService &service);

} // namespace devservice::broadcast
