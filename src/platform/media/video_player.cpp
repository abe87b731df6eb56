/*
 * Plays one local video file and draws it in plain widgets. The player sends its frames to a sink,
 * and each view listens to that sink and paints the last frame it received. Status and errors go
 * through MediaCore first; then a single changed() signal tells listeners to read the state again
 * through the getters.
 */
#include "platform/media/video_player.h"

#include "platform/media/media_core.h"

#include <QImage>
#include <QMediaPlayer>
#include <QPainter>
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
        // Qt then skips erasing the background, so paintEvent() must cover the whole rectangle
        // itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            const QImage image = frame.toImage();
            // A frame that gives no image keeps the previous picture on screen.
            if (image.isNull()) return;
            // Kept as an image so that a resize or an uncovered window can repaint without a new
            // frame, for example while paused.
            _picture = image;
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (_picture.isNull()) return;
        // For example, a 1920x1080 picture in an 800x600 widget becomes 800x450 and is drawn at
        // (0, 75), with black bars of 75 pixels above and below.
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
    QtVideoPlayer(QString path, std::chrono::milliseconds loadLimit) : _path(std::move(path)), _core(loadLimit) {
        QMediaPlayer *player = &_core.player();
        player->setVideoSink(&_sink);
        connect(player, &QMediaPlayer::positionChanged, this, &QtVideoPlayer::report);
        connect(player, &QMediaPlayer::durationChanged, this, &QtVideoPlayer::report);
        connect(player, &QMediaPlayer::playbackStateChanged, this, &QtVideoPlayer::report);
        connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            _core.statusChanged(status);
            report();
        });
        connect(player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
            // An error while opening returns here: it fails initialize() and leaves hasError()
            // false. Once set, the error flag stays set for the life of the player.
            if (!_core.playbackFailed(error)) return;
            _error = true;
            report();
        });
    }

    // Drops the length that the load gives; duration() reads it from the player instead.
    QCoro::Task<void> initialize() override { co_await _core.open(this, _path); }

    QCoro::Task<void> play() override {
        _core.checkLoaded();
        _core.player().play();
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

    bool isPlaying() const override { return _core.playing(); }
    qint64 position() const override { return _core.player().position(); }
    qint64 duration() const override { return std::max<qint64>(0, _core.player().duration()); }
    bool hasError() const override { return _error; }
    // Every view connects to the same sink, so several can show the picture at once. A new view
    // stays black until the next frame arrives.
    QWidget *createView(QWidget *parent) override { return new VideoView(&_sink, parent); }

private:
    void report() {
        // Silent after dispose(), so stopping the player and clearing its source there do not
        // reach listeners.
        if (!_core.disposed()) Q_EMIT changed();
    }

    QString _path;
    // The sink outlives the player that draws into it.
    QVideoSink _sink;
    MediaCore _core;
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
