/*
 * Owns the load state that both players rely on. open() starts a single load, which ends by the
 * player's status, an error, the time limit or disposal, and the operations check that outcome
 * before they touch the player. The owner must forward the player's status and error signals here,
 * or a load could end only by the limit or disposal.
 */
#include "platform/media/media_core.h"

#include "platform/media/media_error.h"

#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace platform {

MediaCore::MediaCore(std::chrono::milliseconds loadLimit) : _loadLimit(loadLimit) { _player.setAudioOutput(&_output); }

MediaCore::~MediaCore() {
    _disposed = true;
    failLoad();
}

bool MediaCore::playing() const {
    return !_disposed && _player.playbackState() == QMediaPlayer::PlayingState &&
           _player.mediaStatus() != QMediaPlayer::EndOfMedia;
}

Settled<std::optional<qint64>> MediaCore::open(QObject *context, const QString &path) {
    check();
    // One load per object, even after a failed one; a second call throws "load".
    if (_started) throw MediaError(QStringLiteral("load"));
    _started = true;
    Settled<std::optional<qint64>> loading = _loading;
    // When the load has settled before the limit, the late call finds it settled and does nothing.
    QTimer::singleShot(_loadLimit, context, [this] { failLoad(); });
    _player.setSource(QUrl::fromLocalFile(path));
    return loading;
}

void MediaCore::check() const {
    if (_disposed) throw MediaError(QStringLiteral("disposed"));
}

void MediaCore::checkLoaded() const {
    check();
    // A rejected load counts as settled too, so the flag is needed to tell it from an opened file.
    if (!_loading.isSettled() || _failedLoad) throw MediaError(QStringLiteral("not_loaded"));
}

void MediaCore::statusChanged(QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::LoadedMedia) {
        const qint64 length = _player.duration();
        // A length of 0 still counts as opened: the load succeeds with no value.
        _loading.resolve(length > 0 ? std::optional<qint64>(length) : std::nullopt);
    } else if (status == QMediaPlayer::InvalidMedia) {
        failLoad();
    }
}

bool MediaCore::playbackFailed(QMediaPlayer::Error error) {
    if (error == QMediaPlayer::NoError || _disposed) return false;
    if (!_loading.isSettled()) {
        failLoad();
        return false;
    }
    return true;
}

void MediaCore::pause() {
    checkLoaded();
    _player.pause();
}

void MediaCore::seek(qint64 milliseconds) {
    checkLoaded();
    _player.setPosition(std::max<qint64>(0, milliseconds));
}

void MediaCore::setSpeed(double speed) {
    // Needs no open file, so the speed may be set before or during the load.
    check();
    _player.setPlaybackRate(speed);
}

void MediaCore::dispose() {
    if (_disposed) return;
    // Set before failLoad(), so that a waiting load ends with "disposed" and not "load".
    _disposed = true;
    failLoad();
    _player.stop();
    _player.setSource(QUrl());
}

void MediaCore::failLoad() {
    if (_loading.isSettled()) return;
    _failedLoad = true;
    _loading.reject(std::make_exception_ptr(MediaError(_disposed ? QStringLiteral("disposed") : QStringLiteral("load"))));
}

} // namespace platform
