// The follow-up inbox against the stand-in service (both modes, the single-flight load and its
// timer, changing and opening entries) and the "Remind me" flow (sheet, pickers, the request).
#include "support/page_waiter.h"
#include "support/service_fixture.h"

#include "devservice/followups.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/followups.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// Used to script answers, count requests and filter arrivals, so it has to match the method text
// the service reports for a request.
const QString kGet = QStringLiteral("GET");

// The fixed keys go in last, so they replace keys of the same name in extra. Whatever extra leaves
// out, such as due or body, is absent from the entry and not null.
QJsonObject reminder(const QString &rid, const QString &id, QJsonObject extra = {}) {
    extra.insert(QStringLiteral("reminder_id"), rid);
    extra.insert(QStringLiteral("id"), id);
    extra.insert(QStringLiteral("kind"), QStringLiteral("direct"));
    return extra;
}

// One inbox page in its own window, with the client it talks through. Members are built in the
// order they are declared and destroyed in reverse: root has to come before navigator, which is
// built from it, and api comes first so that it is still there while the navigator goes. A test
// declares its ServiceFixture before its Inbox for the same reason.
struct Inbox {
    // Login is awaited before the page is created, so the page's own first load already has a
    // session. With signIn false that step is skipped and the same load goes out without one. The
    // exit callback only counts, which lets a test see that the page asked to leave.
    explicit Inbox(testing::ServiceFixture &fx, bool reminders, bool arabic = false, bool signIn = true,
                   const QString &user = QStringLiteral("sara"))
        : api(fx.base()), root(new QWidget), navigator(root) {
        if (signIn) await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
        navigator.resize(720, 900);
        page = new FollowupInbox(api, arabic, reminders, [this] { ++exits; });
        // The waiter is optional because there is nothing to wait for until the page has been
        // pushed. Its result stays empty while the page is open, and tests read it to learn
        // whether and with what the page closed.
        waiter.emplace(navigator.push(page));
        navigator.show();
    }
    // Says only that no load is running, not that one succeeded, so tests that need entries also
    // check the items. Once the page is deleted this gives false, because page is then null.
    bool settled() const { return page && !page->loading(); }
    // Looks below the page only, so the page must still exist. The default type is enough for
    // visibility checks; reading a text needs the real widget type.
    template <typename T = QWidget>
    T *child(const char *name) const { return page->findChild<T *>(QString::fromLatin1(name)); }
    // Searches everything below the navigator, which is where the reminder sheet is found. The
    // date and time pickers are windows of their own and are found with dialogNamed instead.
    template <typename T = QWidget>
    T *inWindow(const QString &name) const { return navigator.findChild<T *>(name); }
    // Gives an empty string both when there is no host and when nothing is showing, so isEmpty()
    // means that no message is on screen. The cast is needed because navigator is const inside a
    // const method, while the lookup gets a plain pointer.
    QString snack() const {
        auto *host = platform::SnackBarHost::of(const_cast<platform::Navigator *>(&navigator));
        return host && host->current() ? host->current()->text() : QString();
    }

    Api api;
    QWidget *root;
    platform::Navigator navigator;
    // Clears itself when the page is deleted, so settled() can be asked at any time without
    // reading a dead pointer.
    QPointer<FollowupInbox> page;
    std::optional<testing::PageWaiter> waiter;
    int exits = 0;
};

// Goes through the application's top-level windows, since a picker is not a child of the navigator
// that inWindow could find. Hidden windows are passed over, so a dialog that was closed but not
// yet deleted does not count as open.
QWidget *dialogNamed(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// Chooses a row of the open reminder sheet.
bool choose(Inbox &box, const char *row) {
    // The row may not exist yet when the caller has only just started the flow, so this runs the
    // event loop until it does. A timeout gives false, which the caller's QVERIFY turns into a
    // failure.
    if (!QTest::qWaitFor([&] { return box.inWindow<QPushButton>(QString::fromLatin1(row)) != nullptr; })) return false;
    // click() goes straight to the button and needs no mouse position, so it does not matter where
    // the sheet stands in the window.
    box.inWindow<QPushButton>(QString::fromLatin1(row))->click();
    return true;
}

// Presses a picker's button ("ok" or "cancel") once its dialog shows.
bool press(const char *dialog, const char *button) {
    const QString name = QString::fromLatin1(dialog);
    if (!QTest::qWaitFor([&] { return dialogNamed(name) != nullptr; })) return false;
    // The button's name is built from the dialog's by cutting the seven characters of "-dialog":
    // "reminder-date-dialog" becomes "reminder-date", and with "ok" the search is for
    // "reminder-date-ok". A dialog whose name ends otherwise would give a wrong name and so false.
    auto *b = dialogNamed(name)->findChild<QPushButton *>(name.chopped(7) + u'-' + QString::fromLatin1(button));
    if (!b) return false;
    b->click();
    return true;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and feeds a slot the rows of its
// _data twin. Tests that need the service build their own fixture and Inbox, so scripted answers
// and request counts do not carry over. What is shared is the installed theme and the page's
// static refresh interval, so a test that changes the interval has to put it back.
class TestFollowups : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    // Runs the event loop for a moment after each test, so that deferred deletions and queued
    // replies of the old page are dealt with before the next test starts.
    void cleanup() { QTest::qWait(20); }

    void modelAndCardTexts();
    void tomorrowAtNine_data();
    void tomorrowAtNine();

    void eachModeSendsOnlyItsGet_data();
    void eachModeSendsOnlyItsGet();
    void wrongAnswerEmptiesAndShowsText();
    void unauthorizedSignsOut();
    void timerLoadsRepeatedlyNeverTwoAtOnce();
    void eventsDuringALoadGiveOneMore();

    void doneAndCancelDeleteThenReload();
    void rescheduleTwiceRunsOneChange();
    void inOneHourKeepsTheMilliseconds();
    void customTimeInThePastIsRefused();
    void cancellingAPickerYieldsFalse_data();
    void cancellingAPickerYieldsFalse();
    void customDateIsLimitedToAYear();
    void failedPatchReachesTheCaller();

    void openingAReminderSendsNothing();
    void openingAMentionMarksItSeenFirst();
    void failedMentionPatchKeepsThePage();
    void screenshots();
};

void TestFollowups::modelAndCardTexts() {
    FollowupModel model(true, false);
    // The tester checks the model's structure and signals at every change and reports a broken
    // contract as a test failure, so the calls below are checked beyond the values compared here.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Built from local date and time, so the expected "4/3/2026 09:05" (4 March, day first) holds
    // in whatever time zone the test runs. The entries carry it as seconds in a double, the way
    // JSON holds numbers.
    const qint64 due = QDateTime(QDate(2026, 3, 4), QTime(9, 5)).toSecsSinceEpoch();
    // Three cases of a card: r1 has both caption and body, and the caption wins; r2 has a null
    // body, so its text is empty and only the file name shows; r3 has a null due time and so no
    // status text at all.
    model.setEntries({reminder("r1", "m1", {{"caption", "cap"}, {"body", "body"}, {"is_due", true}, {"due", double(due)}}),
                      reminder("r2", "m2", {{"body", QJsonValue()}, {"attachment", QJsonObject{{"name", "plan.pdf"}}},
                                            {"is_due", false}, {"due", double(due)}}),
                      reminder("r3", "m3", {{"due", QJsonValue()}})});
    QCOMPARE(model.index(0).data(FollowupModel::TextRole).toString(), QStringLiteral("cap"));
    QCOMPARE(model.index(0).data(FollowupModel::StatusRole).toString(), QStringLiteral("Due · 4/3/2026 09:05"));
    QCOMPARE(model.index(1).data(FollowupModel::TextRole).toString(), QString());
    QCOMPARE(model.index(1).data(FollowupModel::FileNameRole).toString(), QStringLiteral("plan.pdf"));
    QCOMPARE(model.index(1).data(FollowupModel::StatusRole).toString(), QStringLiteral("4/3/2026 09:05"));
    QCOMPARE(model.index(2).data(FollowupModel::StatusRole).toString(), QString());
    // Rows that stay keep their place; busy follows the reminder id.
    QPersistentModelIndex r2 = model.index(1);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // r0 arrives in front, r3 drops out, and r1 and r2 stay. The model has to express this as row
    // changes: a reset would invalidate the persistent index, which should instead follow r2 from
    // row 1 to row 2.
    model.setEntries({reminder("r0", "m0"), model.entries().at(0), model.entries().at(1)});
    QCOMPARE(resets.size(), 0);
    QCOMPARE(r2.row(), 2);
    model.setBusy({QStringLiteral("r2")});
    QVERIFY(model.index(2).data(FollowupModel::BusyRole).toBool());
    QVERIFY(!model.index(1).data(FollowupModel::BusyRole).toBool());

    // The first argument picks reminders or mentions and the second Arabic. In mentions mode the
    // status comes from the seen flag and not from a due time.
    FollowupModel mentions(false, true);
    QAbstractItemModelTester mentionTester(&mentions, QAbstractItemModelTester::FailureReportingMode::QtTest);
    mentions.setEntries({QJsonObject{{"id", "a"}, {"seen", true}}, QJsonObject{{"id", "b"}, {"seen", false}}});
    QCOMPARE(mentions.index(0).data(FollowupModel::StatusRole).toString(), QStringLiteral("تمت المشاهدة"));
    QCOMPARE(mentions.index(1).data(FollowupModel::StatusRole).toString(), QStringLiteral("إشارة جديدة"));
    // The map a chat is opened with. The entry's own id is the message and goes to message_id,
    // while id comes from target_id, so mixing up the two would open the wrong chat.
    QCOMPARE(followupTarget(QJsonObject{{"id", "m"}, {"kind", "group"}, {"target_id", "g"}, {"chat_name", "Q3"}}),
             (QVariantMap{{"kind", "group"}, {"id", "g"}, {"name", "Q3"}, {"message_id", "m"}}));
}

// Each date is the last of its month, where adding one to the day number alone would give 32
// January or 31 April. The December row has to change the year as well.
void TestFollowups::tomorrowAtNine_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("31 January") << QDate(2027, 1, 31) << QDate(2027, 2, 1);
    QTest::newRow("30 April") << QDate(2027, 4, 30) << QDate(2027, 5, 1);
    QTest::newRow("31 December") << QDate(2026, 12, 31) << QDate(2027, 1, 1);
}

void TestFollowups::tomorrowAtNine() {
    QFETCH(QDate, today);
    QFETCH(QDate, expected);
    // 08:59 is the telling case: nine o'clock is still ahead on the same day, yet the result must
    // be the next day. Midnight and the last second of the day check that the date does not slip
    // by one at either end.
    for (const QTime now : {QTime(0, 0), QTime(8, 59), QTime(23, 59, 59)}) {
        const QDateTime due = reminderTomorrowAtNine(QDateTime(today, now));
        QCOMPARE(due.date(), expected);
        QCOMPARE(due.time(), QTime(9, 0));
    }
}

void TestFollowups::eachModeSendsOnlyItsGet_data() {
    QTest::addColumn<bool>("reminders");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("reminders") << true << QStringList{"r-1", "r-2"};
    // The last is the leadership board's older mention of Sara, from the groups module's seed.
    QTest::newRow("mentions") << false << QStringList{"m-q3-thanks", "m-q3-numbers", "gm-102"};
}

void TestFollowups::eachModeSendsOnlyItsGet() {
    QFETCH(bool, reminders);
    QFETCH(QStringList, ids);
    testing::ServiceFixture fx;
    Inbox box(fx, reminders);
    QVERIFY(QTest::qWaitFor([&] { return box.settled() && !box.page->items().isEmpty(); }));
    QStringList got;
    // Reminders are told apart by reminder_id, while a mention is named by its id. In a reminder,
    // id is the message it belongs to.
    for (const QJsonObject &e : box.page->items())
        got.append(json::text(e, reminders ? "reminder_id" : "id"));
    QCOMPARE(got, ids);
    // A poke tells the page that something changed, which makes it load again, so both the first
    // load and the event path are checked for asking the right list.
    fx.service->poke();
    // Gives the event time to arrive. Without it the next line could pass at once, before the
    // second load had even begun.
    QTest::qWait(200);
    QVERIFY(QTest::qWaitFor([&] { return box.settled(); }));
    // The first load and the poke make two requests. More are accepted, but none at all for the
    // other mode's list.
    QVERIFY(fx.service->receivedFor(kGet, reminders ? QStringLiteral("reminders") : QStringLiteral("mentions")).size() >= 2);
    QCOMPARE(fx.service->receivedFor(kGet, reminders ? QStringLiteral("mentions") : QStringLiteral("reminders")).size(), 0);
    // The note exists only in reminders mode, so the check is for the widget itself. The empty
    // hint exists in both modes, so there it is the visibility that counts.
    QCOMPARE(box.child<QWidget>("followup-note") != nullptr, reminders);
    QVERIFY(!box.child("followup-empty")->isVisible());

    // Someone without follow-ups sees the mode's hint.
    Inbox empty(fx, reminders, false, true, QStringLiteral("omar"));
    QVERIFY(QTest::qWaitFor([&] { return empty.settled(); }));
    QVERIFY(empty.child("followup-empty")->isVisible());
    QCOMPARE(empty.child<QLabel>("followup-empty")->text(),
             reminders ? QStringLiteral("Tap a message and choose Remind me.") : QStringLiteral("Group mentions appear here."));
}

void TestFollowups::wrongAnswerEmptiesAndShowsText() {
    testing::ServiceFixture fx;
    Inbox box(fx, true);
    QVERIFY(QTest::qWaitFor([&] { return box.settled() && !box.page->items().isEmpty(); }));
    // Two kinds of wrong answer with status 200: an object where a list is expected, and a list
    // whose element is a number and not an object. Either one drops the entries shown before.
    for (const QJsonValue &wrong : {QJsonValue(QJsonObject{}), QJsonValue(QJsonArray{1})}) {
        fx.service->script(kGet, QStringLiteral("reminders"), Answer::ok(wrong));
        await(box.page->load());
        QVERIFY(box.page->items().isEmpty());
        QCOMPARE(box.child<QLabel>("followup-error")->text(), QStringLiteral("Could not load. Pull to retry."));
        // The list is empty here too, but because of a failure, so the hint for people without
        // follow-ups must stay hidden.
        QVERIFY(!box.child("followup-empty")->isVisible());
    }
    // Both scripted answers are used up by now, so this load gets the service's own list. It has
    // to clear the error as well as bring back the two entries.
    await(box.page->load());
    QVERIFY(!box.page->error().has_value());
    QCOMPARE(box.page->items().size(), 2);
}

void TestFollowups::unauthorizedSignsOut() {
    testing::ServiceFixture fx;
    // The last false skips the login, so the page's first request has no session. The page reacts
    // by calling the exit callback and leaves the error text unset.
    Inbox box(fx, false, false, false);
    QVERIFY(QTest::qWaitFor([&] { return box.exits == 1; }));
    QVERIFY(!box.page->error().has_value());
}

void TestFollowups::timerLoadsRepeatedlyNeverTwoAtOnce() {
    testing::ServiceFixture fx;
    // The interval is static and is read when a page is built: the page below still has 40 ms
    // after the value was set back to 30 s. It therefore has to be set before the Inbox is
    // created.
    FollowupInbox::setRefreshInterval(40);
    Answer slow = Answer::ok(QJsonArray{});
    // Each answer takes 150 ms while the timer fires every 40 ms, so about three ticks fall into
    // every request. Without the single-flight rule the requests would arrive some 40 ms apart;
    // the check below asks for at least 140, a little under 150 to allow for timer inaccuracy.
    slow.delayMs = 150;
    // The count of 1000 keeps the slow answer in place for the whole run, well beyond the number
    // of loads that fit into it.
    fx.service->script(kGet, QStringLiteral("reminders"), slow, 1000);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    connect(fx.service.get(), &devservice::DevService::requestReceived, this, [&](const QString &method, const QString &path) {
        if (method == kGet && path == u"reminders") arrivals.append(clock.elapsed());
    });
    {
        Inbox box(fx, true);
        // Put back before the first check, because a failing check returns from the test and would
        // leave 40 ms for the tests after it.
        FollowupInbox::setRefreshInterval(30'000);
        QCOMPARE(box.page->refreshTimer()->interval(), 40);
        QTest::qWait(1200);
    }
    // A round takes the 150 ms answer plus up to 40 ms until the next tick, so 1200 ms has room
    // for about six. Asking for four leaves slack on a slow machine but still proves that the
    // timer keeps repeating.
    QVERIFY2(arrivals.size() >= 4, qPrintable(QString::number(arrivals.size())));
    // Each GET starts only after the one before was answered.
    for (int i = 1; i < arrivals.size(); ++i) QVERIFY(arrivals[i] - arrivals[i - 1] >= 140);
    // The page's own timer is the 30 s one.
    Inbox plain(fx, true);
    QCOMPARE(plain.page->refreshTimer()->interval(), 30'000);
}

void TestFollowups::eventsDuringALoadGiveOneMore() {
    testing::ServiceFixture fx;
    Inbox box(fx, false);
    // Being settled is not enough: until the page's event stream is open, a poke would have nobody
    // to reach and the test would wait for a load that never starts.
    QVERIFY(QTest::qWaitFor([&] { return box.settled() && fx.service->openStreams() > 0; }));
    fx.service->clearReceived();
    Answer slow = Answer::ok(QJsonArray{});
    // Half a second is long enough for the two later pokes to arrive while this load is still
    // unanswered.
    slow.delayMs = 500;
    fx.service->script(kGet, QStringLiteral("mentions"), slow);
    fx.service->poke();
    // Makes sure that the first poke has started its load before the others are sent, so they
    // really fall inside it.
    QVERIFY(QTest::qWaitFor([&] { return box.page->loading(); }));
    fx.service->poke();
    fx.service->poke();
    QTest::qWait(150);
    QVERIFY(QTest::qWaitFor([&] { return box.settled(); }, 5000));
    // Leaves time for a load that starts late, so that a third request would be counted and not
    // missed.
    QTest::qWait(300);
    QVERIFY(QTest::qWaitFor([&] { return box.settled(); }, 5000));
    // The held load and one more: the two pokes during it are merged into a single follow-up.
    // Three would mean one load per event, and one would mean that the news was lost.
    QCOMPARE(fx.service->receivedFor(kGet, QStringLiteral("mentions")).size(), 2);
}

void TestFollowups::doneAndCancelDeleteThenReload() {
    testing::ServiceFixture fx;
    Inbox box(fx, true);
    QVERIFY(QTest::qWaitFor([&] { return box.settled() && box.page->items().size() == 2; }));
    fx.service->clearReceived();
    // r-1 is due ("Done"), r-2 is not ("Cancel"): the same request.
    for (const QString &rid : {QStringLiteral("r-1"), QStringLiteral("r-2")}) {
        QJsonObject entry;
        // The entry is looked up afresh in each round, because the reload after the first change
        // may already have replaced the list.
        for (const QJsonObject &e : box.page->items())
            if (json::text(e, "reminder_id") == rid) entry = e;
        // False asks for removal, which serves both Done and Cancel; true would open the reminder
        // sheet.
        await(box.page->change(entry, false));
        QCOMPARE(fx.service->receivedFor(QStringLiteral("DELETE"), QStringLiteral("reminders/") + rid).size(), 1);
        QVERIFY(box.page->busy().isEmpty());
    }
    // The list empties through the reload, so this shows that the service has dropped both
    // reminders. The reload may still be running when change() returns, hence the wait.
    QVERIFY(QTest::qWaitFor([&] { return box.settled() && box.page->items().isEmpty(); }));
    // An id that needs escaping stays one segment; a failure shows the text, 401 signs out.
    fx.service->script(QStringLiteral("DELETE"), QStringLiteral("reminders/{id}"), Answer::fail(500, QStringLiteral("Broken")));
    // Scripts name a route by its pattern, with {id}, while receivedFor looks for the path as it
    // was sent. The slash in the id therefore shows up as %2F in the next check.
    await(box.page->change(reminder("a/b", "m"), false));
    QCOMPARE(fx.service->receivedFor(QStringLiteral("DELETE"), QStringLiteral("reminders/a%2Fb")).size(), 1);
    QVERIFY(box.page->error().has_value());
    fx.service->script(QStringLiteral("DELETE"), QStringLiteral("reminders/{id}"), Answer::fail(401, QStringLiteral("Session expired")));
    await(box.page->change(reminder("x", "m"), false));
    QCOMPARE(box.exits, 1);
}

void TestFollowups::rescheduleTwiceRunsOneChange() {
    testing::ServiceFixture fx;
    Inbox box(fx, true);
    QVERIFY(QTest::qWaitFor([&] { return box.settled() && box.page->items().size() == 2; }));
    fx.service->clearReceived();
    const QJsonObject first = box.page->items().at(0);
    const QJsonObject second = box.page->items().at(1);
    // A coroutine task runs as soon as it is called, up to its first wait. The first call has
    // marked r-1 busy by the time the second one starts, so the second finds it taken and ends at
    // once. That is why again can be awaited while the first is still waiting for the sheet.
    auto a = box.page->change(first, true);
    auto again = box.page->change(first, true);
    await(std::move(again));
    QCOMPARE(box.page->busy(), QSet<QString>{QStringLiteral("r-1")});
    QVERIFY(box.page->model()->index(0).data(FollowupModel::BusyRole).toBool());
    QVERIFY(!box.page->model()->index(1).data(FollowupModel::BusyRole).toBool());
    QVERIFY(QTest::qWaitFor([&] { return box.inWindow<platform::BottomSheet>(QStringLiteral("reminder-sheet-layer")); }));
    // Exactly one sheet, since a second call that slipped through would have laid another on top.
    QCOMPARE(box.navigator.findChildren<platform::BottomSheet *>(QStringLiteral("reminder-sheet-layer")).size(), 1);
    // Dismissing the sheet sets nothing and does not reload.
    box.inWindow<platform::BottomSheet>(QStringLiteral("reminder-sheet-layer"))->finish(std::nullopt);
    await(std::move(a));
    QVERIFY(box.page->busy().isEmpty());
    // Counted since clearReceived(). The page's own 30 s timer is far too slow to add a request
    // here.
    QCOMPARE(fx.service->receivedFor(kGet, QStringLiteral("reminders")).size(), 0);
    QVERIFY(box.snack().isEmpty());
    // A reschedule that sets a time sends the PATCH for the message and reloads.
    auto b = box.page->change(second, true);
    // Tomorrow needs no picker, so this one click completes the choice.
    QVERIFY(choose(box, "reminder-tomorrow"));
    await(std::move(b));
    // The path is made of the entry's kind and message id, not of its reminder id r-2.
    QCOMPARE(fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("reminders/direct/m-lib-plan")).size(), 1);
    QVERIFY(QTest::qWaitFor([&] { return !fx.service->receivedFor(kGet, QStringLiteral("reminders")).isEmpty(); }));
    // Only the beginning is compared, because the time that follows depends on the day the test
    // runs.
    QVERIFY(box.snack().startsWith(QStringLiteral("Reminder set: ")));
}

void TestFollowups::inOneHourKeepsTheMilliseconds() {
    testing::ServiceFixture fx;
    Inbox box(fx, true);
    QVERIFY(QTest::qWaitFor([&] { return box.settled(); }));
    fx.service->clearReceived();
    auto task = scheduleMessageReminder(box.page, box.api, QStringLiteral("group"), QStringLiteral("m-launch-plan"), false);
    QVERIFY(QTest::qWaitFor([&] { return box.inWindow<QPushButton>(QStringLiteral("reminder-hour")) != nullptr; }));
    // The clock is read right before the click and again after the answer, so the due time must
    // lie between these two moments plus 3,600,000 ms. Waiting for the button first keeps that
    // span short.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    box.inWindow<QPushButton>(QStringLiteral("reminder-hour"))->click();
    QVERIFY(await(std::move(task)));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const auto patches = fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("reminders/group/m-launch-plan"));
    QCOMPARE(patches.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(patches.at(0).body).object();
    QCOMPARE(body.keys(), QStringList{"due"});
    const double due = body.value(QStringLiteral("due")).toDouble();
    // Rounded and not cut off: a decimal fraction times 1000 can come out just under the whole
    // millisecond, and truncating would then lose one.
    const qint64 ms = qRound64(due * 1000);
    // Whole seconds would fall before the moment of the choice.
    QVERIFY2(ms >= before + 3'600'000 && ms <= after + 3'600'000, qPrintable(QString::number(due, 'f', 3)));
    QCOMPARE(box.snack(), QStringLiteral("Reminder set: ") + stamp(QJsonValue(due)));
}

void TestFollowups::customTimeInThePastIsRefused() {
    testing::ServiceFixture fx;
    Inbox box(fx, true, true);
    QVERIFY(QTest::qWaitFor([&] { return box.settled(); }));
    fx.service->clearReceived();
    // result starts as true, so the false expected below can only come from the flow itself.
    bool done = false, result = true;
    // The flow waits for several dialogs that this test must press in between, so it cannot simply
    // be awaited here. The wrapper stores the result and raises done at the end. It works through
    // references to the lambda's captures, so runner has to live until done is set.
    auto runner = [&]() -> QCoro::Task<void> {
        result = co_await scheduleMessageReminder(box.page, box.api, QStringLiteral("direct"), QStringLiteral("m-lib-plan"), true);
        done = true;
    };
    auto running = runner();
    QVERIFY(choose(box, "reminder-custom"));
    // The date picker opens on today, so accepting it unchanged leaves it to the time to make the
    // choice past or future.
    QVERIFY(press("reminder-date-dialog", "ok"));
    QVERIFY(QTest::qWaitFor([&] { return dialogNamed(QStringLiteral("reminder-time-dialog")) != nullptr; }));
    auto *edit = dialogNamed(QStringLiteral("reminder-time-dialog"))->findChild<QTimeEdit *>(QStringLiteral("reminder-time"));
    QVERIFY(edit);
    // It starts an hour from now.
    QCOMPARE(edit->time(), QTime(QTime::currentTime().addSecs(3600).hour(), QTime::currentTime().addSecs(3600).minute()));
    // Midnight of today has passed at whatever hour the test runs, so the refusal does not depend
    // on the clock.
    edit->setTime(QTime(0, 0));
    QVERIFY(press("reminder-time-dialog", "ok"));
    QVERIFY(QTest::qWaitFor([&] { return done; }));
    QVERIFY(!result);
    QCOMPARE(box.snack(), QStringLiteral("اختر وقتًا في المستقبل"));
    QCOMPARE(fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("reminders/direct/m-lib-plan")).size(), 0);
}

void TestFollowups::cancellingAPickerYieldsFalse_data() {
    QTest::addColumn<bool>("atTime");
    QTest::newRow("date") << false;
    QTest::newRow("time") << true;
}

void TestFollowups::cancellingAPickerYieldsFalse() {
    QFETCH(bool, atTime);
    testing::ServiceFixture fx;
    Inbox box(fx, true);
    QVERIFY(QTest::qWaitFor([&] { return box.settled(); }));
    fx.service->clearReceived();
    bool done = false, result = true;
    auto runner = [&]() -> QCoro::Task<void> {
        result = co_await scheduleMessageReminder(box.page, box.api, QStringLiteral("direct"), QStringLiteral("m-lib-plan"), false);
        done = true;
    };
    auto running = runner();
    QVERIFY(choose(box, "reminder-custom"));
    if (atTime) {
        QVERIFY(press("reminder-date-dialog", "ok"));
        QVERIFY(press("reminder-time-dialog", "cancel"));
    } else {
        QVERIFY(press("reminder-date-dialog", "cancel"));
    }
    QVERIFY(QTest::qWaitFor([&] { return done; }));
    QVERIFY(!result);
    QVERIFY(box.snack().isEmpty());
    // The page may load its list in the meantime, so only a PATCH counts against the cancelled
    // flow.
    QVERIFY(fx.service->received().isEmpty() ||
            fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("reminders/direct/m-lib-plan")).isEmpty());
}

void TestFollowups::customDateIsLimitedToAYear() {
    testing::ServiceFixture fx;
    Inbox box(fx, true);
    QVERIFY(QTest::qWaitFor([&] { return box.settled(); }));
    fx.service->clearReceived();
    auto task = scheduleMessageReminder(box.page, box.api, QStringLiteral("direct"), QStringLiteral("m-lib-plan"), false);
    QVERIFY(choose(box, "reminder-custom"));
    QVERIFY(QTest::qWaitFor([&] { return dialogNamed(QStringLiteral("reminder-date-dialog")) != nullptr; }));
    auto *calendar = dialogNamed(QStringLiteral("reminder-date-dialog"))->findChild<QCalendarWidget *>(QStringLiteral("reminder-date"));
    const QDate today = QDate::currentDate();
    QCOMPARE(calendar->selectedDate(), today);
    QCOMPARE(calendar->minimumDate(), today);
    // The last day allowed is itself selectable, as the choice of exactly that day below shows.
    QCOMPARE(calendar->maximumDate(), today.addDays(365));
    calendar->setSelectedDate(today.addDays(365));
    QVERIFY(press("reminder-date-dialog", "ok"));
    QVERIFY(QTest::qWaitFor([&] { return dialogNamed(QStringLiteral("reminder-time-dialog")) != nullptr; }));
    dialogNamed(QStringLiteral("reminder-time-dialog"))->findChild<QTimeEdit *>(QStringLiteral("reminder-time"))->setTime(QTime(14, 30));
    QVERIFY(press("reminder-time-dialog", "ok"));
    QVERIFY(await(std::move(task)));
    const auto patches = fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("reminders/direct/m-lib-plan"));
    QCOMPARE(patches.size(), 1);
    const double due = QJsonDocument::fromJson(patches.at(0).body).object().value(QStringLiteral("due")).toDouble();
    // Local date and time, as the pickers show them. The value is a whole second, which a double
    // holds exactly, so no rounding is needed as it is for the one-hour choice.
    QCOMPARE(qint64(due * 1000), QDateTime(today.addDays(365), QTime(14, 30)).toMSecsSinceEpoch());
    // A whole second still goes out as a floating-point number.
    QCOMPARE(patches.at(0).body, QByteArray(R"({"due":)") + QByteArray::number(qint64(due)) + QByteArray(".0}"));
}

void TestFollowups::failedPatchReachesTheCaller() {
    testing::ServiceFixture fx;
    Inbox box(fx, true);
    QVERIFY(QTest::qWaitFor([&] { return box.settled() && box.page->items().size() == 2; }));
    fx.service->script(QStringLiteral("PATCH"), QStringLiteral("reminders/{kind}/{id}"), Answer::fail(401, QStringLiteral("Session expired")));
    auto task = scheduleMessageReminder(box.page, box.api, QStringLiteral("direct"), QStringLiteral("m-lib-plan"), false);
    QVERIFY(choose(box, "reminder-hour"));
    bool threw = false;
    // await() throws again what the task threw, so the failure arrives here as it would at any
    // caller. Another status leaves threw false and fails the test.
    try {
        await(std::move(task));
    } catch (const ApiFailure &failure) {
        threw = failure.status == 401;
    }
    QVERIFY(threw);
    QVERIFY(box.snack().isEmpty());
    // Through the inbox the same failure signs out.
    fx.service->script(QStringLiteral("PATCH"), QStringLiteral("reminders/{kind}/{id}"), Answer::fail(401, QStringLiteral("Session expired")));
    // The failure is scripted a second time above because the first attempt used up its answer.
    // Here change() catches it and calls the exit callback, so this await must not throw.
    auto change = box.page->change(box.page->items().at(1), true);
    QVERIFY(choose(box, "reminder-hour"));
    await(std::move(change));
    QCOMPARE(box.exits, 1);
}

void TestFollowups::openingAReminderSendsNothing() {
    testing::ServiceFixture fx;
    Inbox box(fx, true);
    QVERIFY(QTest::qWaitFor([&] { return box.settled() && box.page->model()->rowCount() == 2; }));
    fx.service->clearReceived();
    QListView *list = box.page->list();
    const QRect card = list->visualRect(box.page->model()->index(0));
    // The rectangle from visualRect is in viewport coordinates, so the click has to go to the
    // viewport and not to the list. The point lies a little inside the card's top left corner.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(card.left() + 60, card.top() + 20));
    QVERIFY(QTest::qWaitFor([&] { return box.waiter->result.has_value(); }));
    // result is filled once the page has closed, and the value inside it may again be absent when
    // the page closed with nothing. value_or turns that case into an empty map, which would fail
    // the comparison.
    QCOMPARE(box.waiter->result->value_or(QVariant()).toMap(),
             (QVariantMap{{"kind", "group"}, {"id", "g-launch"}, {"name", "Launch planning"}, {"message_id", "m-launch-plan"}}));
    // A reload may happen along the way, so GETs are allowed and anything else is not.
    for (const auto &r : fx.service->received()) QCOMPARE(r.method, kGet);
}

void TestFollowups::openingAMentionMarksItSeenFirst() {
    testing::ServiceFixture fx;
    Inbox box(fx, false);
    QVERIFY(QTest::qWaitFor([&] { return box.settled() && box.page->model()->rowCount() == 3; }));
    Answer slow = Answer::ok();
    slow.delayMs = 300;
    fx.service->script(QStringLiteral("PATCH"), QStringLiteral("mentions/{id}"), slow);
    auto opening = box.page->open(box.page->items().at(0));
    // After 100 ms of the 300 ms answer the page must still be open, which shows that it waits for
    // the PATCH and does not close first.
    QTest::qWait(100);
    QVERIFY(!box.waiter->result.has_value());
    await(std::move(opening));
    QVERIFY(QTest::qWaitFor([&] { return box.waiter->result.has_value(); }));
    QCOMPARE(box.waiter->result->value_or(QVariant()).toMap(),
             (QVariantMap{{"kind", "group"}, {"id", "g-q3"}, {"name", "Q3 review"}, {"message_id", "m-q3-thanks"}}));
    const auto patches = fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("mentions/m-q3-thanks"));
    QCOMPARE(patches.size(), 1);
    // The request carries an empty object; the mention is named by the path alone.
    QCOMPARE(patches.at(0).body, QByteArray("{}"));
}

void TestFollowups::failedMentionPatchKeepsThePage() {
    testing::ServiceFixture fx;
    Inbox box(fx, false);
    QVERIFY(QTest::qWaitFor([&] { return box.settled() && box.page->model()->rowCount() == 3; }));
    fx.service->script(QStringLiteral("PATCH"), QStringLiteral("mentions/{id}"), Answer::fail(500, QStringLiteral("Broken")));
    // open() handles the failure itself and returns normally, so no exception is expected here.
    await(box.page->open(box.page->items().at(0)));
    QVERIFY(!box.waiter->result.has_value());
    QCOMPARE(box.page->error(), std::optional<QString>(QStringLiteral("Could not load. Pull to retry.")));
    // A failed PATCH keeps the entries, whereas a wrong answer to the list request empties them.
    QCOMPARE(box.page->items().size(), 3);
}

void TestFollowups::screenshots() {
    // Pictures go to the folder named by the environment variable, or to the temporary folder if
    // it is not set.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    testing::ServiceFixture fx;
    for (const bool arabic : {false, true}) {
        const QString language = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        for (const bool reminders : {true, false}) {
            Inbox box(fx, reminders, arabic);
            QVERIFY(QTest::qWaitFor([&] { return box.settled() && !box.page->items().isEmpty(); }));
            QTest::qWait(50);
            box.navigator.grab().save(dir + QStringLiteral("/followups-%1-%2.png").arg(reminders ? "reminders" : "mentions", language));
            if (!reminders) continue;
            auto task = scheduleMessageReminder(box.page, box.api, QStringLiteral("direct"), QStringLiteral("m-lib-plan"), arabic);
            QVERIFY(QTest::qWaitFor([&] { return box.inWindow<QPushButton>(QStringLiteral("reminder-hour")) != nullptr; }));
            // Gives the sheet time to come to rest before it is pictured.
            QTest::qWait(400);
            box.navigator.grab().save(dir + QStringLiteral("/reminder-sheet-%1.png").arg(language));
            // Closing the sheet without a choice ends the flow with false and sends nothing, so
            // the one service can be used for the remaining pictures.
            box.inWindow<platform::BottomSheet>(QStringLiteral("reminder-sheet-layer"))->finish(std::nullopt);
            QVERIFY(!await(std::move(task)));
        }
        Inbox empty(fx, false, arabic, true, QStringLiteral("omar"));
        QVERIFY(QTest::qWaitFor([&] { return empty.settled(); }));
        QTest::qWait(50);
        empty.navigator.grab().save(dir + QStringLiteral("/followups-empty-%1.png").arg(language));
    }
}

// Creates the application object that widgets need and runs the slots. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestFollowups)
#include "tst_followups.moc"
