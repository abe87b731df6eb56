// Desktop capture on Windows: the shareable windows of EnumWindows, grabbed with PrintWindow,
// and the monitors.

#include "platform/capture/desktop_capture.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)

#include "platform/capture/win32_windows.h"

namespace platform {

namespace {

const QString kWindowPrefix = QStringLiteral("window:");
const QString kScreenPrefix = QStringLiteral("screen:");

QImage imageOf(const win32capture::Picture &picture) {
    if (picture.width <= 0 || picture.height <= 0) return {};
    // QImage only wraps the buffer it is given, and the callers' Picture is a local, so copy() is
    // what lets the image outlive it. Rows are packed at four bytes a pixel, and B, G, R, A in
    // memory is how Format_RGB32 lies on a little-endian machine.
    return QImage(picture.bgra.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGB32).copy();
}

class Win32Capture : public DesktopCapture {
public:
    QCoro::Task<QList<DesktopSource>> sources(DesktopSourceKind kind) override {
        QList<DesktopSource> list;
        if (kind == DesktopSourceKind::Screen) {
            const auto all = win32capture::monitors();
            for (std::size_t i = 0; i < all.size(); ++i) {
                win32capture::Picture picture;
                DesktopSource source;
                // The id carries the device name rather than the position, so it still finds the
                // same monitor when the enumeration order changes; only the shown name counts
                // positions.
                source.id = kScreenPrefix + QString::fromStdWString(all[i].device);
                source.name = QStringLiteral("Screen %1").arg(i + 1);
                // A failed grab leaves the thumbnail empty, and the source is listed all the same.
                if (win32capture::grabMonitor(all[i], picture)) source.thumbnail = thumbnailBytes(imageOf(picture));
                list.append(source);
            }
            co_return list;
        }
        for (const auto &window : win32capture::visibleWindows()) {
            win32capture::Picture picture;
            DesktopSource source;
            // The handle is written in decimal, the form grab() and exists() parse back: 0x1A2B
            // becomes "window:6699".
            source.id = kWindowPrefix + QString::number(quint64(window.handle));
            source.name = QString::fromStdWString(window.title);
            if (win32capture::grabWindow(window.handle, picture)) source.thumbnail = thumbnailBytes(imageOf(picture));
            list.append(source);
        }
        co_return list;
    }

    QImage grab(const QString &id, QSize fit) override {
        win32capture::Picture picture;
        if (id.startsWith(kScreenPrefix)) {
            const std::wstring device = id.mid(kScreenPrefix.size()).toStdWString();
            // Monitors are enumerated afresh, so the grab uses the present position and size; a
            // device that is no longer there ends in the null image below.
            for (const auto &monitor : win32capture::monitors())
                if (monitor.device == device && win32capture::grabMonitor(monitor, picture)) return fitWithin(imageOf(picture), fit);
            return {};
        }
        if (!id.startsWith(kWindowPrefix)) return {};
        bool ok = false;
        // An empty or non-numeric remainder clears ok, and the handle is then not used.
        const quint64 handle = QStringView(id).mid(kWindowPrefix.size()).toULongLong(&ok);
        // Only a window the list would offer now: an id is never trusted as a handle as such.
        if (!ok || !win32capture::shareable(std::uintptr_t(handle))) return {};
        if (!win32capture::grabWindow(std::uintptr_t(handle), picture)) return {};
        return fitWithin(imageOf(picture), fit);
    }

    bool exists(const QString &id) override {
        if (id.startsWith(kScreenPrefix)) {
            const std::wstring device = id.mid(kScreenPrefix.size()).toStdWString();
            for (const auto &monitor : win32capture::monitors())
                if (monitor.device == device) return true;
            return false;
        }
        if (!id.startsWith(kWindowPrefix)) return false;
        bool ok = false;
        const quint64 handle = QStringView(id).mid(kWindowPrefix.size()).toULongLong(&ok);
        // Weaker than the shareable() test in grab(): a minimised or hidden window still exists
        // here although grab() returns a null image for it.
        return ok && win32capture::exists(std::uintptr_t(handle));
    }
};

} // namespace

std::shared_ptr<DesktopCapture> platformDesktopCapture() { return std::make_shared<Win32Capture>(); }

} // namespace platform

#endif
