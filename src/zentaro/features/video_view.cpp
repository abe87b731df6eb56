/*
 * Paints the latest frame of a video track, centred on black. The constructor opens a stream on
 * the native track and connects it to showFrame(), which keeps the frame and schedules a paint.
 * Without a stream the view stays black until a frame is handed in directly.
 */
#include "zentaro/features/video_view.h"

#include "platform/livekit/media.h"

#include <QPainter>

namespace zentaro {

VideoView::VideoView(std::shared_ptr<MediaTrack> track, QWidget *parent) : QWidget(parent), _track(std::move(track)) {
    setObjectName(QStringLiteral("video-view"));
    // Qt no longer erases the background, so paintEvent() must fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    std::shared_ptr<livekit::Track> native = _track ? _track->native() : nullptr;
    if (!native || !native->isVideo() || native->disposed()) return;
    try {
        _stream = std::make_unique<livekit::VideoStream>(*native);
    } catch (const std::exception &) {
        // A track the client no longer streams: the view stays black.
        return;
    }
    connect(_stream.get(), &livekit::VideoStream::frameReceived, this, &VideoView::showFrame);
}

VideoView::~VideoView() = default;

void VideoView::showFrame(const QImage &frame) {
    if (frame.isNull()) return;
    _frame = frame;
    // Painting is coalesced: frames that arrive before the next paint replace each other.
    update();
}

QRect VideoView::frameRect() const {
    if (_frame.isNull() || width() <= 0 || height() <= 0) return {};
    // A 1920 x 1080 frame in an 800 x 600 view becomes 800 x 450, placed at y = 75.
    const QSize size = _frame.size().scaled(this->size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void VideoView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (_frame.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(frameRect(), _frame);
}

} // namespace zentaro
