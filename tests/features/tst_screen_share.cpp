// Screen sharing in the voice room: the picker over a source list of the test's own (failing,
// empty, windows with and without thumbnails, a change of kind, "Refresh", late answers,
// "Cancel"), the shared-screen stage and its full-screen view with the desktop frame's switch,
// the video view and the zoom-and-pan view; screenshots in English and Arabic.
#include "platform/livekit/media.h"
#include "platform/widgets/layer_dialog.h"
#include "platform/widgets/segmented_control.h"
#include "platform/widgets/zoom_pan_view.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/screen_share.h"
#include "zentaro/features/video_view.h"
#include "support/service_fixture.h"
#include "support/simulated_voice_media.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using namespace std::chrono_literals;
using platform::DesktopSource;
using platform::DesktopSourceKind;
using testing::await;

// Drives the real sharing widgets with scripted input and checks what they show, what they return
// and when they close. The picker tests fill a ScriptedCapture with lists, delays or a refusal,
// build a ScreenPicker over it and compare rows, notices and the recorded reads. The stage tests
// first join a Room over a simulated media connection, then place a SharedScreenPanel inside a
// Framed desktop frame or a plain Window and open its full-screen view. Results that come through
// coroutines or deferred deletion are awaited with the QTRY macros, which keep the event loop
// running. Screenshots are written when an output folder is set in the environment.
Q_DECLARE_METATYPE(QList<platform::DesktopSource>)

namespace {

// Encodes a plain picture in memory, with a dark band over its top sixth: a 160 by 100 picture
// gets a band 16 pixels high. The painter is ended before the image is encoded, so the band is
// complete in the bytes.
QByteArray png(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width(), size.height() / 6), QColor(40, 40, 40));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Leaving out the thumbnail gives empty bytes, which stands for a window that has no picture.
DesktopSource source(const QString &id, const QString &name, QByteArray thumbnail = {}) {
    return DesktopSource{id, name, std::move(thumbnail)};
}

// A source list of the test's own: lists per kind, a refusal, and a delay per kind.
class ScriptedCapture : public platform::DesktopCapture {
public:
    // Keyed by the integer value of the kind. A kind without an entry answers with an empty list,
    // which the picker reports as "No windows found" for windows.
    QHash<int, QList<DesktopSource>> lists;
    // A kind without an entry has no delay, and its read then finishes without suspending.
    QHash<int, std::chrono::milliseconds> delays;
    bool refuse = false;
    // Kinds in the order they were requested. Tests compare the whole list to prove how often the
    // picker read and for what.
    QList<DesktopSourceKind> asked;

    // The delay, the refusal flag and the list are copied before the wait. A test that changes
    // them while a read is pending therefore affects the next read, not the one under way.
    QCoro::Task<QList<DesktopSource>> sources(DesktopSourceKind kind) override {
        asked << kind;
        const auto delay = delays.value(int(kind), 0ms);
        const bool refusing = refuse;
        const QList<DesktopSource> answer = lists.value(int(kind));
        if (delay > 0ms) co_await QCoro::sleepFor(delay);
        // Thrown after the delay, so a refusal can arrive late just like a list. The exception
        // travels through the task to whoever awaits it.
        if (refusing) throw platform::DesktopCaptureRefused();
        co_return answer;
    }
    // The picker tests work from lists and thumbnails alone, so a null image is enough here.
    QImage grab(const QString &, QSize) override { return {}; }
    bool exists(const QString &) override { return true; }
};

// A plain top-level window for tests that need focus or a layer over their content. The
// constructor waits for activation because key events are later sent to the focused widget; the
// result of the wait is discarded and does not fail the test by itself.
struct Window {
    QWidget widget;
    explicit Window(QSize size = {1100, 760}) {
        widget.resize(size);
        widget.show();
        widget.activateWindow();
        (void)QTest::qWaitForWindowActive(&widget);
    }
};

// Gives an empty string both when the label is missing and when it is hidden, so a test can
// compare one value for "no notice" and for a given text.
QString noticeOf(ScreenPicker &picker) {
    auto *notice = picker.findChild<QLabel *>(QStringLiteral("screen-notice"));
    return notice && notice->isVisible() ? notice->text() : QString();
}

// A missing widget counts as not visible. QWidget::isVisible() also needs the ancestors to be
// shown, so the root has to be shown before a positive check.
bool visible(QWidget *root, const char *name) {
    auto *w = root->findChild<QWidget *>(QString::fromLatin1(name));
    return w && w->isVisible();
}

// Looks at direct children of the window and skips hidden ones, so a dialog that is closed but not
// yet deleted is not counted as open.
QList<platform::LayerDialog *> dialogs(QWidget *window, const QString &name) {
    QList<platform::LayerDialog *> open;
    for (auto *d : window->findChildren<platform::LayerDialog *>(name, Qt::FindDirectChildrenOnly))
        if (d->isVisible()) open << d;
    return open;
}

// Does nothing when the environment variable is unset or empty, so ordinary runs write no
// pictures. The folder is created if needed. A failed QVERIFY marks the test as failed but returns
// from this function, not from the calling test.
void save(QWidget *widget, const QString &name) {
    const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(QDir(folder).filePath(name)));
}

// Draws fixed shapes as fractions of the size, so screenshots show recognisable content at
// different scales. At 1280 by 720 the top band is 72 pixels high and the large left block starts
// at (106, 144) and measures 426 by 360.
QImage testPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf6, 0xf8));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width(), size.height() / 10), QColor(0x1f, 0x6f, 0x8b));
    p.fillRect(QRect(size.width() / 12, size.height() / 5, size.width() / 3, size.height() / 2), QColor(0xe0, 0x7a, 0x5f));
    p.fillRect(QRect(size.width() / 2, size.height() / 5, size.width() / 3, size.height() / 8), QColor(0x3d, 0x40, 0x5b));
    p.fillRect(QRect(size.width() / 2, size.height() * 2 / 5, size.width() / 3, size.height() / 8), QColor(0x81, 0xb2, 0x9a));
    return image;
}

// A local track of the LiveKit client as the media connection hands it out.
class NativeTrack : public MediaTrack {
public:
    // Shares ownership of the LiveKit track, so the track lives at least as long as this wrapper.
    explicit NativeTrack(std::shared_ptr<livekit::LocalTrack> track) : _track(std::move(track)) {}
    bool isAudio() const override { return false; }
    QCoro::Task<void> stop() override { co_await _track->stop(); }
    QCoro::Task<void> dispose() override { co_await _track->dispose(); }
    // The address of the wrapped track, not of the wrapper. Two NativeTrack objects around one
    // track therefore have equal identities, which the video view test relies on.
    const void *identity() const override { return _track.get(); }
    std::shared_ptr<livekit::Track> native() const override { return _track; }

private:
    std::shared_ptr<livekit::LocalTrack> _track;
};

// A voice room the user is in, over the stand-in service and a simulated media connection.
struct Room {
    // Each step needs the one before: the login has to finish before the controller is given the
    // session's requests, and the room is joined after its state has been refreshed. await()
    // completes each step before the next starts, so a test begins with the user already in the
    // room.
    explicit Room(bool arabic = false) {
        api = std::make_unique<Api>(fx.base());
        await(api->login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        media = std::make_shared<testing::SimulatedVoiceMedia>();
        // Held through a QPointer rather than an owning pointer, because the controller goes away
        // after dispose() and the pointer must then read as null.
        controller = new VoiceRoomController(arabic, QStringLiteral("g-voice"), media, api->sessionRequests(),
                                             QStringLiteral("u-sara"));
        await(controller->refresh());
        await(controller->join());
    }
    // Disposes the controller and runs the event loop for up to five seconds until it is gone.
    // This happens before the members are destroyed, so the media and the Api still exist while it
    // shuts down. A test that has already disposed the controller skips this.
    ~Room() {
        if (controller) {
            controller->dispose();
            (void)QTest::qWaitFor([&] { return controller.isNull(); }, 5000);
        }
    }
    // The function holds its own share of the media, so it stays usable without a reference to the
    // Room. It asks for the current screen at each call instead of fixing one when it is created.
    ScreenViewFunction view() {
        return [m = media] { return m->screen(); };
    }
    // Declared first and so destroyed last: the Api is built on this fixture's base address and
    // goes before it.
    testing::ServiceFixture fx;
    std::unique_ptr<Api> api;
    std::shared_ptr<testing::SimulatedVoiceMedia> media;
    QPointer<VoiceRoomController> controller;
};

// The desktop frame around a page that holds the panel.
struct Framed {
    // Declared before the frame that is constructed with it, so it is also destroyed after the
    // frame.
    DesktopNavigation navigation;
    // The parent for the panels under test. It is created first and then handed to the frame as
    // its page.
    QWidget *page = new QWidget;
    std::unique_ptr<DesktopFrame> frame;
    // The frame is shown and activated before a test adds its panel, since the tests check focus
    // and the visibility of the header and the dock.
    explicit Framed(bool arabic = false) {
        frame = std::make_unique<DesktopFrame>(page, navigation,
                                               UserRecord{{QStringLiteral("id"), QStringLiteral("u-sara")},
                                                          {QStringLiteral("name"), QStringLiteral("Sara Haddad")}},
                                               arabic, [](int) {});
        frame->resize(1200, 800);
        frame->show();
        frame->activateWindow();
        (void)QTest::qWaitForWindowActive(frame.get());
    }
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills a table,
// and the slot of the same name without the ending runs once for each row of it.
class TestScreenShare : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the test slots, so that the theme is in place before widgets are built and
    // before nameLines() asks for the current theme's font.
    void initTestCase() { AppTheme::install(false); }

    void pickerStates_data();
    void pickerStates();
    void pickerOpensOnWindowsAndKindReloads();
    void refreshListsANewWindow();
    void lateAnswerOfAnOlderKindIsDropped();
    void pickerResult_data();
    void pickerResult();
    void pickerFitsASmallWindow();
    void systemCaptureRefusesWithoutADisplay();
    void nameLines_data();
    void nameLines();
    void rowFollowsTheDirection_data();
    void rowFollowsTheDirection();

    void fullScreenTwiceOpensOneView();
    void escapeBringsTheFrameBack();
    void sharingEndsWhileFullScreen();
    void expandOutsideAFrame();

    void videoViewContains_data();
    void videoViewContains();
    void zoomAndPan();
    void videoViewDrawsTheOwnSharedScreen();

    void screenshots_data();
    void screenshots();
};

// The "thumbnails" column has one entry for each row the picker should show, true where a picture
// is expected. An empty list therefore also means that no rows are expected.
void TestScreenShare::pickerStates_data() {
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QList<DesktopSource>>("windows");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QList<bool>>("thumbnails");

    // One window with a readable picture and one without, so a single case covers both kinds of
    // row.
    const QList<DesktopSource> two{source(QStringLiteral("w1"), QStringLiteral("Budget.xlsx"), png({160, 100}, Qt::green)),
                                   source(QStringLiteral("w2"), QStringLiteral("Terminal"))};
    // The two windows are supplied although none should appear: if the refusal were ignored, the
    // row count would be 2 instead of 0.
    QTest::newRow("refused: the permission text") << false << true << two
                                                  << QStringLiteral("Allow screen recording in system settings, then try again.")
                                                  << QList<bool>{};
    QTest::newRow("refused, arabic") << true << true << two << QStringLiteral("اسمح بتسجيل الشاشة من إعدادات النظام ثم حاول مجددًا.")
                                     << QList<bool>{};
    QTest::newRow("empty") << false << false << QList<DesktopSource>{}
                           << QStringLiteral("No windows found. Open a window and refresh.") << QList<bool>{};
    QTest::newRow("empty, arabic") << true << false << QList<DesktopSource>{}
                                   << QStringLiteral("ما ظهرت نوافذ. افتح نافذة واضغط تحديث.") << QList<bool>{};
    QTest::newRow("two windows, one without a thumbnail") << false << false << two << QString() << QList<bool>{true, false};
    // The bytes are present but cannot be decoded, and the row must then look like one without a
    // thumbnail instead of being left out.
    QTest::newRow("unreadable thumbnail shows the icon")
        << false << false << QList<DesktopSource>{source(QStringLiteral("w3"), QStringLiteral("Notes"), QByteArray("not a picture"))}
        << QString() << QList<bool>{false};
    // However large the list hands them over, thumbnails are kept small.
    QTest::newRow("large thumbnail kept small")
        << false << false << QList<DesktopSource>{source(QStringLiteral("w4"), QStringLiteral("Big"), png({3840, 2160}, Qt::red))}
        << QString() << QList<bool>{true};
}

// Follows one read from start to end: the spinner first, then either the rows or a notice, never
// both.
void TestScreenShare::pickerStates() {
    QFETCH(bool, arabic);
    QFETCH(bool, refuse);
    QFETCH(QList<DesktopSource>, windows);
    QFETCH(QString, notice);
    QFETCH(QList<bool>, thumbnails);
    auto capture = std::make_shared<ScriptedCapture>();
    capture->refuse = refuse;
    capture->lists[int(DesktopSourceKind::Window)] = windows;
    // The delay holds the answer back until the event loop runs, which leaves time to see the
    // loading state. Without it the read could finish before the first check.
    capture->delays[int(DesktopSourceKind::Window)] = 30ms;
    ScreenPicker picker(arabic, capture);
    picker.show();
    // The spinner while the list is read.
    QVERIFY(picker.loading());
    QVERIFY(visible(&picker, "screen-loading"));
    QTRY_VERIFY(!picker.loading());
    QVERIFY(!visible(&picker, "screen-loading"));
    QCOMPARE(noticeOf(picker), notice);
    // The list and the notice take each other's place, so an expected notice means a hidden list.
    QCOMPARE(picker.list()->isVisible(), notice.isEmpty());
    // The size is cast because QCOMPARE wants the same type on both sides and rowCount() returns
    // int.
    QCOMPARE(picker.model().rowCount(), int(thumbnails.size()));
    for (int row = 0; row < thumbnails.size(); ++row) {
        const QModelIndex index = picker.model().index(row);
        QCOMPARE(index.data(DesktopSourceModel::IdRole).toString(), windows[row].id);
        QCOMPARE(index.data(Qt::DisplayRole).toString(), windows[row].name);
        const QImage thumbnail = index.data(DesktopSourceModel::ThumbnailRole).value<QImage>();
        // Checks presence in both directions: a picture where one is expected, and a null image
        // for missing or unreadable bytes.
        QCOMPARE(!thumbnail.isNull(), thumbnails[row]);
        if (!thumbnail.isNull()) {
            // The limit applies to the stored image, not just to its drawing, so a 3840 by 2160
            // picture must already have been scaled down in the model.
            QVERIFY(thumbnail.width() <= platform::DesktopCapture::kThumbnailSize.width());
            QVERIFY(thumbnail.height() <= platform::DesktopCapture::kThumbnailSize.height());
        }
    }
    // Opening the picker must cause exactly one read, and for windows, not screens.
    QCOMPARE(capture->asked, QList<DesktopSourceKind>{DesktopSourceKind::Window});
}

// The two kinds have lists of different length, one window and two screens, so the row count alone
// tells which answer is shown.
void TestScreenShare::pickerOpensOnWindowsAndKindReloads() {
    auto capture = std::make_shared<ScriptedCapture>();
    capture->lists[int(DesktopSourceKind::Window)] = {source(QStringLiteral("w1"), QStringLiteral("Mail"))};
    capture->lists[int(DesktopSourceKind::Screen)] = {source(QStringLiteral("s1"), QStringLiteral("Screen 1")),
                                                      source(QStringLiteral("s2"), QStringLiteral("Screen 2"))};
    ScreenPicker picker(false, capture);
    picker.show();
    auto *kinds = picker.findChild<platform::SegmentedControl *>(QStringLiteral("screen-kind"));
    QCOMPARE(kinds->selectedIndex(), 0);
    QCOMPARE(kinds->segment(0)->text(), QStringLiteral("A window"));
    QCOMPARE(kinds->segment(1)->text(), QStringLiteral("Entire screen"));
    QTRY_COMPARE(picker.model().rowCount(), 1);
    QVERIFY(!visible(&picker, "screen-warning"));

    QTest::mouseClick(kinds->segment(1), Qt::LeftButton);
    // The kind and the warning change within the click itself, before the new list has been
    // awaited.
    QCOMPARE(picker.type(), DesktopSourceKind::Screen);
    QVERIFY(visible(&picker, "screen-warning"));
    QCOMPARE(picker.findChild<QLabel *>(QStringLiteral("screen-warning"))->text(),
             QStringLiteral("Everything visible on this screen will be shared, including notifications."));
    QTRY_COMPARE(picker.model().rowCount(), 2);
    QCOMPARE(picker.model().index(0).data(DesktopSourceModel::IdRole).toString(), QStringLiteral("s1"));

    // Going back to windows must hide the warning and read again rather than reuse the first
    // answer, which is why three reads are expected below.
    QTest::mouseClick(kinds->segment(0), Qt::LeftButton);
    QVERIFY(!visible(&picker, "screen-warning"));
    QTRY_COMPARE(picker.model().rowCount(), 1);
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    QCOMPARE(capture->asked, (QList<DesktopSourceKind>{DesktopSourceKind::Window, DesktopSourceKind::Screen,
                                                       DesktopSourceKind::Window}));
    // Never read on its own.
    QTest::qWait(200);
    QCOMPARE(capture->asked.size(), 3);
}

// Takes one picker through empty, filled, refused and filled again, so each state must fully
// replace the one before it.
void TestScreenShare::refreshListsANewWindow() {
    auto capture = std::make_shared<ScriptedCapture>();
    ScreenPicker picker(false, capture);
    picker.show();
    QTRY_COMPARE(noticeOf(picker), QStringLiteral("No windows found. Open a window and refresh."));
    // Changing the scripted list does not touch the open picker; the new window appears because
    // the click on "Refresh" starts another read.
    capture->lists[int(DesktopSourceKind::Window)] = {source(QStringLiteral("w9"), QStringLiteral("Report draft"))};
    QTest::mouseClick(picker.findChild<QPushButton *>(QStringLiteral("screen-refresh")), Qt::LeftButton);
    QTRY_COMPARE(picker.model().rowCount(), 1);
    QVERIFY(picker.list()->isVisible());
    QCOMPARE(picker.model().index(0).data().toString(), QStringLiteral("Report draft"));
    // A refusal after a good list replaces it; "Refresh" tries again.
    capture->refuse = true;
    QTest::mouseClick(picker.findChild<QPushButton *>(QStringLiteral("screen-refresh")), Qt::LeftButton);
    QTRY_COMPARE(noticeOf(picker), QStringLiteral("Allow screen recording in system settings, then try again."));
    // The rows of the earlier good list must be gone, so that a source cannot be chosen from a
    // list that was refused.
    QCOMPARE(picker.model().rowCount(), 0);
    // The scripted list still holds the one window, so lifting the refusal is enough for the next
    // read to succeed.
    capture->refuse = false;
    QTest::mouseClick(picker.findChild<QPushButton *>(QStringLiteral("screen-refresh")), Qt::LeftButton);
    QTRY_COMPARE(picker.model().rowCount(), 1);
}

// The window read starts first and takes 300 ms, while the screen read started after it answers
// without delay. The answers thus arrive in the opposite order to the requests, and the later
// request has to win.
void TestScreenShare::lateAnswerOfAnOlderKindIsDropped() {
    auto capture = std::make_shared<ScriptedCapture>();
    capture->lists[int(DesktopSourceKind::Window)] = {source(QStringLiteral("w1"), QStringLiteral("Slow window"))};
    capture->delays[int(DesktopSourceKind::Window)] = 300ms;
    capture->lists[int(DesktopSourceKind::Screen)] = {source(QStringLiteral("s1"), QStringLiteral("Screen 1"))};
    ScreenPicker picker(false, capture);
    picker.show();
    QVERIFY(picker.loading());
    QTest::mouseClick(picker.findChild<platform::SegmentedControl *>(QStringLiteral("screen-kind"))->segment(1), Qt::LeftButton);
    // Loading ends with the answer for the kind now selected, although the older window read is
    // still waiting.
    QTRY_VERIFY(!picker.loading());
    QCOMPARE(picker.model().index(0).data(DesktopSourceModel::IdRole).toString(), QStringLiteral("s1"));
    // The window list answers later and changes nothing.
    QTest::qWait(400);
    QCOMPARE(picker.model().rowCount(), 1);
    QCOMPARE(picker.model().index(0).data(DesktopSourceModel::IdRole).toString(), QStringLiteral("s1"));
    // The dropped answer must leave the loading state alone as well as the rows.
    QVERIFY(!picker.loading());
}

// An empty result stands for "nothing chosen". The row case uses the second entry, so a picker
// that always returned the first would fail.
void TestScreenShare::pickerResult_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("result");
    QTest::newRow("a row gives its id") << QStringLiteral("row") << QStringLiteral("w2");
    QTest::newRow("Cancel gives nothing") << QStringLiteral("cancel") << QString();
    QTest::newRow("Escape gives nothing") << QStringLiteral("escape") << QString();
    QTest::newRow("the scrim gives nothing") << QStringLiteral("scrim") << QString();
}

// Opens the picker as a dialog and closes it in one of four ways, then checks both the returned
// value and that the picker is removed.
void TestScreenShare::pickerResult() {
    QFETCH(QString, how);
    QFETCH(QString, result);
    Window window;
    auto capture = std::make_shared<ScriptedCapture>();
    capture->lists[int(DesktopSourceKind::Window)] = {source(QStringLiteral("w1"), QStringLiteral("Mail")),
                                                      source(QStringLiteral("w2"), QStringLiteral("Slides"))};
    // Two levels of optional: the outer one says whether choose() has finished, the inner one
    // whether a source was chosen. A cancelled picker ends as an outer value that holds an empty
    // inner one.
    std::optional<std::optional<QString>> answer;
    // The coroutine uses its captures through this lambda object, so the lambda is kept in a named
    // variable that lives until the answer has arrived. A temporary would be gone after the first
    // suspension.
    auto run = [&]() -> QCoro::Task<void> { answer = co_await ScreenPicker::choose(&window.widget, false, capture); };
    auto task = run();
    // Can be looked up at once, because a QCoro task runs straight away up to its first
    // suspension, and by then the dialog has been built.
    auto *picker = window.widget.findChild<ScreenPicker *>();
    QVERIFY(picker);
    QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("screen-picker-title"))->text(), QStringLiteral("Choose what to share"));
    QCOMPARE(picker->findChild<QWidget *>(QStringLiteral("screen-picker-content"))->size(), QSize(700, 420));
    QTRY_COMPARE(picker->model().rowCount(), 2);
    if (how == QStringLiteral("row")) {
        // The click goes to the viewport since visualRect() is given in viewport coordinates.
        // Index 1 is the row with the id "w2".
        const QRect rect = picker->list()->visualRect(picker->model().index(1));
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, rect.center());
    } else if (how == QStringLiteral("cancel")) {
        QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("screen-cancel")), Qt::LeftButton);
    } else if (how == QStringLiteral("escape")) {
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        // The click is sent to the dialog layer itself, close to its corner and away from the
        // picker's content.
        QTest::mouseClick(platform::LayerDialog::of(picker), Qt::LeftButton, {}, QPoint(5, 5));
    }
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(answer->value_or(QString()), result);
    // Tells a missing choice from a chosen empty string, which value_or() alone would make equal.
    QCOMPARE(answer->has_value(), !result.isEmpty());
    // Waited for, as the picker may be deleted some time after the answer is delivered.
    QTRY_VERIFY(window.widget.findChildren<ScreenPicker *>().isEmpty());
}

// In a window smaller than the picker, the list shrinks and the buttons stay in reach.
void TestScreenShare::pickerFitsASmallWindow() {
    // Narrower than the content's usual 700 pixels, so the picker cannot keep its normal size.
    Window window({560, 420});
    auto capture = std::make_shared<ScriptedCapture>();
    capture->lists[int(DesktopSourceKind::Window)] = {source(QStringLiteral("w1"), QStringLiteral("Mail"))};
    std::optional<std::optional<QString>> answer;
    auto run = [&]() -> QCoro::Task<void> { answer = co_await ScreenPicker::choose(&window.widget, false, capture); };
    auto task = run();
    auto *picker = window.widget.findChild<ScreenPicker *>();
    QTRY_COMPARE(picker->model().rowCount(), 1);
    const QRect shown = picker->rect();
    for (const char *name : {"screen-picker-content", "screen-refresh", "screen-cancel"}) {
        auto *w = picker->findChild<QWidget *>(QString::fromLatin1(name));
        // The geometry is mapped into the picker's coordinates first, because the widgets may sit
        // inside nested layouts and their own positions are relative to their parents.
        const QRect area(w->mapTo(picker, QPoint(0, 0)), w->size());
        QVERIFY2(shown.contains(area), name);
    }
    // Together with the containment check this shows that the content really became narrower and
    // was not merely cut off.
    QVERIFY(picker->findChild<QWidget *>(QStringLiteral("screen-picker-content"))->width() < 700);
    save(&window.widget, QStringLiteral("screen-picker-small-en.png"));
    // Clicking "Cancel" also ends the choose() task, so its references to local variables are no
    // longer in use when the test returns.
    QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("screen-cancel")), Qt::LeftButton);
    QTRY_VERIFY(answer.has_value());
    QVERIFY(!answer->has_value());
}

void TestScreenShare::systemCaptureRefusesWithoutADisplay() {
    // These tests run offscreen: nothing to capture, and the picker says so.
    auto capture = platform::systemDesktopCapture();
    // The exception is thrown inside the task and has to come out again through await().
    QVERIFY_THROWS_EXCEPTION(platform::DesktopCaptureRefused, await(capture->sources(DesktopSourceKind::Screen)));
    QVERIFY(capture->grab(QStringLiteral("screen:x"), QSize(1280, 720)).isNull());
    ScreenPicker picker(false, capture);
    picker.show();
    QTRY_COMPARE(noticeOf(picker), QStringLiteral("Allow screen recording in system settings, then try again."));
}

// The widths are judged at 360 pixels in the theme's large body font. The "cut" column says
// whether the last line must end with an ellipsis.
void TestScreenShare::nameLines_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short: one line") << QStringLiteral("Mail") << 1 << false;
    QTest::newRow("two lines") << QStringLiteral("Quarterly budget review for the northern region") << 2 << false;
    QTest::newRow("long: cut on the second line")
        << QStringLiteral("Quarterly budget review for the northern region, the southern region, the eastern region and "
                          "every other office of the company that reports to the board")
        << 2 << true;
    // The five line breaks do not start new lines: the name is expected as a single line that is
    // not cut.
    QTest::newRow("line breaks in a title stay on two lines") << QStringLiteral("a\nb\nc\nd\ne\nf") << 1 << false;
}

void TestScreenShare::nameLines() {
    QFETCH(QString, name);
    QFETCH(int, lines);
    QFETCH(bool, cut);
    // The same font is used to split the name and to measure the result, otherwise the width check
    // below would say nothing about the split.
    const QFont font = AppTheme::font(AppTheme::current(), TextRole::BodyLarge);
    const QStringList shown = DesktopSourceDelegate::nameLines(name, font, 360);
    QCOMPARE(shown.size(), lines);
    // Checks both ways: a cut name must end with the ellipsis character U+2026, and a name that
    // fits must not.
    QCOMPARE(shown.last().endsWith(QChar(0x2026)), cut);
    for (const QString &line : shown) QVERIFY(QFontMetrics(font).horizontalAdvance(line) <= 360);
}

void TestScreenShare::rowFollowsTheDirection_data() {
    QTest::addColumn<bool>("arabic");
    QTest::newRow("english") << false;
    QTest::newRow("arabic") << true;
}

// The name sits beside the thumbnail on the reading side, whatever the painter mirrors.
void TestScreenShare::rowFollowsTheDirection() {
    QFETCH(bool, arabic);
    auto capture = std::make_shared<ScriptedCapture>();
    capture->lists[int(DesktopSourceKind::Window)] = {source(QStringLiteral("w1"), QStringLiteral("Mail"))};
    // As the application runs in Arabic.
    QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // Restores the direction for the later tests even when a failed check returns early, since it
    // is set for the whole application.
    const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    ScreenPicker picker(arabic, capture);
    picker.show();
    QTRY_COMPARE(picker.model().rowCount(), 1);
    QListView *list = picker.list();
    const QRect row = list->visualRect(picker.model().index(0));
    // The whole picker, as a screenshot paints it: the list's painter then comes from its parent.
    const QPoint offset = list->viewport()->mapTo(&picker, QPoint(0, 0));
    // Grabs the whole picker and then crops it to the viewport, so the pixels below can be
    // addressed with the list's own coordinates.
    const QImage image = picker.grab().toImage().copy(QRect(offset, list->viewport()->size()));
    // The thumbnail box is computed from the row less 2 pixels at the top and at the bottom.
    const QRect box = DesktopSourceDelegate::thumbnailBox(row.adjusted(0, 2, 0, -2), arabic);
    // Dark text pixels between the thumbnail and the share icon (kept 48 px off the far end).
    int nearest = -1;
    // Scans the row column by column and keeps the smallest distance between the thumbnail box and
    // a dark pixel.
    for (int x = row.left() + 48; x < row.right() - 48; ++x) {
        // Skips the thumbnail with 4 pixels around it, so that its own picture or outline is not
        // taken for text.
        if (x >= box.left() - 4 && x <= box.right() + 4) continue;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            // Viewport positions are scaled to the image's pixels in case the two sizes differ. A
            // lightness above 110 out of 255 is treated as background.
            if (image.pixelColor(x * image.width() / list->viewport()->width(), y * image.height() / list->viewport()->height())
                    .lightness() > 110)
                continue;
            // Measured towards the reading side: to the right of the box in English, to the left
            // in Arabic. With the box ending at 190, a dark pixel at 206 in English is a gap of
            // 16.
            const int gap = arabic ? box.left() - x : x - box.right();
            if (nearest < 0 || gap < nearest) nearest = gap;
        }
    }
    QVERIFY2(nearest >= 0, "no name drawn");
    // A name drawn at the far end of the row would be much further away than 30 pixels, so this
    // catches text mirrored to the wrong side.
    QVERIFY2(nearest <= 30, qPrintable(QStringLiteral("the name is %1 px from the thumbnail").arg(nearest)));
}

void TestScreenShare::fullScreenTwiceOpensOneView() {
    // Declared before the frame, so it is destroyed after it: the frame goes first, and then the
    // Room disposes the controller.
    Room room;
    room.media->showRemoteScreen(true);
    Framed f;
    // Created after the frame was shown, so it needs its own show() call; a child added to a
    // visible parent stays hidden until then.
    auto *panel = new SharedScreenPanel(room.controller, room.view(), false, f.page);
    panel->setGeometry(0, 0, 640, 420);
    panel->show();
    QVERIFY(qobject_cast<VideoView *>(panel->zoomView()->content()));
    QVERIFY(f.frame->inEffect());

    QToolButton *expand = panel->expandButton();
    QCOMPARE(expand->toolTip(), QStringLiteral("Full screen"));
    QTest::mouseClick(expand, Qt::LeftButton);
    // The second click lands on a button that the first one has disabled and must not open another
    // view.
    QTest::mouseClick(expand, Qt::LeftButton);
    // Called again by code, still one view.
    auto again = panel->expand();
    // Two clicks and one direct call to expand() must leave a single open dialog.
    QCOMPARE(dialogs(f.frame.get(), QStringLiteral("screen-fullscreen")).size(), 1);
    QVERIFY(panel->expanded());
    QVERIFY(!expand->isEnabled());
    // The stage stays empty meanwhile; the view shows the screen over the whole window.
    QVERIFY(!panel->zoomView()->content());
    auto *dialog = dialogs(f.frame.get(), QStringLiteral("screen-fullscreen")).first();
    // The dialog's panel has to cover the frame completely, including the places of the header and
    // the dock.
    QCOMPARE(dialog->panel()->geometry(), f.frame->rect());
    auto *view = dialog->findChild<FullscreenScreen *>();
    QVERIFY(qobject_cast<VideoView *>(view->zoomView()->content()));
    QVERIFY(!view->endedText()->isVisible());
    QVERIFY(f.frame->fullscreen());
    QVERIFY(!f.frame->header()->isVisible());
    QVERIFY(!f.frame->dock()->isVisible());
    // A press anywhere does not close it.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(dialog->isVisible());

    QTest::mouseClick(view->collapseButton(), Qt::LeftButton);
    // Awaited because the close is reported back to the panel through the event loop. Once it
    // arrives, the button works again and the video is back on the stage.
    QTRY_VERIFY(!panel->expanded());
    QVERIFY(expand->isEnabled());
    QVERIFY(!f.frame->fullscreen());
    QVERIFY(qobject_cast<VideoView *>(panel->zoomView()->content()));
    QTRY_VERIFY(dialogs(f.frame.get(), QStringLiteral("screen-fullscreen")).isEmpty());
}

// Closes by keyboard instead of by the button, and checks that the header and the dock return.
void TestScreenShare::escapeBringsTheFrameBack() {
    Room room;
    room.media->showRemoteScreen(true);
    Framed f;
    auto *panel = new SharedScreenPanel(room.controller, room.view(), false, f.page);
    panel->setGeometry(0, 0, 640, 420);
    panel->show();
    QTest::mouseClick(panel->expandButton(), Qt::LeftButton);
    QVERIFY(!f.frame->header()->isVisible());
    auto *view = f.frame->findChild<FullscreenScreen *>();
    QVERIFY(view);
    // The keyboard focus is in the view at once.
    QVERIFY(QApplication::focusWidget());
    // Compares the enclosing dialogs rather than the widgets, so the focus may be on different
    // controls as long as it is inside the full-screen layer.
    QCOMPARE(platform::LayerDialog::of(QApplication::focusWidget()), platform::LayerDialog::of(view));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!panel->expanded());
    QVERIFY(f.frame->header()->isVisible());
    QVERIFY(f.frame->dock()->isVisible());
    QVERIFY(!f.frame->fullscreen());
}

// The full-screen view must outlive both the shared screen and the panel that opened it, and must
// still restore the frame when it is closed.
void TestScreenShare::sharingEndsWhileFullScreen() {
    Room room;
    room.media->showRemoteScreen(true);
    Framed f;
    // A QPointer, because the panel is deleted in the middle of the test while its full-screen
    // view is still open.
    QPointer<SharedScreenPanel> panel = new SharedScreenPanel(room.controller, room.view(), false, f.page);
    panel->setGeometry(0, 0, 640, 420);
    panel->show();
    QTest::mouseClick(panel->expandButton(), Qt::LeftButton);
    auto *view = f.frame->findChild<FullscreenScreen *>();
    QVERIFY(view);

    room.media->showRemoteScreen(false);
    // The view stays open with the text, and the page drops its panel.
    QVERIFY(view->endedText()->isVisible());
    QCOMPARE(view->endedText()->text(), QStringLiteral("Screen sharing has ended"));
    // The video view is removed and not just covered by the text.
    QVERIFY(!view->zoomView()->content());
    // Deleting the panel at this point stands for the page dropping it once sharing has ended.
    delete panel.data();
    // Lets pending events run, so that a close set off by the panel's deletion would show up in
    // the checks below.
    QTest::qWait(50);
    QVERIFY(view->isVisible());
    QVERIFY(f.frame->fullscreen());
    // Sharing again while it is open shows the screen once more.
    room.media->showRemoteScreen(true);
    QVERIFY(qobject_cast<VideoView *>(view->zoomView()->content()));
    // Ends the sharing again, so the view is closed from its ended state with no panel left to
    // return to.
    room.media->showRemoteScreen(false);

    QTest::mouseClick(view->collapseButton(), Qt::LeftButton);
    QTRY_VERIFY(!f.frame->fullscreen());
    QVERIFY(f.frame->header()->isVisible());
    // The view itself has to be deleted too, not only hidden.
    QTRY_VERIFY(!f.frame->findChild<FullscreenScreen *>());
}

// Without a desktop frame there is no full-screen control to switch, and the view then covers the
// plain window instead.
void TestScreenShare::expandOutsideAFrame() {
    Room room;
    room.media->showRemoteScreen(true);
    Window window({900, 600});
    auto *panel = new SharedScreenPanel(room.controller, room.view(), false, &window.widget);
    panel->setGeometry(0, 0, 640, 420);
    panel->show();
    QVERIFY(!DesktopFrameScope::fullscreenControl(panel));
    QTest::mouseClick(panel->expandButton(), Qt::LeftButton);
    QVERIFY(panel->expanded());
    auto *view = window.widget.findChild<FullscreenScreen *>();
    QVERIFY(view);
    QCOMPARE(platform::LayerDialog::of(view)->panel()->geometry(), window.widget.rect());
    QTest::mouseClick(view->collapseButton(), Qt::LeftButton);
    QTRY_VERIFY(!panel->expanded());
    // The controller that ends while the view is open leaves it saying that sharing ended.
    QTest::mouseClick(panel->expandButton(), Qt::LeftButton);
    // Looked up again, because the earlier pointer belonged to the view that has been closed.
    view = window.widget.findChild<FullscreenScreen *>();
    room.controller->dispose();
    // The view is rebuilt after the controller is really gone, which is the case under test. The
    // Room's destructor then finds a null pointer and has nothing left to dispose.
    QTRY_VERIFY(room.controller.isNull());
    // Called directly so that the view evaluates its state again without a controller.
    view->rebuild();
    QVERIFY(view->endedText()->isVisible());
    QTest::mouseClick(view->collapseButton(), Qt::LeftButton);
    QTRY_VERIFY(!panel->expanded());
}

// The expected rectangle uses the smaller of the two scale factors and centres the result. For 400
// by 800 in 640 by 360 the factors are 1.6 and 0.45, which gives 180 by 360 and a left edge at
// (640 - 180) / 2 = 230. For 1600 by 400 the factor is 0.4, giving 640 by 160 and a top edge at
// 100.
void TestScreenShare::videoViewContains_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QRect>("drawn");
    QTest::newRow("16:9 in 16:9 fills") << QSize(1280, 720) << QSize(640, 360) << QRect(0, 0, 640, 360);
    QTest::newRow("tall window: bars at the sides") << QSize(400, 800) << QSize(640, 360) << QRect(230, 0, 180, 360);
    QTest::newRow("wide: bars above and below") << QSize(1600, 400) << QSize(640, 360) << QRect(0, 100, 640, 160);
    QTest::newRow("small frame is enlarged to fit") << QSize(160, 90) << QSize(640, 360) << QRect(0, 0, 640, 360);
}

void TestScreenShare::videoViewContains() {
    QFETCH(QSize, frame);
    QFETCH(QSize, view);
    QFETCH(QRect, drawn);
    // Built without a track, so the only frames are those the test passes in.
    VideoView video(nullptr);
    video.resize(view);
    // Before the first frame there is nothing to place, and the rectangle is null.
    QVERIFY(video.frameRect().isNull());
    // Red and of another size, so a view that kept the older frame would fail on size and on
    // colour.
    QImage older(QSize(10, 10), QImage::Format_RGB32);
    older.fill(Qt::red);
    video.showFrame(older);
    QImage latest(frame, QImage::Format_RGB32);
    latest.fill(Qt::white);
    video.showFrame(latest);
    // Only the latest is kept; a null frame changes nothing.
    video.showFrame(QImage());
    QCOMPARE(video.frame().size(), frame);
    QCOMPARE(video.frameRect(), drawn);
    const QImage painted = video.grab().toImage();
    QCOMPARE(QColor(painted.pixel(drawn.center())), QColor(Qt::white));
    // Sampled 2 pixels from the edge, and only where the expected rectangle leaves a bar on that
    // side.
    if (drawn.left() > 0) QCOMPARE(QColor(painted.pixel(2, view.height() / 2)), QColor(Qt::black));
    if (drawn.top() > 0) QCOMPARE(QColor(painted.pixel(view.width() / 2, 2)), QColor(Qt::black));
}

// Works on a 400 by 200 view, so the expected geometries can be followed by hand from one step to
// the next.
void TestScreenShare::zoomAndPan() {
    platform::ZoomPanView zoom;
    zoom.resize(400, 200);
    auto *content = new QWidget;
    zoom.setContent(content);
    zoom.show();
    QCOMPARE(content->geometry(), QRect(0, 0, 400, 200));
    // Zooming about a point keeps that point where it is.
    zoom.zoomAbout(2.0, QPointF(100, 50));
    QCOMPARE(zoom.scale(), 2.0);
    // The point (100, 50) stays in place: at twice the size it lies at (200, 100) inside the
    // content, so the content starts at (100 - 200, 50 - 100) = (-100, -50).
    QCOMPARE(content->geometry(), QRect(-100, -50, 800, 400));
    // Limits: never beyond four times, never below the view's own size.
    zoom.zoomAbout(100.0, QPointF(0, 0));
    QCOMPARE(zoom.scale(), platform::ZoomPanView::kMaxScale);
    zoom.zoomAbout(0.0001, QPointF(0, 0));
    QCOMPARE(zoom.scale(), platform::ZoomPanView::kMinScale);
    // Back at the smallest scale the offset must be gone too, leaving the content exactly over the
    // view.
    QCOMPARE(content->geometry(), QRect(0, 0, 400, 200));
    // A value that is not a number must leave the scale at 1.0 instead of spreading into the
    // geometry.
    zoom.zoomAbout(std::numeric_limits<double>::quiet_NaN(), QPointF(0, 0));
    QCOMPARE(zoom.scale(), 1.0);

    // The wheel zooms; a drag pans and stops at the content's edges.
    QWheelEvent wheel(QPointF(200, 100), zoom.mapToGlobal(QPointF(200, 100)), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&zoom, &wheel);
    // An angle delta of 240 is two steps of 120, and the expected 1.44 is 1.2 times 1.2. The
    // comparison allows for floating-point rounding.
    QVERIFY(qAbs(zoom.scale() - 1.44) < 1e-9);
    // Sends a press, one move to the midpoint, one to the end, and a release. The move events name
    // no button as their cause but report the left one as held, which is how a real drag looks.
    auto drag = [&zoom](QPoint from, QPoint to) {
        QTest::mousePress(&zoom, Qt::LeftButton, {}, from);
        for (const QPoint at : {from + (to - from) / 2, to}) {
            QMouseEvent move(QEvent::MouseMove, QPointF(at), zoom.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(&zoom, &move);
        }
        QTest::mouseRelease(&zoom, Qt::LeftButton, {}, to);
    };
    // At 1.44 the content is 576 by 288, and zooming about the centre put it at (-88, -44). The
    // drag by (-200, -100) would take it to (-288, -144), but it stops at (400 - 576, 200 - 288) =
    // (-176, -88).
    drag(QPoint(200, 100), QPoint(0, 0));
    // Dragged far to the top left: the content's bottom-right corner meets the view's.
    QCOMPARE(content->geometry().bottomRight(), QPoint(399, 199));
    // The drag back by (399, 199) is longer than the 176 and 88 pixels available, so the content
    // stops at the top left corner.
    drag(QPoint(0, 0), QPoint(399, 199));
    QCOMPARE(content->geometry().topLeft(), QPoint(0, 0));
    // Empty: nothing to place, nothing breaks.
    zoom.setContent(nullptr);
    zoom.zoomAbout(2.0, QPointF(10, 10));
    QCOMPARE(zoom.content(), nullptr);
}

// Uses a real LiveKit screen track fed with generated pictures, so frames pass through the client
// library on their way to the view.
void TestScreenShare::videoViewDrawsTheOwnSharedScreen() {
    livekit::ScreenCaptureOptions options;
    options.width = 320;
    options.height = 180;
    const QColor colour(30, 160, 220);
    // The colour is captured by value because the track calls this function later, for the
    // pictures it needs.
    auto local = livekit::createScreenShareTrack(options, [colour](const QString &, QSize size) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        return picture;
    });
    auto track = std::make_shared<NativeTrack>(local);
    {
        // Lives in a scope of its own, so the view is gone before the track is stopped and
        // disposed below.
        VideoView view(track);
        view.resize(320, 180);
        view.show();
        // Frames arrive in their own time, so the test waits up to ten seconds for the first one.
        QTRY_VERIFY_WITH_TIMEOUT(!view.frame().isNull(), 10000);
        QCOMPARE(view.frame().size(), QSize(320, 180));
        const QColor seen = view.frame().pixelColor(160, 90);
        // The colour need not come back exactly from the track, so each channel may be off by less
        // than 12.
        QVERIFY2(qAbs(seen.red() - colour.red()) < 12 && qAbs(seen.green() - colour.green()) < 12 &&
                     qAbs(seen.blue() - colour.blue()) < 12,
                 qPrintable(seen.name()));
        // Two views of one track are the same view to the stage.
        QCOMPARE(VideoView(std::make_shared<NativeTrack>(local)).identity(), view.identity());
    }
    await(track->stop());
    await(track->dispose());
    // A disposed track is shown as black, never streamed.
    VideoView gone(track);
    QVERIFY(gone.frame().isNull());
}

void TestScreenShare::screenshots_data() {
    QTest::addColumn<bool>("arabic");
    QTest::newRow("english") << false;
    QTest::newRow("arabic") << true;
}

// Walks the picker and then the stage through their states and saves a picture of each, in both
// languages. The checks in between mainly make sure that a state has been reached before it is
// saved.
void TestScreenShare::screenshots() {
    QFETCH(bool, arabic);
    const QString language = arabic ? QStringLiteral("ar") : QStringLiteral("en");
    QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    auto capture = std::make_shared<ScriptedCapture>();
    // Covers three looks in one picture: a row with a thumbnail, one without, and one with a very
    // long name.
    capture->lists[int(DesktopSourceKind::Window)] = {
        source(QStringLiteral("w1"), arabic ? QStringLiteral("ميزانية الربع الثالث — جدول البيانات") : QStringLiteral("Q3 budget — Spreadsheet"),
               png({168, 105}, QColor(0x81, 0xb2, 0x9a))),
        source(QStringLiteral("w2"), QStringLiteral("Terminal")),
        source(QStringLiteral("w3"),
               arabic ? QStringLiteral("عرض تقديمي لخطة المبيعات السنوية لجميع الفروع والأقسام في الشركة مع الملاحق والتفاصيل")
                      : QStringLiteral("Annual sales plan presentation for every branch and department of the company, with appendices"),
               png({168, 94}, QColor(0xe0, 0x7a, 0x5f)))};
    capture->lists[int(DesktopSourceKind::Screen)] = {source(QStringLiteral("s1"), QStringLiteral("Screen 1"), png({168, 94}, QColor(0x3d, 0x40, 0x5b)))};
    {
        Window window({1000, 640});
        std::optional<std::optional<QString>> answer;
        auto run = [&]() -> QCoro::Task<void> { answer = co_await ScreenPicker::choose(&window.widget, arabic, capture); };
        auto task = run();
        auto *picker = window.widget.findChild<ScreenPicker *>();
        QTRY_COMPARE(picker->model().rowCount(), 3);
        save(&window.widget, QStringLiteral("screen-picker-windows-%1.png").arg(language));
        QTest::mouseClick(picker->findChild<platform::SegmentedControl *>(QStringLiteral("screen-kind"))->segment(1), Qt::LeftButton);
        QTRY_COMPARE(picker->model().rowCount(), 1);
        save(&window.widget, QStringLiteral("screen-picker-screens-%1.png").arg(language));
        // Set after the screens have been saved, so the refusal first appears with the next
        // refresh.
        capture->refuse = true;
        QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("screen-refresh")), Qt::LeftButton);
        QTRY_VERIFY(!noticeOf(*picker).isEmpty());
        save(&window.widget, QStringLiteral("screen-picker-refused-%1.png").arg(language));
        // Ends the choose() task before the window and the variables it refers to leave the scope.
        QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("screen-cancel")), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
    }
    {
        Room room(arabic);
        room.media->showRemoteScreen(true);
        Framed f(arabic);
        // Sets the page's direction explicitly, so the panel placed on it is laid out for the
        // chosen language.
        f.page->setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        auto *panel = new SharedScreenPanel(room.controller, room.view(), arabic, f.page);
        // The height is taken from the panel for a width of 720, so the stage keeps its own
        // proportions.
        panel->setGeometry(24, 24, 720, panel->heightForWidth(720));
        panel->show();
        // A frame is passed in by hand so that the screenshot has fixed content. The cast relies
        // on the remote screen having been turned on before the panel was made.
        qobject_cast<VideoView *>(panel->zoomView()->content())->showFrame(testPicture({1280, 720}));
        save(f.frame.get(), QStringLiteral("screen-panel-%1.png").arg(language));
        QTest::mouseClick(panel->expandButton(), Qt::LeftButton);
        auto *view = f.frame->findChild<FullscreenScreen *>();
        // The full-screen view has a video view of its own, so the picture has to be supplied
        // again.
        qobject_cast<VideoView *>(view->zoomView()->content())->showFrame(testPicture({1280, 720}));
        save(f.frame.get(), QStringLiteral("screen-fullscreen-%1.png").arg(language));
        // Comes after the video has been saved, since ending the share replaces the video with the
        // closing text.
        room.media->showRemoteScreen(false);
        save(f.frame.get(), QStringLiteral("screen-fullscreen-ended-%1.png").arg(language));
        QTest::mouseClick(view->collapseButton(), Qt::LeftButton);
        QTRY_VERIFY(!panel->expanded());
    }
    // Puts the application's direction back, because it was changed for the whole process.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// Provides main() with an application object and runs the class. The moc output is included after
// it because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestScreenShare)
#include "tst_screen_share.moc"
