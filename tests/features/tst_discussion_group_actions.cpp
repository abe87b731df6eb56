// The discussion group's actions against the stand-in service on loopback: the options menu by
// situation and what each item opens, the information sheet's rows and where they lead, the
// membership actions with their confirmations, delete for me with its read mark and draft, the
// attachment preview's refusals, and the library, invitation and voice pages it pushes.
#include "support/service_fixture.h"

#include "devservice/groups.h"
#include "devservice/messaging.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/session_store.h"
#include "zentaro/features/attachment_preview.h"
#include "zentaro/features/chat_composer.h"
#include "zentaro/features/conversation_library.h"
#include "zentaro/features/discussion_group.h"
#include "zentaro/features/group_info_sheet.h"
#include "zentaro/features/message_list.h"
#include "zentaro/features/safety_report.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;
namespace groups = devservice::groups;

namespace {

// Both texts are compared word for word with the page's error(). The generic one is expected after
// a scripted 500 and after a refused attachment preview, the closed one after a 409, so a change
// of wording in the page has to be made here as well.
const QString kGenericText = QStringLiteral("Could not complete the request. Try again.");
const QString kClosedText = QStringLiteral("The discussion is closed. Your draft is saved.");

// The real store, with writes that can be refused.
class FaultyStore : public ProtectedStore {
public:
    // Reads go through even while writes are refused, so a draft saved earlier can still be loaded
    // in a row whose clearing is meant to fail.
    QCoro::Task<std::optional<QString>> read(QString key) override { co_return co_await _real->read(key); }
    QCoro::Task<void> write(QString key, QString value) override {
        // Thrown before the real store is reached, so a refused write leaves the stored value as
        // it was. Because this is a coroutine, the StoreError reaches the caller when it awaits
        // the task, not at the call itself.
        if (failWrites) throw StoreError(QStringLiteral("refused"));
        co_await _real->write(key, value);
    }
    QCoro::Task<void> remove(QString key) override {
        if (failWrites) throw StoreError(QStringLiteral("refused"));
        co_await _real->remove(key);
    }
    // Public so that a test can switch it through g_store in the middle of a run. init() puts it
    // back to false, which matters when a failed check leaves a test early with writes still
    // refused.
    bool failWrites = false;

private:
    std::unique_ptr<ProtectedStore> _real = makeKeychainStore();
};

// Does not own the store: initTestCase() hands the ownership to setProtectedStore() and keeps this
// pointer so that tests can reach failWrites.
FaultyStore *g_store = nullptr;

// Runs a task in the background and says when it has ended. The task may end after the holder
// has gone (a page closed as its navigator goes resumes its waiter later), so the flag is shared.
struct Running {
    // The task runs at once, up to its first suspension, so done() can already be true when the
    // constructor returns; previewOnceAtATime() relies on that. _done has to stay declared before
    // _task, since members are initialised in that order and run() takes a copy of the pointer.
    explicit Running(QCoro::Task<void> t) : _done(std::make_shared<bool>(false)), _task(run(std::move(t), _done)) {}
    bool done() const { return *_done; }

private:
    // Static, with both arguments by value: the coroutine frame then holds its own task and its
    // own share of the flag, and nothing in it points back at a Running that may be gone when it
    // resumes.
    static QCoro::Task<void> run(QCoro::Task<void> t, std::shared_ptr<bool> done) {
        // If the awaited task throws, the line below is skipped and done() stays false, so a test
        // that waits for it fails by timeout.
        co_await std::move(t);
        *done = true;
    }
    std::shared_ptr<bool> _done;
    QCoro::Task<void> _task;
};

// The group page pushed over a root page, as the workspace opens it.
struct Screen {
    // The order of these members matters. The service has to exist before Api takes its base
    // address, and since members are destroyed in reverse, the window goes before the Api and the
    // service that its pages talk to.
    testing::ServiceFixture fx;
    Api api{fx.base()};
    QWidget window;
    platform::Navigator *navigator = nullptr;
    // A QPointer because the page can be deleted once it leaves the navigator. It then reads as
    // null, which popped() counts as closed; a plain pointer would dangle.
    QPointer<DiscussionGroup> page;
    // Holds the push for as long as the page is shown; the awaited push ends when the page leaves
    // the navigator.
    std::unique_ptr<Running> pushed;
    int exits = 0;
    QString groupId;

    Screen() {
        // The login comes before a page is made, so that the page's first requests already carry a
        // session. The account is the same person as the "u-sara" that open() passes to the page.
        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        window.resize(900, 760);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    ~Screen() {
        // While the page still exists, waits up to three seconds for the service to count an open
        // stream, so that teardown does not cut into a connection that is just being made. The
        // result is dropped on purpose: running out of time here is not a test failure.
        if (page) [[maybe_unused]] const bool settled = QTest::qWaitFor([this] { return fx.service->openStreams() > 0; }, 3000);
        // Deleted by hand, before the members go, so that the pages inside are destroyed while the
        // Api, the service and the pushed task are still alive. A Screen that was never opened has
        // a null navigator here, which delete accepts.
        delete navigator;
    }

    // Call this once per Screen: it makes a new navigator and page and sets groupId, which path(),
    // gets() and the request checks build on. With the root widget below it, the group page sits
    // at depth two.
    void open(const QString &id, DiscussionGroupOptions options = {}, bool arabic = false) {
        groupId = id;
        // Forced for each caller, also for one that passes its own options as voiceRoomOpensOnce()
        // does, so the rest of the options can be set freely without touching this one.
        options.followApplication = false;
        window.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        navigator = new platform::Navigator(new QWidget, &window);
        window.layout()->addWidget(navigator);
        window.show();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&window);
        page = new DiscussionGroup(api, std::nullopt, id, QStringLiteral("u-sara"), arabic, [this] { ++exits; },
                                   std::move(options));
        // The pointers are parameters and not captures because the lambda is a temporary: it is
        // gone after this statement while its coroutine is still suspended in push(). Parameters
        // are copied into the coroutine frame, captures would be left dangling.
        pushed = std::make_unique<Running>([](platform::Navigator *n, QWidget *p) -> QCoro::Task<void> {
            co_await n->push(p);
        }(navigator, page));
    }
    // True once the group has arrived and no load is running. It gives up after ten seconds, and a
    // page that was closed meanwhile also ends in false. The other helpers dereference
    // page->group(), so tests check this first.
    bool loaded() { return QTest::qWaitFor([this] { return page && page->group() && !page->loading(); }, 10000); }

    QString path(const QString &tail = {}) const { return QStringLiteral("groups/") + groupId + tail; }
    // Counts the loads of the group itself. Tests take the number before a step and compare it
    // afterwards: a higher count means the page reloaded, an equal one that it did not.
    int gets() const { return int(fx.service->receivedFor(QStringLiteral("GET"), path()).size()); }
    QList<QJsonObject> bodies(const QString &method, const QString &p) const {
        QList<QJsonObject> out;
        for (const auto &r : fx.service->receivedFor(method, p)) out.append(QJsonDocument::fromJson(r.body).object());
        return out;
    }
    // The bodies as bytes, so a comparison also pins the order of the keys and the difference
    // between a null value and a missing key, which a parsed object would make harder to see.
    QList<QByteArray> raw(const QString &method, const QString &p) const {
        QList<QByteArray> out;
        for (const auto &r : fx.service->receivedFor(method, p)) out.append(r.body);
        return out;
    }
    // Searches the whole tree below the window by object name, so sheets, dialogs and pushed pages
    // are found wherever they are parented. Waiting for a null result is how the tests know that a
    // closed sheet has really been taken down.
    template <typename T>
    T *find(const QString &key) const { return window.findChild<T *>(key); }
    platform::ModalDialog *dialog(const QString &key) const { return find<platform::ModalDialog>(key); }
    platform::BottomSheet *sheet(const QString &key) const { return find<platform::BottomSheet>(key); }
    // Also true while another page lies on top of the group page, so it means "closed" only in
    // tests that push nothing over it.
    bool popped() const { return !page || navigator->current() != page; }
    // Gives an empty string both when there is no host and when no snack bar is showing, so
    // comparing with an empty string checks that nothing was announced.
    QString snack() const {
        platform::SnackBarHost *host = platform::SnackBarHost::of(navigator);
        return host && host->current() ? host->current()->text() : QString();
    }
    // Takes the first message with that id from the group as last loaded, and an empty object when
    // there is none. The group has to be loaded, since its optional is dereferenced without a
    // check.
    QJsonObject message(const QString &id) const {
        for (const QJsonObject &m : json::objects(*page->group(), "messages"))
            if (json::text(m, "id") == id) return m;
        return {};
    }
    // Emits aboutToShow by hand, as opening the menu would, so that the items match the page's
    // present state without a popup that would grab the input. Read the items through this again
    // after a change of state; the returned list is a snapshot.
    QList<QAction *> menuItems() const {
        QMenu *menu = page->findChild<QMenu *>(QStringLiteral("group-options-menu"));
        Q_EMIT menu->aboutToShow();
        return menu->actions();
    }
};

// A model's rows of the information sheet, each as "name · status" and " · again" for "Invite again".
QStringList memberLines(const QList<GroupInfoRow> &rows) {
    QStringList out;
    // Header, invite and other kinds of rows are skipped, and the model's order is kept. A member
    // who left and may be asked again becomes "Omar Nasser · Left · again".
    for (const GroupInfoRow &r : rows)
        if (r.kind == GroupInfoRow::Kind::Member)
            out << r.title + QStringLiteral(" · ") + r.subtitle + (r.inviteAgain ? QStringLiteral(" · again") : QString());
    return out;
}

} // namespace

// Qt Test runs these slots in the order they are declared: initTestCase() once, then init() and
// cleanup() around each row. A slot ending in _data fills the table for the test of the same name.
// Rows share the installed store but build their own Screen, and so their own service.
class TestDiscussionGroupActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The store is installed before a Screen exists, so that everything an Api saves goes through
    // it. The raw pointer has to be taken before the move, which leaves the unique_ptr empty.
    void initTestCase() {
        AppTheme::install(false);
        auto store = std::make_unique<FaultyStore>();
        g_store = store.get();
        setProtectedStore(std::move(store));
    }
    void init() { g_store->failWrites = false; }
    // Runs the event loop a little after the row's Screen has gone, so that waiters resumed late
    // by a closing page finish here and not in the middle of the next row.
    void cleanup() { QTest::qWait(100); }
    void menu_data();
    void menu();
    void infoSheet_data();
    void infoSheet();
    void infoSheetLeadsOn();
    void membership_data();
    void membership();
    void deleteForMe_data();
    void deleteForMe();
    void preview_data();
    void preview();
    void previewOnceAtATime();
    void messageOptions_data();
    void messageOptions();
    void optionsOpen_data();
    void optionsOpen();
    void replyRefusals();
    void pinAndUnpin();
    void library();
    void invitations();
    void voiceRoomOpensOnce();
    void screenshots();
};

void TestDiscussionGroupActions::menu_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("busy");
    // Each item's value, "!" in front when disabled.
    QTest::addColumn<QStringList>("items");
    QTest::newRow("pending: only delete") << groups::kOffsite << false << QStringList{"delete"};
    QTest::newRow("member of an open group") << groups::kBoard << false << QStringList{"members", "delete", "leave"};
    QTest::newRow("owner of an open group") << groups::kLaunch << false << QStringList{"members", "invite", "delete", "close"};
    QTest::newRow("closed") << groups::kQ3 << false << QStringList{"members", "delete"};
    QTest::newRow("left") << groups::kRetro << false << QStringList{"members", "delete"};
    // Same group as the owner row above, so the "!" marks are the sole difference: three items are
    // shown but disabled, while "members" stays enabled because it only opens a sheet.
    QTest::newRow("owner while busy: members stays") << groups::kLaunch << true << QStringList{"members", "!invite", "!delete", "!close"};
}

// Every enabled item opens what it stands for; each is then left without doing anything.
void TestDiscussionGroupActions::menu() {
    QFETCH(QString, group);
    QFETCH(bool, busy);
    QFETCH(QStringList, items);
    Screen s;
    s.open(group);
    QVERIFY(s.loaded());
    // Sets the flag directly, with no request behind it, so the state holds still while the menu
    // is read.
    if (busy) s.page->setBusy(true);
    QStringList shown;
    for (QAction *a : s.menuItems()) shown << (a->isEnabled() ? QString() : QStringLiteral("!")) + a->data().toString();
    // Compares the order as well as the set of items, so moving an entry in the menu fails here.
    QCOMPARE(shown, items);
    // The busy row ends here: three of its four items are disabled, and triggering those does
    // nothing.
    if (busy) return;
    // Counts the requests of every method received so far, not just writes. The loop at the end
    // starts from this index, which leaves out the login made in Screen's constructor.
    const int writesBefore = int(s.fx.service->received().size());
    for (QAction *a : s.menuItems()) {
        const QString value = a->data().toString();
        a->trigger();
        if (value == u"members") {
            QTRY_VERIFY(s.sheet(QStringLiteral("group-info-sheet")));
            s.sheet(QStringLiteral("group-info-sheet"))->finish();
            QTRY_VERIFY(!s.sheet(QStringLiteral("group-info-sheet")));
        } else if (value == u"invite") {
            QTRY_COMPARE(s.navigator->current()->objectName(), QStringLiteral("discussion-invites-page"));
            s.navigator->pop();
            QTRY_VERIFY(s.navigator->current() == s.page);
        } else {
            const QString key = value == u"delete" ? QStringLiteral("personal-chat-delete") : QStringLiteral("group-action-confirm");
            QTRY_VERIFY(s.dialog(key) && s.dialog(key)->isVisible());
            // The delete dialog has its own key and is just opened and closed here; deleteForMe()
            // covers it. Close and leave share one dialog, so its title is what tells them apart.
            if (value != u"delete") {
                const QString title = value == u"close" ? QStringLiteral("Close discussion now?") : QStringLiteral("Leave discussion?");
                QCOMPARE(s.dialog(key)->windowTitle(), title);
                QCOMPARE(s.dialog(key)->textLabel()->text(), QStringLiteral("History stays available for reading."));
            }
            // Finishing without a value ends the dialog with no answer given, which must not lead
            // to a request.
            s.dialog(key)->finish(std::nullopt);
            QTRY_VERIFY(!s.dialog(key));
        }
        // The delete item keeps the page busy while its dialog is open, so the next item is
        // triggered only after the flag has cleared. Without this wait it could meet a page that
        // still refuses actions.
        QTRY_VERIFY(!s.page->busy());
    }
    // Nothing was written: only reloads and voice checks.
    for (int i = writesBefore; i < s.fx.service->received().size(); ++i)
        QCOMPARE(s.fx.service->received().at(i).method, QStringLiteral("GET"));
}

void TestDiscussionGroupActions::infoSheet_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("inviteRow");
    QTest::addColumn<QStringList>("members");
    // Omar has left and Maha, whose account is removed, too; Hani declined; Nadia is invited.
    QTest::newRow("owner of an open group: invite again for who left or declined, not for a removed account")
        << groups::kLaunch << "Discussion group" << true
        << QStringList{"Sara Haddad · Group owner", "Omar Nasser · Left · again", "Lina Farouk · Joined",
                       "Nadia Saleh · Invited", "Hani Mansour · Declined · again", "Maha Said · Left"};
    QTest::newRow("member: no invitations") << groups::kBoard << "Discussion group" << false
        << QStringList{"Sara Haddad · Joined", "Omar Nasser · Left", "Lina Farouk · Group owner",
                       "Nadia Saleh · Invited", "Hani Mansour · Declined", "Maha Said · Left"};
    // Sara owns this group too, yet there is neither an invite row nor an "again": being the owner
    // is not enough, the group must also be open.
    QTest::newRow("owner of a closed group: read only, no invitations") << groups::kQ3 << "Read only discussion" << false
        << QStringList{"Sara Haddad · Group owner", "Omar Nasser · Left", "Lina Farouk · Joined",
                       "Nadia Saleh · Invited", "Hani Mansour · Declined", "Maha Said · Left"};
    QTest::newRow("left: read only") << groups::kRetro << "Read only discussion" << false
        << QStringList{"Sara Haddad · Left", "Omar Nasser · Group owner", "Lina Farouk · Joined",
                       "Nadia Saleh · Invited", "Hani Mansour · Declined", "Maha Said · Left"};
}

void TestDiscussionGroupActions::infoSheet() {
    QFETCH(QString, group);
    QFETCH(QString, subtitle);
    QFETCH(bool, inviteRow);
    QFETCH(QStringList, members);
    Screen s;
    // Set before open(), because the sheet shows the group as the page loaded it. The last row's
    // group is left out since Omar is its owner there and is expected as "Group owner".
    if (group != groups::kRetro) groups::setMemberState(*s.fx.service, group, QStringLiteral("u-omar"), QStringLiteral("left"));
    groups::setMemberState(*s.fx.service, group, QStringLiteral("u-maha"), QStringLiteral("left"));
    s.open(group);
    QVERIFY(s.loaded());
    QTest::mouseClick(s.page->findChild<QToolButton *>(QStringLiteral("group-title")), Qt::LeftButton);
    QTRY_VERIFY(s.sheet(QStringLiteral("group-info-sheet")));
    auto *list = s.find<GroupInfoSheet>(QStringLiteral("group-info-list"));
    QVERIFY(list);
    // Watches the model for as long as the test runs and reports a broken index, row count or
    // signal as a failure of this test.
    QAbstractItemModelTester tester(list->infoModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QList<GroupInfoRow> rows = list->infoModel()->rows();
    QCOMPARE(rows.first().kind, GroupInfoRow::Kind::Header);
    QCOMPARE(rows.first().title, json::text(*s.page->group(), "title"));
    QCOMPARE(rows.first().subtitle, subtitle);
    bool invite = false;
    // Looks for the row anywhere in the list, so its position among the others is not pinned here.
    for (const GroupInfoRow &r : rows) invite = invite || r.kind == GroupInfoRow::Kind::Invite;
    QCOMPARE(invite, inviteRow);
    QCOMPARE(memberLines(rows), members);
    // The sheet takes 0.65 of the window's height.
    QCOMPARE(s.sheet(QStringLiteral("group-info-sheet"))->options().heightShare, 0.65);
    s.sheet(QStringLiteral("group-info-sheet"))->finish();
    QTRY_VERIFY(!s.sheet(QStringLiteral("group-info-sheet")));
}

// The pinned row jumps to the message, "Invite to group" and "Invite again" open the invitation
// page with nobody or that member chosen; a pending invitation has no sheet at all.
void TestDiscussionGroupActions::infoSheetLeadsOn() {
    Screen s;
    s.open(groups::kLaunch);
    QVERIFY(s.loaded());
    // Opens the sheet from the title, as a user would, and waits up to five seconds. It returns
    // null instead of failing because the QVERIFY macros return from the enclosing function with
    // no value; the callers check the pointer.
    auto openSheet = [&]() -> GroupInfoSheet * {
        QTest::mouseClick(s.page->findChild<QToolButton *>(QStringLiteral("group-title")), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return s.find<GroupInfoSheet>(QStringLiteral("group-info-list")); }, 5000)) return nullptr;
        GroupInfoSheet *list = s.find<GroupInfoSheet>(QStringLiteral("group-info-list"));
        // Lets pending layout events run, since the callers go on to ask the list for row
        // rectangles and click at their centres.
        QTest::qWait(50);
        return list;
    };
    // Finds the first row of a kind, or the one with the given id when there is one, as for a
    // member. Without a match the index is invalid and has no rectangle to click.
    auto rowOf = [](GroupInfoSheet *list, GroupInfoRow::Kind kind, const QString &id = {}) {
        for (int i = 0; i < list->infoModel()->rowCount(); ++i) {
            const GroupInfoRow &r = list->infoModel()->rows().at(i);
            if (r.kind == kind && (id.isEmpty() || r.id == id)) return list->infoModel()->index(i);
        }
        return QModelIndex();
    };
    // The pinned message.
    GroupInfoSheet *list = openSheet();
    QVERIFY(list);
    // Read before the click, so the expected id comes from the group that the sheet was built
    // from.
    const QString pinnedId = json::text(json::object(*s.page->group(), "pinned_message"), "id");
    // The click goes to the viewport because visualRect() answers in the viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rowOf(list, GroupInfoRow::Kind::Pinned)).center());
    QTRY_VERIFY(!s.sheet(QStringLiteral("group-info-sheet")));
    QTRY_COMPARE(s.page->highlightedId(), std::optional<QString>(pinnedId));
    // "Invite to group".
    list = openSheet();
    QVERIFY(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(rowOf(list, GroupInfoRow::Kind::Invite)).center());
    QTRY_COMPARE(s.navigator->current()->objectName(), QStringLiteral("discussion-invites-page"));
    // The general invite row passes no person. The same page opened by "Invite again" has the
    // member's id in this property, as checked further down.
    QVERIFY(s.navigator->current()->property("personId").isNull());
    QCOMPARE(s.navigator->current()->property("groupId").toString(), groups::kLaunch);
    s.navigator->pop();
    QTRY_VERIFY(s.navigator->current() == s.page);
    // Coming back from the invitation page makes the group load again, so this waits for the load
    // to end before the sheet is opened on it.
    QTRY_VERIFY(!s.page->loading());
    // "Invite again" on Hani, who declined: a press beside the button does nothing.
    list = openSheet();
    QVERIFY(list);
    const QModelIndex hani = rowOf(list, GroupInfoRow::Kind::Member, QStringLiteral("u-hani"));
    // The button is painted by the delegate and is no widget that could be looked up, so its place
    // has to be asked from the delegate. The option is filled by hand with the row's rectangle, as
    // the view would do when painting.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualRect(hani);
    option.widget = list;
    const QRect button = list->infoDelegate()->inviteAgainRect(option);
    // Sixty pixels from the row's left edge, at half its height: on the member's row but off the
    // button. The sheet must still be there after the wait, which shows that the row as a whole is
    // not clickable.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(option.rect.left() + 60, option.rect.center().y()));
    QTest::qWait(100);
    QVERIFY(s.sheet(QStringLiteral("group-info-sheet")));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    QTRY_COMPARE(s.navigator->current()->objectName(), QStringLiteral("discussion-invites-page"));
    QCOMPARE(s.navigator->current()->property("personId").toString(), QStringLiteral("u-hani"));
    s.navigator->pop();
    QTRY_VERIFY(s.navigator->current() == s.page);

    // A pending invitation: the title shows nothing.
    Screen p;
    p.open(groups::kOffsite);
    QVERIFY(p.loaded());
    QTest::mouseClick(p.page->findChild<QToolButton *>(QStringLiteral("group-title")), Qt::LeftButton);
    // That something does not appear can't be polled for, so this gives the sheet a fixed time to
    // show up before it is looked for.
    QTest::qWait(200);
    QVERIFY(!p.sheet(QStringLiteral("group-info-sheet")));
}

void TestDiscussionGroupActions::membership_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("answer");   // the confirmation: "confirm", "cancel", "dismiss"; "" when none is asked
    QTest::addColumn<int>("failStatus");   // 0: the service answers as it does
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("popped");
    QTest::addColumn<QString>("state");    // the member's state after, "" when the screen went
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("error");
    QTest::newRow("close cancelled sends nothing") << groups::kLaunch << "close" << "cancel" << 0 << false << false << "accepted" << true << "";
    QTest::newRow("close dismissed sends nothing") << groups::kLaunch << "close" << "dismiss" << 0 << false << false << "accepted" << true << "";
    QTest::newRow("leave cancelled sends nothing") << groups::kBoard << "leave" << "cancel" << 0 << false << false << "accepted" << true << "";
    // Closing changes the group and not the member: the state stays "accepted" while open turns
    // false. Leaving, in the next row, does the opposite, with "left" and a group that is still
    // open.
    QTest::newRow("close confirmed reloads closed") << groups::kLaunch << "close" << "confirm" << 0 << true << false << "accepted" << false << "";
    QTest::newRow("leave confirmed reloads as left") << groups::kBoard << "leave" << "confirm" << 0 << true << false << "left" << true << "";
    QTest::newRow("accept reloads joined") << groups::kOffsite << "accept" << "" << 0 << true << false << "accepted" << true << "";
    // The test returns as soon as the screen has gone, so the state, open and error columns of
    // this row are not read.
    QTest::newRow("decline closes the screen") << groups::kOffsite << "decline" << "" << 0 << true << true << "" << true << "";
    // The request does go out and is answered with a failure, so sent is true although the member
    // is still "pending" afterwards.
    QTest::newRow("failed decline keeps the screen with the text") << groups::kOffsite << "decline" << "" << 500 << true << false << "pending" << true << kGenericText;
    // The text follows from the status alone: the group here is still open, and the member still
    // "accepted", when the page says that the discussion is closed.
    QTest::newRow("a 409 shows the closed text") << groups::kBoard << "leave" << "confirm" << 409 << true << false << "accepted" << true << kClosedText;
}

void TestDiscussionGroupActions::membership() {
    QFETCH(QString, group);
    QFETCH(QString, name);
    QFETCH(QString, answer);
    QFETCH(int, failStatus);
    QFETCH(bool, sent);
    QFETCH(bool, popped);
    QFETCH(QString, state);
    QFETCH(bool, open);
    QFETCH(QString, error);
    Screen s;
    s.open(group);
    QVERIFY(s.loaded());
    // Scripted after the load and for the action path alone, so the page comes up normally and the
    // POST is what fails.
    if (failStatus)
        s.fx.service->script(QStringLiteral("POST"), s.path(QStringLiteral("/action")), Answer::fail(failStatus, QStringLiteral("No")));
    // Join and Decline are the invitation's buttons; close and leave come from the menu.
    if (name == u"accept" || name == u"decline") {
        // The accept button is named after its label and not after the action: "accept" leads to
        // "group-join", "decline" to "group-decline". The action sent to the service is still
        // "accept".
        QTest::mouseClick(s.page->findChild<QPushButton *>(QStringLiteral("group-") + (name == u"accept" ? QStringLiteral("join") : name)),
                          Qt::LeftButton);
    } else {
        for (QAction *a : s.menuItems())
            if (a->data().toString() == name) a->trigger();
    }
    if (!answer.isEmpty()) {
        QTRY_VERIFY(s.dialog(QStringLiteral("group-action-confirm")));
        platform::ModalDialog *d = s.dialog(QStringLiteral("group-action-confirm"));
        // The page is not busy while this question is open; deleteForMe() checks the opposite for
        // its own dialog. A change that marks the page busy earlier shows up here.
        QVERIFY(!s.page->busy());
        // Rejecting closes the dialog without one of its buttons, as distinct from pressing
        // Cancel; both have to end with nothing sent.
        if (answer == u"dismiss") d->reject();
        else QTest::mouseClick(d->findChild<QPushButton *>(answer == u"confirm" ? QStringLiteral("group-action-confirm-button")
                                                                                  : QStringLiteral("group-action-cancel")),
                               Qt::LeftButton);
    }
    // A lambda, so that QTRY_COMPARE asks the service again on each try and does not keep looking
    // at one old list.
    const auto posts = [&] { return s.raw(QStringLiteral("POST"), s.path(QStringLiteral("/action"))); };
    if (sent) {
        QTRY_COMPARE(posts().size(), 1);
        // The whole body is the action, for example {"action":"leave"}, compared byte for byte.
        QCOMPARE(posts().first(), QByteArray(R"({"action":")") + name.toUtf8() + "\"}");
    }
    // Has to return before the checks below, since those dereference the page, which may be
    // deleted by now.
    if (popped) {
        QTRY_VERIFY(s.popped());
        return;
    }
    QTRY_VERIFY(!s.page->busy());
    QTRY_VERIFY(!s.page->loading());
    // Leaves time for a late request or a late close of the page, so that the checks for "nothing
    // sent" and "still open" do not pass merely by coming too early.
    QTest::qWait(100);
    QVERIFY(!s.popped());
    if (!sent) QCOMPARE(posts().size(), 0);
    QCOMPARE(json::text(*s.page->group(), "state"), state);
    QCOMPARE(json::isTrue(*s.page->group(), "open"), open);
    QCOMPARE(s.page->error().value_or(QString()), error);
}

void TestDiscussionGroupActions::deleteForMe_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("storeFails");
    QTest::addColumn<int>("failStatus");
    QTest::addColumn<bool>("popped");
    QTest::addColumn<QString>("snack");
    // The pending invitation has no read mark, so the body must carry "through" with an explicit
    // null. The next row's group has one, and the same value has to go back.
    QTest::newRow("an invitation without a read mark sends null") << groups::kOffsite << true << false << 0 << true << "";
    QTest::newRow("the read mark goes as through") << groups::kLaunch << true << false << 0 << true << "";
    QTest::newRow("cancelled changes nothing") << groups::kLaunch << false << false << 0 << false << "";
    QTest::newRow("a draft that cannot be cleared still closes, with the snack bar")
        << groups::kLaunch << true << true << 0 << true << "Deleted. Could not clear the local draft.";
    // A failed request must leave the draft alone too: the end of the test expects "half a
    // thought" to be still there.
    QTest::newRow("a failed request keeps the screen") << groups::kLaunch << true << false << 500 << false << "";
}

void TestDiscussionGroupActions::deleteForMe() {
    QFETCH(QString, group);
    QFETCH(bool, confirm);
    QFETCH(bool, storeFails);
    QFETCH(int, failStatus);
    QFETCH(bool, popped);
    QFETCH(QString, snack);
    Screen s;
    ChatDrafts &drafts = s.api.draftsFor(QStringLiteral("u-sara"));
    // Drafts have to be ready, and one saved, before the page is opened: the composer is expected
    // to come up with the text already in it.
    await(drafts.ready());
    await(drafts.save(QStringLiteral("group"), group, QStringLiteral("Group"), QStringLiteral("half a thought")));
    s.open(group);
    QVERIFY(s.loaded());
    QTRY_COMPARE(s.page->composer()->field()->toPlainText(), QStringLiteral("half a thought"));
    // Kept as a copy, since the page and its group may be gone when the request body is compared
    // with it.
    const QJsonValue readThrough = s.page->group()->value(QStringLiteral("read_through"));
    QCOMPARE(readThrough.isNull(), group == groups::kOffsite);
    const QString path = QStringLiteral("chat-organization/group/") + group;
    if (failStatus) s.fx.service->script(QStringLiteral("PATCH"), path, Answer::fail(failStatus, QStringLiteral("No")));
    // Switched on only now, because the draft saved above goes through the same store and would be
    // refused as well. From here on it is the page's own clearing of the draft that fails.
    g_store->failWrites = storeFails;
    for (QAction *a : s.menuItems())
        if (a->data().toString() == u"delete") a->trigger();
    QTRY_VERIFY(s.dialog(QStringLiteral("personal-chat-delete")));
    // Busy across the dialog.
    QVERIFY(s.page->busy());
    QTest::mouseClick(s.dialog(QStringLiteral("personal-chat-delete"))
                          ->findChild<QPushButton *>(confirm ? QStringLiteral("personal-chat-delete-confirm")
                                                             : QStringLiteral("personal-chat-delete-cancel")),
                      Qt::LeftButton);
    if (popped) {
        QTRY_VERIFY(s.popped());
        const QList<QByteArray> sent = s.raw(QStringLiteral("PATCH"), path);
        QCOMPARE(sent.size(), 1);
        // The prefix pins the order of the keys and that "through" is present. The value is then
        // compared as parsed JSON, so the way a number is written does not matter.
        QVERIFY(sent.first().startsWith(R"({"action":"delete","through":)"));
        QCOMPARE(QJsonDocument::fromJson(sent.first()).object().value(QStringLiteral("through")), readThrough);
        // The page may already be deleted; if it is still there on its way out, its composer must
        // have been emptied, also when the stored draft could not be cleared.
        QCOMPARE(s.page ? s.page->composer()->field()->toPlainText() : QString(), QString());
        QTRY_COMPARE(s.snack(), snack);
        // Skipped when writes are refused, since the stored draft could not be removed then and
        // the snack bar says so.
        if (!storeFails) QCOMPARE(drafts.text(QStringLiteral("group"), group), QString());
        g_store->failWrites = false;
        return;
    }
    QTRY_VERIFY(!s.page->busy());
    QTest::qWait(100);
    QVERIFY(!s.popped());
    QCOMPARE(s.raw(QStringLiteral("PATCH"), path).size(), confirm ? 1 : 0);
    QCOMPARE(s.page->error().value_or(QString()), failStatus ? kGenericText : QString());
    // Cancelled and failed deletions alike keep the draft, so it must not be cleared before the
    // request has succeeded.
    QCOMPARE(drafts.text(QStringLiteral("group"), group), QStringLiteral("half a thought"));
}

void TestDiscussionGroupActions::preview_data() {
    QTest::addColumn<QByteArray>("answer");   // the raw JSON the file request answers
    QTest::addColumn<bool>("shown");
    QTest::newRow("a file opens the preview") << QByteArray(R"({"data":"aGVsbG8=","name":"notes.txt","mime":"text/plain"})") << true;
    QTest::newRow("an empty file is refused") << QByteArray(R"({"data":"","name":"empty.txt","mime":"text/plain"})") << false;
    QTest::newRow("text that is not base64 is refused") << QByteArray(R"({"data":"@@@@","name":"x.txt","mime":"text/plain"})") << false;
    QTest::newRow("no data is refused") << QByteArray(R"({"name":"x.txt","mime":"text/plain"})") << false;
    // Four base64 characters hold three bytes, so 34,952,540 characters stand for 26,214,405
    // bytes, five more than 25 × 1,048,576 = 26,214,400. The text is otherwise well formed, which
    // leaves its length as the reason for the refusal.
    QTest::newRow("data longer than 25 MB holds is refused before decoding")
        << QByteArray(R"({"name":"big.bin","mime":"text/plain","data":")") + QByteArray(34'952'540, 'A') + "\"}" << false;
}

void TestDiscussionGroupActions::preview() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, shown);
    Screen s;
    s.open(groups::kBoard);
    QVERIFY(s.loaded());
    const QString filePath = s.path(QStringLiteral("/files/msg-demo-notes"));
    Answer scripted;
    // The bytes are given as the raw answer, so the data, name and mime fields reach the page as
    // written in the row, malformed ones included.
    scripted.raw = answer;
    scripted.headers = {{"Content-Type", "application/json"}};
    s.fx.service->script(QStringLiteral("GET"), filePath, scripted);
    // Calls the page's method directly with the attachment of the group's last message. The task
    // ends only when the file has been refused or the preview closed.
    Running running(s.page->preview(json::object(s.message(json::text(json::objects(*s.page->group(), "messages").last(), "id")), "attachment")));
    if (shown) {
        QTRY_VERIFY(s.navigator->current() != s.page);
        auto *preview = qobject_cast<AttachmentPreview *>(s.navigator->current());
        QVERIFY(preview);
        // The file still counts as loading while its preview is open, and the mark goes when the
        // preview is closed, as checked after the task has ended.
        QVERIFY(s.page->loadingFiles().contains(QStringLiteral("msg-demo-notes")));
        s.navigator->pop();
    }
    // Longer than the usual five seconds because one row sends about 35 MB through the service and
    // the JSON parser.
    QTRY_VERIFY_WITH_TIMEOUT(running.done(), 20000);
    QVERIFY(s.page->loadingFiles().isEmpty());
    QCOMPARE(s.page->error().value_or(QString()), shown ? QString() : kGenericText);
}

void TestDiscussionGroupActions::previewOnceAtATime() {
    Screen s;
    s.open(groups::kBoard);
    QVERIFY(s.loaded());
    const QString filePath = s.path(QStringLiteral("/files/msg-demo-notes"));
    Answer slow = Answer::fail(500, QStringLiteral("Later"));
    // The delay keeps the first request under way while the second preview is asked for. The
    // failure status means that no preview page opens, so the first task ends by itself.
    slow.delayMs = 400;
    s.fx.service->script(QStringLiteral("GET"), filePath, slow);
    const QJsonObject attachment = json::object(json::objects(*s.page->group(), "messages").last(), "attachment");
    Running first(s.page->preview(attachment));
    Running second(s.page->preview(attachment));
    // Checked without running the event loop in between: the second call has to give up at once,
    // before its first suspension, and not wait for the first.
    QVERIFY(second.done());
    // The bubble offers no preview meanwhile.
    QVERIFY(s.page->loadingFiles().contains(QStringLiteral("msg-demo-notes")));
    QTRY_VERIFY(first.done());
    QCOMPARE(s.fx.service->receivedFor(QStringLiteral("GET"), filePath).size(), 1);
}

void TestDiscussionGroupActions::messageOptions_data() {
    QTest::addColumn<QString>("messageId");
    QTest::addColumn<QString>("option");     // the sheet's entry
    QTest::addColumn<QString>("then");       // "" / "cancel" / "confirm" / an edit's new text
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");       // "" when nothing is sent
    QTest::addColumn<QByteArray>("body");
    // gm-106: Omar's minutes with a caption, Sara's 👍 among its reactions; gm-103: Sara's reply.
    QTest::newRow("own reaction again removes it") << "gm-106" << "react-0" << "" << "PATCH" << "message-actions/group/gm-106"
                                                   << QByteArray(R"({"action":"react","emoji":null})");
    // The emoji is a heart followed by a variation selector. Since the body is compared as bytes,
    // dropping or normalising the selector on the way out fails this row.
    QTest::newRow("another reaction is sent as it is") << "gm-106" << "react-1" << "" << "PATCH" << "message-actions/group/gm-106"
                                                       << QByteArray("{\"action\":\"react\",\"emoji\":\"\u2764\uFE0F\"}");
    QTest::newRow("save an unsaved message") << "gm-106" << "save" << "" << "PATCH" << "saved-messages/group/gm-106"
                                             << QByteArray(R"({"saved":true})");
    QTest::newRow("edit sends the new text") << "gm-103" << "edit" << "Checked, all good." << "PATCH" << "message-actions/group/gm-103"
                                             << QByteArray(R"({"action":"edit","body":"Checked, all good."})");
    // An empty path stands for "no request"; the method given in such a row is not used.
    QTest::newRow("cancelled edit sends nothing") << "gm-103" << "edit" << "cancel" << "PATCH" << "" << QByteArray();
    QTest::newRow("delete confirmed") << "gm-103" << "delete" << "confirm" << "PATCH" << "message-actions/group/gm-103"
                                      << QByteArray(R"({"action":"delete"})");
    QTest::newRow("delete cancelled sends nothing") << "gm-103" << "delete" << "cancel" << "PATCH" << "" << QByteArray();
}

void TestDiscussionGroupActions::messageOptions() {
    QFETCH(QString, messageId);
    QFETCH(QString, option);
    QFETCH(QString, then);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    Screen s;
    s.open(groups::kBoard);
    QVERIFY(s.loaded());
    const QJsonObject message = s.message(messageId);
    QVERIFY(!message.isEmpty());
    // Taken before the sheet opens, so that a load after this point can only come from what the
    // chosen option did.
    const int loads = s.gets();
    Running running(s.page->messageOptions(message));
    QTRY_VERIFY(s.sheet(QStringLiteral("message-options-sheet")));
    auto *entry = s.sheet(QStringLiteral("message-options-sheet"))->findChild<QAbstractButton *>(QStringLiteral("message-option-") + option);
    QVERIFY(entry);
    entry->click();
    if (option == u"edit") {
        QTRY_VERIFY(s.dialog(QStringLiteral("edit-message")));
        platform::ModalDialog *d = s.dialog(QStringLiteral("edit-message"));
        if (then == u"cancel") {
            d->reject();
        } else {
            auto *field = d->findChild<platform::LimitedTextEdit *>(QStringLiteral("edit-message-field"));
            // The edit has to start from the message's present body, so that a small correction
            // does not mean typing it all again.
            QCOMPARE(field->toPlainText(), json::text(message, "body"));
            field->setPlainText(then);
            // The dialog's second button is the one that accepts, here and for the deletion below.
            // Changing the order of the buttons would make these clicks cancel.
            d->button(1)->click();
        }
    } else if (option == u"delete") {
        QTRY_VERIFY(s.dialog(QStringLiteral("delete-message")));
        platform::ModalDialog *d = s.dialog(QStringLiteral("delete-message"));
        if (then == u"cancel") d->reject();
        else d->button(1)->click();
    }
    QTRY_VERIFY(running.done());
    if (path.isEmpty()) {
        // Looks through everything the service has received and not one path, so a write sent to
        // an unexpected place is caught as well.
        for (const devservice::Request &r : s.fx.service->received()) QVERIFY(r.method != u"PATCH");
        QCOMPARE(s.gets(), loads);
        return;
    }
    const QList<QByteArray> sent = s.raw(method, path);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first(), body);
    // Every write is followed by a reload, which shows what the service now holds.
    QVERIFY(s.gets() > loads);
    QVERIFY(!s.page->error());
}

void TestDiscussionGroupActions::optionsOpen_data() {
    QTest::addColumn<QString>("messageId");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");   // what it leads to, as the test reads it back
    QTest::newRow("report of a message goes as the group's message") << "gm-102" << "report" << "report group gm-102";
    // The expected id is the announcement's own, "ann-7", and not that of the group message
    // "gm-ann" that carries it.
    QTest::newRow("report of an announcement post goes as the announcement") << "gm-ann" << "report" << "report announcement ann-7";
    QTest::newRow("copy takes the caption") << "gm-106" << "copy" << "copied Minutes are attached.";
    QTest::newRow("copy takes the body without a caption") << "gm-102" << "copy"
        << "copied The figures are ready. @sara can you check the summary?";
    QTest::newRow("forward opens the forward sheet") << "gm-102" << "forward" << "sheet forward-bottom-sheet";
    QTest::newRow("remind opens the reminder sheet") << "gm-102" << "remind" << "sheet reminder-sheet-layer";
    QTest::newRow("reply takes the message") << "gm-102" << "reply" << "reply gm-102";
    QTest::newRow("the attachment entry fetches the file") << "gm-106" << "attachment" << "file msg-demo-notes";
}

void TestDiscussionGroupActions::optionsOpen() {
    QFETCH(QString, messageId);
    QFETCH(QString, option);
    QFETCH(QString, expected);
    Screen s;
    // An announcement posted into the group.
    devservice::messaging::appendGroupMessage(*s.fx.service, groups::kBoard,
                                              QJsonObject{{"id", "gm-ann"}, {"sender_id", "u-lina"}, {"sender_name", "Lina Farouk"},
                                                          {"body", "New travel policy"}, {"created", 1'798'000'000.0},
                                                          {"announcement_id", "ann-7"}});
    s.open(groups::kBoard);
    QVERIFY(s.loaded());
    // Cleared so that a text left by an earlier copy row can't pass for the result of this one.
    QGuiApplication::clipboard()->clear();
    Running running(s.page->messageOptions(s.message(messageId)));
    QTRY_VERIFY(s.sheet(QStringLiteral("message-options-sheet")));
    auto *entry = s.sheet(QStringLiteral("message-options-sheet"))->findChild<QAbstractButton *>(QStringLiteral("message-option-") + option);
    QVERIFY(entry);
    // Each branch below writes what it found into got and closes whatever was opened, since the
    // options task is still waiting for it. An option without a branch leaves got empty and fails
    // the comparison at the end.
    entry->click();
    QString got;
    if (option == u"report") {
        // Searched by type, since kind() and targetId() belong to this widget; the dialog around
        // it is found by its key and closed without an answer.
        QTRY_VERIFY(s.find<ReportDialog>(QString()));
        ReportDialog *report = s.window.findChild<ReportDialog *>();
        got = QStringLiteral("report ") + report->kind() + u' ' + report->targetId().value_or(QString());
        s.dialog(QStringLiteral("report"))->finish(std::nullopt);
    } else if (option == u"copy") {
        QTRY_VERIFY(running.done());
        got = QStringLiteral("copied ") + QGuiApplication::clipboard()->text();
        QCOMPARE(s.snack(), QStringLiteral("Message copied"));
    } else if (option == u"forward" || option == u"remind") {
        const QString key = option == u"forward" ? QStringLiteral("forward-bottom-sheet") : QStringLiteral("reminder-sheet-layer");
        QTRY_VERIFY(s.sheet(key));
        got = QStringLiteral("sheet ") + key;
        s.sheet(key)->finish();
    } else if (option == u"reply") {
        QTRY_VERIFY(running.done());
        got = QStringLiteral("reply ") + json::text(s.page->replyTarget().value_or(QJsonObject()), "id");
    } else if (option == u"attachment") {
        QTRY_VERIFY(s.navigator->current() != s.page);
        const auto fetched = s.fx.service->receivedFor(QStringLiteral("GET"), s.path(QStringLiteral("/files/msg-demo-notes")));
        got = fetched.isEmpty() ? QString() : QStringLiteral("file msg-demo-notes");
        // The task waits for the preview page, so without this it would not end and the wait below
        // would run out.
        s.navigator->pop();
    }
    QTRY_VERIFY(running.done());
    QCOMPARE(got, expected);
    QVERIFY(!s.page->error());
}

// A reply is refused for an announcement post, a deleted message and a group that cannot be written.
void TestDiscussionGroupActions::replyRefusals() {
    Screen s;
    s.open(groups::kBoard);
    QVERIFY(s.loaded());
    QJsonObject deleted = s.message(QStringLiteral("gm-102"));
    deleted.insert(QStringLiteral("deleted"), 0);   // 0 is neither null nor false
    QJsonObject announcement = s.message(QStringLiteral("gm-102"));
    // A number, where optionsOpen() uses a string: having an announcement id is what rules out the
    // reply, not its type.
    announcement.insert(QStringLiteral("announcement_id"), 7);
    s.page->replyTo(deleted);
    s.page->replyTo(announcement);
    QVERIFY(!s.page->replyTarget());
    // The same message without the two added fields is accepted, which shows that the fields, and
    // nothing else about the message or group, caused the refusals above.
    s.page->replyTo(s.message(QStringLiteral("gm-102")));
    QCOMPARE(json::text(*s.page->replyTarget(), "id"), QStringLiteral("gm-102"));

    Screen closed;
    closed.open(groups::kQ3);
    QVERIFY(closed.loaded());
    // The message is an ordinary one and is refused because its group is closed.
    closed.page->replyTo(json::objects(*closed.page->group(), "messages").first());
    QVERIFY(!closed.page->replyTarget());
}

// The owner pins from the options sheet and unpins from the pinned line, each under busy.
void TestDiscussionGroupActions::pinAndUnpin() {
    Screen s;
    s.open(groups::kLaunch);
    QVERIFY(s.loaded());
    const QJsonObject plan = s.message(QStringLiteral("m-launch-plan"));
    Running options(s.page->messageOptions(plan));
    QTRY_VERIFY(s.sheet(QStringLiteral("message-options-sheet")));
    s.sheet(QStringLiteral("message-options-sheet"))->findChild<QAbstractButton *>(QStringLiteral("message-option-pin"))->click();
    // Pinning is a write, so the page turns busy after the choice. The flag must have cleared by
    // the time the options task ends.
    QTRY_VERIFY(s.page->busy());
    QTRY_VERIFY(options.done());
    QVERIFY(!s.page->busy());
    // value(0) gives an empty array when nothing was sent, so the comparison fails with a message
    // where first() on an empty list would crash.
    QCOMPARE(s.raw(QStringLiteral("POST"), s.path(QStringLiteral("/pin"))).value(0), QByteArray(R"({"message_id":"m-launch-plan"})"));
    QCOMPARE(json::text(json::object(*s.page->group(), "pinned_message"), "id"), QStringLiteral("m-launch-plan"));
    // The pinned body is shown as plain text.
    QTest::mouseClick(s.page->findChild<QToolButton *>(QStringLiteral("group-unpin")), Qt::LeftButton);
    QTRY_COMPARE(s.raw(QStringLiteral("POST"), s.path(QStringLiteral("/pin"))).size(), 2);
    QCOMPARE(s.raw(QStringLiteral("POST"), s.path(QStringLiteral("/pin"))).last(), QByteArray(R"({"message_id":null})"));
    QTRY_VERIFY(!s.page->busy());
    // Unpinning sends a null id to the same path, and the reloaded group then holds null here and
    // not an empty object.
    QTRY_VERIFY(s.page->group()->value(QStringLiteral("pinned_message")).isNull());

    // A member of another's group is refused without a request.
    Screen m;
    m.open(groups::kBoard);
    QVERIFY(m.loaded());
    // Calls the method directly, so the refusal is tested in the page itself and does not depend
    // on the menu hiding the entry. Sara is a member here and Lina is the owner.
    await(m.page->pin(QStringLiteral("gm-103")));
    QCOMPARE(m.raw(QStringLiteral("POST"), m.path(QStringLiteral("/pin"))).size(), 0);
}

void TestDiscussionGroupActions::library() {
    Screen s;
    s.open(groups::kLaunch);
    QVERIFY(s.loaded());
    QTRY_VERIFY(!s.page->loading());
    auto *button = s.page->findChild<QToolButton *>(QStringLiteral("group-library"));
    // Left without a message: no reload, no jump.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<ConversationLibrary *>(s.navigator->current()));
    // Lets requests that are still under way arrive before the count is taken; otherwise an
    // earlier load could be mistaken for a reload on return.
    QTest::qWait(200);
    const int loads = s.gets();
    s.navigator->pop();
    QTRY_VERIFY(s.navigator->current() == s.page);
    QTest::qWait(200);
    QCOMPARE(s.gets(), loads);
    QVERIFY(!s.page->highlightedId());
    // "View message" answers an id: reloaded, then shown.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<ConversationLibrary *>(s.navigator->current()));
    QTest::qWait(200);
    const int before = s.gets();
    // The value passed to pop() is the result that the waiting page receives: an id means "show
    // this message". The pop above gives none, and the page then stays as it was.
    s.navigator->pop(QVariant(QStringLiteral("m-launch-plan")));
    QTRY_COMPARE(s.page->highlightedId(), std::optional<QString>(QStringLiteral("m-launch-plan")));
    QVERIFY(s.gets() > before);
}

void TestDiscussionGroupActions::invitations() {
    Screen s;
    s.open(groups::kLaunch);
    QVERIFY(s.loaded());
    auto *button = s.page->findChild<QToolButton *>(QStringLiteral("group-invite"));
    // Asks whether the button would be visible within the page, whatever the state of the window
    // around it.
    QVERIFY(button->isVisibleTo(s.page));
    // Left without sending: a reload, and no snack bar.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(s.navigator->current()->objectName(), QStringLiteral("discussion-invites-page"));
    // Taken while the invitation page is on top, so the higher count below comes from returning.
    // Unlike the library, this page causes a reload even when it is left without a result.
    const int loads = s.gets();
    s.navigator->pop();
    QTRY_VERIFY(s.gets() > loads);
    QTRY_VERIFY(!s.page->loading());
    QCOMPARE(s.snack(), QString());
    // Sent to two: reload, then the count.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(s.navigator->current()->objectName(), QStringLiteral("discussion-invites-page"));
    // The result is the number of invitations sent, and the snack bar repeats it.
    s.navigator->pop(QVariant(2));
    QTRY_COMPARE(s.snack(), QStringLiteral("Invitations sent: 2"));
    // While busy the button does nothing.
    s.page->setBusy(true);
    // Awaited directly, since a disabled button would hide whether the method has its own check
    // for busy. It has to end at once, with no page pushed.
    await(s.page->inviteMembers());
    QVERIFY(s.navigator->current() == s.page);
}

// Two presses while the room opens give one page; the voice state is fetched after it closes,
// and the opening mark lasts until then.
void TestDiscussionGroupActions::voiceRoomOpensOnce() {
    DiscussionGroupOptions options;
    // Declared before the Screen, so it outlives the page that holds the factory with a reference
    // to it.
    int made = 0;
    // Takes the place of the real voice room, so the test covers the opening alone. The widget is
    // made without a parent because the page that asked for it pushes it into the navigator.
    options.actions.voiceRoomPage = [&made](DiscussionGroup &) -> QWidget * {
        ++made;
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("voice-room-stand-in"));
        return page;
    };
    Screen s;
    s.open(groups::kLaunch, options);
    QVERIFY(s.loaded());
    // Opening is not possible straight after the load, so this waits for the page to allow it; the
    // calls below would otherwise be refused for another reason.
    QTRY_VERIFY(s.page->canOpenVoice());
    Running first(s.page->openVoice());
    Running second(s.page->openVoice());
    QTRY_COMPARE(s.navigator->current()->objectName(), QStringLiteral("voice-room-stand-in"));
    // Counts calls of the factory, so a second page that was made but never shown would be noticed
    // too.
    QCOMPARE(made, 1);
    // Root page, group page and one voice room; a second push would give four.
    QCOMPARE(s.navigator->depth(), 3);
    QVERIFY(s.page->openingVoice());
    QVERIFY(!s.page->findChild<QToolButton *>(QStringLiteral("group-voice"))->isEnabled());
    // Counted with the room still open, so the higher number at the end can only come from a check
    // made after it closed.
    const int voiceGets = int(s.fx.service->receivedFor(QStringLiteral("GET"), s.path(QStringLiteral("/voice"))).size());
    s.navigator->pop();
    QTRY_VERIFY(first.done());
    QVERIFY(!s.page->openingVoice());
    QVERIFY(s.fx.service->receivedFor(QStringLiteral("GET"), s.path(QStringLiteral("/voice"))).size() > voiceGets);
}

void TestDiscussionGroupActions::screenshots() {
    // The directory can be given through the environment; otherwise the images go to the system's
    // temporary one. Nothing here compares them with earlier images: the test fails only if a view
    // does not open or a file can't be saved.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        const QString language = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        {
            // Each set of pictures has a block of its own, so this Screen with its window and
            // service is gone before the next one is built.
            Screen s;
            groups::setMemberState(*s.fx.service, groups::kLaunch, QStringLiteral("u-omar"), QStringLiteral("left"));
            s.open(groups::kLaunch, {}, arabic);
            QVERIFY(s.loaded());
            QTest::mouseClick(s.page->findChild<QToolButton *>(QStringLiteral("group-title")), Qt::LeftButton);
            QTRY_VERIFY(s.sheet(QStringLiteral("group-info-sheet")));
            // Time for the sheet to settle and be painted before it is grabbed. The name carries
            // the language, as in group_info_sheet_ar.png.
            QTest::qWait(150);
            QVERIFY(s.window.grab().save(dir + QStringLiteral("/group_info_sheet_%1.png").arg(language)));
            s.sheet(QStringLiteral("group-info-sheet"))->finish();
            QTRY_VERIFY(!s.sheet(QStringLiteral("group-info-sheet")));
            for (QAction *a : s.menuItems())
                if (a->data().toString() == u"close") a->trigger();
            QTRY_VERIFY(s.dialog(QStringLiteral("group-action-confirm")));
            QTest::qWait(150);
            QVERIFY(s.dialog(QStringLiteral("group-action-confirm"))->grab().save(dir + QStringLiteral("/group_close_confirm_%1.png").arg(language)));
            // Closed without an answer, so the group is not really closed and no request is left
            // running when the Screen goes.
            s.dialog(QStringLiteral("group-action-confirm"))->finish(std::nullopt);
        }
        {
            Screen s;
            s.open(groups::kQ3, {}, arabic);
            QVERIFY(s.loaded());
            QTest::mouseClick(s.page->findChild<QToolButton *>(QStringLiteral("group-title")), Qt::LeftButton);
            QTRY_VERIFY(s.sheet(QStringLiteral("group-info-sheet")));
            QTest::qWait(150);
            QVERIFY(s.window.grab().save(dir + QStringLiteral("/group_info_sheet_closed_%1.png").arg(language)));
        }
    }
}

// Supplies main() with the application object that widgets need. The .moc include has to follow
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestDiscussionGroupActions)
#include "tst_discussion_group_actions.moc"
