/*
 * Shrinks pictures, encodes them as PNG thumbnails and picks the capture object the application
 * gets. systemDesktopCapture asks platformDesktopCapture first and falls back to RefusingCapture
 * on null, so a caller gets an object either way and learns of a refusal when it awaits sources().
 */
#include "platform/capture/desktop_capture.h"

#include <QBuffer>

namespace platform {

QImage fitWithin(const QImage &picture, QSize box) {
    if (picture.isNull() || box.isEmpty()) return {};
    // Never enlarges: 100x50 passes unchanged into 168x108, while 1920x1080 is bound by its width
    // and becomes 168x94.
    if (picture.width() <= box.width() && picture.height() <= box.height()) return picture;
    return picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QByteArray thumbnailBytes(const QImage &picture) {
    const QImage small = fitWithin(picture, DesktopCapture::kThumbnailSize);
    if (small.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!small.save(&buffer, "PNG")) return {};
    return bytes;
}

namespace {

class RefusingCapture : public DesktopCapture {
public:
    QCoro::Task<QList<DesktopSource>> sources(DesktopSourceKind) override {
        // The co_return is never reached, but it makes this function a coroutine, so the exception
        // is kept in the task and rethrown to whoever awaits it.
        throw DesktopCaptureRefused();
        co_return {};
    }
    QImage grab(const QString &, QSize) override { return {}; }
    bool exists(const QString &) override { return false; }
};

} // namespace

// The platform's own, where there is one (desktop_capture_x11.cpp, desktop_capture_win32.cpp).
std::shared_ptr<DesktopCapture> platformDesktopCapture();

#if !defined(Q_OS_LINUX) && !defined(Q_OS_FREEBSD) && !defined(Q_OS_WIN)
std::shared_ptr<DesktopCapture> platformDesktopCapture() { return nullptr; }
#endif

std::shared_ptr<DesktopCapture> systemDesktopCapture() {
    if (auto capture = platformDesktopCapture()) return capture;
    return std::make_shared<RefusingCapture>();
}

} // namespace platform
