#pragma once

// The files of messages as GET "files/<message id>" serves them.

#include "devservice/devservice.h"

namespace devservice {

// A file that a message carries, served from now on under the message's id.
void addFile(DevService &service, const QString &messageId, const QString &name, const QString &mime,
             const QByteArray &bytes);

} // namespace devservice
