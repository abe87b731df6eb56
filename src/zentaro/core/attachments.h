#pragma once

// Picking a file, a photo or a video from the device, and saving bytes where the user chooses.

#include "platform/file_dialogs.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace zentaro {

// A picked file: its name and its whole content.
struct PickedAttachment {
    QString name;
    QByteArray data;
};

inline constexpr qint64 kAttachmentMaxBytes = 26'214'400;

// No state of its own: each screen that picks or saves makes one. The dialogs are the
// process's own unless a test hands others in.
class AttachmentFiles {
public:
    explicit AttachmentFiles(platform::FileDialogs *dialogs = nullptr) : _dialogs(dialogs) {}

    // None when the user cancelled. Size faults fail with FormatError("file_size"); errors of the
    // dialog or picker (platform::PickerError) pass on unchanged.
    QCoro::Task<std::optional<PickedAttachment>> pick();
    QCoro::Task<std::optional<PickedAttachment>> pickPhoto(bool camera = false);
    QCoro::Task<std::optional<PickedAttachment>> pickVideo(bool camera = false);

    // True when the bytes were written to the chosen file, false when the dialog was cancelled.
    // The suggested name is cut to its base name first. A failed write throws PlatformError.
    QCoro::Task<bool> save(QString name, QByteArray data);

    // The extensions the file-open dialog offers.
    static QStringList pickableExtensions();

private:
    platform::FileDialogs &dialogs() const { return _dialogs ? *_dialogs : platform::fileDialogs(); }
    platform::FileDialogs *_dialogs;
};

// Reads a picked file in chunks, never keeping more than `limit` bytes. Fails with
// FormatError(`sizeFault`) when its length is unknown, 0 or over the limit, or when it grows past
// the limit while read; `lengthFault` is used for the length checked before reading.
QCoro::Task<QByteArray> readLimited(platform::PickedFile file, qint64 limit, QString lengthFault, QString growthFault);

// The last component of a file name from elsewhere, so that it cannot choose a folder: the text
// after the last "/", "\" or ":"; "." and ".." give an empty name.
QString baseFileName(const QString &name);

} // namespace zentaro
