/*
 * Picks one file, photo or video through the platform's dialogs and returns it whole in memory, or
 * saves bytes to a path the user chooses. The three pick methods differ only in the dialog they
 * open; each passes the result through readPicked() to readLimited(), which enforces the size
 * limit before and during the read. save() goes the other way, with baseFileName() supplying the
 * suggested name.
 */
#include "zentaro/core/attachments.h"

#include "zentaro/core/errors.h"

#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>

namespace zentaro {

namespace {

constexpr qint64 kChunk = 64 * 1024;

QCoro::Task<std::optional<PickedAttachment>> readPicked(std::optional<platform::PickedFile> file) {
    if (!file) co_return std::nullopt;
    // The name is copied out first, because the next statement moves the struct away.
    const QString name = file->name;
    QByteArray data = co_await readLimited(std::move(*file), kAttachmentMaxBytes, QStringLiteral("file_size"),
                                           QStringLiteral("file_size"));
    co_return PickedAttachment{name, std::move(data)};
}

} // namespace

QStringList AttachmentFiles::pickableExtensions() {
    return {QStringLiteral("pdf"),  QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
            QStringLiteral("txt"),  QStringLiteral("csv"),  QStringLiteral("docx"), QStringLiteral("xlsx"),
            QStringLiteral("pptx"), QStringLiteral("m4a"),  QStringLiteral("mp4"), QStringLiteral("mov")};
}

QCoro::Task<std::optional<PickedAttachment>> AttachmentFiles::pick() {
    platform::FileDialogs &d = dialogs();
    co_return co_await readPicked(co_await d.openFile(pickableExtensions()));
}

QCoro::Task<std::optional<PickedAttachment>> AttachmentFiles::pickPhoto(bool camera) {
    platform::FileDialogs &d = dialogs();
    platform::PictureRequest request;
    request.camera = camera;
    co_return co_await readPicked(co_await d.pickPicture(request));
}

QCoro::Task<std::optional<PickedAttachment>> AttachmentFiles::pickVideo(bool camera) {
    platform::FileDialogs &d = dialogs();
    co_return co_await readPicked(co_await d.pickVideo(camera));
}

QCoro::Task<bool> AttachmentFiles::save(QString name, QByteArray data) {
    platform::FileDialogs &d = dialogs();
    const std::optional<QString> path = co_await d.saveFile(baseFileName(name));
    if (!path) co_return false;
    // Written beside the target and renamed over it, so a failed write leaves no half file.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw PlatformError(QStringLiteral("file_write"));
    co_return true;
}

QCoro::Task<QByteArray> readLimited(platform::PickedFile file, qint64 limit, QString lengthFault, QString growthFault) {
    const std::shared_ptr<QIODevice> device = file.content;
    // The stream is closed on every way out, also when it is refused before the first read.
    const auto closing = qScopeGuard([device] {
        if (device) device->close();
    });
    if (!device || !device->isOpen() || !device->isReadable() || !file.length || *file.length <= 0 ||
        *file.length > limit)
        throw FormatError(lengthFault);

    QByteArray bytes;
    bytes.reserve(*file.length);
    qint64 total = 0;
    // total is at most limit here, so want is at least 1 and a read of 0 bytes cannot come from
    // asking for nothing. With a limit of 100,000 the first pass asks for 65,536 bytes and, if it
    // gets them, the second for 34,465; receiving all of those makes 100,001 and raises
    // growthFault.
    for (;;) {
        // Asking for one byte more than the limit allows is how a file that grew is noticed.
        const qint64 want = std::min(kChunk, limit + 1 - total);
        bytes.resize(total + want);
        const qint64 got = device->read(bytes.data() + total, want);
        if (got < 0) throw PlatformError(QStringLiteral("file_read"));
        if (got == 0) break;
        if (total + got > limit) throw FormatError(growthFault);
        total += got;
    }
    bytes.resize(total);
    if (bytes.isEmpty()) throw FormatError(lengthFault);
    co_return bytes;
}

// Without a separator cut stays -1 and the whole name is kept. In "C:\tmp/a.pdf" the last
// separator is at 6, so the text from 7 on, "a.pdf", is returned; a name ending in a separator
// gives an empty one.
QString baseFileName(const QString &name) {
    qsizetype cut = -1;
    for (const QChar separator : {u'/', u'\\', u':'}) cut = std::max(cut, name.lastIndexOf(separator));
    const QString base = name.mid(cut + 1);
    if (base == u"." || base == u"..") return {};
    return base;
}

} // namespace zentaro
