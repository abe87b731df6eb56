#pragma once

// The platform's audio player: one local file through the default audio output.

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace platform {

// Every operation fails with MediaError; after dispose() every one fails with "disposed".
class AudioPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Opens the file; its length in milliseconds, or none when the player cannot tell it.
    virtual QCoro::Task<std::optional<qint64>> load(QString path) = 0;
    // Starts or resumes playback; ends once the player has taken the request.
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> seek(qint64 milliseconds) = 0;
    virtual QCoro::Task<void> setSpeed(double speed) = 0;
    // Stops and lets go of the file.
    virtual QCoro::Task<void> dispose() = 0;

Q_SIGNALS:
    void positionChanged(qint64 milliseconds);
    // True while it plays and has not reached the end of the file.
    void playingChanged(bool playing);
    // Playback failed after it had started.
    void playbackFailed();
};

// The player over Qt Multimedia. Waits at most `loadLimit` for the file to open.
std::unique_ptr<AudioPlayer> makeAudioPlayer(std::chrono::milliseconds loadLimit = std::chrono::seconds(20));

} // namespace platform
