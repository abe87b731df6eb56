/*
 * Asks the user for a file through Qt's dialog and hands the answer back from a coroutine. An open
 * request goes from a picker method through runDialog, which waits for the dialog, to fileAt or,
 * for pictures, pictureFromFile; a save request yields only a path. One process-wide pointer
 * decides which implementation callers get, and an override object swaps it for its own lifetime.
 */
#include "platform/file_dialogs.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>

#include <QCoroSignal>

namespace platform {

namespace {

// Patterns only: a label would be a text in one language, and the dialog shows the patterns.
QString filterOf(const QStringList &extensions) {
    // The extensions jpg and png become "*.jpg *.png", one filter with two patterns.
    QStringList globs;
    for (const QString &e : extensions) globs.append(QStringLiteral("*.") + e);
    return globs.join(u' ');
}

PickedFile fileAt(const QString &path) {
    auto file = std::make_shared<QFile>(path);
    PickedFile picked{QFileInfo(path).fileName(), file, std::nullopt};
    // The length stays empty for a file that did not open and for a sequential one such as a pipe,
    // which has no size to report.
    if (file->open(QIODevice::ReadOnly) && !file->isSequential()) picked.length = file->size();
    return picked;
}

// One dialog, shown without blocking the event loop. It has no parent, so nothing but this
// function destroys it and the coroutine is always resumed.
QCoro::Task<std::optional<QString>> runDialog(QFileDialog::AcceptMode mode, QString filter, QString suggestedName) {
    auto *dialog = new QFileDialog(nullptr);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAcceptMode(mode);
    if (mode == QFileDialog::AcceptOpen) {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(filter);
    } else {
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!suggestedName.isEmpty()) dialog->selectFile(suggestedName);
    }
    // After the wait the dialog is reached only through this guard; if it is gone, the answer is
    // none.
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const auto result = co_await qCoro(dialog, &QDialog::finished);
    std::optional<QString> chosen;
    if (guard) {
        const QStringList files = guard->selectedFiles();
        // A cancelled dialog can still list a selection, so the result code is checked too.
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()) chosen = files.first();
        // Deferred, so the dialog is not destroyed while it may still be emitting the signal that
        // resumed this coroutine.
        guard->deleteLater();
    }
    co_return chosen;
}

class DesktopDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<PickedFile>> openFile(QStringList extensions) override {
        const auto path = co_await runDialog(QFileDialog::AcceptOpen, filterOf(extensions), {});
        if (!path) co_return std::nullopt;
        co_return fileAt(*path);
    }

    // As this is a coroutine, the PickerError does not leave the call itself: it is kept in the
    // task and thrown where the task is awaited.
    QCoro::Task<std::optional<PickedFile>> pickPicture(PictureRequest request) override {
        // The desktop has no camera capture of its own.
        if (request.camera) throw PickerError(QStringLiteral("no_camera"));
        const QStringList kinds{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp")};
        const auto path = co_await runDialog(QFileDialog::AcceptOpen, filterOf(kinds), {});
        if (!path) co_return std::nullopt;
        co_return pictureFromFile(*path, request);
    }

    QCoro::Task<std::optional<PickedFile>> pickVideo(bool camera) override {
        if (camera) throw PickerError(QStringLiteral("no_camera"));
        const QStringList kinds{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                QStringLiteral("webm"), QStringLiteral("mkv"), QStringLiteral("avi")};
        const auto path = co_await runDialog(QFileDialog::AcceptOpen, filterOf(kinds), {});
        if (!path) co_return std::nullopt;
        co_return fileAt(*path);
    }

    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName) override {
        return runDialog(QFileDialog::AcceptSave, {}, std::move(suggestedName));
    }
};

// Returned by reference so that the override can assign it; null selects the desktop's dialogs.
FileDialogs *&current() {
    static FileDialogs *dialogs = nullptr;
    return dialogs;
}

} // namespace

FileDialogs &fileDialogs() {
    static DesktopDialogs desktop;
    return current() ? *current() : desktop;
}

// Overrides must end in the reverse order of their creation, because each one puts back the
// pointer it found. The dialogs are not owned and must outlive the override.
FileDialogsOverride::FileDialogsOverride(FileDialogs *dialogs) : _previous(current()) { current() = dialogs; }

FileDialogsOverride::~FileDialogsOverride() { current() = _previous; }

PickedFile pictureFromFile(const QString &path, const PictureRequest &request) {
    QImageReader reader(path);
    // Asked for before any decoding; a format that cannot tell its size gives an invalid one, and
    // the file is then passed on as it is.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || (size.width() <= request.maxSide && size.height() <= request.maxSide))
        return fileAt(path);

    const QByteArray format = reader.format();
    // With maxSide 2560, a 4000 x 3000 picture is decoded at 2560 x 1920.
    reader.setScaledSize(size.scaled(request.maxSide, request.maxSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) return fileAt(path);

    // Qt can read some formats that it cannot write, such as gif; those become JPEG, and the name
    // follows, so "a.b.gif" turns into "a.b.jpg".
    const bool keepsFormat = QImageWriter::supportedImageFormats().contains(format);
    auto buffer = std::make_shared<QBuffer>();
    buffer->open(QIODevice::WriteOnly);
    QImageWriter writer(buffer.get(), keepsFormat ? format : QByteArray("jpg"));
    writer.setQuality(request.quality);
    if (!writer.write(image)) return fileAt(path);
    // Reopening puts the position back at the start, ready for the receiver to read.
    buffer->close();
    buffer->open(QIODevice::ReadOnly);

    const QFileInfo info(path);
    const QString name = keepsFormat ? info.fileName() : info.completeBaseName() + QStringLiteral(".jpg");
    return PickedFile{name, buffer, buffer->size()};
}

} // namespace platform
