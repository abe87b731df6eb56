/*
 * Plays one local audio file by putting Qt's player signals and MediaCore's checks behind the
 * AudioPlayer interface. Signals from the QMediaPlayer pass through the core first, which settles
 * the load or sorts the error, and only then reach listeners. The operations end without
 * suspending, except load, which waits for the core's result; a MediaError thrown by the core
 * comes out of the awaited task.
 */
#include "platform/media/audio_player.h"

#include "platform/media/media_core.h"
#include "platform/media/media_error.h"

#include <QMediaPlayer>

namespace platform {

namespace {

class QtAudioPlayer : public AudioPlayer {
public:
    explicit QtAudioPlayer(std::chrono::milliseconds loadLimit) : _core(loadLimit) {
        QMediaPlayer *player = &_core.player();
        connect(player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
            if (!_core.disposed()) Q_EMIT positionChanged(ms);
        });
        connect(player, &QMediaPlayer::playbackStateChanged, this, &QtAudioPlayer::reportPlaying);
        // The core takes the status first, because reaching EndOfMedia can end playing without a
        // change of the playback state.
        connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            _core.statusChanged(status);
            reportPlaying();
        });
        connect(player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (!_core.playbackFailed(error)) return;
            reportPlaying();
            Q_EMIT playbackFailed();
        });
    }

    QCoro::Task<std::optional<qint64>> load(QString path) override { co_return co_await _core.open(this, path); }

    QCoro::Task<void> play() override {
        _core.checkLoaded();
        _core.player().play();
        // Qt's play() returns no result, so an immediate refusal is read back from the player's
        // error.
        if (_core.player().error() != QMediaPlayer::NoError) throw MediaError(QStringLiteral("play"));
        co_return;
    }

    QCoro::Task<void> pause() override {
        _core.pause();
        co_return;
    }

    QCoro::Task<void> seek(qint64 milliseconds) override {
        _core.seek(milliseconds);
        co_return;
    }

    QCoro::Task<void> setSpeed(double speed) override {
        _core.setSpeed(speed);
        co_return;
    }

    QCoro::Task<void> dispose() override {
        _core.dispose();
        co_return;
    }

private:
    // Several signals can describe one change, so only a real flip is emitted. After dispose() the
    // core answers false, which lets a last playingChanged(false) through.
    void reportPlaying() {
        const bool playing = _core.playing();
        if (playing == _playing) return;
        _playing = playing;
        Q_EMIT playingChanged(playing);
    }

    MediaCore _core;
    bool _playing = false;
};

} // namespace

std::unique_ptr<AudioPlayer> makeAudioPlayer(std::chrono::milliseconds loadLimit) {
    return std::make_unique<QtAudioPlayer>(loadLimit);
}

} // namespace platform
