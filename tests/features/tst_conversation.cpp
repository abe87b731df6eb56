// The one-to-one conversation against the stand-in service on loopback: what each send sends
// and how its failures end, text typed during a send, single-flight loads under live events,
// read marks only while the screen is in front, the one opening jump, the Enter key, closing
// before the first answer, sign-out on 401, and the header, banners and empty texts.
#include "support/service_fixture.h"

#include "devservice/direct_messages.h"
#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/features/chat_composer.h"
#include "zentaro/features/conversation.h"
#include "zentaro/features/message_list.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// Compares the state of the conversation page with the requests the service recorded. A test that
// needs the page builds a Screen, which signs in, waits for the drafts and pushes a Conversation
// onto a navigator. Loads start from the opening, from load() or send(), and from live events the
// service is told to emit, so they can overlap. Tests therefore call settle() until nothing runs,
// and clear the received requests when only the next step is to be counted. Scripted answers must
// be in place before the action that uses them.
const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kSara = QStringLiteral("u-sara");

QString bodyOf(const devservice::Request &r) { return QString::fromUtf8(r.body); }

// Order matters among the members: the service comes first, the Api takes its address, and the
// page works with that Api. The destructor removes the navigator before either of them goes.
struct Screen {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    // Counts calls of the callback given to each Conversation, which the page makes when the
    // session has ended.
    int exits = 0;
    QWidget *root = new QWidget;
    std::unique_ptr<platform::Navigator> navigator = std::make_unique<platform::Navigator>(root);
    // Becomes null by itself when the page is deleted. settle() and the closing test depend on
    // that, and a raw pointer would dangle.
    QPointer<Conversation> page;

    explicit Screen(bool login = true, std::chrono::milliseconds backoff = std::chrono::milliseconds(20)) {
        // The timings are set before the login so that everything after it uses them. Twenty
        // milliseconds let a lost live stream come back quickly; a test that wants it to stay away
        // passes a long time instead.
        api.setTimingsForTesting(ApiTimings{.backoffUnit = backoff});
        if (login) await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        // The stored drafts are ready before any page is opened, so a draft that loads late cannot
        // change the text under test.
        await(api.draftsFor(kSara).ready());
        navigator->resize(900, 760);
        navigator->show();
    }
    ~Screen() {
        // The pages go first, while the Api and the service still exist. The short wait lets work
        // they had begun come to an end before those two are destroyed.
        navigator.reset();
        QTest::qWait(20);
    }
    // Opens the conversation with peer; waits for the first load unless told not to.
    Conversation *open(const QString &peer, std::optional<QString> messageId = std::nullopt, bool wait = true,
                       ConversationOptions options = {false, nullptr}, bool arabic = false) {
        // Only the peer's id is passed in. Name, status and the rest have to come from the first
        // load, which is why a page that has not loaded cannot know whether writing is permitted.
        page = new Conversation(api, messageId, kSara, QJsonObject{{QStringLiteral("id"), peer}}, arabic, [this] { ++exits; },
                                options);
        auto pushed = navigator->push(page);
        // Without the wait the caller gets a page whose first request may still be running, which
        // the tests for covering and closing need.
        if (wait) settle();
        return page;
    }
    void settle() {
        // Needs a page that is alive and neither loading nor sending. On a page already closed it
        // would wait the full eight seconds and fail. The pause after it leaves room for work that
        // starts just after a load.
        QVERIFY(QTest::qWaitFor([this] { return page && !page->loading() && !page->sending(); }, 8000));
        QTest::qWait(30);
    }
    // The path must match as a whole, so messages/u-lina does not include its read marks, which go
    // to messages/u-lina/read. The count runs from the last clearReceived().
    int count(const QString &method, const QString &path) const {
        return int(fx.service->receivedFor(method, path).size());
    }
    // Ends the live stream for the rest of the test, so that only the screen's own loads run.
    void quiet() {
        // The stream has to be open before it can be made to fail. The pause and settle() after it
        // let the load caused by the opening read mark finish first.
        QVERIFY(QTest::qWaitFor([this] { return fx.service->openStreams() > 0; }, 5000));
        QTest::qWait(200);
        settle();
        // The failure ends the stream, and the page tries again after the backoff. The quiet
        // therefore lasts only as long as the backoff given to Screen.
        fx.service->pokeStatus(503);
        QVERIFY(QTest::qWaitFor([this] { return page->reconnecting(); }, 5000));
        settle();
    }
    // Replaces the whole text and leaves the cursor at the start, so a test that wants to add to
    // the end has to move it.
    void type(const QString &text) {
        page->composer()->field()->setFocus();
        page->composer()->field()->setPlainText(text);
    }
    // Reads the draft store itself, not the field, so a test can see when typed text has been
    // stored or removed.
    QString draft(const QString &peer) { return api.draftsFor(kSara).text(QStringLiteral("direct"), peer); }
};

} // namespace

class ConversationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    void sends_data();
    void sends();
    void textTypedDuringSendSurvives();
    void liveEventsDuringLoadGiveOneSilentLoad();
    void readMarkOnlyInFront();
    void readMarkFollowsNewReadThrough();
    void openingJumpOnceAfterFirstSuccess();
    void enterKey_data();
    void enterKey();
    void closingBeforeFirstAnswer();
    void unauthorisedSignsOut();
    void peerStates_data();
    void peerStates();
    void failedFirstLoad();
    void peerIdIsOneSegment();
    void statusLine_data();
    void statusLine();
    void screenshots();
};

// What one send sends, and where the screen stands after it.
void ConversationTest::sends_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("reply");
    QTest::addColumn<int>("scriptStatus");   // 0: the service's own answer
    QTest::addColumn<QString>("sentPath");   // empty: nothing sent
    QTest::addColumn<QString>("sentBody");
    QTest::addColumn<int>("reloads");        // GETs after the send
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("composerEnabled");
    QTest::addColumn<QString>("fieldAfter");

    // Failures without a text of their own all end in this sentence. The service's "No" must not
    // appear in its place.
    const QString generic = QStringLiteral("Could not complete the request. Please try again.");
    // Nothing is sent and no error appears, and the field keeps its blanks exactly as they were.
    QTest::newRow("blank") << "u-lina" << " \n\t " << false << false << 0 << "" << "" << 0 << "" << true << " \n\t ";
    QTest::newRow("text trimmed") << "u-lina" << "  Hello there \n" << false << false << 0 << "messages/u-lina"
                                  << R"({"body":"Hello there"})" << 1 << "" << true << "";
    // With a file attached, blank text no longer stops the send. It is trimmed to an empty
    // caption, and the five bytes of "notes" travel as the Base64 text bm90ZXM=.
    QTest::newRow("file with empty caption") << "u-lina" << "   " << true << false << 0 << "files/u-lina"
                                             << R"({"name":"notes.txt","data":"bm90ZXM=","caption":""})" << 1 << ""
                                             << true << "";
    // A file and a reply go out in one request to the file path, with the reply's id after the
    // caption.
    QTest::newRow("file with caption and reply") << "u-lina" << "see" << true << true << 0 << "files/u-lina"
                                                 << R"({"name":"notes.txt","data":"bm90ZXM=","caption":"see","reply_id":"dm-lina-3"})"
                                                 << 1 << "" << true << "";
    QTest::newRow("reply") << "u-lina" << "Yes" << false << true << 0 << "messages/u-lina"
                           << R"({"body":"Yes","reply_id":"dm-lina-3"})" << 1 << "" << true << "";
    // The conflict comes from the service itself. The page loads once more to learn the new state,
    // and the text returns to the user with the input still open.
    QTest::newRow("409 reloads, then the text") << "u-dina" << "Hi" << false << false << 0 << "messages/u-dina"
                                                << R"({"body":"Hi"})" << 1 << generic << true << "Hi";
    // Here the reload brings back a state in which writing is closed, so the input is disabled
    // while the text stays in the field.
    QTest::newRow("contact restricted") << "u-salma" << "Hi" << false << false << 0 << "messages/u-salma"
                                        << R"({"body":"Hi"})" << 1
                                        << "Reply permission has ended. Your draft is saved. Contact your department supervisor."
                                        << false << "Hi";
    // A server error says nothing new about the colleague, so there is no reload: zero GETs and an
    // input that stays open.
    QTest::newRow("server error") << "u-lina" << "Hi" << false << false << 500 << "messages/u-lina" << R"({"body":"Hi"})"
                                  << 0 << generic << true << "Hi";
    // The status alone does not mean that contact is restricted. With an empty reason the 403 is
    // treated like any other failure and the input stays usable.
    QTest::newRow("403 without reason") << "u-lina" << "Hi" << false << false << 403 << "messages/u-lina"
                                        << R"({"body":"Hi"})" << 0 << generic << true << "Hi";
}

void ConversationTest::sends() {
    QFETCH(QString, peer);
    QFETCH(QString, text);
    QFETCH(bool, file);
    QFETCH(bool, reply);
    QFETCH(int, scriptStatus);
    QFETCH(QString, sentPath);
    QFETCH(QString, sentBody);
    QFETCH(int, reloads);
    QFETCH(QString, error);
    QFETCH(bool, composerEnabled);
    QFETCH(QString, fieldAfter);

    // Ten minutes of backoff keep the live stream closed after quiet() has ended it. With the
    // usual 20 milliseconds it would reopen, and its events could add loads to the number being
    // checked.
    Screen s(true, std::chrono::minutes(10));
    Conversation *c = s.open(peer);
    QVERIFY(!c->blocked());
    s.quiet();
    s.type(text);
    if (file) c->setAttachment(PickedAttachment{QStringLiteral("notes.txt"), QByteArray("notes")});
    if (reply) {
        const QList<QJsonObject> &messages = c->messages();
        // The quoted message must be one that the page has really loaded, because the sender's
        // name checked below comes from that object.
        const auto quoted = std::find_if(messages.begin(), messages.end(), [](const QJsonObject &m) {
            return m.value(QStringLiteral("id")).toString() == u"dm-lina-3";
        });
        QVERIFY(quoted != messages.end());
        // Emits the list's own signal in place of a click, which takes the same route into the
        // page as choosing to reply.
        Q_EMIT c->list()->replyRequested(*quoted);
        QCOMPARE(c->replyTarget()->value(QStringLiteral("sender_name")).toString(), QStringLiteral("Lina Farouk"));
    }
    if (scriptStatus)
        s.fx.service->script(kPost, sentPath, Answer::fail(scriptStatus, QStringLiteral("No"), QString()));
    // Cleared directly before the send, so the opening load, its read mark and the loads in
    // quiet() do not count.
    s.fx.service->clearReceived();
    await(c->send());
    s.settle();

    // Read marks are POSTs too, and a reload may cause one. They are left out so that only the
    // send itself remains.
    const QList<devservice::Request> posts = [&] {
        QList<devservice::Request> out;
        for (const devservice::Request &r : s.fx.service->received())
            if (r.method == kPost && !r.path.endsWith(u"/read")) out.append(r);
        return out;
    }();
    if (sentPath.isEmpty()) {
        QCOMPARE(posts.size(), 0);
    } else {
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().path, sentPath);
        QCOMPARE(bodyOf(posts.first()), sentBody);
    }
    // A reload after a failure comes before the failure's text, which it would clear.
    QCOMPARE(s.count(kGet, QStringLiteral("messages/") + peer), reloads);
    // An empty string stands for no error, which lets rows with and without one share this
    // comparison.
    QCOMPARE(c->error().value_or(QString()), error);
    QCOMPARE(c->composer()->inputEnabled(), composerEnabled);
    QCOMPARE(c->composer()->field()->toPlainText(), fieldAfter);
    if (!error.isEmpty()) {
        // The text, the file and the reply stay for another try.
        QCOMPARE(c->attachment().has_value(), file);
        QCOMPARE(c->replyTarget().has_value(), reply);
        QCOMPARE(c->banners().last(), error);
    } else if (!sentPath.isEmpty()) {
        // Success clears the file and the reply together, so the next message cannot carry them
        // again by accident.
        QVERIFY(!c->attachment());
        QVERIFY(!c->replyTarget());
    }
}

void ConversationTest::textTypedDuringSendSurvives() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    s.type(QStringLiteral("first part"));
    // Waits until the first text is stored. The later check then proves that the draft was
    // updated, not merely written for the first time.
    QVERIFY(QTest::qWaitFor([&] { return s.draft(QStringLiteral("u-lina")) == u"first part"; }, 5000));
    Answer slow = Answer::ok(QJsonObject{{QStringLiteral("id"), QStringLiteral("dm-x")}});
    // The delay holds the send open long enough to type into the field while it runs.
    slow.delayMs = 400;
    s.fx.service->script(kPost, QStringLiteral("messages/u-lina"), slow);
    auto sending = c->send();
    QVERIFY(QTest::qWaitFor([&] { return c->sending(); }, 2000));
    QVERIFY(!c->refreshButton()->isEnabled());
    // setPlainText() left the cursor at the start. Without this move the result would read " and
    // morefirst part".
    c->composer()->field()->moveCursor(QTextCursor::End);
    c->composer()->field()->insertPlainText(QStringLiteral(" and more"));
    s.settle();
    QVERIFY(!c->sending());
    // The send carried "first part", but the field has changed since. Clearing it would lose the
    // new words, so the page keeps the whole text, and the draft follows it.
    QCOMPARE(c->composer()->field()->toPlainText(), QStringLiteral("first part and more"));
    QCOMPARE(s.draft(QStringLiteral("u-lina")), QStringLiteral("first part and more"));

    // Sent as it stood: the field and the draft are cleared.
    await(c->send());
    s.settle();
    QCOMPARE(c->composer()->field()->toPlainText(), QString());
    QVERIFY(QTest::qWaitFor([&] { return s.draft(QStringLiteral("u-lina")).isEmpty(); }, 5000));
}

void ConversationTest::liveEventsDuringLoadGiveOneSilentLoad() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    QVERIFY(QTest::qWaitFor([&] { return s.fx.service->openStreams() > 0; }, 5000));
    // The opening read mark pokes the stream: its load ends first.
    QVERIFY(QTest::qWaitFor([&] { return s.count(kPost, QStringLiteral("messages/u-lina/read")) == 1; }, 5000));
    // The mark's own event needs time to arrive and start its load. If it came later, it would add
    // a GET to the two that are counted.
    QTest::qWait(300);
    s.settle();
    s.fx.service->clearReceived();
    // The first load is visible and slow; two events come while it runs.
    QList<QJsonObject> messages = devservice::direct::conversation(*s.fx.service, kSara, QStringLiteral("u-lina"));
    QJsonArray list;
    for (const QJsonObject &m : messages) list.append(m);
    // Written out by hand because a scripted answer replaces the service's own one, and the page
    // needs the messages and the peer to count as loaded.
    Answer delayed = Answer::ok(QJsonObject{{QStringLiteral("messages"), list},
                                            {QStringLiteral("read_through"), QJsonValue()},
                                            {QStringLiteral("peer"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u-lina")},
                                                                                 {QStringLiteral("name"), QStringLiteral("Lina Farouk")},
                                                                                 {QStringLiteral("status"), QStringLiteral("online")}}}});
    delayed.delayMs = 500;
    s.fx.service->script(kGet, QStringLiteral("messages/u-lina"), delayed);
    // Called directly, the load is a visible one: it sets refreshing() and locks the input and the
    // refresh button while it runs.
    auto loading = c->load();
    QVERIFY(c->refreshing());
    QVERIFY(!c->composer()->inputEnabled());
    QVERIFY(!c->refreshButton()->isEnabled());
    s.fx.service->poke();
    s.fx.service->poke();
    // The flag shows that an event arrived during the running load. It can only hold yes or no,
    // which is how two events become a single further load.
    QVERIFY(QTest::qWaitFor([&] { return c->reloadPending(); }, 3000));
    bool sawVisibleRepeat = false;
    QObject::connect(c, &Conversation::stateChanged, c, [&] {
        // Watches every state change, because the repeat may be over before a later check could
        // look. A repeat that locked the input again would be caught here.
        if (s.count(kGet, QStringLiteral("messages/u-lina")) == 2 && c->loading() && c->refreshing()) sawVisibleRepeat = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return !c->loading(); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return s.count(kGet, QStringLiteral("messages/u-lina")) == 2 && !c->loading(); }, 5000));
    // Leaves time for a third load to show itself. Two are expected: the visible one and one
    // repeat for both events.
    QTest::qWait(300);
    QCOMPARE(s.count(kGet, QStringLiteral("messages/u-lina")), 2);
    QVERIFY(!sawVisibleRepeat);
    QVERIFY(!c->refreshing());
}

void ConversationTest::readMarkOnlyInFront() {
    Screen s;
    // Covered by another page while the first load runs.
    Conversation *c = s.open(QStringLiteral("u-lina"), std::nullopt, false);
    auto *cover = new QWidget;
    // The cover is pushed before the first answer arrives, so the page finishes loading while it
    // is not in front.
    auto covered = s.navigator->push(cover);
    s.settle();
    QVERIFY(c->loaded());
    // A mark sent by mistake would need a moment to arrive, so the zero is checked after a pause.
    QTest::qWait(100);
    QCOMPARE(s.count(kPost, QStringLiteral("messages/u-lina/read")), 0);
    s.navigator->pop();
    // Back in front, the next load marks.
    s.fx.service->poke();
    QVERIFY(QTest::qWaitFor([&] { return s.count(kPost, QStringLiteral("messages/u-lina/read")) == 1; }, 5000));
    const QList<devservice::Request> marks = s.fx.service->receivedFor(kPost, QStringLiteral("messages/u-lina/read"));
    QCOMPARE(bodyOf(marks.first()), QStringLiteral(R"({"through":"dm-lina-7"})"));
    // The value changes only after the service has accepted the mark, which is later than the
    // moment the request is counted.
    QTRY_COMPARE(c->readThrough(), QJsonValue(QStringLiteral("dm-lina-7")));

    // The application behind: a new message loads but is not marked; coming back marks it.
    c->lifecycleChanged(Qt::ApplicationInactive);
    const qsizetype before = c->messages().size();
    // The message is written straight into the service as the colleague's, so it reaches the page
    // as a live event and not as the result of a send.
    devservice::direct::sendText(*s.fx.service, QStringLiteral("u-lina"), kSara, QStringLiteral("Are you there?"));
    QVERIFY(QTest::qWaitFor([&] { return c->messages().size() == before + 1 && !c->loading(); }, 5000));
    // The count must stay at one here. The message is on the page, but with the application
    // inactive nobody can be taken to have read it.
    QTest::qWait(100);
    QCOMPARE(s.count(kPost, QStringLiteral("messages/u-lina/read")), 1);
    c->lifecycleChanged(Qt::ApplicationActive);
    QVERIFY(QTest::qWaitFor([&] { return s.count(kPost, QStringLiteral("messages/u-lina/read")) == 2; }, 5000));
    s.settle();
    // The same read_through is never marked twice.
    s.fx.service->poke();
    // The event causes another load with the same last message. The pause gives a repeated mark
    // time to arrive before the count is checked.
    QTest::qWait(300);
    s.settle();
    QCOMPARE(s.count(kPost, QStringLiteral("messages/u-lina/read")), 2);
}

void ConversationTest::readMarkFollowsNewReadThrough() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    QVERIFY(QTest::qWaitFor([&] { return s.count(kPost, QStringLiteral("messages/u-lina/read")) == 1; }, 5000));
    // A failed mark is not retried and leaves readThrough.
    s.fx.service->script(kPost, QStringLiteral("messages/u-lina/read"), Answer::fail(500, QStringLiteral("No")));
    // A new message is needed to cause a second mark, since the one for dm-lina-7 has already been
    // made.
    devservice::direct::sendText(*s.fx.service, QStringLiteral("u-lina"), kSara, QStringLiteral("One"));
    QVERIFY(QTest::qWaitFor([&] { return s.count(kPost, QStringLiteral("messages/u-lina/read")) == 2; }, 5000));
    s.settle();
    QTest::qWait(200);
    QCOMPARE(s.count(kPost, QStringLiteral("messages/u-lina/read")), 2);
    // The old value stays because the service refused the newer one. The next line adds that such
    // a failure is kept from the user.
    QCOMPARE(c->readThrough(), QJsonValue(QStringLiteral("dm-lina-7")));
    QVERIFY(!c->error());
}

void ConversationTest::openingJumpOnceAfterFirstSuccess() {
    Screen s;
    // The first load is made to fail so that the jump has nothing to go to. It must stay due and
    // not be used up.
    s.fx.service->script(kGet, QStringLiteral("messages/u-lina"), Answer::fail(500, QStringLiteral("No")));
    Conversation *c = s.open(QStringLiteral("u-lina"), QStringLiteral("dm-lina-1"));
    QVERIFY(!c->jumped());
    QVERIFY(!c->list()->highlightedId());
    int jumps = 0;
    QObject::connect(c->list(), &MessageListView::jumpFinished, c, [&jumps] { ++jumps; });
    await(c->load());
    QVERIFY(c->jumped());
    // The signal comes when the scrolling has ended, later than jumped() turns true, so it has to
    // be waited for.
    QVERIFY(QTest::qWaitFor([&] { return jumps == 1; }, 5000));
    QCOMPARE(c->list()->highlightedId(), std::optional<QString>(QStringLiteral("dm-lina-1")));
    await(c->load());
    // Long enough for a second jump to finish and be counted. Later loads must not pull the reader
    // back to the message.
    QTest::qWait(600);
    QCOMPARE(jumps, 1);
}

// The last two columns are separate facts. "taken" says that the page used the key and the field
// must not see it, "sends" how many messages follow. A key can be taken without sending.
void ConversationTest::enterKey_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<bool>("preedit");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("sends");

    const int press = QEvent::KeyPress, release = QEvent::KeyRelease;
    QTest::newRow("Enter") << press << int(Qt::Key_Return) << 0 << false << false << true << 1;
    // The numpad sets a modifier of its own, which must not be mistaken for one the user holds
    // down.
    QTest::newRow("numpad Enter") << press << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << false << true << 1;
    // With Shift the key is left to the field. The next rows fix the same for Control, Alt and
    // Meta.
    QTest::newRow("Shift") << press << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << false << false << 0;
    QTest::newRow("Control") << press << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << false << false << 0;
    QTest::newRow("Alt") << press << int(Qt::Key_Return) << int(Qt::AltModifier) << false << false << false << 0;
    QTest::newRow("Meta") << press << int(Qt::Key_Return) << int(Qt::MetaModifier) << false << false << false << 0;
    QTest::newRow("Shift numpad") << press << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier) << false
                                  << false << false << 0;
    // A held key is swallowed without sending, so it neither sends again and again nor adds lines
    // to the field.
    QTest::newRow("key repeat") << press << int(Qt::Key_Return) << 0 << true << false << true << 0;
    QTest::newRow("key up") << release << int(Qt::Key_Return) << 0 << false << false << true << 0;
    // While an input method is composing, Enter belongs to it and confirms the word, so the page
    // must leave it alone.
    QTest::newRow("preedit") << press << int(Qt::Key_Return) << 0 << false << true << false << 0;
    QTest::newRow("other key") << press << int(Qt::Key_A) << 0 << false << false << false << 0;
}

void ConversationTest::enterKey() {
    QFETCH(int, type);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, repeat);
    QFETCH(bool, preedit);
    QFETCH(bool, taken);
    QFETCH(int, sends);

    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    s.type(QStringLiteral("Hello"));
    if (preedit) {
        // Puts the field into the state of an unfinished word. The check after it makes sure the
        // row really tests composing.
        QInputMethodEvent composing(QStringLiteral("ka"), {});
        QApplication::sendEvent(c->composer()->field(), &composing);
        QVERIFY(c->composer()->field()->composing());
    }
    // The event is built by hand and given straight to composerKey(), which makes its return value
    // visible and lets the row set the repeat flag.
    QKeyEvent event(QEvent::Type(type), key, Qt::KeyboardModifiers(modifiers), QString(), repeat);
    QCOMPARE(c->composerKey(&event), taken);
    QTest::qWait(50);
    s.settle();
    QCOMPARE(s.count(kPost, QStringLiteral("messages/u-lina")), sends);
}

void ConversationTest::closingBeforeFirstAnswer() {
    Screen s;
    QList<QJsonObject> messages = devservice::direct::conversation(*s.fx.service, kSara, QStringLiteral("u-lina"));
    QJsonArray list;
    for (const QJsonObject &m : messages) list.append(m);
    Answer slow = Answer::ok(QJsonObject{{QStringLiteral("messages"), list},
                                         {QStringLiteral("read_through"), QStringLiteral("dm-lina-7")},
                                         {QStringLiteral("peer"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u-lina")}}}});
    // The page is closed within these 300 milliseconds, so the answer arrives when nobody is left
    // to receive it.
    slow.delayMs = 300;
    s.fx.service->script(kGet, QStringLiteral("messages/u-lina"), slow);
    Conversation *c = s.open(QStringLiteral("u-lina"), QStringLiteral("dm-lina-1"), false);
    QVERIFY(c->firstLoad());
    s.navigator->pop();
    // The pointer turning null proves that the page is deleted and not just hidden, which makes
    // the late answer a real test.
    QVERIFY(QTest::qWaitFor([&] { return s.page.isNull(); }, 2000));
    QVERIFY(QTest::qWaitFor([&] { return s.count(kGet, QStringLiteral("messages/u-lina")) == 1; }, 3000));
    // Waits well past the delayed answer. It carries messages and a read_through, yet no read mark
    // may follow from a page that is gone, and the exit callback must stay unused.
    QTest::qWait(700);
    QCOMPARE(s.count(kPost, QStringLiteral("messages/u-lina/read")), 0);
    QCOMPARE(s.exits, 0);
}

void ConversationTest::unauthorisedSignsOut() {
    Screen s;
    // A page in between makes the depth meaningful. Closing only the conversation would leave two
    // levels, while signing out has to return to the first.
    auto *middle = new QWidget;
    auto pushed = s.navigator->push(middle);
    s.fx.service->script(kGet, QStringLiteral("messages/u-lina"), Answer::fail(401, QStringLiteral("Session expired")));
    s.open(QStringLiteral("u-lina"), std::nullopt, false);
    // The callback runs once for the one refused load. A second call would mean that the same
    // sign-out was handled twice.
    QVERIFY(QTest::qWaitFor([&] { return s.exits == 1; }, 5000));
    QCOMPARE(s.navigator->depth(), 1);
}

// How the colleague's state shows: composer, banners, replies.
void ConversationTest::peerStates_data() {
    // Busy and on break still permit writing. Offline and departed both block it, but with
    // different banners, since only the first can end by itself.
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QStringList>("banners");
    QTest::addColumn<QString>("status");

    QTest::newRow("online") << "u-lina" << false << QStringList() << "Online";
    QTest::newRow("busy writes") << "u-omar" << false << QStringList() << "Busy";
    QTest::newRow("break writes") << "u-nadia" << false << QStringList() << "On break";
    QTest::newRow("offline reads only")
        << "u-karim" << true
        << QStringList{QStringLiteral("You can send when your colleague is online again."),
                       QStringLiteral("Replies from this person are closed. Open a temporary window to allow a response.")}
        << "Offline";
    QTest::newRow("departed")
        << "u-maha" << true << QStringList{QStringLiteral("Left the company · Your conversation is saved and read only.")}
        << "Left the company";
}

void ConversationTest::peerStates() {
    QFETCH(QString, peer);
    QFETCH(bool, blocked);
    QFETCH(QStringList, banners);
    QFETCH(QString, status);

    Screen s;
    Conversation *c = s.open(peer);
    QVERIFY(c->loaded());
    QCOMPARE(c->blocked(), blocked);
    QCOMPARE(c->composer()->inputEnabled(), !blocked);
    QCOMPARE(c->banners(), banners);
    const QString line = c->findChild<QLabel *>(QStringLiteral("conversation-status"))->text();
    // Only the beginning is compared, because the line can go on with the department after the
    // status.
    QVERIFY2(line.startsWith(status), qPrintable(line));
    // A send is refused without a request.
    s.type(QStringLiteral("Hi"));
    // Opening the page has already caused requests. They are cleared so that the count shows only
    // what this send does.
    s.fx.service->clearReceived();
    await(c->send());
    QCOMPARE(s.count(kPost, QStringLiteral("messages/") + peer), blocked ? 0 : 1);
}

void ConversationTest::failedFirstLoad() {
    Screen s;
    s.fx.service->script(kGet, QStringLiteral("messages/u-lina"), Answer::fail(503, QStringLiteral("Down")));
    Conversation *c = s.open(QStringLiteral("u-lina"));
    QVERIFY(!c->loaded());
    // Until a load succeeds nothing is known about the colleague, so the page refuses to write
    // instead of assuming that it may.
    QVERIFY(c->blocked());
    QCOMPARE(c->emptyText(), QStringLiteral("Refresh to try again"));
    QCOMPARE(c->banners(), QStringList{QStringLiteral("Could not complete the request. Please try again.")});
    QVERIFY(!c->composer()->inputEnabled());
    // A live failure other than 401 only shows the reconnecting banner; the next event clears it.
    s.fx.service->pokeStatus(500);
    // The spy is set up before the event loop runs again. With a 20 millisecond backoff the stream
    // could otherwise reopen unseen.
    QSignalSpy reopened(s.fx.service.get(), &devservice::DevService::streamOpened);
    QVERIFY(QTest::qWaitFor([&] { return c->reconnecting(); }, 5000));
    QCOMPARE(c->banners().first(), QStringLiteral("Reconnecting to live updates…"));
    QVERIFY(reopened.wait(10000));
    QTest::qWait(50);
    // An event does two things here: it ends the reconnecting state and starts the load that makes
    // up for the failed first one.
    s.fx.service->poke();
    QVERIFY(QTest::qWaitFor([&] { return !c->reconnecting() && c->loaded(); }, 5000));
    s.settle();
    QCOMPARE(c->emptyText(), QString());
    QCOMPARE(c->banners(), QStringList());
    QVERIFY(c->composer()->inputEnabled());
}

// Whatever the id holds, it stays one segment of every path.
void ConversationTest::peerIdIsOneSegment() {
    Screen s;
    // The id contains a slash, two dots, a question mark and a hash, each of which would change
    // the address if it were inserted as it stands.
    Conversation *c = s.open(QStringLiteral("u/../x?y#z"));
    QCOMPARE(c->error(), std::optional<QString>(QStringLiteral("Could not complete the request. Please try again.")));
    // The whole id arrives as one encoded segment: the slashes become %2F, the question mark %3F
    // and the hash %23, while dots need no encoding.
    QCOMPARE(s.count(kGet, QStringLiteral("messages/u%2F..%2Fx%3Fy%23z")), 1);
    QCOMPARE(s.count(kGet, QStringLiteral("x")), 0);
}

void ConversationTest::statusLine_data() {
    QTest::addColumn<QJsonObject>("peer");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("line");
    // Takes JSON values rather than strings, so that rows can pass null or a value of the wrong
    // type, as an answer might contain.
    const auto peer = [](QJsonValue status, QJsonValue deleted, QJsonValue path) {
        return QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("deleted"), deleted},
                           {QStringLiteral("department_path"), path}};
    };
    // The number 1 in "deleted" outweighs any status, so an account still shown as online reads as
    // having left.
    QTest::newRow("left wins over online") << peer("online", 1, "HR") << false << "Left the company · HR";
    // Only the number counts: JSON true is a different type and leaves the status in force. A null
    // department adds nothing to the line.
    QTest::newRow("deleted true is not 1") << peer("online", true, QJsonValue()) << false << "Online";
    QTest::newRow("break arabic") << peer("break", 0, "") << true << "بريك";
    QTest::newRow("busy") << peer("busy", 0, "Sales / North") << false << "Busy · Sales / North";
    // A status that is not known falls back to offline, and a department that is not text is
    // dropped together with its separator.
    QTest::newRow("unknown") << peer("away", 0, 7) << false << "Offline";
    QTest::newRow("offline arabic") << peer(QJsonValue(), 0, "المبيعات") << true << "غير متصل · المبيعات";
}

void ConversationTest::statusLine() {
    QFETCH(QJsonObject, peer);
    QFETCH(bool, arabic);
    QFETCH(QString, line);
    // The function is static and works on the object alone, so this test needs neither a service
    // nor a page.
    QCOMPARE(Conversation::statusLine(peer, arabic), line);
}

// The screen as its users see it, in both reading directions, with a reply and a file waiting.
void ConversationTest::screenshots() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        for (const QString &peer : {QStringLiteral("u-lina"), QStringLiteral("u-karim")}) {
            // Each picture gets a service and a page of its own, so a draft or reply from one
            // cannot appear in the next.
            Screen s;
            Conversation *c = s.open(peer, std::nullopt, true, {false, nullptr}, arabic);
            QCOMPARE(c->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
            if (peer == u"u-lina") {
                s.type(arabic ? QStringLiteral("تمام، أراك هناك") : QStringLiteral("Great, see you there"));
                // Takes the fourth message, so the conversation with this peer must hold at least
                // four.
                Q_EMIT c->list()->replyRequested(c->messages().at(3));
            }
            c->list()->scrollToBottom();
            // Gives scrolling and layout time to finish, so the picture shows the end of the
            // conversation at rest.
            QTest::qWait(200);
            // The peer's id loses its first two characters in the name, so u-lina in English
            // becomes conversation_lina_en.png.
            QVERIFY(s.navigator->grab().save(
                dir + QStringLiteral("/conversation_%1_%2.png").arg(peer.mid(2), arabic ? "ar" : "en")));
        }
    }
}

QTEST_MAIN(ConversationTest)
#include "tst_conversation.moc"
