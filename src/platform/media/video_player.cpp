#include "platform/media/video_player.h"

#include "platform/media/media_error.h"
#include "platform/settled.h"

#include <QAudioOutput>
#include <QImage>
#include <QMediaPlayer>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

namespace platform {

namespace {

// Draws the sink's latest frame, scaled to fit and centred; black where the picture is not.
class VideoView : public QWidget {
public:
    VideoView(QVideoSink *sink, QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("video-view"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            const QImage image = frame.toImage();
            if (image.isNull()) return;
            _picture = image;
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (_picture.isNull()) return;
        const QSize fitted = _picture.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, _picture);
    }

private:
    QImage _picture;
};

class QtVideoPlayer : public VideoPlayer {
public:
    QtVideoPlayer(QString path, std::chrono::milliseconds loadLimit) : _path(std::move(path)), _loadLimit(loadLimit) {
        _player.setAudioOutput(&_output);
        _player.setVideoSink(&_sink);
        connect(&_player, &QMediaPlayer::positionChanged, this, &QtVideoPlayer::report);
        connect(&_player, &QMediaPlayer::durationChanged, this, &QtVideoPlayer::report);
        connect(&_player, &QMediaPlayer::playbackStateChanged, this, &QtVideoPlayer::report);
        connect(&_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::LoadedMedia)
                _loading.resolve(true);
            else if (status == QMediaPlayer::InvalidMedia)
                failLoad();
            report();
        });
        connect(&_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            if (error == QMediaPlayer::NoError || _disposed) return;
            if (!_loading.isSettled()) {
                failLoad();
                return;
            }
            _error = true;
            report();
        });
    }

    ~QtVideoPlayer() override {
        _disposed = true;
        failLoad();
    }

    QCoro::Task<void> initialize() override {
        check();
        if (_started) throw MediaError(QStringLiteral("load"));
        _started = true;
        Settled<bool> loading = _loading;
        QTimer::singleShot(_loadLimit, this, [this] { failLoad(); });
        _player.setSource(QUrl::fromLocalFile(_path));
        co_await loading;
    }

    QCoro::Task<void> play() override {
        checkLoaded();
        _player.play();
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
        _player.setSource(QUrl());
        co_return;
    }

    bool isPlaying() const override {
        return !_disposed && _player.playbackState() == QMediaPlayer::PlayingState &&
               _player.mediaStatus() != QMediaPlayer::EndOfMedia;
    }
    qint64 position() const override { return _player.position(); }
    qint64 duration() const override { return std::max<qint64>(0, _player.duration()); }
    bool hasError() const override { return _error; }
    QWidget *createView(QWidget *parent) override { return new VideoView(&_sink, parent); }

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
    void report() {
        if (!_disposed) Q_EMIT changed();
    }

    QString _path;
    std::chrono::milliseconds _loadLimit;
    QVideoSink _sink;
    QAudioOutput _output;
    QMediaPlayer _player;
    Settled<bool> _loading;
    bool _started = false;
    bool _failedLoad = false;
    bool _disposed = false;
    bool _error = false;
};

} // namespace

std::unique_ptr<VideoPlayer> makeVideoPlayer(QString path, std::chrono::milliseconds loadLimit) {
#ifdef Q_OS_WIN
    // No video player exists for Windows in this system; the caller shows its failure.
    Q_UNUSED(path);
    Q_UNUSED(loadLimit);
    return nullptr;
#else
    return std::make_unique<QtVideoPlayer>(std::move(path), loadLimit);
#endif
}

} // namespace platform
