#pragma once

// The platform's video player: one local file, its picture drawn by a widget of its own.

#include <QObject>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>

class QWidget;

namespace platform {

// Every operation fails with MediaError; after dispose() every one fails with "disposed".
class VideoPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the file given at construction; fails when it cannot be played.
    virtual QCoro::Task<void> initialize() = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> seek(qint64 milliseconds) = 0;
    virtual QCoro::Task<void> setSpeed(double speed) = 0;
    virtual QCoro::Task<void> dispose() = 0;

    // True while it plays and has not reached the end of the file.
    virtual bool isPlaying() const = 0;
    virtual qint64 position() const = 0;
    // Known after a successful initialize(); 0 when the file does not tell.
    virtual qint64 duration() const = 0;
    virtual bool hasError() const = 0;
    // The widget that draws the picture, fitted into its own rectangle.
    virtual QWidget *createView(QWidget *parent) = 0;

Q_SIGNALS:
    // Any of the playing state, position, duration or error changed.
    void changed();
};

// The player over Qt Multimedia, or none where this system has no video player (Windows).
std::unique_ptr<VideoPlayer> makeVideoPlayer(QString path, std::chrono::milliseconds loadLimit = std::chrono::seconds(20));

} // namespace platform
