/*
 * Creates, fills and deletes the temporary folders of media files, turning Qt's failure results
 * into MediaError.
 */
#include "platform/media/media_files.h"

#include "platform/media/media_error.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

namespace platform {

QString makeTemporaryFolder(const QString &prefix) { return makeTemporaryFolder(prefix, QDir::tempPath()); }

QString makeTemporaryFolder(const QString &prefix, const QString &parent) {
    // Qt replaces the six X with characters that make the name unique.
    QTemporaryDir folder(parent + u'/' + prefix + QStringLiteral("XXXXXX"));
    if (!folder.isValid()) throw MediaError(QStringLiteral("folder"));
    // Otherwise the folder would vanish when this object goes out of scope; the caller now has to
    // call removeFolder().
    folder.setAutoRemove(false);
    return folder.path();
}

void writeFileToDisk(const QString &path, const QByteArray &bytes) {
    // QSaveFile syncs the file to disk in commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw MediaError(QStringLiteral("write"));
}

void removeFolder(const QString &path) {
    // QDir takes an empty path as the current directory, which would then be deleted with its
    // contents.
    if (path.isEmpty()) return;
    QDir(path).removeRecursively();
}

} // namespace platform
