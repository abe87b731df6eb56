// Saved messages: the answer's shape, the list model across reloads, and the page against the
// stand-in service (loads, live events, failures, removal and the conversation a card hands back).
#include "support/page_waiter.h"
#include "support/service_fixture.h"

#include "devservice/messaging.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/saved_messages.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

const QString kSaved = QStringLiteral("saved-messages");

// Kind and id are inserted last, so they win over members of the same name in extra.
QJsonObject entry(const QString &kind, const QString &id, QJsonObject extra = {}) {
    extra.insert(QStringLiteral("kind"), kind);
    extra.insert(QStringLiteral("id"), id);
    return extra;
}

// Puts a page on a navigator of its own and keeps the result it closes with. Tests drive the page
// directly and read the outcome from the waiter and from exits.
struct SavedPage {
    explicit SavedPage(testing::ServiceFixture &fx, bool arabic = false, bool signIn = true,
                       const QString &user = QStringLiteral("sara"))
        : api(fx.base()), root(new QWidget), navigator(root) {
        // Without signing in the api has no session, which is how a test gets an unauthorized
        // first load.
        if (signIn) await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
        navigator.resize(720, 900);
        // The callback only counts, so a test can tell one sign-out from several.
        page = new SavedMessages(api, arabic, [this] { ++exits; });
        // The waiter takes hold of the pushed page's result at once, so it can still be read after
        // the page has closed.
        waiter.emplace(navigator.push(page));
        navigator.show();
    }
    // Says only that the page exists and no load is running, not that a load has succeeded. Tests
    // that need entries check for them as well.
    bool settled() const { return page && !page->loading(); }
    QWidget *child(const char *name) const { return page->findChild<QWidget *>(QString::fromLatin1(name)); }

    Api api;
    QWidget *root;
    platform::Navigator navigator;
    // Becomes null when the page is deleted after closing, so settled() then gives false instead
    // of touching a dead object.
    QPointer<SavedMessages> page;
    // Optional because it can be built only after the push in the constructor's body.
    std::optional<testing::PageWaiter> waiter;
    int exits = 0;
};

// Turns entries into "kind/id" strings in their given order, so comparing the lists checks the
// order too.
QStringList keys(const QList<QJsonObject> &entries) {
    QStringList out;
    for (const QJsonObject &e : entries) out.append(savedKey(e));
    return out;
}

} // namespace

// A test starts its own service and page, so a scripted answer left unused cannot affect the next
// test.
class TestSavedMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The theme is installed once, before the first page is built.
    void initTestCase() { AppTheme::install(false); }
    // Waiters of pages that closed with their navigator resume from the event loop.
    void cleanup() { QTest::qWait(20); }

    void readsTheAnswer();
    void modelFollowsReloadsByKey();
    void cardShowsCaptionOverBody();

    void loadsInTheServiceOrder();
    void emptyListShowsTheEmptyState();
    void objectAnswerEmptiesAndShowsText();
    void unauthorizedSignsOutWithoutText();
    void threeEventsDuringALoadGiveOneMoreRequest();
    void unsaveSendsPatchThenReloads();
    void secondUnsaveOfOneKeyIsIgnored();
    void unsaveDuringALoadWaitsForTheQueuedOne();
    void failedUnsaveKeepsTheEntry();
    void groupCardPopsItsConversation();
    void enterOpensTheCurrentCard();
    void backReturnsNothing();
    void screenshots();
};

void TestSavedMessages::readsTheAnswer() {
    const auto entries = savedEntries(QJsonArray{entry("direct", "a"), entry("group", "b")});
    QCOMPARE(keys(entries), (QStringList{"direct/a", "group/b"}));
    // Three wrong shapes: an object in place of the list, a list whose element is not an object,
    // and null. Each must raise TypeError and not pass as an empty list.
    for (const QJsonValue &wrong : {QJsonValue(QJsonObject{}), QJsonValue(QJsonArray{1}), QJsonValue()}) {
        bool threw = false;
        try {
            savedEntries(wrong);
        } catch (const TypeError &) {
            threw = true;
        }
        QVERIFY(threw);
    }
    // The conversation's id comes from target_id and its name from chat_name, while the entry's
    // own id becomes message_id.
    const QVariantMap target = savedTarget(entry("group", "m1", {{"target_id", "g-1"}, {"chat_name", "Launch"}}));
    QCOMPARE(target, (QVariantMap{{"kind", "group"}, {"id", "g-1"}, {"name", "Launch"}, {"message_id", "m1"}}));
}

void TestSavedMessages::modelFollowsReloadsByKey() {
    SavedMessagesModel model;
    // Checks the model's signals and indexes on each change, so a row inserted or removed without
    // proper notice fails the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Two entries share the id "a" and differ in kind, so a model that matched by id alone would
    // confuse them.
    model.setEntries({entry("direct", "a"), entry("group", "a"), entry("direct", "b")});
    QPersistentModelIndex b = model.index(2);
    // Created after the first fill, so it counts only the resets of the later changes.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // One row goes in at the front and group/a goes out, while direct/a and direct/b keep their
    // relative order. That can be done row by row: the persistent index moves 2 + 1 - 1 and ends
    // at row 2 again.
    model.setEntries({entry("direct", "new"), entry("direct", "a"), entry("direct", "b")});
    QCOMPARE(resets.size(), 0);
    QCOMPARE(b.row(), 2);
    QCOMPARE(model.rowCount(), 3);
    // Here the two surviving entries swap places, and the model answers with one reset.
    model.setEntries({entry("direct", "b"), entry("direct", "a")});
    QCOMPARE(resets.size(), 1);
    // Busy entries are named by key and not by row; direct/a is at row 1 after the swap.
    model.setBusy({QStringLiteral("direct/a")});
    QVERIFY(model.index(1).data(SavedMessagesModel::BusyRole).toBool());
    QVERIFY(!model.index(0).data(SavedMessagesModel::BusyRole).toBool());
    model.setEntries({});
    QCOMPARE(model.rowCount(), 0);
}

// The caption is preferred and the body is used when there is none. JSON nulls and missing members
// both read as empty text.
void TestSavedMessages::cardShowsCaptionOverBody() {
    SavedMessagesModel model;
    model.setEntries({entry("direct", "a", {{"caption", "cap"}, {"body", "body"}}), entry("direct", "b", {{"body", "body"}}),
                      entry("direct", "c", {{"caption", QJsonValue()}, {"body", QJsonValue()}})});
    QCOMPARE(model.index(0).data(SavedMessagesModel::TextRole).toString(), QStringLiteral("cap"));
    QCOMPARE(model.index(1).data(SavedMessagesModel::TextRole).toString(), QStringLiteral("body"));
    QCOMPARE(model.index(2).data(SavedMessagesModel::TextRole).toString(), QString());
    QCOMPARE(model.index(2).data(SavedMessagesModel::SenderRole).toString(), QString());
    QVERIFY(!model.index(2).data(SavedMessagesModel::HasFileRole).toBool());
}

void TestSavedMessages::loadsInTheServiceOrder() {
    testing::ServiceFixture fx;
    SavedPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
    // Kinds are mixed in the service's order, so the page must neither sort nor group them.
    QCOMPARE(keys(p.page->items()),
             (QStringList{"group/m-launch-build", "direct/m-lib-plan", "direct/m-lib-twice", "group/m-launch-note"}));
    QVERIFY(!p.child("saved-empty")->isVisible());
    QVERIFY(!p.child("saved-progress")->isVisible());
    QCOMPARE(p.page->model()->rowCount(), 4);
}

void TestSavedMessages::emptyListShowsTheEmptyState() {
    testing::ServiceFixture fx;
    Answer slow = Answer::ok(QJsonArray{});
    // The delay keeps the first load running long enough to look at the page meanwhile.
    slow.delayMs = 300;
    fx.service->script(QStringLiteral("GET"), kSaved, slow);
    SavedPage p(fx, false, true, QStringLiteral("omar"));
    // During the first load only the introduction and the progress bar show.
    QVERIFY(p.page->loading());
    QVERIFY(p.child("saved-progress")->isVisible());
    // An empty list is not yet known to be the answer, so the empty state must wait for the load
    // to end.
    QVERIFY(!p.child("saved-empty")->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return p.settled(); }));
    QVERIFY(p.child("saved-empty")->isVisible());
    QVERIFY(p.child("saved-intro")->isVisible());
}

void TestSavedMessages::objectAnswerEmptiesAndShowsText() {
    testing::ServiceFixture fx;
    SavedPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
    // The list wrapped in an object is not accepted, even though the request itself succeeds.
    fx.service->script(QStringLiteral("GET"), kSaved, Answer::ok(QJsonObject{{"items", QJsonArray{}}}));
    // The entries shown before are dropped on this failure and not kept beside the error.
    await(p.page->load());
    QVERIFY(p.page->items().isEmpty());
    QCOMPARE(static_cast<QLabel *>(p.child("saved-error"))->text(),
             QStringLiteral("Could not load saved messages. Pull to retry."));
    // The empty state is held back while the error shows.
    QVERIFY(!p.child("saved-empty")->isVisible());
    // Only one answer was scripted, so this load gets the ordinary list, which must clear the
    // error and bring back the four entries.
    await(p.page->load());
    QVERIFY(!p.page->error().has_value());
    QCOMPARE(p.page->items().size(), 4);
}

void TestSavedMessages::unauthorizedSignsOutWithoutText() {
    testing::ServiceFixture fx;
    SavedPage p(fx, false, false);
    // The callback takes the place of an error text when there is no valid session.
    QVERIFY(QTest::qWaitFor([&] { return p.exits == 1; }));
    QVERIFY(!p.page->error().has_value());
    // isHidden() reads the label's own state, whereas isVisible() would also be false merely
    // because a parent is not shown.
    QVERIFY(static_cast<QLabel *>(p.child("saved-error"))->isHidden());
}

void TestSavedMessages::threeEventsDuringALoadGiveOneMoreRequest() {
    testing::ServiceFixture fx;
    SavedPage p(fx);
    // The live stream must be open first, or the pokes below would reach no one.
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && fx.service->openStreams() > 0; }));
    // Drops the requests of the first load so that the count at the end starts from zero.
    fx.service->clearReceived();
    Answer slow = Answer::ok(QJsonArray{});
    slow.delayMs = 600;
    fx.service->script(QStringLiteral("GET"), kSaved, slow);
    fx.service->poke();
    // The remaining pokes must fall inside the slow load, so this waits until it is running.
    QVERIFY(QTest::qWaitFor([&] { return p.page->loading(); }));
    fx.service->poke();
    fx.service->poke();
    fx.service->poke();
    QTest::qWait(200);
    QVERIFY(QTest::qWaitFor([&] { return p.settled(); }, 5000));
    // Gives a surplus load time to start, so that it would appear in the count.
    QTest::qWait(300);
    QVERIFY(QTest::qWaitFor([&] { return p.settled(); }, 5000));
    // The running load plus one queued load make 2; a request for each event would have made 4.
    QCOMPARE(fx.service->receivedFor(QStringLiteral("GET"), kSaved).size(), 2);
}

void TestSavedMessages::unsaveSendsPatchThenReloads() {
    testing::ServiceFixture fx;
    SavedPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
    fx.service->clearReceived();
    // A copy, because the page's list changes while the entry is being removed.
    const QJsonObject plan = p.page->items().at(1);
    await(p.page->unsave(plan));
    const auto patches = fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("saved-messages/direct/m-lib-plan"));
    QCOMPARE(patches.size(), 1);
    QCOMPARE(patches.at(0).body, QByteArray(R"({"saved":false})"));
    // The service's own live poke may have started a load first; the entry goes with whichever
    // load ends last.
    QVERIFY(QTest::qWaitFor([&] { return p.settled(); }));
    // Reads the list after the reload, so the entry's absence reflects the service's answer.
    QVERIFY(!keys(p.page->items()).contains(QStringLiteral("direct/m-lib-plan")));
    QVERIFY(p.page->busy().isEmpty());

    // An id that needs escaping stays one path segment.
    devservice::messaging::setSaved(*fx.service, QStringLiteral("u-sara"), QStringLiteral("direct"), QStringLiteral("a/b"), true);
    await(p.page->unsave(entry("direct", "a/b")));
    // The id "a/b" is sent as a%2Fb; a bare slash would read as one segment more.
    QCOMPARE(fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("saved-messages/direct/a%2Fb")).size(), 1);
}

void TestSavedMessages::secondUnsaveOfOneKeyIsIgnored() {
    testing::ServiceFixture fx;
    SavedPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
    Answer slow = Answer::ok(QJsonObject{});
    slow.delayMs = 300;
    // The pattern covers any kind and id, so the two slow answers serve one request for each of
    // the two entries.
    fx.service->script(QStringLiteral("PATCH"), QStringLiteral("saved-messages/{kind}/{id}"), slow, 2);
    const QJsonObject first = p.page->items().at(0);
    const QJsonObject second = p.page->items().at(1);
    // Not awaited yet, so the calls that follow overlap with it.
    auto a = p.page->unsave(first);
    // The key is marked busy before the call first waits, which is what lets the next call for the
    // same key be ignored.
    QVERIFY(p.page->model()->index(0).data(SavedMessagesModel::BusyRole).toBool());
    auto again = p.page->unsave(first);
    auto b = p.page->unsave(second);
    await(std::move(again));
    await(std::move(a));
    await(std::move(b));
    QCOMPARE(fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("saved-messages/group/m-launch-build")).size(), 1);
    // The lock is held per key, so another entry can be removed at the same time.
    QCOMPARE(fx.service->receivedFor(QStringLiteral("PATCH"), QStringLiteral("saved-messages/direct/m-lib-plan")).size(), 1);
}

void TestSavedMessages::unsaveDuringALoadWaitsForTheQueuedOne() {
    testing::ServiceFixture fx;
    SavedPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
    const QJsonObject plan = p.page->items().at(1);
    // Answers with an empty list, which makes the result of this load easy to tell from that of
    // the queued one.
    Answer slow = Answer::ok(QJsonArray{});
    slow.delayMs = 500;
    fx.service->script(QStringLiteral("GET"), kSaved, slow);
    auto loading = p.page->load();
    QVERIFY(p.page->loading());
    await(p.page->unsave(plan));
    // Its reload was queued behind the running one: the button is live again at once.
    QVERIFY(p.page->busy().isEmpty());
    await(std::move(loading));
    // The queued load follows the slow one, so the page has to settle once more before the list is
    // read.
    QVERIFY(QTest::qWaitFor([&] { return p.settled(); }));
    // Four entries less the removed one. The slow load's empty answer would have left 0, so the 3
    // come from the queued load.
    QCOMPARE(p.page->items().size(), 3);
    QVERIFY(!keys(p.page->items()).contains(QStringLiteral("direct/m-lib-plan")));
}

void TestSavedMessages::failedUnsaveKeepsTheEntry() {
    testing::ServiceFixture fx;
    SavedPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
    fx.service->script(QStringLiteral("PATCH"), QStringLiteral("saved-messages/{kind}/{id}"), Answer::fail(500, QStringLiteral("Broken")));
    await(p.page->unsave(p.page->items().at(0)));
    QCOMPARE(p.page->items().size(), 4);
    QVERIFY(p.page->error().has_value());
    QVERIFY(p.page->busy().isEmpty());
    // The one request is the first load: a failed removal does not reload the list.
    QCOMPARE(fx.service->receivedFor(QStringLiteral("GET"), kSaved).size(), 1);

    // The entry is no longer busy after the first failure, so the second attempt is sent. Its 401
    // leads to the exit callback.
    fx.service->script(QStringLiteral("PATCH"), QStringLiteral("saved-messages/{kind}/{id}"), Answer::fail(401, QStringLiteral("Session expired")));
    await(p.page->unsave(p.page->items().at(0)));
    QCOMPARE(p.exits, 1);
}

void TestSavedMessages::groupCardPopsItsConversation() {
    testing::ServiceFixture fx;
    SavedPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && p.page->model()->rowCount() > 0; }));
    QListView *list = p.page->list();
    const QRect card = list->visualRect(p.page->model()->index(0));
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list. The point lies halfway across the card, 20 pixels above its lower edge.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(card.center().x(), card.bottom() - 20));
    // There are two levels: the outer optional is filled once the page has closed, the inner one
    // only if it handed back a value.
    QVERIFY(QTest::qWaitFor([&] { return p.waiter->result.has_value(); }));
    QCOMPARE(p.waiter->result->value_or(QVariant()).toMap(),
             (QVariantMap{{"kind", "group"}, {"id", "g-launch"}, {"name", "Launch planning"}, {"message_id", "m-launch-build"}}));
}

void TestSavedMessages::enterOpensTheCurrentCard() {
    testing::ServiceFixture fx;
    SavedPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled() && p.page->model()->rowCount() > 1; }));
    QListView *list = p.page->list();
    list->setFocus();
    // Row 1 and not row 0, so the test shows that the current card is opened and not simply the
    // first.
    list->setCurrentIndex(p.page->model()->index(1));
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return p.waiter->result.has_value(); }));
    QCOMPARE(p.waiter->result->value_or(QVariant()).toMap().value(QStringLiteral("message_id")).toString(),
             QStringLiteral("m-lib-plan"));
}

void TestSavedMessages::backReturnsNothing() {
    testing::ServiceFixture fx;
    SavedPage p(fx);
    QVERIFY(QTest::qWaitFor([&] { return p.settled(); }));
    QTest::mouseClick(p.child("saved-back"), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return p.waiter->result.has_value(); }));
    // The page has closed, but without a conversation for the caller to open.
    QVERIFY(!p.waiter->result->has_value());
}

void TestSavedMessages::screenshots() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    // One service is enough for the four pictures, because the pages only read from it.
    testing::ServiceFixture fx;
    for (const bool arabic : {false, true}) {
        const QString language = arabic ? QStringLiteral("ar") : QStringLiteral("en");
        {
            // The inner scope destroys this page and its navigator before the next user's page is
            // built.
            SavedPage p(fx, arabic);
            QVERIFY(QTest::qWaitFor([&] { return p.settled() && !p.page->items().isEmpty(); }));
            // Lets pending layout and painting finish before the picture is taken.
            QTest::qWait(50);
            p.navigator.grab().save(dir + QStringLiteral("/saved-list-%1.png").arg(language));
        }
        {
            SavedPage p(fx, arabic, true, QStringLiteral("omar"));
            QVERIFY(QTest::qWaitFor([&] { return p.settled(); }));
            QTest::qWait(50);
            p.navigator.grab().save(dir + QStringLiteral("/saved-empty-%1.png").arg(language));
        }
    }
}

QTEST_MAIN(TestSavedMessages)
#include "tst_saved_messages.moc"
