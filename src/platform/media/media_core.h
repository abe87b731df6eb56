#pragma once

// What the audio and the video player share: one QMediaPlayer with its audio output, a file
// opened once within a time limit, and the checks every operation makes.

#include "platform/settled.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QString>

#include <chrono>
#include <optional>

class QObject;

namespace platform {

class MediaCore {
public:
    explicit MediaCore(std::chrono::milliseconds loadLimit);
    // Ends a load still waiting, as disposed.
    ~MediaCore();

    QMediaPlayer &player() { return _player; }
    const QMediaPlayer &player() const { return _player; }
    bool disposed() const { return _disposed; }
    // Plays and has not reached the end of the file (some back ends stay "playing" there).
    bool playing() const;

    // Starts opening path, once; the result settles with the file's length, if it tells one.
    // context bounds the time limit's timer.
    Settled<std::optional<qint64>> open(QObject *context, const QString &path);
    // Fails with "disposed" after dispose().
    void check() const;
    // Fails also while the file is not open.
    void checkLoaded() const;
    // Takes the player's status: the file opened, or it cannot be played.
    void statusChanged(QMediaPlayer::MediaStatus status);
    // Takes the player's error; whether it is a failure of playback to report (an error while
    // opening fails the load instead).
    bool playbackFailed(QMediaPlayer::Error error);

    void pause();
    void seek(qint64 milliseconds);
    void setSpeed(double speed);
    // Stops and lets go of the file, so that its folder can be deleted; once.
    void dispose();

private:
    void failLoad();

    // The output outlives the player that sends to it.
    QAudioOutput _output;
    QMediaPlayer _player;
    std::chrono::milliseconds _loadLimit;
    Settled<std::optional<qint64>> _loading;
    bool _started = false;
    bool _failedLoad = false;
    bool _disposed = false;
};

} // namespace platform
