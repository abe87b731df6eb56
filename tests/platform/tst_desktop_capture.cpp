// The desktop capture on the test session's X display (Xvfb, no window manager, or one played by
// the test's own root properties): its screen and the windows that are open, their pictures, and
// ids that name nothing.
#include "platform/capture/desktop_capture.h"
#include "platform/livekit/media.h"
#include "zentaro/core/livekit_voice_media.h"
#include "support/service_fixture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using platform::DesktopCapture;
using platform::DesktopSource;
using platform::DesktopSourceKind;

namespace {

// Turns the asynchronous list into a plain value, so that a test can change the windows and list
// them again step by step.
QList<DesktopSource> list(DesktopCapture &capture, DesktopSourceKind kind) {
    auto task = capture.sources(kind);
    // The X11 list answers at once.
    return QCoro::waitFor(std::move(task));
}

// A plain window filled with one colour.
class Painted : public QRasterWindow {
public:
    explicit Painted(QColor color) : _color(color) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // Fills the whole window with one known colour, so a single pixel of a grab tells whether
        // the picture is this window's content.
        p.fillRect(QRect(QPoint(0, 0), size()), _color);
    }

private:
    QColor _color;
};

// Matches the exact title and returns the first hit, or nothing when the window is not listed.
// That is why some tests put the process id into the title: a window of another run cannot be
// mistaken for theirs.
std::optional<DesktopSource> named(const QList<DesktopSource> &sources, const QString &name) {
    for (const DesktopSource &s : sources)
        if (s.name == name) return s;
    return std::nullopt;
}

// Qt's own connection, so requests sent here keep their order with Qt's window requests. It exists
// only on the xcb platform, which initTestCase() makes sure of before a test gets here.
xcb_connection_t *xcbConnection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The 0 asks the server to create the atom if it does not exist yet. A failed request gives no
// reply and yields XCB_ATOM_NONE; the reply belongs to the caller and is freed here.
xcb_atom_t atom(const char *name) {
    xcb_connection_t *c = xcbConnection();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Sets (or, with no values, deletes) a 32-bit property, as a window manager would.
void setXProperty(xcb_window_t window, const char *name, xcb_atom_t type, const QList<quint32> &values) {
    // Format 32 counts elements, not bytes, so values.size() is passed as it is. An empty list
    // deletes the property instead of storing an empty one, because a missing client list is how a
    // display without a window manager looks.
    xcb_connection_t *c = xcbConnection();
    if (values.isEmpty())
        xcb_delete_property(c, window, atom(name));
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(name), type, 32, uint32_t(values.size()), values.constData());
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip: the server has it
}

xcb_window_t rootWindow() {
    // The root of the first screen, where a window manager publishes its client list.
    return xcb_setup_roots_iterator(xcb_get_setup(xcbConnection())).data->root;
}

} // namespace

class TestDesktopCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase() skips every test of the class, so the later code may rely on an
        // X connection.
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs an X display");
    }

    void screenIsListedAndGrabbed() {
        auto capture = platform::systemDesktopCapture();
        const QList<DesktopSource> screens = list(*capture, DesktopSourceKind::Screen);
        QCOMPARE(screens.size(), QGuiApplication::screens().size());
        const DesktopSource &first = screens.first();
        QCOMPARE(first.name, QStringLiteral("Screen 1"));
        QImage thumbnail;
        QVERIFY(thumbnail.loadFromData(first.thumbnail));
        // Kept small, whole.
        QVERIFY(thumbnail.width() <= DesktopCapture::kThumbnailSize.width());
        QVERIFY(thumbnail.height() <= DesktopCapture::kThumbnailSize.height());
        // The share's frames fit 1280 x 720 with the screen's shape (Xvfb: 1920 x 1080).
        const QSize screen = QGuiApplication::screens().first()->size();
        const QImage frame = capture->grab(first.id, QSize(1280, 720));
        // For the 1920 x 1080 screen the factor is 2/3 on both sides, which gives exactly 1280 x
        // 720; another shape would fill one side only.
        QCOMPARE(frame.size(), screen.scaled(QSize(1280, 720), Qt::KeepAspectRatio));
    }

    void openWindowIsListedWithItsTitle() {
        auto capture = platform::systemDesktopCapture();
        // The title goes beyond ASCII on purpose, so it is found again only if the capture decodes
        // window names correctly.
        const QString title = QStringLiteral("Capture test · نافذة %1").arg(QCoreApplication::applicationPid());
        // Held by pointer so that the test can destroy the window halfway through, which is how it
        // closes it.
        auto window = std::make_unique<Painted>(QColor(200, 30, 40));
        window->setTitle(title);
        window->setGeometry(100, 100, 400, 300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(100);

        const auto source = named(list(*capture, DesktopSourceKind::Window), title);
        QVERIFY2(source, "the test's window is not listed");
        QVERIFY(source->id.startsWith(QStringLiteral("window:")));
        QImage thumbnail;
        QVERIFY(thumbnail.loadFromData(source->thumbnail));
        QVERIFY(thumbnail.width() <= DesktopCapture::kThumbnailSize.width());

        // A window smaller than the box is not enlarged; its picture is its content.
        const QImage frame = capture->grab(source->id, QSize(1280, 720));
        // The geometry is in Qt's logical units and the grab in device pixels, hence the factor.
        QCOMPARE(frame.size(), QSize(400, 300) * window->devicePixelRatio());
        QCOMPARE(QColor(frame.pixel(200, 150)), QColor(200, 30, 40));
        // A large frame is scaled down to fit.
        QCOMPARE(capture->grab(source->id, QSize(200, 200)).size(), QSize(200, 150));

        // Closed: no longer listed, and grabbing it gives nothing instead of failing hard.
        const QString id = source->id;
        // Destroys the native window while its id is kept in a copy, so the next grab asks for a
        // window that is gone.
        window.reset();
        QTest::qWait(100);
        QVERIFY(!named(list(*capture, DesktopSourceKind::Window), title));
        QVERIFY(capture->grab(id, QSize(1280, 720)).isNull());
    }

    void hiddenAndUntitledWindowsAreLeftOut() {
        auto capture = platform::systemDesktopCapture();
        // Shown but without a title. It has no name to search for, so the loop below checks that
        // no listed source has a blank one.
        Painted untitled(Qt::blue);
        untitled.setGeometry(10, 10, 100, 100);
        untitled.show();
        QVERIFY(QTest::qWaitForWindowExposed(&untitled));
        Painted hidden(Qt::green);
        hidden.setTitle(QStringLiteral("Hidden capture test"));
        // create() makes the native window without mapping it. This one has a title, so being
        // hidden is the reason for it to be left out.
        hidden.create();
        for (const DesktopSource &source : list(*capture, DesktopSourceKind::Window)) {
            QVERIFY(!source.name.trimmed().isEmpty());
            QVERIFY(source.name != QStringLiteral("Hidden capture test"));
        }
    }

    // With a window manager, its client list is what is offered, less docks and the like.
    void windowManagersListIsFollowed() {
        auto capture = platform::systemDesktopCapture();
        Painted listed(Qt::red), unlisted(Qt::green), dock(Qt::blue);
        listed.setTitle(QStringLiteral("Managed capture test"));
        unlisted.setTitle(QStringLiteral("Unmanaged capture test"));
        dock.setTitle(QStringLiteral("Dock capture test"));
        for (Painted *w : {&listed, &unlisted, &dock}) {
            w->setGeometry(20, 20, 120, 80);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        // The root window outlives the test, and a failed check returns early. Without the guard
        // the made-up client list would stay and hide windows from the tests that follow.
        const auto cleanup = qScopeGuard([] { setXProperty(rootWindow(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {}); });
        // The dock is marked by its type and still put on the client list below, so its absence
        // from the result shows the type filter at work. The unlisted window is the opposite case:
        // mapped and titled, but not on the list.
        setXProperty(xcb_window_t(dock.winId()), "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {atom("_NET_WM_WINDOW_TYPE_DOCK")});
        setXProperty(rootWindow(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {quint32(listed.winId()), quint32(dock.winId())});

        const QList<DesktopSource> sources = list(*capture, DesktopSourceKind::Window);
        QStringList names;
        for (const DesktopSource &source : sources) names << source.name;
        // Compares the whole list, so one extra window fails the test as surely as a missing one.
        QCOMPARE(names, QStringList{QStringLiteral("Managed capture test")});
        QCOMPARE(capture->grab(sources.first().id, QSize(1280, 720)).size(), QSize(120, 80) * listed.devicePixelRatio());

        // Without the list (no window manager), every named, mapped window but the dock is back.
        setXProperty(rootWindow(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {});
        const QList<DesktopSource> all = list(*capture, DesktopSourceKind::Window);
        QVERIFY(named(all, QStringLiteral("Managed capture test")));
        QVERIFY(named(all, QStringLiteral("Unmanaged capture test")));
        QVERIFY(!named(all, QStringLiteral("Dock capture test")));
    }

    // The product's screen-share track is fed from the chosen source, fitted to 1280 x 720.
    void screenShareTrackCarriesTheScreen() {
        auto capture = platform::systemDesktopCapture();
        const QList<DesktopSource> screens = list(*capture, DesktopSourceKind::Screen);
        zentaro::ScreenCaptureSettings settings;
        // The track is given the same id that the list handed out, so this also checks that both
        // sides read ids alike.
        settings.sourceId = screens.first().id;
        auto track = testing::await(zentaro::LiveKitVoiceMedia::defaultScreenTrack(settings));
        QVERIFY(track && track->isVideo());
        {
            // The stream has a block of its own, so that it is gone before the track it reads from
            // is stopped and disposed of.
            livekit::VideoStream stream(*track->native());
            QSignalSpy frames(&stream, &livekit::VideoStream::frameReceived);
            QVERIFY(frames.wait(10000));
            const QSize screen = QGuiApplication::screens().first()->size();
            QCOMPARE(stream.lastFrame().size(), screen.scaled(QSize(1280, 720), Qt::KeepAspectRatio));
        }
        testing::await(track->stop());
        testing::await(track->dispose());
    }

    // A shared window that is hidden keeps the share; one that is closed ends it.
    void closingTheSharedWindowEndsTheTrack() {
        auto capture = platform::systemDesktopCapture();
        const QString title = QStringLiteral("Shared window %1").arg(QCoreApplication::applicationPid());
        auto window = std::make_unique<Painted>(QColor(20, 120, 60));
        window->setTitle(title);
        window->setGeometry(50, 50, 320, 200);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(100);
        const auto source = named(list(*capture, DesktopSourceKind::Window), title);
        QVERIFY(source);
        QVERIFY(capture->exists(source->id));

        zentaro::ScreenCaptureSettings settings;
        settings.sourceId = source->id;
        auto track = testing::await(zentaro::LiveKitVoiceMedia::defaultScreenTrack(settings));
        // A counter instead of a flag, so that a second notification would show up as 2.
        int ended = 0;
        track->whenSourceEnds([&ended] { ++ended; });

        // Hiding unmaps the window but keeps its id alive. A grab then gives nothing while
        // exists() stays true, and that difference lets a share tell a pause from an end. The wait
        // gives the track time to draw the wrong conclusion.
        window->hide();
        QTest::qWait(700);
        QVERIFY(capture->grab(source->id, QSize(1280, 720)).isNull());
        QVERIFY(capture->exists(source->id));
        QCOMPARE(ended, 0);

        window.reset();
        // The end is noticed some time after the window goes, so the test polls for up to three
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 3000);
        QVERIFY(!capture->exists(source->id));
        // Waits on to catch a repeated notification: the source ends once.
        QTest::qWait(500);
        QCOMPARE(ended, 1);
        testing::await(track->stop());
        testing::await(track->dispose());
    }

    void screenShareOfAGoneSourceFailsAtOnce() {
        zentaro::ScreenCaptureSettings settings;
        // The id is well formed, so the refusal must come from looking for the window, not from
        // reading the text. It arrives as an exception while the track is being created, not later
        // as a track without frames.
        settings.sourceId = QStringLiteral("window:4194303");
        QVERIFY_THROWS_EXCEPTION(platform::DesktopCaptureRefused,
                                 testing::await(zentaro::LiveKitVoiceMedia::defaultScreenTrack(settings)));
    }

    void idsThatNameNothing_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString();
        QTest::newRow("no kind") << QStringLiteral("12345");
        QTest::newRow("window id not a number") << QStringLiteral("window:abc");
        QTest::newRow("window id zero") << QStringLiteral("window:0");
        // X window ids have 32 bits and end at 4294967295; this number must be refused instead of
        // being cut down to some other window's id.
        QTest::newRow("window id too large") << QStringLiteral("window:99999999999");
        QTest::newRow("window that does not exist") << QStringLiteral("window:4194303");
        QTest::newRow("screen that does not exist") << QStringLiteral("screen:nowhere");
    }

    void idsThatNameNothing() {
        QFETCH(QString, id);
        // A bad id has to give a null image and false. An exception from either call would fail
        // the test too.
        QVERIFY(platform::systemDesktopCapture()->grab(id, QSize(1280, 720)).isNull());
        QVERIFY(!platform::systemDesktopCapture()->exists(id));
    }
};

// The platform is read when the application object is built, so the variable has to be set before
// that. Without a DISPLAY the default platform stays in place and initTestCase() skips the tests.
int main(int argc, char **argv) {
    // A real display where the session has one, whatever the suite's default platform.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestDesktopCapture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_capture.moc"
