#pragma once

// Message files: GET "files/<message id>" and GET "groups/<group id>/files/<message id>".

#include "devservice/devservice.h"

namespace devservice::attachments {

// Serves bytes under a message id from now on (a file sent into a group).
void addFile(DevService &service, const QString &messageId, const QString &name, const QString &mime,
             const QByteArray &bytes);

} // namespace devservice::attachments
