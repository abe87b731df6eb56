#include "platform/media/audio_player.h"

#include "platform/media/media_error.h"
#include "platform/settled.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace platform {

namespace {

class QtAudioPlayer : public AudioPlayer {
public:
    explicit QtAudioPlayer(std::chrono::milliseconds loadLimit) : _loadLimit(loadLimit) {
        _player.setAudioOutput(&_output);
        connect(&_player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
            if (!_disposed) Q_EMIT positionChanged(ms);
        });
        connect(&_player, &QMediaPlayer::playbackStateChanged, this, &QtAudioPlayer::reportPlaying);
        connect(&_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::LoadedMedia) {
                const qint64 length = _player.duration();
                _loading.resolve(length > 0 ? std::optional<qint64>(length) : std::nullopt);
            } else if (status == QMediaPlayer::InvalidMedia) {
                failLoad();
            }
            // The end of the file leaves the state "playing" in some back ends.
            reportPlaying();
        });
        connect(&_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (error == QMediaPlayer::NoError || _disposed) return;
            if (!_loading.isSettled()) {
                failLoad();
                return;
            }
            reportPlaying();
            Q_EMIT playbackFailed();
        });
    }

    ~QtAudioPlayer() override {
        _disposed = true;
        failLoad();
    }

    QCoro::Task<std::optional<qint64>> load(QString path) override {
        check();
        if (_started) throw MediaError(QStringLiteral("load"));
        _started = true;
        Settled<std::optional<qint64>> loading = _loading;
        QTimer::singleShot(_loadLimit, this, [this] { failLoad(); });
        _player.setSource(QUrl::fromLocalFile(path));
        co_return co_await loading;
    }

    QCoro::Task<void> play() override {
        checkLoaded();
        _player.play();
        if (_player.error() != QMediaPlayer::NoError) throw MediaError(QStringLiteral("play"));
        co_return;
    }

    QCoro::Task<void> pause() override {
        checkLoaded();
        _player.pause();
        co_return;
    }

    QCoro::Task<void> seek(qint64 milliseconds) override {
        checkLoaded();
        _player.setPosition(std::max<qint64>(0, milliseconds));
        co_return;
    }

    QCoro::Task<void> setSpeed(double speed) override {
        check();
        _player.setPlaybackRate(speed);
        co_return;
    }

    QCoro::Task<void> dispose() override {
        if (_disposed) co_return;
        _disposed = true;
        failLoad();
        _player.stop();
        // An empty source lets go of the file, so that its folder can be deleted.
        _player.setSource(QUrl());
        co_return;
    }

private:
    void check() const {
        if (_disposed) throw MediaError(QStringLiteral("disposed"));
    }
    void checkLoaded() const {
        check();
        if (!_loading.isSettled() || _failedLoad) throw MediaError(QStringLiteral("not_loaded"));
    }

    void failLoad() {
        if (_loading.isSettled()) return;
        _failedLoad = true;
        _loading.reject(std::make_exception_ptr(MediaError(_disposed ? QStringLiteral("disposed") : QStringLiteral("load"))));
    }

    void reportPlaying() {
        const bool playing = !_disposed && _player.playbackState() == QMediaPlayer::PlayingState &&
                             _player.mediaStatus() != QMediaPlayer::EndOfMedia;
        if (playing == _playing) return;
        _playing = playing;
        Q_EMIT playingChanged(playing);
    }

    // The output outlives the player that sends to it.
    QAudioOutput _output;
    QMediaPlayer _player;
    std::chrono::milliseconds _loadLimit;
    Settled<std::optional<qint64>> _loading;
    bool _started = false;
    bool _failedLoad = false;
    bool _disposed = false;
    bool _playing = false;
};

} // namespace

std::unique_ptr<AudioPlayer> makeAudioPlayer(std::chrono::milliseconds loadLimit) {
    return std::make_unique<QtAudioPlayer>(loadLimit);
}

} // namespace platform
