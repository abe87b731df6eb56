// The voice room page over the stand-in service and a simulated media connection: the states
// before the first answer, outside and in the room, the stage, the member rows and menus, the
// control bar, leaving with and without a question, sharing through the picker, ending the
// session, a 401, the page closing while in the room, and the group page's voice entry.
// Screenshots in English and Arabic.
#include "platform/widgets/clamped_label.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/zoom_pan_view.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/json_access.h"
#include "zentaro/features/discussion_group.h"
#include "zentaro/features/safety_report.h"
#include "zentaro/features/screen_share.h"
#include "zentaro/features/video_view.h"
#include "zentaro/features/voice_room_page.h"
#include "zentaro/features/workspace_pages.h"

#include "devservice/groups.h"
#include "devservice/voice.h"
#include "support/page_waiter.h"
#include "support/service_fixture.h"
#include "support/simulated_voice_media.h"

#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using namespace devservice;
using testing::await;

namespace {

// The request paths in posts(), actions() and the scripted answers spell this id out as
// "groups/g-voice/voice", so a new value here has to be changed in those literals too.
const QString kGroup = QStringLiteral("g-voice");

// Offers exactly one source, "w1", whatever kind is asked for, so a picker over it settles at one
// row. The counter tells a test whether the sources were asked for again, and the null image from
// grab() is enough because no test looks at a preview.
class OneWindow : public platform::DesktopCapture {
public:
    QCoro::Task<QList<platform::DesktopSource>> sources(platform::DesktopSourceKind) override {
        ++asked;
        co_return QList<platform::DesktopSource>{{QStringLiteral("w1"), QStringLiteral("Quarterly plan"), {}}};
    }
    QImage grab(const QString &, QSize) override { return {}; }
    bool exists(const QString &) override { return true; }
    int asked = 0;
};

// Drives one voice room page for one signed-in user, with its own service, media connection and
// navigator, so tests share no state. Its helpers wait on the controller instead of sleeping, and
// look widgets up by object name on each call because the page can disappear during a test.
struct Room {
    // Passing open as false stops before the page exists. A test that needs a scripted answer or a
    // prepared room does that, so that its setup is in place before the page makes its first
    // request, and then calls open() itself.
    explicit Room(const QString &user = QStringLiteral("sara"), bool arabic = false, bool open = true) : arabic(arabic) {
        api = std::make_unique<Api>(fx.base());
        await(api->login(fx.service->company.id, user, fx.service->password, false, {}));
        // The service logs in with the short name but lists members by a prefixed id: "sara" signs
        // in and appears in the rows as "u-sara".
        userId = QStringLiteral("u-") + user;
        media = std::make_shared<testing::SimulatedVoiceMedia>();
        capture = std::make_shared<OneWindow>();
        navigator = std::make_unique<platform::Navigator>(new QWidget);
        navigator->resize(1000, 820);
        navigator->show();
        // The parameter hides the method of the same name, so the call has to go through this.
        if (open) this->open();
    }
    void open() {
        VoiceRoomPageOptions options;
        // The callback holds its own share of the simulated connection and hands out that same
        // object, so what a test triggers on media is what the page's controller sees.
        options.media = [m = media] { return m; };
        options.capture = capture;
        page = new VoiceRoomPage(*api, kGroup, userId, QStringLiteral("Launch planning"), arabic, options);
        // Taken while the page is certainly alive. The controller can outlive the page when it
        // still has a leave to finish, and after that the page can no longer be asked for it.
        controller = page->controller();
        waiter = std::make_unique<testing::PageWaiter>(navigator->push(page));
    }
    // Destroying the navigator takes the page down first. A controller that is still leaving then
    // needs the event loop and the service, so up to 5 seconds are spent waiting for it before the
    // members it uses are destroyed. If it is already gone the wait returns at once, and a timeout
    // is ignored.
    ~Room() {
        navigator.reset();
        (void)QTest::qWaitFor([&] { return controller.isNull(); }, 5000);
    }
    devservice::DevService &service() { return *fx.service; }

    // Gives null both when the page has been destroyed and when no child has this type and name,
    // so callers that dereference the result must know the widget exists.
    template <typename T = QWidget>
    T *find(const char *name) const {
        return page ? page->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // A missing widget counts as not shown, and so does one whose parent is hidden, because
    // isVisible() takes the ancestors into account.
    bool shown(const char *name) const {
        QWidget *w = find(name);
        return w && w->isVisible();
    }
    // Labels are tried before buttons, so one helper reads both kinds. With neither present the
    // result is an empty string, which fails a comparison with real text instead of crashing.
    QString text(const char *name) const {
        if (auto *label = find<QLabel>(name)) return label->text();
        if (auto *button = find<QAbstractButton>(name)) return button->text();
        return {};
    }
    // Insists on a visible and enabled button because a real mouse click on any other would have
    // no effect, and the test would fail later with a less clear cause. By default a failed check
    // records the failure and returns from this helper only; the calling test goes on.
    void click(const char *name) {
        auto *button = find<QAbstractButton>(name);
        QVERIFY2(button && button->isVisible() && button->isEnabled(), name);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // True once the controller has neither a load nor an action under way, within 10 seconds. A
    // controller that no longer exists never counts as settled. Tests call this between actions so
    // that the next click does not meet one still running.
    bool settled() {
        return QTest::qWaitFor([&] { return controller && !controller->loading() && !controller->busy(); }, 10000);
    }
    // Joins through the button, as a user would. The first wait is needed because the button is
    // not offered before the first answer, and the second asks for both joined and not busy so
    // that the caller starts from a finished join.
    void enter() {
        QVERIFY(settled());
        click("voice-join");
        QVERIFY(QTest::qWaitFor([&] { return controller->joined() && !controller->busy(); }, 10000));
    }
    // Searches below the navigator first and then among the top-level windows, since a dialog may
    // be embedded or a window of its own. Hidden ones are skipped, so a dialog that has been
    // closed but not yet deleted is not mistaken for an open one.
    platform::ModalDialog *dialog(const QString &name) const {
        for (auto *d : navigator->findChildren<platform::ModalDialog *>(name))
            if (d->isVisible()) return d;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<platform::ModalDialog *>(top); d && d->objectName() == name && d->isVisible()) return d;
        return nullptr;
    }
    // Waits for the dialog before pressing and for its disappearance afterwards, up to 5 seconds
    // each. What the answer sets off, such as the leave request, may still be running on return,
    // so callers wait for that separately.
    void answer(const QString &dialogName, const QString &buttonName) {
        platform::ModalDialog *d = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (d = dialog(dialogName)) != nullptr; }, 5000));
        auto *button = d->findChild<QPushButton *>(buttonName);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !dialog(dialogName); }, 5000));
    }
    // Counts what the service has received since the fixture started, not since the last call. For
    // example, "leave" counts the POST requests to "groups/g-voice/voice/leave".
    int posts(const QString &suffix) const {
        return int(fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("groups/g-voice/voice/") + suffix).size());
    }
    // The bodies come in the order the service lists them, and tests read last() as the newest
    // action.
    QList<QJsonObject> actions() const {
        QList<QJsonObject> bodies;
        for (const auto &r : fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("groups/g-voice/voice/action")))
            bodies << r.json();
        return bodies;
    }
    bool closed() const { return waiter && waiter->result.has_value(); }
    // Null when the user has no row. Callers read the result within one statement and look it up
    // again after a refresh, which keeps them clear of a pointer into rows that have since been
    // replaced.
    const VoiceMemberRow *row(const QString &id) {
        for (const VoiceMemberRow &r : page->members().rows())
            if (r.userId == id) return &r;
        return nullptr;
    }
    // A null menu gives an empty list, so a menu that was refused shows up as a failed comparison
    // rather than a crash.
    QStringList menuItems(QMenu *menu) {
        QStringList items;
        if (menu)
            for (QAction *a : menu->actions()) items << a->text();
        return items;
    }

    // Members are destroyed in reverse order, so being first keeps the service alive until the
    // Api, the media and the navigator are gone.
    testing::ServiceFixture fx;
    bool arabic;
    std::unique_ptr<Api> api;
    QString userId;
    std::shared_ptr<testing::SimulatedVoiceMedia> media;
    std::shared_ptr<OneWindow> capture;
    std::unique_ptr<platform::Navigator> navigator;
    // The page is deleted by the navigator, not by this struct. The guarded pointer turns null at
    // that moment, which find() and the closing test rely on.
    QPointer<VoiceRoomPage> page;
    QPointer<VoiceRoomController> controller;
    std::unique_ptr<testing::PageWaiter> waiter;
};

// Builds the expected body for comparison with a received one. The whole objects are compared, so
// an extra or missing key fails the test, while the order of the keys does not matter.
QJsonObject action(std::initializer_list<std::pair<QString, QJsonValue>> keys) {
    QJsonObject o;
    for (const auto &[k, v] : keys) o.insert(k, v);
    return o;
}

// Does nothing unless the environment names an output folder, so an ordinary run still goes
// through every step of the screenshot test without writing files.
void save(QWidget *widget, const QString &name) {
    const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QTest::qWait(50);   // the layout requests of the last change
    QVERIFY(widget->grab().save(QDir(folder).filePath(name)));
}

// Draws a recognisable picture in proportion to the size. At 1280 by 720 the top bar is 72 high,
// the left block starts at (106, 144) and measures 426 by 360, and the right block starts at (640,
// 144) and measures 426 by 90. Division is whole-number, so 1280 / 12 gives 106.
QImage slide(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf6, 0xf8));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width(), size.height() / 10), QColor(0x1f, 0x6f, 0x8b));
    p.fillRect(QRect(size.width() / 12, size.height() / 5, size.width() / 3, size.height() / 2), QColor(0xe0, 0x7a, 0x5f));
    p.fillRect(QRect(size.width() / 2, size.height() / 5, size.width() / 3, size.height() / 8), QColor(0x3d, 0x40, 0x5b));
    return image;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// one it is named after. Each test builds its own service, so the order of the slots carries no
// meaning.
class TestVoiceRoomPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests, so the theme is in place before any page is built.
    void initTestCase() { AppTheme::install(false); }

    void beforeTheFirstAnswer();
    void outside_data();
    void outside();
    void aFailureIsShownAndNeverSignsOut();
    void inTheRoomTheStageFollowsTheSharedScreen();
    void memberRowsAndMenus();
    void controlBar();
    void backInTheRoomAsksEveryTime();
    void backOutsideClosesWithoutAQuestion();
    void closingThePageLeavesWithoutWaiting();
    void shareThroughThePicker();
    void theOwnerEndsTheSession();
    void theGroupPageOpensTheRoom();
    void screenshots_data();
    void screenshots();
};

void TestVoiceRoomPage::beforeTheFirstAnswer() {
    Room r(QStringLiteral("sara"), false, false);
    devservice::Answer held = devservice::Answer::ok(QJsonObject{{QStringLiteral("available"), true}});
    // The answer is held for 1500 ms and the checks start after 200 ms, which leaves about 1300 ms
    // in which the page is certain to be waiting. Shortening the delay towards the wait would make
    // the loading checks depend on the machine's speed.
    held.delayMs = 1500;
    r.service().script(QStringLiteral("GET"), QStringLiteral("groups/g-voice/voice"), held);
    r.open();
    QTest::qWait(200);
    QVERIFY(r.controller->loading());
    QVERIFY(r.shown("voice-progress"));
    QCOMPARE(r.text("voice-header-title"), QStringLiteral("Meet your team here"));
    QCOMPARE(r.text("voice-participants"), QStringLiteral("Participants (0)"));
    QVERIFY(!r.shown("voice-join"));
    // Before the answer it is unknown whether rooms are available, so the page may show neither
    // the button nor the notice that they are off.
    QVERIFY(!r.shown("voice-unavailable"));
    QVERIFY(!r.shown("voice-controls"));
    QCOMPARE(r.find<platform::ClampedLabel>("voice-group-title")->text(), QStringLiteral("Launch planning"));
    QVERIFY(r.settled());
    QVERIFY(!r.shown("voice-progress"));
}

// Each row pairs a user with a state of the room. Sara owns the group and Omar does not, which
// matters only while there is no session: she may start one, he has to wait.
void TestVoiceRoomPage::outside_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("room");   // "off", "idle", "active"
    QTest::addColumn<bool>("join");
    QTest::addColumn<QString>("joinText");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<bool>("unavailable");
    // The button text is left empty here because it is compared only where the button is shown.
    QTest::newRow("voice rooms off") << "sara" << "off" << false << QString() << false << false << true;
    QTest::newRow("member, no session") << "omar" << "idle" << true << "Start voice session" << false << true << false;
    QTest::newRow("owner, no session") << "sara" << "idle" << true << "Start voice session" << true << false << false;
    QTest::newRow("member, active session") << "omar" << "active" << true << "Join room" << true << false << false;
    QTest::newRow("owner, active session") << "sara" << "active" << true << "Join room" << true << false << false;
}

void TestVoiceRoomPage::outside() {
    QFETCH(QString, user);
    QFETCH(QString, room);
    QFETCH(bool, join);
    QFETCH(QString, joinText);
    QFETCH(bool, enabled);
    QFETCH(bool, waiting);
    QFETCH(bool, unavailable);
    Room r(user, false, false);
    // Both room states are set up before the page opens, so the first answer already carries them
    // and no refresh is needed.
    if (room == u"off") voice::setAvailable(r.service(), kGroup, false);
    if (room == u"active") voice::addMember(r.service(), kGroup, QStringLiteral("u-lina"), QStringLiteral("Lina Aziz"));
    r.open();
    QVERIFY(r.settled());
    QCOMPARE(r.shown("voice-join"), join);
    if (join) QCOMPARE(r.text("voice-join"), joinText);
    // Checked even where the button is hidden: with voice rooms off it must exist and be disabled,
    // not merely out of sight.
    QCOMPARE(r.find<QPushButton>("voice-join")->isEnabled(), enabled);
    QCOMPARE(r.shown("voice-waiting"), waiting);
    QCOMPARE(r.shown("voice-unavailable"), unavailable);
    if (unavailable) QCOMPARE(r.text("voice-unavailable"), QStringLiteral("Voice rooms are not enabled for this workspace yet."));
    // Outside there is no media connection: neither placeholder nor panel, and no controls.
    r.media->showRemoteScreen(true);
    QVERIFY(!r.shown("voice-placeholder"));
    QVERIFY(!r.page->screenPanel());
    QVERIFY(!r.shown("voice-controls"));
    QVERIFY(!r.shown("voice-end"));
    // The viewer is not counted while outside. In the active rows the one participant is Lina,
    // whoever is looking.
    QCOMPARE(r.text("voice-participants"), QStringLiteral("Participants (%1)").arg(room == u"active" ? 1 : 0));
}

// Two failures with the same outcome, a message on the page. The 401 must leave the page open and
// current in the navigator, and the refused join must show its reason in the viewer's language.
void TestVoiceRoomPage::aFailureIsShownAndNeverSignsOut() {
    Room r(QStringLiteral("sara"), false, false);
    r.service().script(QStringLiteral("GET"), QStringLiteral("groups/g-voice/voice"),
                       devservice::Answer::fail(401, QStringLiteral("Session expired")));
    r.open();
    QVERIFY(r.settled());
    QVERIFY(r.shown("voice-error"));
    QCOMPARE(r.text("voice-error"), QStringLiteral("Your session ended. Sign in again."));
    QVERIFY(!r.closed());
    QCOMPARE(r.navigator->current(), r.page.data());
    // A join refused by the service shows its reason in the same place.
    Room member(QStringLiteral("omar"), true);
    QVERIFY(member.settled());
    QVERIFY(!member.find<QPushButton>("voice-join")->isEnabled());
    // Called on the controller directly because the button is disabled for a member when no
    // session runs. That is the only way here to reach the service's own refusal.
    await(member.controller->join());
    QCOMPARE(member.text("voice-error"), QStringLiteral("صاحب القروب يبدأ الجلسة أولًا."));
}

// The placeholder and the screen panel exclude each other. The panel is created when a remote
// screen appears and is gone when it ends, and the test expects both without waiting; only
// becoming visible is given time.
void TestVoiceRoomPage::inTheRoomTheStageFollowsTheSharedScreen() {
    Room r;
    r.enter();
    QCOMPARE(r.text("voice-header-title"), QStringLiteral("You are in the room"));
    QCOMPARE(r.text("voice-header-line"), QStringLiteral("You control your microphone and screen sharing."));
    QVERIFY(!r.shown("voice-join"));
    QVERIFY(r.shown("voice-placeholder"));
    QCOMPARE(r.text("voice-placeholder-title"), QStringLiteral("A space to explain and share"));
    QCOMPARE(r.text("voice-placeholder-hint"), QStringLiteral("Choose a window or screen using Share screen below."));
    QVERIFY(!r.page->screenPanel());
    QVERIFY(r.shown("voice-controls"));
    QVERIFY(r.shown("voice-end"));

    r.media->showRemoteScreen(true);
    QVERIFY(r.page->screenPanel());
    QTRY_VERIFY(r.page->screenPanel()->isVisible());
    QVERIFY(!r.shown("voice-placeholder"));
    QVERIFY(r.page->screenPanel()->zoomView()->content());

    r.media->showRemoteScreen(false);
    QVERIFY(!r.page->screenPanel());
    QVERIFY(r.shown("voice-placeholder"));
}

void TestVoiceRoomPage::memberRowsAndMenus() {
    Room r;
    voice::addMember(r.service(), kGroup, QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"));
    voice::addMember(r.service(), kGroup, QStringLiteral("u-lina"), QStringLiteral("Lina Aziz"));
    voice::addMember(r.service(), kGroup, QStringLiteral("u-nadia"), QStringLiteral("Nadia Farouk"));
    QVERIFY(r.settled());
    // Outside the room nobody's row has a menu.
    QCOMPARE(r.page->members().rows().size(), 3);
    for (const VoiceMemberRow &row : r.page->members().rows()) QVERIFY2(!row.menu, qPrintable(row.userId));
    QVERIFY(!r.page->openMemberMenu(QStringLiteral("u-omar"), {}));

    r.enter();
    voice::mute(r.service(), kGroup, QStringLiteral("u-omar"));
    voice::setPresenter(r.service(), kGroup, QStringLiteral("u-lina"));
    // Muting and presenting were changed on the service behind the page's back, so the rows are
    // refreshed before they are compared. Who is speaking comes from the media connection instead
    // and needs no request.
    await(r.controller->refresh());
    r.media->setSpeakers({QStringLiteral("u-nadia")});
    QCOMPARE(r.text("voice-participants"), QStringLiteral("Participants (4)"));
    QCOMPARE(r.row(QStringLiteral("u-sara"))->title, QStringLiteral("Sara Haddad (you)"));
    QVERIFY(!r.row(QStringLiteral("u-sara"))->menu);
    QVERIFY(!r.page->openMemberMenu(QStringLiteral("u-sara"), {}));
    // The subtitle: presenting before muted before owner.
    QCOMPARE(r.row(QStringLiteral("u-sara"))->subtitle, QStringLiteral("Group owner"));
    QCOMPARE(r.row(QStringLiteral("u-omar"))->subtitle, QStringLiteral("Microphone muted by host"));
    QCOMPARE(r.row(QStringLiteral("u-lina"))->subtitle, QStringLiteral("Sharing screen"));
    QCOMPARE(r.row(QStringLiteral("u-nadia"))->subtitle, QStringLiteral("Participant"));
    QVERIFY(r.row(QStringLiteral("u-nadia"))->speaking);
    QVERIFY(!r.row(QStringLiteral("u-omar"))->speaking);
    QVERIFY(r.row(QStringLiteral("u-omar"))->menu);

    // The owner's menu offers the microphone item that fits the member.
    QMenu *muted = r.page->openMemberMenu(QStringLiteral("u-omar"), QPoint(100, 100));
    QCOMPARE(r.menuItems(muted), (QStringList{QStringLiteral("Allow microphone"), QStringLiteral("Report participant")}));
    muted->close();
    // Pressing a row's menu button opens its menu.
    QModelIndex lina;
    // The row is found by user id, so the test does not depend on how the members are sorted.
    for (int i = 0; i < r.page->members().rowCount(); ++i)
        if (r.page->members().index(i).data(VoiceMemberModel::UserIdRole) == QStringLiteral("u-lina")) lina = r.page->members().index(i);
    QVERIFY(lina.isValid());
    // The card is the row less 4 pixels at the top and bottom: a row at y 100 that is 64 high
    // gives a card at 104 that is 56 high. The menu button's rectangle is worked out from this
    // card, so the trimming has to match what the delegate draws.
    const QRect card = r.page->memberList()->visualRect(lina).adjusted(0, 4, 0, -4);
    auto *scroll = r.find<QScrollArea>("voice-list");
    // The list sits inside an outer scroll area, which wants the position in its content's
    // coordinates. The click below stays in the list viewport's own coordinates, which do not
    // change when the outer area scrolls.
    const QPoint inContent = r.page->memberList()->viewport()->mapTo(scroll->widget(), card.center());
    scroll->ensureVisible(inContent.x(), inContent.y(), 10, card.height());
    QApplication::processEvents();
    QTest::mouseClick(r.page->memberList()->viewport(), Qt::LeftButton, {},
                      VoiceMemberDelegate::menuRect(card, false).center());
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = r.page->findChild<QMenu *>(QStringLiteral("voice-member-menu"))) && menu->isVisible());
    QCOMPARE(r.menuItems(menu), (QStringList{QStringLiteral("Mute microphone"), QStringLiteral("Report participant")}));
    menu->actions().first()->trigger();
    QTRY_COMPARE(r.actions().size(), 1);
    QCOMPARE(r.actions().last(), action({{"action", "mute"}, {"user_id", "u-lina"}}));
    QVERIFY(r.settled());
    // Lina is now muted as well, yet her subtitle stays, because presenting comes before muted.
    QCOMPARE(r.row(QStringLiteral("u-lina"))->subtitle, QStringLiteral("Sharing screen"));

    // "Report participant" opens the report about that person.
    QMenu *report = r.page->openMemberMenu(QStringLiteral("u-nadia"), QPoint(100, 100));
    report->actions().last()->trigger();
    ReportDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = r.navigator->window()->findChild<ReportDialog *>()) != nullptr);
    QCOMPARE(dialog->kind(), QStringLiteral("person"));
    QCOMPARE(dialog->targetId(), std::optional<QString>(QStringLiteral("u-nadia")));
    // Closes the report without a result, so that it does not stand in the way of the keyboard
    // steps.
    platform::ModalDialog::of(dialog)->finish(std::nullopt);

    // From the keyboard: the menu key on the current row.
    for (QMenu *open : r.page->findChildren<QMenu *>(QStringLiteral("voice-member-menu"))) open->close();
    // A closed menu is deleted a little later. Without this wait the search by name could return
    // an old menu instead of the one the key opens.
    QTRY_VERIFY(r.page->findChildren<QMenu *>(QStringLiteral("voice-member-menu")).isEmpty());
    r.page->memberList()->setFocus();
    r.page->memberList()->setCurrentIndex(lina);
    QTest::keyClick(r.page->memberList(), Qt::Key_Menu);
    QTRY_VERIFY((menu = r.page->findChild<QMenu *>(QStringLiteral("voice-member-menu"))) && menu->isVisible());
    QCOMPARE(r.menuItems(menu).last(), QStringLiteral("Report participant"));
    menu->close();

    // A member who does not own the room is offered only the report.
    Room member(QStringLiteral("omar"));
    // Sara's presence makes the session active. Without her Omar's join button would stay disabled
    // and enter() would fail.
    voice::addMember(member.service(), kGroup, QStringLiteral("u-sara"), QStringLiteral("Sara Haddad"));
    member.enter();
    QCOMPARE(member.menuItems(member.page->openMemberMenu(QStringLiteral("u-sara"), QPoint(100, 100))),
             QStringList{QStringLiteral("Report participant")});
    QVERIFY(!member.shown("voice-end"));
}

// Runs in Arabic, so the texts and the wrapping are checked in the right-to-left layout. Each
// label names what the next press will do, which is why it changes after the click.
void TestVoiceRoomPage::controlBar() {
    Room r(QStringLiteral("sara"), true);
    r.enter();
    QCOMPARE(r.text("voice-microphone"), QStringLiteral("فتح المايك"));
    QCOMPARE(r.text("voice-hand"), QStringLiteral("رفع اليد"));
    QCOMPARE(r.text("voice-share"), QStringLiteral("مشاركة الشاشة"));
    QCOMPARE(r.text("voice-leave"), QStringLiteral("خروج"));
    r.click("voice-microphone");
    QTRY_COMPARE(r.text("voice-microphone"), QStringLiteral("كتم المايك"));
    QVERIFY(r.media->microphoneOn());
    QVERIFY(r.settled());
    r.click("voice-hand");
    QTRY_COMPARE(r.text("voice-hand"), QStringLiteral("إنزال اليد"));
    QCOMPARE(r.actions().last(), action({{"action", "hand"}, {"raised", true}}));

    // Narrow: the controls wrap onto more lines.
    auto *mic = r.find<QPushButton>("voice-microphone");
    auto *leave = r.find<QPushButton>("voice-leave");
    // At a width of 1000 the first and last buttons share a line. At 360 the leave button must
    // move below the microphone, and the bar must grow to more than two button heights.
    QCOMPARE(mic->y(), leave->y());
    r.navigator->resize(360, 820);
    QTRY_VERIFY(leave->y() > mic->y());
    QVERIFY(r.find("voice-controls")->height() > 2 * mic->height());

    // The control bar's leave asks, leaves and stays on the page outside the room.
    r.click("voice-leave");
    r.answer(QStringLiteral("voice-leave-dialog"), QStringLiteral("voice-leave-confirm"));
    // Leaving the room and finishing the leave are separate states. Waiting for both makes sure
    // the request has been dealt with before it is counted.
    QTRY_VERIFY(!r.controller->joined() && !r.controller->leaving());
    QCOMPARE(r.posts(QStringLiteral("leave")), 1);
    QVERIFY(!r.closed());
    QCOMPARE(r.text("voice-header-title"), QStringLiteral("اجتمع بفريقك هنا"));
    QVERIFY(!r.shown("voice-controls"));
}

void TestVoiceRoomPage::backInTheRoomAsksEveryTime() {
    Room r;
    r.enter();
    QVERIFY(!r.page->mayClose());
    r.click("voice-back");
    platform::ModalDialog *d = nullptr;
    QTRY_VERIFY((d = r.dialog(QStringLiteral("voice-leave-dialog"))) != nullptr);
    QCOMPARE(d->textLabel()->text(),
             QStringLiteral("Your microphone and screen sharing will stop. The group text chat stays available."));
    r.answer(QStringLiteral("voice-leave-dialog"), QStringLiteral("voice-leave-cancel"));
    // The question also marks the page as being left. Cancelling must clear that mark, or the next
    // back would be taken for a repeat and ignored.
    QTRY_VERIFY(!r.page->leavingPage());
    QVERIFY(r.controller->joined());
    QCOMPARE(r.posts(QStringLiteral("leave")), 0);
    QVERIFY(!r.closed());

    // The keyboard's back asks again, and a second back while it asks does nothing more.
    r.page->setFocus();
    QTest::keyClick(r.page, Qt::Key_Escape);
    QTRY_VERIFY(r.dialog(QStringLiteral("voice-leave-dialog")));
    r.page->back();
    // Gives a second dialog, if one were opened, time to appear before the count.
    QTest::qWait(100);
    int open = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == u"voice-leave-dialog" && top->isVisible()) ++open;
    // Embedded dialogs are counted here and windows above. Leaving out those that are windows
    // keeps one dialog from being counted twice.
    for (auto *dialog : r.navigator->findChildren<platform::ModalDialog *>(QStringLiteral("voice-leave-dialog")))
        if (dialog->isVisible() && !dialog->isWindow()) ++open;
    QCOMPARE(open, 1);
    r.answer(QStringLiteral("voice-leave-dialog"), QStringLiteral("voice-leave-confirm"));
    QTRY_VERIFY(r.closed());
    QCOMPARE(r.posts(QStringLiteral("leave")), 1);
    QVERIFY(voice::memberIds(r.service(), kGroup).isEmpty());
}

// Goes through the back button and the Escape key in turn, each with a fresh room since the page
// is gone afterwards.
void TestVoiceRoomPage::backOutsideClosesWithoutAQuestion() {
    for (const bool key : {false, true}) {
        Room r;
        QVERIFY(r.settled());
        QVERIFY(r.page->mayClose());
        if (key) {
            r.page->setFocus();
            QTest::keyClick(r.page, Qt::Key_Escape);
        } else {
            r.click("voice-back");
        }
        QTRY_VERIFY(r.closed());
        QVERIFY(!r.dialog(QStringLiteral("voice-leave-dialog")));
        QCOMPARE(r.posts(QStringLiteral("leave")), 0);
    }
}

void TestVoiceRoomPage::closingThePageLeavesWithoutWaiting() {
    Room r;
    r.enter();
    // Held: the page must be gone before the service has answered the leave.
    devservice::Answer slow = devservice::Answer::ok();
    slow.delayMs = 800;
    r.service().script(QStringLiteral("POST"), QStringLiteral("groups/g-voice/voice/leave"), slow);
    // Closing through the navigator succeeds without a question even though the user is in the
    // room; only back() asks.
    QVERIFY(r.navigator->close(r.page));
    QTRY_VERIFY(r.page.isNull());
    QVERIFY(r.controller);   // still leaving
    // The controller stays on by itself until the held answer arrives after 800 ms, and then goes
    // too. The leave must have been sent once, and disconnecting must be the last thing asked of
    // the media.
    QTRY_VERIFY(r.controller.isNull());
    QCOMPARE(r.posts(QStringLiteral("leave")), 1);
    QCOMPARE(r.media->calls.last(), QStringLiteral("disconnect"));
}

void TestVoiceRoomPage::shareThroughThePicker() {
    Room r;
    r.enter();
    // Cancelled: nothing is sent and nothing is shared.
    r.click("voice-share");
    ScreenPicker *picker = nullptr;
    QTRY_VERIFY((picker = r.navigator->window()->findChild<ScreenPicker *>()) != nullptr);
    // The sources are fetched asynchronously, so the picker is used only once its single row has
    // arrived.
    QTRY_COMPARE(picker->model().rowCount(), 1);
    QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("screen-cancel")), Qt::LeftButton);
    QTRY_VERIFY(!r.navigator->window()->findChild<ScreenPicker *>());
    // Nothing is expected to happen after a cancel, so there is no condition to wait for; the
    // pause gives a stray request or share time to show itself.
    QTest::qWait(100);
    QVERIFY(r.actions().isEmpty());
    QVERIFY(!r.media->calls.join(u',').contains(QStringLiteral("share")));

    // Chosen: present, then the source is shared.
    r.click("voice-share");
    QTRY_VERIFY((picker = r.navigator->window()->findChild<ScreenPicker *>()) != nullptr);
    QTRY_COMPARE(picker->model().rowCount(), 1);
    const QRect first = picker->list()->visualRect(picker->model().index(0));
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, first.center());
    QTRY_VERIFY(r.media->sharing());
    QVERIFY(r.settled());
    // The list is compared as a whole, which also proves that the cancelled attempt before it sent
    // nothing.
    QCOMPARE(r.actions(), QList<QJsonObject>{action({{"action", "present"}, {"enabled", true}})});
    QCOMPARE(r.media->calls.last(), QStringLiteral("share w1"));
    QCOMPARE(r.text("voice-share"), QStringLiteral("Stop sharing"));
    QCOMPARE(r.row(QStringLiteral("u-sara"))->subtitle, QStringLiteral("Sharing screen"));

    // "Stop sharing": no picker; presenting stops.
    const int asked = r.capture->asked;
    r.click("voice-share");
    QTRY_VERIFY(!r.media->sharing());
    QVERIFY(r.settled());
    // An unchanged counter shows that stopping did not even ask for the list of sources, a
    // stronger check than finding no picker on screen.
    QCOMPARE(r.capture->asked, asked);
    QVERIFY(!r.navigator->window()->findChild<ScreenPicker *>());
    QCOMPARE(r.actions().last(), action({{"action", "present"}, {"enabled", false}}));
    QCOMPARE(r.text("voice-share"), QStringLiteral("Share screen"));
}

void TestVoiceRoomPage::theOwnerEndsTheSession() {
    Room r;
    voice::addMember(r.service(), kGroup, QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"));
    r.enter();
    // "Cancel" keeps the session.
    r.click("voice-end");
    r.answer(QStringLiteral("voice-end-dialog"), QStringLiteral("voice-end-cancel"));
    QVERIFY(r.actions().isEmpty());
    QVERIFY(r.controller->joined());

    r.click("voice-end");
    r.answer(QStringLiteral("voice-end-dialog"), QStringLiteral("voice-end-confirm"));
    QTRY_VERIFY(!r.controller->joined() && !r.controller->leaving());
    // Ending takes two requests: one "end" action for everybody and then the owner's own leave,
    // counted below. The earlier cancel added nothing to either.
    QCOMPARE(r.actions(), QList<QJsonObject>{action({{"action", "end"}})});
    QCOMPARE(r.posts(QStringLiteral("leave")), 1);
    QVERIFY(!voice::active(r.service(), kGroup));
    QVERIFY(!r.closed());
    QCOMPARE(r.text("voice-error"), QStringLiteral("You ended the session."));
    QVERIFY(!r.shown("voice-end"));
}

// Builds its own fixture and navigator because Room opens the voice page directly, while here the
// page must be reached from the group page's button, with the group's own id and title handed on.
void TestVoiceRoomPage::theGroupPageOpensTheRoom() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    bool exited = false;
    QWidget *group = discussionGroupPage(api, QJsonValue(), groups::kLaunch, QStringLiteral("u-sara"), false,
                                         [&] { exited = true; });
    auto navigator = std::make_unique<platform::Navigator>(new QWidget);
    navigator->resize(1000, 800);
    navigator->show();
    testing::PageWaiter groupPage(navigator->push(group));
    auto *screen = qobject_cast<DiscussionGroup *>(group);
    QVERIFY(screen);
    // The button depends on the group page's own voice request, so both the permission and the end
    // of loading are awaited, with a longer limit than the default.
    QTRY_VERIFY_WITH_TIMEOUT(screen->canOpenVoice() && !screen->voiceLoading(), 10000);
    auto *button = group->findChild<QToolButton *>(QStringLiteral("group-voice"));
    QTRY_VERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    VoiceRoomPage *room = nullptr;
    QTRY_VERIFY((room = qobject_cast<VoiceRoomPage *>(navigator->current())) != nullptr);
    QCOMPARE(room->groupId(), groups::kLaunch);
    QCOMPARE(room->findChild<platform::ClampedLabel *>(QStringLiteral("voice-group-title"))->text(),
             QStringLiteral("Launch planning"));
    // While the room is open the entry is disabled, so a second room cannot be pushed from below.
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY(room->controller() && !room->controller()->loading());
    QVERIFY(json::isTrue(room->controller()->room(), "can_start"));
    // Back outside the room: the group page is shown again and asks for the voice state.
    const int before = int(fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("groups/g-launch/voice")).size());
    QTest::mouseClick(room->findChild<QToolButton *>(QStringLiteral("voice-back")), Qt::LeftButton);
    QTRY_COMPARE(navigator->current(), group);
    QTRY_VERIFY(fx.service->receivedFor(QStringLiteral("GET"), QStringLiteral("groups/g-launch/voice")).size() > before);
    QTRY_VERIFY(button->isEnabled());
    QVERIFY(!exited);
    // Destroys the pages while the waiter, the Api and the service are still alive. Left to the
    // end of the function, the waiter would go first, being declared later.
    navigator.reset();
}

// One run for each language; the row decides both the page's texts and the file suffix, as in
// "voice-room-outside-en.png".
void TestVoiceRoomPage::screenshots_data() {
    QTest::addColumn<bool>("arabic");
    QTest::newRow("en") << false;
    QTest::newRow("ar") << true;
}

void TestVoiceRoomPage::screenshots() {
    QFETCH(bool, arabic);
    const QString suffix = arabic ? QStringLiteral("ar") : QStringLiteral("en");
    Room r(QStringLiteral("sara"), arabic);
    voice::addMember(r.service(), kGroup, QStringLiteral("u-omar"), QStringLiteral("Omar Nasser"));
    voice::addMember(r.service(), kGroup, QStringLiteral("u-lina"), QStringLiteral("Lina Aziz"));
    QVERIFY(r.settled());
    save(r.navigator.get(), QStringLiteral("voice-room-outside-") + suffix + QStringLiteral(".png"));
    r.enter();
    voice::mute(r.service(), kGroup, QStringLiteral("u-omar"));
    voice::setPresenter(r.service(), kGroup, QStringLiteral("u-lina"));
    await(r.controller->refresh());
    // Raises Sara's hand, so one picture shows a raised hand, a speaker, a muted member and a
    // presenter together.
    await(r.controller->hand());
    r.media->setSpeakers({QStringLiteral("u-sara")});
    save(r.navigator.get(), QStringLiteral("voice-room-in-room-") + suffix + QStringLiteral(".png"));
    r.media->showRemoteScreen(true);
    QVERIFY(r.page->screenPanel());
    auto *view = qobject_cast<VideoView *>(r.page->screenPanel()->zoomView()->content());
    QVERIFY(view);
    // The simulated connection only announces a screen, so the picture is handed to the view
    // directly.
    view->showFrame(slide({1280, 720}));
    QTest::qWait(100);
    save(r.navigator.get(), QStringLiteral("voice-room-shared-screen-") + suffix + QStringLiteral(".png"));
}

// Provides main() for this test program. The include after it brings in the generated meta-object
// code, which is needed because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(TestVoiceRoomPage)
#include "tst_voice_room_page.moc"
