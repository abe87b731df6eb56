// The discussion-group screen against the stand-in service on loopback: the request id across
// failures and changes, the expiry timer (and the reload loop it must not start), read marks,
// live events during a load, the voice rules and label, failure texts, and what each situation
// shows, with screenshots in both languages.
#include "support/service_fixture.h"

#include "devservice/groups.h"
#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/json_access.h"
#include "zentaro/features/chat_composer.h"
#include "zentaro/features/discussion_group.h"
#include "zentaro/features/mention_suggestions.h"
#include "zentaro/features/message_list.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

using namespace zentaro;
using devservice::Answer;
using testing::await;
namespace groups = devservice::groups;

namespace {

// Expected for two different failures, a 409 and the reason "group_closed" under another status,
// so both rows of sendFailureTexts_data share it.
const QString kClosedText = QStringLiteral("The discussion is closed. Your draft is saved.");
// Expected for other failed sends and also for failed loads: expiry() and situations() compare
// against it too.
const QString kGenericText = QStringLiteral("Could not complete the request. Try again.");

// One signed-in user, one window and one page per test. The order of the members matters: api
// takes its address from fx, so fx must be built first, and in reverse order the window and the
// client go before the service they talk to.
struct Screen {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    QWidget window;
    platform::Navigator *navigator = nullptr;
    // A QPointer turns null when the page is deleted along with its navigator; the destructor and
    // lateAnswerAfterCloseChangesNothing rely on that.
    QPointer<DiscussionGroup> page;
    // Counts the calls of the exit callback that open() hands to the page.
    int exits = 0;
    QString groupId;

    // The login has to be finished before a page is opened, since the page makes its requests
    // through this api from the start.
    Screen() {
        await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        window.resize(900, 760);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    ~Screen() {
        // The live stream's connection attempt ends before the client goes, so that no waiting
        // request outlives the test.
        if (page) QTest::qWaitFor([this] { return fx.service->openStreams() > 0; }, 3000);
        // Deleted here while api, the window and the exit counter still exist. A test that deletes
        // the navigator itself must set the pointer to null, which makes this line do nothing.
        delete navigator;
    }

    // Builds the page and shows it; the first load starts by itself. Answers scripted for that
    // load and keys set for it must therefore be in place before this call.
    void open(const QString &id, bool arabic = false, DiscussionGroupOptions options = {}) {
        groupId = id;
        // Forced off whatever the caller passes, so the focus of the test window doesn't decide
        // whether the page counts as active; tests call lifecycleChanged() themselves.
        options.followApplication = false;
        window.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        page = new DiscussionGroup(api, std::nullopt, id, QStringLiteral("u-sara"), arabic, [this] { ++exits; },
                                   std::move(options));
        navigator = new platform::Navigator(page, &window);
        window.layout()->addWidget(navigator);
        window.show();
        // The result is dropped on purpose: a window that isn't exposed in time doesn't fail the
        // test here.
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(&window);
    }
    // Needs both a group and an idle page. A load that fails without bringing a group makes this
    // wait run out after ten seconds and return false, so such a test must wait on loading()
    // alone.
    bool loaded() { return QTest::qWaitFor([this] { return page->group() && !page->loading(); }, 10000); }
    // Either an answer or an error ends the wait. Call it only when showVoice() is true, because
    // without a voice request neither of them comes and the wait runs out.
    bool voiceSettled() {
        return QTest::qWaitFor([this] { return !page->voiceLoading() && (page->voice() || page->voiceError()); }, 10000);
    }

    // The tail brings its own slash: "/messages" gives "groups/<id>/messages", and no tail gives
    // the group itself. It depends on groupId, so before open() the path has to be written out.
    QString path(const QString &tail = {}) const { return QStringLiteral("groups/") + groupId + tail; }
    // Counts loads as the service received them, which shows whether several triggers were merged
    // into one request.
    int gets() const { return int(fx.service->receivedFor(QStringLiteral("GET"), path()).size()); }
    // Bodies are returned as raw bytes, so tests can compare the exact text and the order of the
    // keys, with the newest request last.
    QList<QByteArray> posts(const QString &tail) const {
        QList<QByteArray> out;
        for (const auto &r : fx.service->receivedFor(QStringLiteral("POST"), path(tail))) out.append(r.body);
        return out;
    }
    // Empty when nothing was sent, but also when the last body has no "request_id". Check the
    // number of posts first, or two empty ids would look the same.
    QString lastRequestId(const QString &tail) const {
        const QList<QByteArray> sent = posts(tail);
        return sent.isEmpty() ? QString() : QJsonDocument::fromJson(sent.last()).object().value(QStringLiteral("request_id")).toString();
    }
    platform::LimitedTextEdit *field() const { return page->composer()->field(); }
    template <typename T>
    T *find(const QString &key) const { return page->findChild<T *>(key); }
    // isVisibleTo(page) asks whether the widget would show if the page did, so the state of the
    // window itself doesn't matter. A widget that doesn't exist counts as not shown.
    bool shown(const QString &key) const {
        QWidget *w = page->findChild<QWidget *>(key);
        return w && w->isVisibleTo(page);
    }
};

// The top-level keys of a flat JSON text, in written order.
QStringList keysOf(const QByteArray &json) {
    QStringList keys;
    // Reads the text rather than a parsed object, because QJsonObject sorts its keys and the
    // written order would be lost. {"body":"Hi","request_id":"x"} gives body, request_id. The text
    // must be flat: keys of a nested object would match as well.
    static const QRegularExpression key(QStringLiteral(R"re([{,]"([a-z_]+)":)re"));
    for (auto it = key.globalMatch(QString::fromUtf8(json)); it.hasNext();) keys << it.next().captured(1);
    return keys;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, and a slot ending in _data supplies
// the rows for the slot it is named after. Page tests build their own Screen, so no request counts
// or drafts pass from one row to the next.
class TestDiscussionGroup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    // A client that went lets its live stream's aborted attempt end before the next case (and
    // before the process exits).
    void cleanup() { QTest::qWait(100); }
    void mentionSendAndReceive();
    void requestIds_data();
    void requestIds();
    void sendKeepsWhatWasTypedMeanwhile();
    void sendFailureTexts_data();
    void sendFailureTexts();
    void expiry_data();
    void expiry();
    void expiredAnswerRepeatedDoesNotLoop();
    void readMarks();
    void readMarksWaitWhileCoveredOrInactive();
    void liveEventsDuringALoadCauseOneMore();
    void lateAnswerAfterCloseChangesNothing();
    void voiceLabel_data();
    void voiceLabel();
    void voiceRules_data();
    void voiceRules();
    void situations_data();
    void situations();
    void screenshots();
};

// Follows one exchange from typing to the answer: completing a mention, sending with the button,
// then receiving a message that this client didn't send.
void TestDiscussionGroup::mentionSendAndReceive() {
    Screen s;
    s.open(groups::kBoard);
    QVERIFY(s.loaded());
    // The answer posted near the end is meant to arrive over the live stream, so the stream has to
    // be open first.
    QVERIFY(QTest::qWaitFor([&] { return s.fx.service->openStreams() > 0; }, 5000));
    // Typing "@om" in the field offers Omar; a click completes the word.
    s.field()->setFocus();
    // Real key events move the cursor along with the text, so the unfinished word "@om" ends at
    // the cursor, as it does for a user.
    QTest::keyClicks(s.field(), QStringLiteral("Hi @om"));
    auto *mentions = s.find<MentionSuggestions>(QStringLiteral("mention-suggestions"));
    QTRY_VERIFY(mentions->isVisible());
    QCOMPARE(mentions->suggestions().rowCount(), 1);
    // Item views take mouse events on their viewport, and visualRect() gives the row's place in
    // viewport coordinates. The row count checked above makes sure that row 0 exists.
    QTest::mouseClick(mentions->viewport(), Qt::LeftButton, {}, mentions->visualRect(mentions->model()->index(0, 0)).center());
    // The completion replaces "@om" and adds a space, so the words typed next follow on directly.
    QCOMPARE(s.field()->toPlainText(), QStringLiteral("Hi @omar "));
    QTest::keyClicks(s.field(), QStringLiteral("ready?"));
    // The send button sends the trimmed text once.
    auto *send = s.page->composer()->findChild<QAbstractButton *>(QStringLiteral("composer-send"));
    QVERIFY(send);
    QTRY_VERIFY(send->isEnabled());
    send->click();
    QTRY_COMPARE(s.posts(QStringLiteral("/messages")).size(), 1);
    QCOMPARE(QJsonDocument::fromJson(s.posts(QStringLiteral("/messages")).first()).object().value("body").toString(),
             QStringLiteral("Hi @omar ready?"));
    // The service records the post before the client has handled the answer, so the field may only
    // be checked once sending has ended.
    QTRY_VERIFY(!s.page->sending());
    QCOMPARE(s.field()->toPlainText(), QString());
    // Omar answers; the live stream brings it in.
    const int before = int(json::objects(*s.page->group(), "messages").size());
    groups::post(*s.fx.service, groups::kBoard, QStringLiteral("u-omar"), QStringLiteral("@sara yes, joining now"));
    QTRY_COMPARE(int(json::objects(*s.page->group(), "messages").size()), before + 1);
    const QJsonObject last = json::objects(*s.page->group(), "messages").last();
    QCOMPARE(json::text(last, "sender_id"), QStringLiteral("u-omar"));
    QVERIFY(json::isTrue(last, "mentioned_you"));
    // The view has exactly one row for each message of the group.
    QCOMPARE(s.page->messageView()->model()->rowCount(), before + 1);
}

// "change" says what is altered between two sends, "firstFails" whether the first is refused, and
// "same" whether the second must carry the id of the first. An id may repeat only for an unchanged
// retry after a failure.
void TestDiscussionGroup::requestIds_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("firstFails");
    QTest::addColumn<bool>("same");
    QTest::newRow("retry after a failure repeats the id") << "none" << true << true;
    QTest::newRow("changed text takes a new id") << "text" << true << false;
    QTest::newRow("changed reply target takes a new id") << "reply" << true << false;
    QTest::newRow("changed file takes a new id") << "file" << true << false;
    QTest::newRow("file retried unchanged repeats the id") << "file-none" << true << true;
    QTest::newRow("after a success the same text takes a new id") << "none" << false << false;
}

// Sends twice and compares the two request ids. What lies between the sends, a failure or a
// success and possibly an edit, comes from the row.
void TestDiscussionGroup::requestIds() {
    QFETCH(QString, change);
    QFETCH(bool, firstFails);
    QFETCH(bool, same);
    Screen s;
    s.open(groups::kLaunch);
    QVERIFY(s.loaded());
    // Matches both "file" and "file-none". The second attaches a file but fits none of the change
    // branches further down, so its retry goes out untouched.
    const bool file = change.startsWith(u"file");
    const QString tail = file ? QStringLiteral("/files") : QStringLiteral("/messages");
    if (file) s.page->setAttachment(PickedAttachment{QStringLiteral("a.txt"), QByteArray("abc")});
    // The spaces around the text are there to show that a failed send leaves the field exactly as
    // typed, not trimmed.
    s.field()->setPlainText(QStringLiteral("  Hello  "));
    // The scripted failure serves one request only; the second send gets the service's ordinary
    // answer, which the checks at the end depend on.
    if (firstFails) s.fx.service->script(QStringLiteral("POST"), s.path(tail), Answer::fail(500, QStringLiteral("Down")));
    await(s.page->send());
    QCOMPARE(s.posts(tail).size(), 1);
    const QString first = s.lastRequestId(tail);
    // Exactly 32 characters from the URL-safe set. \A and \z tie the match to the whole text; with
    // $ a trailing line break would pass.
    QVERIFY(QRegularExpression(QStringLiteral(R"(\A[A-Za-z0-9_-]{32}\z)")).match(first).hasMatch());
    const QByteArray firstBody = s.posts(tail).first();
    // A file travels with the text as its caption under /files, while a plain message has a body
    // under /messages. Without a reply target there is no "reply_id" key at all.
    QCOMPARE(keysOf(firstBody), file ? QStringList({"name", "data", "caption", "request_id"})
                                     : QStringList({"body", "request_id"}));
    if (firstFails) {
        // Everything stays for the retry.
        QCOMPARE(s.field()->toPlainText(), QStringLiteral("  Hello  "));
        QCOMPARE(s.page->requestId(), first);
        QCOMPARE(s.page->error().value_or(QString()), kGenericText);
        QCOMPARE(s.page->attachment().has_value(), file);
    } else {
        QCOMPARE(s.field()->toPlainText(), QString());
        // With the id and the remembered payload both gone, the same words typed again count as a
        // new message and not as a retry.
        QVERIFY(s.page->requestId().isEmpty());
        QVERIFY(s.page->payloadText().isEmpty());
        // The success emptied the field, so the same text is put back; otherwise the second send
        // would have nothing to send.
        s.field()->setPlainText(QStringLiteral("  Hello  "));
    }
    if (change == u"text") s.field()->setPlainText(QStringLiteral("Hello again"));
    // Same name and same length, with only the last byte different, so the id has to depend on the
    // content of the file.
    if (change == u"file") s.page->setAttachment(PickedAttachment{QStringLiteral("a.txt"), QByteArray("abd")});
    // Only the reply target changes here; the text stays as it was.
    if (change == u"reply") s.page->replyTo(json::objects(*s.page->group(), "messages").first());
    await(s.page->send());
    QCOMPARE(s.posts(tail).size(), 2);
    // Compares equality with the expected flag, so one line covers the rows that repeat the id and
    // those that must not.
    QCOMPARE(s.lastRequestId(tail) == first, same);
    if (change == u"reply") {
        QCOMPARE(keysOf(s.posts(tail).last()), QStringList({"body", "reply_id", "request_id"}));
        QVERIFY(!s.page->replyTarget());
    }
    // A success clears what was sent and the id.
    QVERIFY(s.page->requestId().isEmpty());
    QCOMPARE(s.field()->toPlainText(), QString());
    QVERIFY(!s.page->attachment());
    QVERIFY(!s.page->sending());
}

// The draft may change while a request is on its way: the request keeps the text it started with,
// and the field keeps what was typed later.
void TestDiscussionGroup::sendKeepsWhatWasTypedMeanwhile() {
    Screen s;
    s.open(groups::kLaunch);
    QVERIFY(s.loaded());
    // A blank text without a file sends nothing.
    s.field()->setPlainText(QStringLiteral(" \n\t "));
    await(s.page->send());
    QVERIFY(s.posts(QStringLiteral("/messages")).isEmpty());

    s.field()->setPlainText(QStringLiteral("First"));
    Answer slow = Answer::ok(QJsonObject{{"id", "x"}});
    // Leaves 300 ms in which the send is still running, enough to replace the text before the
    // answer arrives.
    slow.delayMs = 300;
    s.fx.service->script(QStringLiteral("POST"), s.path(QStringLiteral("/messages")), slow);
    // The send has already begun when the call returns: sending() is true on the next line without
    // any wait. The result is kept and awaited only after the draft has been changed.
    auto sending = s.page->send();
    QVERIFY(s.page->sending());
    QVERIFY(s.page->composer()->sending());
    s.field()->setPlainText(QStringLiteral("Second thought"));
    await(std::move(sending));
    // The field no longer holds what was sent, so the success must not clear it.
    QCOMPARE(s.field()->toPlainText(), QStringLiteral("Second thought"));
    QVERIFY(!s.page->sending());
    QCOMPARE(QJsonDocument::fromJson(s.posts(QStringLiteral("/messages")).first()).object().value("body").toString(),
             QStringLiteral("First"));
}

void TestDiscussionGroup::sendFailureTexts_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");   // empty: none
    // Only zero or not zero matters, because the test compares "exits > 0"; the callback may run
    // more than once after a 401.
    QTest::addColumn<int>("exits");
    QTest::newRow("409 is the closed text") << 409 << "" << kClosedText << 0;
    // Here the reason decides and not the status: a 403 without it would fall under the generic
    // text.
    QTest::newRow("group_closed under another status") << 403 << "group_closed" << kClosedText << 0;
    QTest::newRow("any other failure") << 500 << "" << kGenericText << 0;
    QTest::newRow("401 signs out") << 401 << "" << "" << 1;
}

void TestDiscussionGroup::sendFailureTexts() {
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    QFETCH(int, exits);
    Screen s;
    s.open(groups::kLaunch);
    QVERIFY(s.loaded());
    s.field()->setPlainText(QStringLiteral("Hello"));
    s.fx.service->script(QStringLiteral("POST"), s.path(QStringLiteral("/messages")),
                         Answer::fail(status, QStringLiteral("No"), reason));
    // Read before the send, so that the reload following the failure is counted.
    const int before = s.gets();
    await(s.page->send());
    QCOMPARE(s.page->error().value_or(QString()), text);
    // A 401 also forgets the token, so the reload after it signs out as well.
    QCOMPARE(s.exits > 0, exits > 0);
    QVERIFY(s.gets() > before);   // a failed send reloads too
    if (!text.isEmpty()) {
        QVERIFY(s.find<QLabel>(QStringLiteral("group-error"))->isVisibleTo(s.page));
        QCOMPARE(s.find<QLabel>(QStringLiteral("group-error"))->text(), text);
        // A later successful load keeps the line.
        await(s.page->load());
        QCOMPARE(s.page->error().value_or(QString()), text);
    }
}

// The delay is the difference between two values of the service, so the clock of the test machine
// plays no part.
void TestDiscussionGroup::expiry_data() {
    QTest::addColumn<double>("delta");          // expires − server_time, seconds; NaN: no "expires"
    QTest::addColumn<bool>("armed");
    QTest::addColumn<qint64>("remaining");      // about, in ms; -1: not checked
    QTest::addColumn<bool>("failed");
    // The wait is capped at kMaxExpiryMs. Thirty days are 2,592,000,000 ms, more than a 32-bit int
    // can hold, which is why the column is qint64.
    QTest::newRow("31 days ahead waits 30 days") << 31.0 * 86400 << true << DiscussionGroup::kMaxExpiryMs << false;
    // 59.0001 s are 59000.1 ms, so the expected value is 59001.
    QTest::newRow("a fraction of a second rounds up") << 59.0001 << true << qint64(59001) << false;
    QTest::newRow("open without expires fails the load") << std::nan("") << false << qint64(-1) << true;
}

void TestDiscussionGroup::expiry() {
    QFETCH(double, delta);
    QFETCH(bool, armed);
    QFETCH(qint64, remaining);
    QFETCH(bool, failed);
    Screen s;
    // Both keys are set before open(), so the very first load sees them. With 1,000,000 as the
    // service's time, a delta of 59.0001 gives an expiry of 1,000,059.0001.
    groups::setKey(*s.fx.service, groups::kLaunch, QStringLiteral("server_time"), 1'000'000.0);
    // Undefined stands for a missing key: a QJsonObject drops a key that is set to Undefined,
    // whereas null would stay as a value.
    groups::setKey(*s.fx.service, groups::kLaunch, QStringLiteral("expires"),
                   std::isnan(delta) ? QJsonValue(QJsonValue::Undefined) : QJsonValue(1'000'000.0 + delta));
    s.open(groups::kLaunch);
    // Passes for the failing row too, because the group is kept although its load counts as
    // failed.
    QVERIFY(s.loaded());
    QCOMPARE(s.page->expiryArmed(), armed);
    // The timer has been running since the load, so the remaining time is compared with a
    // tolerance of two seconds.
    if (remaining >= 0) QVERIFY2(std::abs(s.page->expiryRemainingMs() - remaining) < 2000,
                                 qPrintable(QString::number(s.page->expiryRemainingMs())));
    QCOMPARE(s.page->error().value_or(QString()), failed ? kGenericText : QString());
    // A failed load posts no read mark, but the group is shown.
    QCOMPARE(s.posts(QStringLiteral("/read")).isEmpty(), failed);
    QVERIFY(s.page->writable());
    // The calculation by itself, independent of the row: 10 − 1 = 9 s gives 9000 ms, an expiry
    // already past gives 0 instead of a negative delay, and a text in place of a number gives no
    // delay. The fallback of -1 keeps a missing result apart from 0.
    QCOMPARE(DiscussionGroup::expiryDelay(QJsonObject{{"expires", 10.0}, {"server_time", 1.0}}).value_or(-1), 9000);
    QCOMPARE(DiscussionGroup::expiryDelay(QJsonObject{{"expires", 1.0}, {"server_time", 10.0}}).value_or(-1), 0);
    QVERIFY(!DiscussionGroup::expiryDelay(QJsonObject{{"expires", "10"}, {"server_time", 1.0}}));
}

// An expiry triggers a reload, and a reload can bring the same expiry again. The page must break
// that circle by treating the group as closed and not arming the timer a second time.
void TestDiscussionGroup::expiredAnswerRepeatedDoesNotLoop() {
    Screen s;
    // The service still says open, with an expiry at its own clock: the timer fires at once.
    groups::setKey(*s.fx.service, groups::kLaunch, QStringLiteral("server_time"), 1'000'000.0);
    groups::setKey(*s.fx.service, groups::kLaunch, QStringLiteral("expires"), 1'000'000.0);
    s.open(groups::kLaunch);
    // The first load arms a timer of 0 ms, since both values are 1,000,000, and its firing causes
    // the second load.
    QVERIFY(QTest::qWaitFor([&] { return s.gets() >= 2 && !s.page->loading(); }, 10000));
    // A loop would show itself as further requests within this time; without the wait, the count
    // would be checked too early.
    QTest::qWait(400);
    QCOMPARE(s.gets(), 2);   // the first load and the one after the expiry, and no more
    // The service still answers that the group is open, so this checks the page's own copy, in
    // which the expiry has overruled the answer.
    QVERIFY(!json::isTrue(*s.page->group(), "open"));
    QVERIFY(!s.page->writable());
    QVERIFY(!s.page->expiryArmed());
    QVERIFY(!s.page->composer()->inputEnabled());
    QVERIFY(s.shown(QStringLiteral("group-closed")));
    // A live event brings the same answer: still closed at once, still no timer.
    s.fx.service->poke();
    // One live event costs exactly one load, although the answer is expired again.
    QVERIFY(QTest::qWaitFor([&] { return s.gets() == 3 && !s.page->loading(); }, 10000));
    QTest::qWait(200);
    QCOMPARE(s.gets(), 3);
    QVERIFY(!s.page->writable());
    // A new expiry opens it again with its timer.
    groups::setKey(*s.fx.service, groups::kLaunch, QStringLiteral("expires"), 1'000'060.0);
    // 1,000,060 − 1,000,000 leaves 60 s, so the closed state was only the result of the last
    // answer and isn't kept for good.
    await(s.page->load());
    QVERIFY(s.page->writable());
    QVERIFY(s.page->expiryArmed());
    QVERIFY(std::abs(s.page->expiryRemainingMs() - 60'000) < 2000);
}

void TestDiscussionGroup::readMarks() {
    {
        // An unanswered invitation has no mark: {"through": null}, once.
        Screen s;
        s.open(groups::kOffsite);
        QVERIFY(s.loaded());
        QVERIFY(QTest::qWaitFor([&] { return s.posts(QStringLiteral("/read")).size() == 1; }, 5000));
        QCOMPARE(s.posts(QStringLiteral("/read")).first(), QByteArray(R"({"through":null})"));
        // The page remembers "invite" for itself although null was sent. That is how it knows on
        // later loads that this mark has been posted.
        QCOMPARE(s.page->readThrough().value_or(QString()), QStringLiteral("invite"));
        await(s.page->load());
        await(s.page->load());
        QCOMPARE(s.posts(QStringLiteral("/read")).size(), 1);
    }
    {
        // Each new mark once.
        Screen s;
        // A fresh Screen with its own service, so the posts of the invitation above aren't counted
        // here.
        s.open(groups::kLaunch);
        QVERIFY(s.loaded());
        const QString last = json::text(json::objects(*s.page->group(), "messages").last(), "id");
        // The mark is the id of the newest message, and its post has already been received when
        // the load ends, so no wait is needed.
        QCOMPARE(s.posts(QStringLiteral("/read")), QList<QByteArray>{QByteArray(R"({"through":")") + last.toUtf8() + "\"}"});
        await(s.page->load());
        QCOMPARE(s.posts(QStringLiteral("/read")).size(), 1);
        // Returns the new message; its id is what the next mark must name.
        const QJsonObject arrived = groups::post(*s.fx.service, groups::kLaunch, QStringLiteral("u-omar"), QStringLiteral("New"));
        QVERIFY(QTest::qWaitFor([&] { return s.posts(QStringLiteral("/read")).size() == 2; }, 5000));
        QCOMPARE(QJsonDocument::fromJson(s.posts(QStringLiteral("/read")).last()).object().value("through").toString(),
                 json::text(arrived, "id"));
        QTest::qWait(200);
        QCOMPARE(s.posts(QStringLiteral("/read")).size(), 2);
    }
}

// A mark says that the user has seen the messages, so it is held back while the application is
// inactive or another page lies on top. Loading itself goes on.
void TestDiscussionGroup::readMarksWaitWhileCoveredOrInactive() {
    Screen s;
    s.open(groups::kLaunch);
    s.page->lifecycleChanged(Qt::ApplicationInactive);   // before the first answer
    QVERIFY(s.loaded());
    // Gives a wrongly sent mark time to arrive before the list is checked for being empty.
    QTest::qWait(100);
    QVERIFY(s.posts(QStringLiteral("/read")).isEmpty());
    s.page->lifecycleChanged(Qt::ApplicationActive);     // coming back reloads and marks
    QVERIFY(QTest::qWaitFor([&] { return s.posts(QStringLiteral("/read")).size() == 1; }, 5000));

    // Covered by another page: no mark, no voice poll; closing that page loads nothing by itself.
    auto *cover = new QWidget;
    auto covered = s.navigator->push(cover);
    groups::post(*s.fx.service, groups::kLaunch, QStringLiteral("u-omar"), QStringLiteral("While covered"));
    const int gets = s.gets();
    // The live event still reloads the covered page; what must stay unchanged is the number of
    // marks, checked below.
    QVERIFY(QTest::qWaitFor([&] { return s.gets() > gets && !s.page->loading(); }, 5000));
    QTest::qWait(100);
    QCOMPARE(s.posts(QStringLiteral("/read")).size(), 1);
    s.navigator->pop();
    QTest::qWait(200);
    QCOMPARE(s.posts(QStringLiteral("/read")).size(), 1);
    await(s.page->load());
    // The first load after uncovering sends the mark that was held back for "While covered".
    QCOMPARE(s.posts(QStringLiteral("/read")).size(), 2);
}

// Events that arrive while a load is running are remembered as one pending reload, not queued one
// by one.
void TestDiscussionGroup::liveEventsDuringALoadCauseOneMore() {
    Screen s;
    s.open(groups::kLaunch);
    QVERIFY(s.loaded());
    // Without an open stream the pokes below would not reach the page during the load.
    QVERIFY(QTest::qWaitFor([&] { return s.fx.service->openStreams() > 0; }, 5000));
    const int before = s.gets();
    // Hold the next GET, then poke twice while it runs.
    Answer delayed;
    delayed.delayMs = 400;
    // Answers with the group the page already shows, so the held load ends as an ordinary success
    // and changes nothing on screen.
    delayed.json = QJsonDocument::fromJson(QJsonDocument(*s.page->group()).toJson()).object();
    s.fx.service->script(QStringLiteral("GET"), s.path(), delayed);
    auto loading = s.page->load();
    QVERIFY(s.page->loading());
    s.fx.service->poke();
    s.fx.service->poke();
    // Checked while the held request is still running: the event has been noted, but no second
    // request has started.
    QVERIFY(QTest::qWaitFor([&] { return s.page->reloadPending(); }, 5000));
    // Two more requests in all: the held one and a single follow-up for both pokes. One request
    // for each poke would make three.
    QVERIFY(QTest::qWaitFor([&] { return s.gets() == before + 2 && !s.page->loading(); }, 10000));
    QTest::qWait(300);
    QCOMPARE(s.gets(), before + 2);
    QVERIFY(!s.page->reconnecting());
}

// Closing the page during its first load must leave no trace: no read mark is posted and the exit
// callback isn't called.
void TestDiscussionGroup::lateAnswerAfterCloseChangesNothing() {
    Screen s;
    // A full answer for an accepted member of an open group, the kind that leads to a read mark if
    // the page handles it.
    Answer late = Answer::ok(QJsonObject{{"title", "Late"}, {"open", true}, {"expires", 9e9}, {"server_time", 1.0},
                                         {"state", "accepted"}, {"read_through", "m1"}});
    late.delayMs = 300;
    // The path is written out because groupId is still empty until open() has run.
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("groups/") + groups::kLaunch, late);
    s.open(groups::kLaunch);
    delete s.navigator;   // the page goes with it
    // The destructor of Screen deletes this pointer again, so it must not keep the old address.
    s.navigator = nullptr;
    QVERIFY(!s.page);
    // Longer than the 300 ms delay of the answer, so the answer is due before the checks run.
    QTest::qWait(500);
    QVERIFY(s.fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("groups/g-launch/read")).isEmpty());
    QCOMPARE(s.exits, 0);
}

// The rows follow the order of precedence: a failure wins over an answer, then come no answer yet,
// not available, and last active or closed.
void TestDiscussionGroup::voiceLabel_data() {
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QJsonValue>("voice");   // null: no answer yet
    QTest::addColumn<QString>("label");
    // A default QJsonValue is null, which the test turns into "no answer".
    const QJsonValue none;
    QTest::newRow("failure first, even with an answer")
        << false << true << QJsonValue(QJsonObject{{"available", true}, {"active", true}})
        << "Voice status unavailable · text chat available";
    QTest::newRow("no answer yet") << false << false << none << "Checking voice status…";
    // The number 1 is not the boolean true, so it counts as not available; in the "closed" row the
    // text "yes" fails for "active" in the same way.
    QTest::newRow("available not exactly true") << false << false << QJsonValue(QJsonObject{{"available", 1}, {"active", true}})
                                                << "Voice unavailable · text chat available";
    QTest::newRow("active") << false << false << QJsonValue(QJsonObject{{"available", true}, {"active", true}})
                            << "Voice is active · you can join";
    QTest::newRow("closed") << false << false << QJsonValue(QJsonObject{{"available", true}, {"active", "yes"}})
                            << "Voice is closed · text chat only";
    QTest::newRow("Arabic active") << true << false << QJsonValue(QJsonObject{{"available", true}, {"active", true}})
                                   << QString::fromUtf8("الصوت مفعّل · يمكنك الانضمام");
    QTest::newRow("Arabic failure") << true << true << none << QString::fromUtf8("تعذر تحديث حالة الصوت · المحادثة الكتابية متاحة");
}

// voiceLabel() is static here and depends only on its arguments, so no page or service is needed.
void TestDiscussionGroup::voiceLabel() {
    QFETCH(bool, arabic);
    QFETCH(bool, failed);
    QFETCH(QJsonValue, voice);
    QFETCH(QString, label);
    const std::optional<QJsonObject> answer = voice.isObject() ? std::optional<QJsonObject>(voice.toObject()) : std::nullopt;
    QCOMPARE(DiscussionGroup::voiceLabel(arabic, failed, answer), label);
}

// "show", "canOpen" and "active" are separate: an owner may open voice while no session runs, and
// with a failing voice state the control is shown but can't be used.
void TestDiscussionGroup::voiceRules_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("show");
    QTest::addColumn<bool>("canOpen");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("label");
    QTest::newRow("owner may start") << groups::kLaunch << true << true << false << "Voice is closed · text chat only";
    QTest::newRow("member joins a running session") << groups::kBoard << true << true << true << "Voice is active · you can join";
    QTest::newRow("voice state failing") << groups::kPoll << true << false << false
                                         << "Voice status unavailable · text chat available";
    QTest::newRow("closed group offers none") << groups::kQ3 << false << false << false << "";
    QTest::newRow("invitation offers none") << groups::kOffsite << false << false << false << "";
}

void TestDiscussionGroup::voiceRules() {
    QFETCH(QString, group);
    QFETCH(bool, show);
    QFETCH(bool, canOpen);
    QFETCH(bool, active);
    QFETCH(QString, label);
    Screen s;
    s.open(group);
    QVERIFY(s.loaded());
    QCOMPARE(s.page->showVoice(), show);
    // Only waited for when voice is shown; the closed group and the invitation make no voice
    // request, so the wait could not end well.
    if (show) QVERIFY(s.voiceSettled());
    QCOMPARE(s.page->canOpenVoice(), canOpen);
    QCOMPARE(s.page->voiceActive(), active);
    QCOMPARE(s.shown(QStringLiteral("group-voice")), show);
    QCOMPARE(s.shown(QStringLiteral("group-voice-status")), show);
    if (show) {
        QCOMPARE(s.page->voiceLabel(), label);
        QCOMPARE(s.find<QLabel>(QStringLiteral("group-voice-label"))->text(), label);
        QCOMPARE(s.find<QToolButton>(QStringLiteral("group-voice"))->isEnabled(), canOpen);
        // Voice failures never reach the error line.
        QVERIFY(!s.page->error());
    } else {
        // Hiding the control isn't enough: the voice state must not even be requested for these
        // groups.
        QVERIFY(s.fx.service->receivedFor(QStringLiteral("GET"), s.path(QStringLiteral("/voice"))).isEmpty());
    }
}

// "composer" is whether the field is shown and "enabled" whether it takes input: a closed group
// keeps its field but locks it, while an invited or former member has none. "menu" lists the items
// in their order.
void TestDiscussionGroup::situations_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("composer");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("invitation");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("invite");
    QTest::addColumn<QStringList>("menu");
    QTest::newRow("owner") << groups::kLaunch << true << true << false << false << false << true
                           << QStringList{"members", "invite", "delete", "close"};
    QTest::newRow("member") << groups::kBoard << true << true << false << false << false << false
                            << QStringList{"members", "delete", "leave"};
    QTest::newRow("invited") << groups::kOffsite << false << false << true << false << false << false
                             << QStringList{"delete"};
    QTest::newRow("closed") << groups::kQ3 << true << false << false << true << false << false
                            << QStringList{"members", "delete"};
    QTest::newRow("left") << groups::kRetro << false << false << false << false << true << false
                          << QStringList{"members", "delete"};
}

// Walks each group through three states: loading, a failed first load, and the successful load
// after it.
void TestDiscussionGroup::situations() {
    QFETCH(QString, group);
    QFETCH(bool, composer);
    QFETCH(bool, enabled);
    QFETCH(bool, invitation);
    QFETCH(bool, closed);
    QFETCH(bool, left);
    QFETCH(bool, invite);
    QFETCH(QStringList, menu);
    Screen s;
    // Serves two checks: the delay leaves 300 ms to look at the loading state, and the failure
    // then shows the error text before any group has arrived.
    Answer slow = Answer::fail(500, QStringLiteral("later"));
    slow.delayMs = 300;
    s.fx.service->script(QStringLiteral("GET"), QStringLiteral("groups/") + group, slow);
    s.open(group);
    // Loading: the fallback title, the progress bar, no menu, no composer.
    QCOMPARE(s.find<QToolButton>(QStringLiteral("group-title"))->text(), QStringLiteral("Discussion"));
    QVERIFY(s.shown(QStringLiteral("group-progress")));
    QVERIFY(!s.shown(QStringLiteral("group-options")));
    QVERIFY(!s.shown(QStringLiteral("group-composer")));
    QVERIFY(s.shown(QStringLiteral("group-empty")));
    // Waits on loading() alone, because loaded() also asks for a group and this first answer
    // brings none.
    QVERIFY(QTest::qWaitFor([&] { return !s.page->loading(); }, 5000));
    QCOMPARE(s.page->error().value_or(QString()), kGenericText);
    // The scripted failure is used up, so this load gets the real group.
    await(s.page->load());
    QVERIFY(s.page->group());

    QVERIFY(!s.shown(QStringLiteral("group-progress")));
    QCOMPARE(s.find<QToolButton>(QStringLiteral("group-title"))->toolTip(), json::text(*s.page->group(), "title"));
    QCOMPARE(s.shown(QStringLiteral("group-composer")), composer);
    QCOMPARE(s.page->composer()->inputEnabled(), enabled);
    QCOMPARE(s.shown(QStringLiteral("group-invitation")), invitation);
    QCOMPARE(s.shown(QStringLiteral("group-closed")), closed);
    QCOMPARE(s.shown(QStringLiteral("group-left")), left);
    QCOMPARE(s.shown(QStringLiteral("group-invite")), invite);
    QVERIFY(s.shown(QStringLiteral("group-options")));
    QVERIFY(s.shown(QStringLiteral("group-ends")));
    QVERIFY(s.find<QLabel>(QStringLiteral("group-ends"))->text().startsWith(QStringLiteral("Ends ")));
    // Pinned is shown for two groups, but only the owner's group also offers to remove the pin.
    QCOMPARE(s.shown(QStringLiteral("group-pinned")), group == groups::kLaunch || group == groups::kBoard);
    QCOMPARE(s.shown(QStringLiteral("group-unpin")), group == groups::kLaunch);
    QCOMPARE(s.shown(QStringLiteral("group-messages")), !invitation);
    if (invitation) {
        QVERIFY(s.find<QPushButton>(QStringLiteral("group-join"))->isEnabled());
        QVERIFY(s.find<QPushButton>(QStringLiteral("group-decline"))->isEnabled());
    }
    QMenu *options = s.find<QMenu>(QStringLiteral("group-options-menu"));
    // The menu is filled when it is about to show. Emitting the signal fills it without opening a
    // popup, which would take over the input.
    Q_EMIT options->aboutToShow();
    QStringList values;
    // The items are told apart by their data and not by their text, so the comparison doesn't
    // depend on the language.
    for (QAction *a : options->actions()) values << a->data().toString();
    QCOMPARE(values, menu);
    // Busy disables every item but "Members".
    s.page->setBusy(true);
    Q_EMIT options->aboutToShow();
    // The signal was emitted again so that the busy state takes effect, and the actions are read
    // anew because the menu may have replaced them.
    for (QAction *a : options->actions()) QCOMPARE(a->isEnabled(), a->data().toString() == u"members");
    s.page->setBusy(false);
    // Mentions are offered only while writable.
    auto *mentions = s.find<MentionSuggestions>(QStringLiteral("mention-suggestions"));
    // Both flags are needed: the closed group shows a composer, yet offers no mentions because it
    // takes no input.
    QCOMPARE(mentions->active(), composer && enabled);
}

// Saves eight pictures, four situations in two languages, for a person to look at. The test itself
// only checks that the pages load and the files are written; it compares no images.
void TestDiscussionGroup::screenshots() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    // Saving doesn't create a missing folder, so the folder must exist before the first picture.
    QDir().mkpath(dir);
    const QList<QPair<QString, QString>> shots{{QStringLiteral("member"), groups::kBoard},
                                               {QStringLiteral("owner"), groups::kLaunch},
                                               {QStringLiteral("invited"), groups::kOffsite},
                                               {QStringLiteral("closed"), groups::kQ3}};
    for (const bool arabic : {false, true}) {
        for (const auto &[name, group] : shots) {
            Screen s;
            s.open(group, arabic);
            QVERIFY(s.loaded());
            // Waits for the voice answer so that the picture doesn't catch the label still
            // checking.
            if (s.page->showVoice()) QVERIFY(s.voiceSettled());
            if (name == u"owner") {
                s.field()->setPlainText(QStringLiteral("Thanks @"));
                // setPlainText() leaves the cursor at the start, and a mention is only recognised
                // at the cursor, so it has to stand after the "@".
                s.field()->moveCursor(QTextCursor::End);
                s.field()->setFocus();
            }
            QTest::qWait(100);
            // Gives names such as discussion_group_owner_ar.png; name and language together keep
            // the eight files apart.
            const QString file = QStringLiteral("/discussion_group_%1_%2.png").arg(name, arabic ? QStringLiteral("ar") : QStringLiteral("en"));
            QVERIFY(s.window.grab().save(dir + file));
        }
    }
}

// The test class with Q_OBJECT is declared in this source file, so its generated moc code has to
// be included after it, at the very end.
QTEST_MAIN(TestDiscussionGroup)
#include "tst_discussion_group.moc"
