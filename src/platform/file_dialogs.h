#pragma once

// The platform's file dialogs and picture and video pickers, behind one small interface so that
// tests can answer them without a window. Every call resumes its coroutine from the event loop.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A file that a dialog or picker handed over: its name (no folder) and its content, open for
// reading. `length` is what the platform reports for it, none when it cannot tell.
struct PickedFile {
    QString name;
    std::shared_ptr<QIODevice> content;
    std::optional<qint64> length;
};

// What the picture picker is asked for.
struct PictureRequest {
    bool camera = false;   // take one with the camera (rear preferred) instead of choosing one
    int maxSide = 2560;    // a larger picture comes back scaled down to fit
    int quality = 90;      // encoder quality of a re-encoded picture
};

// An error of a dialog or picker itself (no camera, no permission). `code` is short and fixed.
class PickerError : public std::exception {
public:
    explicit PickerError(QString code) : code(std::move(code)), _what(this->code.toStdString()) {}
    const char *what() const noexcept override { return _what.c_str(); }
    QString code;

private:
    std::string _what;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The file-open dialog limited to these extensions (without dots); none when cancelled.
    virtual QCoro::Task<std::optional<PickedFile>> openFile(QStringList extensions) = 0;
    virtual QCoro::Task<std::optional<PickedFile>> pickPicture(PictureRequest request) = 0;
    virtual QCoro::Task<std::optional<PickedFile>> pickVideo(bool camera) = 0;
    // The save dialog (any file type) with a suggested file name; the chosen path, or none.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString suggestedName) = 0;
};

// The dialogs in use: the desktop's own, or the ones a test put in place.
FileDialogs &fileDialogs();

// Puts other dialogs in place for the life of the object (tests).
class FileDialogsOverride {
public:
    explicit FileDialogsOverride(FileDialogs *dialogs);
    ~FileDialogsOverride();
    FileDialogsOverride(const FileDialogsOverride &) = delete;
    FileDialogsOverride &operator=(const FileDialogsOverride &) = delete;

private:
    FileDialogs *_previous;
};

// The picture file at path as the picker hands it over: as it is when it fits request.maxSide,
// otherwise decoded at the reduced size and encoded again in its own format at request.quality.
// A file that is not a readable picture is handed over unchanged.
PickedFile pictureFromFile(const QString &path, const PictureRequest &request);

} // namespace platform
