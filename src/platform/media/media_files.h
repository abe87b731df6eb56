#pragma once

// The temporary folders in which players and recorders keep their files.

#include <QByteArray>
#include <QString>

namespace platform {

// A new, empty folder in the platform's temporary folder whose name begins with prefix; its
// path. Fails with MediaError("folder").
QString makeTemporaryFolder(const QString &prefix);
// The same inside the given folder.
QString makeTemporaryFolder(const QString &prefix, const QString &parent);

// Writes bytes to path and flushes them to disk before returning. Fails with MediaError("write").
void writeFileToDisk(const QString &path, const QByteArray &bytes);

// Deletes the folder with its contents; a failure is ignored.
void removeFolder(const QString &path);

} // namespace platform
