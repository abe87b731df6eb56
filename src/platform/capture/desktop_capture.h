#pragma once

// The desktop-capture source list and the grabber of one source: the windows or the screens
// that may be shared, each with an opaque id, a name and a small thumbnail, and the current
// picture of one of them.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <string>

namespace platform {

enum class DesktopSourceKind { Window, Screen };

struct DesktopSource {
    QString id;           // opaque: only handed back to the same capture
    QString name;
    QByteArray thumbnail; // an encoded picture (PNG), or empty when there is none
};

// The platform refuses to list or grab (no permission, or a display it cannot capture).
class DesktopCaptureRefused : public std::exception {
public:
    const char *what() const noexcept override { return "desktop capture refused"; }
};

class DesktopCapture {
public:
    virtual ~DesktopCapture() = default;

    // The sources of one kind, in the platform's order; throws DesktopCaptureRefused.
    virtual QCoro::Task<QList<DesktopSource>> sources(DesktopSourceKind kind) = 0;
    // The source's present picture scaled down to fit `fit` (never up); a null image when the
    // source has gone or cannot be grabbed.
    virtual QImage grab(const QString &id, QSize fit) = 0;
    // Whether the source is still there (a minimised window is; a closed one is not).
    virtual bool exists(const QString &id) = 0;

    // Thumbnails are kept at this size at most (twice the picker's box, for dense screens).
    static constexpr QSize kThumbnailSize{168, 108};
};

// The capture of the display the application runs on: X11 screens and windows, Windows
// windows and monitors; one that refuses everything elsewhere (Wayland, offscreen).
std::shared_ptr<DesktopCapture> systemDesktopCapture();

// Scales picture down to fit box, keeping its aspect ratio; smaller pictures stay as they are.
QImage fitWithin(const QImage &picture, QSize box);
// The picture as PNG bytes, scaled down to the thumbnail size first.
QByteArray thumbnailBytes(const QImage &picture);

} // namespace platform
