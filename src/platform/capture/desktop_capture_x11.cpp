// Desktop capture on X11: the screens Qt knows, the windows of the window manager's client list
// (or, with no window manager, the named and mapped top-level windows), grabbed by Qt.

#include "platform/capture/desktop_capture.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)

#include <QGuiApplication>
#include <QHash>
#include <QPixmap>
#include <QScreen>

#include <QCoroTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

namespace {

// xcb hands out replies allocated with malloc, so they must go back through free rather than
// delete. A null reply is fine, since unique_ptr skips its deleter then.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T *reply) {
    return Reply<T>(reply, &std::free);
}

const QString kWindowPrefix = QStringLiteral("window:");
const QString kScreenPrefix = QStringLiteral("screen:");

class X11Capture : public DesktopCapture {
public:
    // The connection is borrowed from Qt and not closed here; it must stay open as long as this
    // object is used.
    explicit X11Capture(xcb_connection_t *connection) : _connection(connection) {}

    // Windows are handled one by one with a suspension after each, and the coroutine uses the
    // members again when it resumes, so the capture object must outlive the task. Screens are
    // listed without suspending.
    QCoro::Task<QList<DesktopSource>> sources(DesktopSourceKind kind) override {
        if (xcb_connection_has_error(_connection)) throw DesktopCaptureRefused();
        if (kind == DesktopSourceKind::Screen) co_return screens();
        QList<DesktopSource> list;
        for (xcb_window_t window : candidates()) {
            const QString name = windowName(window);
            // The candidate list is a snapshot, and windows can close during the suspensions, so
            // each one is queried only when its turn comes. A window that has gone yields no name
            // and is skipped before the grab.
            if (name.isEmpty() || !viewable(window) || toolWindow(window)) continue;
            DesktopSource source;
            source.id = kWindowPrefix + QString::number(window);
            source.name = name;
            if (QScreen *screen = QGuiApplication::primaryScreen())
                source.thumbnail = thumbnailBytes(screen->grabWindow(WId(window)).toImage());
            list.append(source);
            // One grab per turn of the event loop, so a long list never freezes the screen.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        co_return list;
    }

    QImage grab(const QString &id, QSize fit) override {
        if (id.startsWith(kScreenPrefix)) {
            QScreen *screen = screenOf(id);
            if (!screen) return {};
            // Window 0 stands for the screen's own area instead of a single window.
            return fitWithin(screen->grabWindow(0).toImage(), fit);
        }
        const std::optional<xcb_window_t> window = windowOf(id);
        // A window that has gone is not grabbed at all: asking Qt would only raise an X error.
        if (!window || !viewable(*window)) return {};
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen) return {};
        return fitWithin(screen->grabWindow(WId(*window)).toImage(), fit);
    }

    bool exists(const QString &id) override {
        if (id.startsWith(kScreenPrefix)) return screenOf(id) != nullptr;
        const std::optional<xcb_window_t> window = windowOf(id);
        if (!window) return false;
        xcb_generic_error_t *error = nullptr;
        // For a window that has gone the server sends an error instead of a reply, so attributes
        // is null. The error block is ours to free, and free accepts the null left by a success.
        // The map state is not looked at, which is why a minimised window still counts as
        // existing.
        auto attributes = own(xcb_get_window_attributes_reply(_connection, xcb_get_window_attributes(_connection, *window), &error));
        std::free(error);
        return attributes != nullptr;
    }

private:
    QList<DesktopSource> screens() const {
        QList<DesktopSource> list;
        const QList<QScreen *> all = QGuiApplication::screens();
        for (qsizetype i = 0; i < all.size(); ++i) {
            QScreen *screen = all[i];
            DesktopSource source;
            // The id uses the screen's name, which screenOf() looks up again, while the shown
            // number is only the position in Qt's list.
            source.id = kScreenPrefix + screen->name();
            source.name = QStringLiteral("Screen %1").arg(i + 1);
            source.thumbnail = thumbnailBytes(screen->grabWindow(0).toImage());
            list.append(source);
        }
        return list;
    }

    // The window manager's clients, in its order; the root's mapped children when none runs.
    std::vector<xcb_window_t> candidates() {
        std::vector<xcb_window_t> found;
        // A display can have several X screens, each with its own root window, and the results of
        // all roots are joined. The choice between client list and window tree is made for each
        // root separately.
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(_connection)); it.rem; xcb_screen_next(&it)) {
            const xcb_window_t root = it.data->root;
            auto clients = property(root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
            // An absent or empty client list falls through to the window tree below.
            if (clients && clients->format == 32 && xcb_get_property_value_length(clients.get()) > 0) {
                const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(clients.get()));
                // The length is in bytes and a window id takes four, so 40 bytes hold 10 windows.
                const int count = xcb_get_property_value_length(clients.get()) / 4;
                found.insert(found.end(), ids, ids + count);
                continue;
            }
            auto tree = own(xcb_query_tree_reply(_connection, xcb_query_tree(_connection, root), nullptr));
            if (!tree) continue;
            // The pointer leads into the reply's own memory, so tree has to stay alive until the
            // loop has copied the ids. Unmapped children are copied too; sources() drops them
            // later through viewable().
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            for (int i = 0; i < count; ++i) found.push_back(children[i]);
        }
        return found;
    }

    std::optional<xcb_window_t> windowOf(const QString &id) const {
        if (!id.startsWith(kWindowPrefix)) return std::nullopt;
        bool ok = false;
        const qulonglong value = QStringView(id).mid(kWindowPrefix.size()).toULongLong(&ok);
        // X ids are 32 bits wide, and the cast below would silently cut a larger number:
        // 4294967296 would turn into 0, which names no window.
        if (!ok || value == 0 || value > 0xffffffffULL) return std::nullopt;
        return xcb_window_t(value);
    }

    // Expects an id already checked for the screen prefix, as it cuts off that many characters
    // without looking at them.
    static QScreen *screenOf(const QString &id) {
        const QString name = id.mid(kScreenPrefix.size());
        for (QScreen *screen : QGuiApplication::screens())
            if (screen->name() == name) return screen;
        return nullptr;
    }

    bool viewable(xcb_window_t window) {
        xcb_generic_error_t *error = nullptr;
        auto attributes = own(xcb_get_window_attributes_reply(_connection, xcb_get_window_attributes(_connection, window), &error));
        std::free(error);
        // Viewable means that the window and all its ancestors are mapped, so a minimised window
        // normally fails. Override-redirect windows are those that bypass the window manager, such
        // as popup menus and tooltips, and input-only windows have no pixels to grab.
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect &&
               attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    }

    // Docks, menus, tool palettes and the desktop are not offered.
    bool toolWindow(xcb_window_t window) {
        auto types = property(window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
        // A window that declares no type counts as an ordinary one and is offered.
        if (!types || types->format != 32) return false;
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(types.get()));
        const int count = xcb_get_property_value_length(types.get()) / 4;
        for (int i = 0; i < count; ++i) {
            // A window may list several types in order of preference; one match anywhere in the
            // list is enough to leave it out. The names are cheap to repeat for each value because
            // atom() caches them.
            for (const char *name : {"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_TOOLBAR",
                                     "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH",
                                     "_NET_WM_WINDOW_TYPE_NOTIFICATION"})
                if (values[i] == atom(name)) return true;
        }
        return false;
    }

    QString windowName(xcb_window_t window) {
        // The UTF-8 title is preferred. When it is missing or blank, the older Latin-1 property is
        // tried, and an empty result makes sources() skip the window.
        if (auto utf8 = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING")); utf8 && utf8->format == 8) {
            const QString name = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(utf8.get())),
                                                   xcb_get_property_value_length(utf8.get()));
            // Trimming serves only the blank test here; the name is returned with its spaces.
            if (!name.trimmed().isEmpty()) return name;
        }
        if (auto latin = property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING); latin && latin->format == 8)
            return QString::fromLatin1(static_cast<const char *>(xcb_get_property_value(latin.get())),
                                       xcb_get_property_value_length(latin.get()))
                .trimmed();
        return {};
    }

    Reply<xcb_get_property_reply_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        // The name was unknown to the server when atom() asked, so there is no property to
        // request, and a request with this atom would only produce an error.
        if (name == XCB_ATOM_NONE) return own<xcb_get_property_reply_t>(nullptr);
        xcb_generic_error_t *error = nullptr;
        // Up to 64 KiB of property: a window title or a client list of 16,000 windows.
        auto reply = own(xcb_get_property_reply(_connection, xcb_get_property(_connection, 0, window, name, type, 0, 16384), &error));
        std::free(error);
        // On a type mismatch the server reports the actual type without any data, and for an
        // absent property it reports type None. Returning null for a mismatch keeps callers from
        // reading an empty value; they check the format as well before casting the bytes.
        if (reply && reply->type != type) return own<xcb_get_property_reply_t>(nullptr);
        return reply;
    }

    xcb_atom_t atom(const char *name) {
        const QByteArray key(name);
        if (auto it = _atoms.constFind(key); it != _atoms.cend()) return *it;
        // The 1 asks only for atoms that already exist, so looking up a name does not create it on
        // the server. A failed lookup is cached as XCB_ATOM_NONE too, which limits each name to
        // one round trip per capture object.
        auto reply = own(xcb_intern_atom_reply(_connection, xcb_intern_atom(_connection, 1, uint16_t(key.size()), name), nullptr));
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        _atoms.insert(key, value);
        return value;
    }

    xcb_connection_t *_connection;
    QHash<QByteArray, xcb_atom_t> _atoms;
};

} // namespace

std::shared_ptr<DesktopCapture> platformDesktopCapture() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Null when there is no application object yet or Qt runs on another platform such as Wayland;
    // systemDesktopCapture() then supplies the refusing capture.
    if (!x11 || !x11->connection()) return nullptr;
    return std::make_shared<X11Capture>(x11->connection());
}

} // namespace platform

#endif
