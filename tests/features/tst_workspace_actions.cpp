// The workspace's actions against the stand-in service: what pin, archive and delete for me
// send for each kind of record, the confirmation and its guards, the draft removed after a
// delete, the presence change with its break sheet, the pages it opens and what it does with
// their results, and a sign-out that does not wait for the service.
#include "support/recording_toasts.h"
#include "support/service_fixture.h"

#include "devservice/workspace.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/session_store.h"
#include "zentaro/features/create_discussion.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/message_search.h"
#include "zentaro/features/paged_records.h"
#include "zentaro/features/workspace.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// Tests build a Bench, which signs in, shows a workspace in a navigator and waits until its first
// loads are over; they then run an action and compare what the service recorded with what was
// expected. Actions that wait for a dialog, a sheet or a page are held in a Running, which leaves
// the test body free to press buttons or pop pages before it waits for the done flag. The fixture
// is the first member of Bench because the Api takes its address from it. One process-wide store,
// whose writes can be made to fail, serves all the tests.
struct Bench {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    DesktopNavigation navigation;
    testing::RecordingToasts toasts;
    int exits = 0;
    UserRecord user;
    std::unique_ptr<platform::Navigator> navigator;
    QPointer<Workspace> workspace;

    // The login comes first because the workspace is given the user record it returns. The exit
    // callback captures this, so a Bench has to stay where it was built. It ends with settle(), so
    // a test starts from a quiet workspace and can count reloads from there.
    explicit Bench(const QString &username = QStringLiteral("sara")) {
        user = await(api.login(fx.service->company.id, username, fx.service->password, false, {}));
        WorkspaceOptions options;
        options.toasts = &toasts;
        // A coroutine that returns at once: the number it is handed leaves no trace outside the
        // test.
        options.badge = [](int) -> QCoro::Task<void> { co_return; };
        options.followApplication = false;
        options.followupInterval = std::chrono::hours(1);
        workspace = new Workspace(api, user, false, [this] { ++exits; }, [](QJsonObject) {}, navigation, options);
        navigator = std::make_unique<platform::Navigator>(workspace);
        navigator->resize(800, 600);
        navigator->show();
        settle();
    }
    devservice::DevService &service() { return *fx.service; }
    // Polls about every 30 ms and returns after three polls in a row with neither fetch running. A
    // busy poll sets the count back to 0, so quiet, quiet, busy, quiet, quiet, quiet takes six
    // polls. One quiet poll would not do, because a fetch can start just after another has ended.
    void settle() {
        for (int quiet = 0; quiet < 3;) {
            QTest::qWait(30);
            quiet = workspace->fetching() || workspace->followupFetching() ? 0 : quiet + 1;
        }
    }
    // The display entry of a conversation, as the lists hand it over.
    QJsonObject entry(const QString &peer) {
        // Searches the workspace's present list, so it needs a finished load and a conversation
        // that has not been deleted yet.
        for (const QJsonObject &c : workspace->conversations())
            if (c.value(QStringLiteral("peer_id")).toString() == peer) return conversationTarget(c);
        // Ends the whole test program, so a mistyped peer stops here instead of passing an empty
        // record to an action.
        qFatal("no conversation %s", qPrintable(peer));
    }
    // The requests other than the reload's GETs.
    QStringList writes() {
        // Gives one line for each request in the order of arrival: method, path and raw body, such
        // as PATCH pins/direct/u-lina {"pinned":false}. Tests compare whole lines, so the order of
        // the keys in the body counts too.
        QStringList out;
        // The sign-out request is left out along with the GETs, although it is a POST.
        for (const devservice::Request &r : service().received())
            if (r.method != u"GET" && r.path != u"logout") out << r.method + u' ' + r.path + u' ' + QString::fromUtf8(r.body);
        return out;
    }
    // Takes each GET of the conversations as one reload. The count runs from the last
    // clearReceived(), so a test either clears first or compares with a number it took earlier.
    int reloads() { return int(service().receivedFor(QStringLiteral("GET"), QStringLiteral("conversations")).size()); }
    // Null while there is no dialog under the navigator, so callers test the pointer before they
    // ask whether it is visible.
    platform::ModalDialog *dialog() { return navigator->findChild<platform::ModalDialog *>(); }
    platform::SnackBarHost *snacks() { return platform::SnackBarHost::of(workspace); }
};

// The real store, with writes that can be refused.
class FaultyStore : public ProtectedStore {
public:
    // Reads go through even while writes are refused, so stored values can still be loaded.
    QCoro::Task<std::optional<QString>> read(QString key) override { co_return co_await _real->read(key); }
    // The refusal comes before the real store is touched, so the old value stays. As this is a
    // coroutine, the exception is kept in the task and reaches the caller when it awaits it.
    QCoro::Task<void> write(QString key, QString value) override {
        if (failWrites) throw StoreError(QStringLiteral("refused"));
        co_await _real->write(key, value);
    }
    QCoro::Task<void> remove(QString key) override {
        if (failWrites) throw StoreError(QStringLiteral("refused"));
        co_await _real->remove(key);
    }
    bool failWrites = false;

private:
    std::unique_ptr<ProtectedStore> _real = makeKeychainStore();
};

// Does not own the store: initTestCase() gives the ownership to setProtectedStore() and keeps this
// pointer only to switch failWrites.
FaultyStore *g_store = nullptr;

// Starts a task without blocking the test. A QCoro task runs at once up to its first suspension,
// so a call that is turned away by a guard has done set when the constructor returns, while one
// that waits for a dialog leaves it false until the dialog is answered. The wrapper writes to
// this, so the object must stay in place until the task has ended.
template <typename T> struct Running {
    // Has to be declared before task. Members are initialised in this order, and run() may set the
    // flag while task is still being initialised; the other way round, the initialiser would set
    // it back to false.
    bool done = false;
    QCoro::Task<void> task;
    explicit Running(QCoro::Task<T> t) : task(run(std::move(t))) {}
    QCoro::Task<void> run(QCoro::Task<T> t) {
        // The result is dropped. If the task throws, the next line is skipped, so done stays false
        // and the test that waits for it fails by timeout.
        co_await std::move(t);
        done = true;
    }
};

} // namespace

class TestWorkspaceActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first Bench, so every workspace here is built with this store in
    // place. The raw pointer is taken before the move, which leaves the local pointer null.
    void initTestCase() {
        auto store = std::make_unique<FaultyStore>();
        g_store = store.get();
        setProtectedStore(std::move(store));
    }
    // Runs before each test and each data row. A failed check leaves its test early, so the flag
    // cannot be left to the test that set it.
    void init() { g_store->failWrites = false; }
    void requests_data();
    void requests();
    void deleteGuardsAndCancel();
    void deleteRemovesTheDraft();
    void breakSheet();
    void statusAndSnackBars_data();
    void statusAndSnackBars();
    void pagesAndTheirResults();
    void searchHitOpensItsConversation();
    void dashboardGroupReloadsThenOpens();
    void createdGroupOpensFromTheRealPage();
    void administratorDashboard();
    void signOutDoesNotWait();
};

// The sent column is the exact line that Bench::writes() gives, and an empty one means that
// nothing may be sent. The outcome depends on the state of the chosen record: u-lina is pinned at
// the start, so "pin" sends false, while u-omar is not, so the same action sends true. Deleting a
// group is a PATCH with an action, deleting a one-to-one conversation a DELETE; both carry the
// record's own "through" number.
void TestWorkspaceActions::requests_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("sent");
    QTest::newRow("pinned: unpin") << "pin" << "u-lina" << R"(PATCH pins/direct/u-lina {"pinned":false})";
    QTest::newRow("not pinned: pin") << "pin" << "u-omar" << R"(PATCH pins/direct/u-omar {"pinned":true})";
    QTest::newRow("group pin") << "pin" << "g-offsite" << R"(PATCH pins/group/g-offsite {"pinned":true})";
    QTest::newRow("archived: unarchive") << "archive" << "u-rania" << R"(PATCH chat-organization/direct/u-rania {"action":"unarchive"})";
    QTest::newRow("archive a group") << "archive" << "g-launch" << R"(PATCH chat-organization/group/g-launch {"action":"archive"})";
    QTest::newRow("delete a group") << "delete" << "g-launch" << R"(PATCH chat-organization/group/g-launch {"action":"delete","through":4100})";
    QTest::newRow("delete a one-to-one") << "delete" << "u-lina" << R"(DELETE conversations/u-lina {"through":4000})";
    QTest::newRow("group with can_delete false: nothing, no dialog") << "delete" << "g-board" << "";
    QTest::newRow("one-to-one with delete_through null: nothing, no dialog") << "delete" << "u-yusuf" << "";
}

void TestWorkspaceActions::requests() {
    QFETCH(QString, action);
    QFETCH(QString, peer);
    QFETCH(QString, sent);
    Bench b;
    const QJsonObject record = b.entry(peer);
    // Clears the requests of the first load, so the counts below belong to the action alone.
    b.service().clearReceived();
    Workspace &w = *b.workspace;
    if (action == u"pin") {
        await(w.pinConversation(record));
    } else if (action == u"archive") {
        await(w.archiveConversation(record));
    } else {
        // A delete waits for its confirmation, so awaiting it here would block the click that
        // answers it. Pin and archive ask nothing and are awaited directly.
        Running<void> deleting(w.deleteConversation(record));
        if (!sent.isEmpty()) {
            QTRY_VERIFY(b.dialog() && b.dialog()->isVisible());
            QTest::mouseClick(b.dialog()->findChild<QPushButton *>(QStringLiteral("personal-chat-delete-confirm")), Qt::LeftButton);
        } else {
            // Absence cannot be waited for, so the event loop gets a short while in which a dialog
            // could have appeared.
            QTest::qWait(50);
            QVERIFY(!b.dialog());
        }
        QTRY_VERIFY(deleting.done);
        QVERIFY(!w.deleting());
    }
    // Compares the whole list, so a second write would fail the row as much as a wrong one.
    QCOMPARE(b.writes(), sent.isEmpty() ? QStringList() : QStringList{sent});
    // Each sent action reloads once it is answered (the service's poke may add one more).
    if (sent.isEmpty()) QCOMPARE(b.reloads(), 0);
    else QVERIFY(b.reloads() >= 1);
    if (action == u"delete" && !sent.isEmpty()) {
        // The empty string stands in for a missing snack bar, so the check fails with a readable
        // difference instead of using a null pointer.
        QCOMPARE(b.snacks()->current() ? b.snacks()->current()->text() : QString(), QStringLiteral("Conversation deleted from your account."));
    }
}

// Runs three deletes on one workspace: one that is cancelled, one tried while the first still
// waits for its answer, and one that the service refuses. The requests are cleared once, so the
// checks for no writes and no reloads cover everything before them.
void TestWorkspaceActions::deleteGuardsAndCancel() {
    Bench b;
    Workspace &w = *b.workspace;
    const QJsonObject lina = b.entry(QStringLiteral("u-lina"));
    b.service().clearReceived();
    Running<void> first(w.deleteConversation(lina));
    QTRY_VERIFY(b.dialog() && b.dialog()->isVisible());
    QVERIFY(w.deleting());
    // A second delete meanwhile is dropped, not queued.
    Running<void> second(w.deleteConversation(b.entry(QStringLiteral("g-launch"))));
    // Checked without waiting: the second call returns at the guard before it suspends, so its
    // flag is already set.
    QVERIFY(second.done);
    // Cancelling must also release the guard, or the later delete of the same record would be
    // dropped.
    QTest::mouseClick(b.dialog()->findChild<QPushButton *>(QStringLiteral("personal-chat-delete-cancel")), Qt::LeftButton);
    QTRY_VERIFY(first.done);
    QVERIFY(!w.deleting());
    QVERIFY(b.writes().isEmpty());
    // A failed request goes to the error text, with no reload and no notice.
    b.service().script(QStringLiteral("DELETE"), QStringLiteral("conversations/{id}"), Answer::fail(500, QStringLiteral("Try later")));
    Running<void> failing(w.deleteConversation(lina));
    QTRY_VERIFY(b.dialog() && b.dialog()->isVisible());
    QTest::mouseClick(b.dialog()->findChild<QPushButton *>(QStringLiteral("personal-chat-delete-confirm")), Qt::LeftButton);
    QTRY_VERIFY(failing.done);
    // The text shown is the message of the service's answer, not a general one.
    QCOMPARE(w.errorText(), std::optional<QString>(QStringLiteral("Try later")));
    QCOMPARE(b.reloads(), 0);
    QVERIFY(!w.deleting());
}

void TestWorkspaceActions::deleteRemovesTheDraft() {
    Bench b;
    Workspace &w = *b.workspace;
    QVERIFY(w.drafts());
    // The drafts are loaded asynchronously, so the test waits for them before it saves one.
    await(w.drafts()->ready());
    await(w.drafts()->save(QStringLiteral("direct"), QStringLiteral("u-lina"), QStringLiteral("Lina"), QStringLiteral("half a thought")));
    QCOMPARE(w.drafts()->text(QStringLiteral("direct"), QStringLiteral("u-lina")), QStringLiteral("half a thought"));
    Running<void> deleting(w.deleteConversation(b.entry(QStringLiteral("u-lina"))));
    QTRY_VERIFY(b.dialog() && b.dialog()->isVisible());
    QTest::mouseClick(b.dialog()->findChild<QPushButton *>(QStringLiteral("personal-chat-delete-confirm")), Qt::LeftButton);
    QTRY_VERIFY(deleting.done);
    // A draft is found by its kind and peer id together, and a missing one reads as an empty
    // string.
    QCOMPARE(w.drafts()->text(QStringLiteral("direct"), QStringLiteral("u-lina")), QString());
    // The reload no longer lists it.
    for (const QJsonObject &c : w.conversations()) QVERIFY(c.value(QStringLiteral("peer_id")).toString() != u"u-lina");
    QVERIFY(!w.errorText());

    // A draft that cannot be removed: the delete still counts, with the text that says so.
    await(w.drafts()->save(QStringLiteral("group"), QStringLiteral("g-launch"), QStringLiteral("Launch"), QStringLiteral("draft")));
    // Switched on only after the save, so the draft is stored and its removal is what gets
    // refused.
    g_store->failWrites = true;
    QStringList errors;
    // Gathers the error text at each state change, because by the time the delete is done the text
    // is gone again. The first one gathered is the one checked.
    const QMetaObject::Connection watch = connect(&w, &Workspace::stateChanged, this, [&] {
        if (w.errorText()) errors << *w.errorText();
    });
    Running<void> second(w.deleteConversation(b.entry(QStringLiteral("g-launch"))));
    QTRY_VERIFY(b.dialog() && b.dialog()->isVisible());
    QTest::mouseClick(b.dialog()->findChild<QPushButton *>(QStringLiteral("personal-chat-delete-confirm")), Qt::LeftButton);
    QTRY_VERIFY(second.done);
    // The text is set before the reload, which, succeeding, clears it again.
    QCOMPARE(errors.value(0), QStringLiteral("Could not clear the local draft."));
    QCOMPARE(b.snacks()->current() ? b.snacks()->current()->text() : QString(), QStringLiteral("Conversation deleted from your account."));
    g_store->failWrites = false;
    // The lambda writes to errors, which is destroyed before the workspace in b; a state change
    // sent in between would reach a dead list.
    disconnect(watch);
}

void TestWorkspaceActions::breakSheet() {
    Bench b;
    Workspace &w = *b.workspace;
    b.service().clearReceived();
    // Dismissed: nothing is sent.
    Running<void> dismissed(w.changeStatus(QStringLiteral("break")));
    platform::BottomSheet *sheet = nullptr;
    // The assignment is part of the retried condition, so each attempt looks the sheet up afresh.
    // It is searched from the window, not only from the navigator.
    QTRY_VERIFY((sheet = b.navigator->window()->findChild<platform::BottomSheet *>()) && sheet->isVisible());
    QCOMPARE(sheet->findChild<QWidget *>(QStringLiteral("break-sheet-title"))->property("text").toString(), QStringLiteral("How long is your break?"));
    // Finishing without a value is what a dismissal looks like to changeStatus(), which then ends
    // without having changed anything.
    sheet->finish();
    QTRY_VERIFY(dismissed.done);
    QVERIFY(b.writes().isEmpty());
    QVERIFY(!w.statusChanging());
    // 30 minutes.
    Running<void> chosen(w.changeStatus(QStringLiteral("break")));
    QTRY_VERIFY((sheet = b.navigator->window()->findChild<platform::BottomSheet *>()) && sheet->isVisible());
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("break-30")), Qt::LeftButton);
    QTRY_VERIFY(chosen.done);
    // The requests were not cleared since the dismissed sheet, so a list of exactly one entry also
    // shows that the first attempt sent nothing later. The minutes come from the button that was
    // pressed.
    QCOMPARE(b.writes(), QStringList{R"(POST status {"status":"break","minutes":30})"});
    QCOMPARE(w.ownStatus(), QStringLiteral("break"));
    QVERIFY(w.breakEnd().has_value());
}

void TestWorkspaceActions::statusAndSnackBars_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("kept");
    QTest::newRow("online keeps the snack bars") << "online" << true;
    QTest::newRow("busy clears them") << "busy" << false;
}

// Holds one status change open and looks at the workspace meanwhile: the busy flag, the snack bar,
// and a second change that must be dropped.
void TestWorkspaceActions::statusAndSnackBars() {
    QFETCH(QString, status);
    QFETCH(bool, kept);
    Bench b;
    Workspace &w = *b.workspace;
    b.service().clearReceived();
    platform::SnackBarRequest request;
    request.text = QStringLiteral("New message from Lina");
    // Without this the bar could time out by itself, and its absence would no longer show that the
    // status cleared it.
    request.staysUntilDismissed = true;
    b.snacks()->show(request);
    QVERIFY(b.snacks()->current());
    // The answer is held, so that a second change meets the running one.
    b.service().script(QStringLiteral("POST"), QStringLiteral("status"), Answer{200, QJsonObject{}, {}, {}, 300});
    Running<void> change(w.changeStatus(status));
    // No wait is needed: the flag is set before the call first suspends.
    QVERIFY(w.statusChanging());
    Running<void> second(w.changeStatus(QStringLiteral("offline")));
    QVERIFY(second.done);
    // Checked while the answer is still held, so the bar goes when the change starts, not when the
    // service agrees.
    QCOMPARE(bool(b.snacks()->current()), kept);
    QTRY_VERIFY(change.done);
    QVERIFY(!w.statusChanging());
    // Only the first status is in the list, so "offline" was dropped and not sent afterwards.
    // Unlike a break, these bodies carry no minutes.
    QCOMPARE(b.writes(), QStringList{QStringLiteral("POST status {\"status\":\"%1\"}").arg(status)});
}

// One workspace goes through all the steps and the reloads are counted on from the start: 1 after
// the search without a hit, 2 once the opened conversation is marked read, 4 after that
// conversation closes, and still 4 after the saved messages.
void TestWorkspaceActions::pagesAndTheirResults() {
    Bench b;
    Workspace &w = *b.workspace;
    const int before = b.reloads();
    // The search closed without a hit: a reload, nothing opened.
    Running<void> search(w.openTool(QStringLiteral("search")));
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("search-page"));
    // Popping without a value gives openTool() an empty result, which means that no hit was
    // chosen.
    b.navigator->pop();
    QTRY_VERIFY(search.done);
    QCOMPARE(b.reloads(), before + 1);
    // With a hit: the conversation opens, the reload follows after it closed.
    Running<void> hit(w.openTool(QStringLiteral("search")));
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("search-page"));
    // The popped object plays the search page's result, so this step tests what the workspace does
    // with a hit and not the search itself.
    b.navigator->pop(QVariant(QJsonObject{{"id", "u-omar"}, {"name", "Omar Nasser"}, {"kind", "direct"}}));
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("conversation-page"));
    QCOMPARE(w.openConversationId(), std::optional<QString>(QStringLiteral("u-omar")));
    // The page takes the target itself as its peer, no message to jump to, and the user's id.
    QWidget *chat = b.navigator->current();
    QCOMPARE(chat->property("target").toJsonObject().value(QStringLiteral("name")).toString(), QStringLiteral("Omar Nasser"));
    QVERIFY(chat->property("messageId").isNull());
    QCOMPARE(chat->property("myId").toString(), QStringLiteral("u-sara"));
    // The open conversation marks itself read, and the service's poke reloads the workspace.
    QTRY_COMPARE(b.service().receivedFor(QStringLiteral("POST"), QStringLiteral("messages/u-omar/read")).size(), 1);
    QTRY_COMPARE(b.reloads(), before + 2);
    // Leaves time for one reload too many to show itself before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(b.reloads(), before + 2);
    b.navigator->pop();
    // openTool() is done only when the conversation it opened has closed too, not when the search
    // page goes.
    QTRY_VERIFY(hit.done);
    QVERIFY(!w.openConversationId());
    // The conversation page's own reload, then the search's.
    QCOMPARE(b.reloads(), before + 4);
    // Saved messages hand back a target; nothing else reloads.
    Running<void> saved(w.openSavedMessages());
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("saved-messages-page"));
    b.navigator->pop();
    QTRY_VERIFY(saved.done);
    QCOMPARE(b.reloads(), before + 4);
    // The account is a dock page.
    w.openAccount();
    // The dock index changes and no page is pushed, so there is nothing to pop here.
    QCOMPARE(w.dockIndex(), 3);
}

// Goes through the real search page, from the typed query to the button in the result row, where
// the test above popped a made-up result.
void TestWorkspaceActions::searchHitOpensItsConversation() {
    Bench b;
    Workspace &w = *b.workspace;
    Running<void> search(w.openTool(QStringLiteral("search")));
    QTRY_VERIFY(qobject_cast<MessageSearch *>(b.navigator->current()));
    auto *page = qobject_cast<MessageSearch *>(b.navigator->current());
    page->findChild<QLineEdit *>(QStringLiteral("search-query"))->setText(QStringLiteral("checklist"));
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("search-run")), Qt::LeftButton);
    QTRY_COMPARE(page->hits().size(), 1);
    QListView *view = page->view();
    // The button in a row is drawn by the delegate and is no widget, so its place has to be worked
    // out. The option gets the row's rectangle, and parts() returns the button's rectangle for
    // that row and hit.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(page->model()->index(0));
    const QRect button = qobject_cast<SearchHitDelegate *>(view->itemDelegate())->parts(option, page->hits().first()).button;
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
    // The hit's group opens as a discussion group.
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("group-page"));
    QCOMPARE(b.navigator->current()->property("groupId").toString(), QStringLiteral("g-launch"));
    QCOMPARE(w.openConversationId(), std::optional<QString>(QStringLiteral("g-launch")));
    b.navigator->pop();
    QTRY_VERIFY(search.done);
}

void TestWorkspaceActions::dashboardGroupReloadsThenOpens() {
    Bench b;
    Workspace &w = *b.workspace;
    QVERIFY(w.hasDashboard());
    Running<void> dashboard(w.openDashboard());
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("dashboard-page"));
    // Sara creates groups but does not announce.
    QVERIFY(!b.navigator->current()->findChild<QPushButton *>(QStringLiteral("dashboard-announcement")));
    QPushButton *create = b.navigator->current()->findChild<QPushButton *>(QStringLiteral("dashboard-group"));
    QVERIFY(create);
    QCOMPARE(create->text(), QStringLiteral("New discussion group"));
    // Taken just before the click, so nothing that opening the dashboard may load is counted.
    const int before = b.reloads();
    create->click();
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("create-discussion-page"));
    // Plays the creation page's result, which is the id of the new group. No group with this id is
    // in the list, and the page opens all the same.
    b.navigator->pop(QVariant(QStringLiteral("g-new")));
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("group-page"));
    // The reload ran before the group opened.
    QCOMPARE(b.reloads(), before + 1);
    QCOMPARE(w.openConversationId(), std::optional<QString>(QStringLiteral("g-new")));
    QCOMPARE(b.navigator->current()->property("groupId").toString(), QStringLiteral("g-new"));
    b.navigator->pop();
    // The dashboard stayed beneath the group page, so closing the group leads back to it, and
    // openDashboard() ends only after the second pop.
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("dashboard-page"));
    b.navigator->pop();
    QTRY_VERIFY(dashboard.done);
}

void TestWorkspaceActions::createdGroupOpensFromTheRealPage() {
    Bench b;
    Workspace &w = *b.workspace;
    Running<void> dashboard(w.openDashboard());
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("dashboard-page"));
    b.navigator->current()->findChild<QPushButton *>(QStringLiteral("dashboard-group"))->click();
    QTRY_VERIFY(qobject_cast<CreateDiscussion *>(b.navigator->current()));
    auto *creation = qobject_cast<CreateDiscussion *>(b.navigator->current());
    // The form is filled in only after the page has loaded its data.
    QTRY_VERIFY(!creation->loading());
    creation->findChild<QLineEdit *>(QStringLiteral("create-discussion-topic"))->setText(QStringLiteral("Release notes"));
    creation->setSelected({QStringLiteral("u-omar")});
    creation->findChild<QPushButton *>(QStringLiteral("create-discussion-create"))->click();
    platform::ModalDialog *confirm = nullptr;
    QTRY_VERIFY((confirm = b.navigator->findChild<platform::ModalDialog *>(QStringLiteral("create-discussion-confirm"))));
    // The second button of the dialog is the one that confirms.
    confirm->button(1)->click();
    // The workspace reloads, shows the new group in its list and opens it.
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("group-page"));
    // The service chooses the id, so it is read from the opened page and then looked for in the
    // workspace's list.
    const QString id = b.navigator->current()->property("groupId").toString();
    QVERIFY(id.startsWith(QStringLiteral("g-new-")));
    QCOMPARE(w.openConversationId(), std::optional<QString>(id));
    QVERIFY(std::any_of(w.conversations().cbegin(), w.conversations().cend(),
                        [&](const QJsonObject &c) { return c.value(QStringLiteral("peer_id")).toString() == id; }));
    b.navigator->pop();
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("dashboard-page"));
    b.navigator->pop();
    QTRY_VERIFY(dashboard.done);
}

// An administrator's dashboard shows the admin panel and the audit log in place of the group
// button. Closing the audit page returns to the dashboard, as closing a group does.
void TestWorkspaceActions::administratorDashboard() {
    Bench b(QStringLiteral("admin"));
    Workspace &w = *b.workspace;
    QVERIFY(w.admin() && w.hasDashboard());
    b.service().clearReceived();
    Running<void> dashboard(w.openDashboard());
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("dashboard-page"));
    QWidget *page = b.navigator->current();
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("admin-panel")));
    QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("dashboard-group")));
    QPushButton *audit = page->findChild<QPushButton *>(QStringLiteral("dashboard-audit"));
    QVERIFY(audit);
    QCOMPARE(audit->text(), QStringLiteral("Audit log"));
    audit->click();
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("audit-page"));
    b.navigator->pop();
    QTRY_COMPARE(b.navigator->current()->objectName(), QStringLiteral("dashboard-page"));
    b.navigator->pop();
    QTRY_VERIFY(dashboard.done);
    // An administrator's workspace never reloads.
    QCOMPARE(b.reloads(), 0);
}

void TestWorkspaceActions::signOutDoesNotWait() {
    Bench b;
    // The service holds its answer and then fails: the sign-out happens at once anyway.
    b.service().script(QStringLiteral("POST"), QStringLiteral("logout"), Answer{500, QJsonObject{}, {}, {}, 2000});
    b.workspace->logout();
    // Checked with no wait after a plain call, so the exit callback has to run inside logout()
    // itself.
    QCOMPARE(b.exits, 1);
    // The token is dropped at once, while the request that ends the session is still on its way.
    QVERIFY(!b.api.token().has_value());
    // Waits for the request to arrive, not for its answer, which the service is still holding.
    QTRY_COMPARE(b.service().receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).size(), 1);
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because a class with Q_OBJECT is declared in this .cpp and not in a header.
QTEST_MAIN(TestWorkspaceActions)
#include "tst_workspace_actions.moc"
