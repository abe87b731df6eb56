// The contact rules of the one-to-one conversation against the stand-in service on loopback:
// the reply-window timer and what ends when it fires, a window the service keeps reporting
// after it ended, the contact banner's blocks and buttons, the supervisor's conversation, and
// the contact sessions with their dialog, request ids and failures.
#include "support/chat_screen_fixture.h"

#include "devservice/contact_sessions.h"
#include "platform/widgets/limited_text_edit.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/chat_composer.h"
#include "zentaro/features/conversation.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <ctime>

using namespace zentaro;
using devservice::Answer;
using testing::await;
namespace contact = devservice::contact;

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kSara = QStringLiteral("u-sara");
const QString kGeneric = QStringLiteral("Could not complete the request. Please try again.");
// Must equal the screen's English text to the letter, since tests compare it whole with both the
// banner strings and the drawn labels.
const QString kClosedText =
    QStringLiteral("Replies are closed. For a new request, contact your department supervisor. History remains available.");
// The order here is the order in which shownButtons() and enabledButtons() report names, and tests
// compare those lists with their order, so expected lists must follow it too.
const QStringList kButtons{QStringLiteral("contact-supervisor"), QStringLiteral("contact-allow-hour"),
                           QStringLiteral("contact-allow-day"), QStringLiteral("contact-end")};

// Seconds since the epoch, the unit of the contact windows. Dividing by 1000.0 keeps the
// milliseconds, without which a window such as now() + 0.2 would lose its meaning.
double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Text that is not a JSON object gives an empty object instead of an error, so a caller that
// depends on the content has to check for that.
QJsonObject parse(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// Runs a block with the process's time zone set, and puts it back.
struct ZoneScope {
    explicit ZoneScope(const char *zone) : before(qgetenv("TZ")) {
        // Setting the variable is not enough: tzset() makes the C library read it again. The
        // destructor needs the same pair of steps to bring the old zone back.
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneScope() {
        // An unset variable and an empty one both read as empty here, and both end up unset.
        if (before.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", before);
        tzset();
    }
    QByteArray before;
};

// One conversation screen on the fixture's navigator, talking to the fixture's service. A test
// opens the page, usually calls quiet(), then changes the service's contact record or applies an
// answer, and reads the result through the helpers below. After open() the navigator's depth is 2,
// with the conversation on top.
struct Screen : testing::ChatScreenFixture {
    int exits = 0;
    // A QPointer turns null when the page is destroyed, and settle() tests it before asking the
    // page for its state.
    QPointer<Conversation> page;

    Conversation *open(const QString &peer, bool arabic = false) {
        // The peer is given by id alone, so a name or presence can come only from a later answer.
        // The callback counts the page's requests to leave, which is how the 401 case is seen.
        page = new Conversation(api, std::nullopt, kSara, QJsonObject{{QStringLiteral("id"), peer}}, arabic,
                                [this] { ++exits; }, ConversationOptions{false, nullptr});
        auto pushed = navigator->push(page);
        settle();
        return page;
    }
    void settle() {
        // Idle means that no load, send or contact request is running. A failing QVERIFY in a
        // helper records the failure and leaves the helper, but the calling test carries on, so
        // later failures in the same test may merely follow from this one.
        QVERIFY(QTest::qWaitFor([this] { return page && !page->loading() && !page->sending() && !page->managing(); }, 8000));
        // A short turn of the event loop lets work queued by the finished request run before the
        // test looks at the widgets.
        QTest::qWait(30);
    }
    // Ends the live stream for the rest of the test, so that only the screen's own loads run.
    void quiet() {
        // The stream has to be open before it can be ended. The pause and settle() after it give
        // loads that begin around the connection time to finish, so that they do not fall into a
        // test's later counts.
        QVERIFY(QTest::qWaitFor([this] { return fx.service->openStreams() > 0; }, 5000));
        QTest::qWait(200);
        settle();
        fx.service->pokeStatus(503);
        // From here on the page shows its reconnecting banner, so a test that compares banners()
        // after quiet() has to allow for that extra first entry.
        QVERIFY(QTest::qWaitFor([this] { return page->reconnecting(); }, 5000));
        settle();
    }
    // The total since the service started, not since the last call. Tests note the value first and
    // compare differences, as in before + 1.
    int count(const QString &method, const QString &path) const {
        return int(fx.service->receivedFor(method, path).size());
    }
    // Null when the page has no such button. The list helpers check or filter for that, while
    // tests that click expect the button to exist.
    QPushButton *button(const QString &name) const { return page->findChild<QPushButton *>(name); }
    // The contact banner's lines as drawn, top first.
    QStringList contactLines() const {
        QStringList drawn;
        // The order of the result comes from this list of names, not from the labels' positions.
        for (const char *name : {"contact-closed", "contact-until", "contact-manage"}) {
            // isHidden() reads the label's own flag, so a line counts even when a widget further
            // up is not on screen.
            QLabel *label = page->findChild<QLabel *>(QLatin1StringView(name));
            if (label && !label->isHidden()) drawn.append(label->text());
        }
        return drawn;
    }
    // The banner's buttons that are shown (each one's own flag: the banner may be hidden).
    QStringList shownButtons() const {
        QStringList out;
        for (const QString &name : kButtons) {
            QPushButton *b = button(name);
            // The parent's flag is read as well as the button's, because hiding the row that holds
            // a button leaves the button's own flag unchanged.
            if (b && !b->isHidden() && !b->parentWidget()->isHidden()) out.append(name);
        }
        return out;
    }
    QStringList enabledButtons() const {
        QStringList out;
        for (const QString &name : shownButtons())
            if (button(name)->isEnabled()) out.append(name);
        return out;
    }
    platform::ModalDialog *dialog() const {
        // The dialog is looked up below the navigator, not below the page. One that still exists
        // but is no longer visible counts as closed.
        platform::ModalDialog *d = navigator->findChild<platform::ModalDialog *>(QStringLiteral("contact-session-dialog"));
        return d && d->isVisible() ? d : nullptr;
    }
    // Waits for the contact-session dialog and presses its button (0 Cancel, 1 Confirm), or
    // dismisses it with Escape (-1).
    void answerDialog(int button) {
        QVERIFY(QTest::qWaitFor([this] { return dialog() != nullptr; }, 3000));
        if (button < 0)
            dialog()->reject();
        else
            QTest::mouseClick(dialog()->button(button), Qt::LeftButton);
        // Waiting until the dialog is gone keeps a following dialog() call from finding the one
        // just answered.
        QVERIFY(QTest::qWaitFor([this] { return dialog() == nullptr; }, 3000));
    }
    QList<devservice::Request> sessions(const QString &peer) const {
        // The peer is matched in the form in which it stands in the request path, so an id with
        // special characters has to be passed percent-encoded.
        return fx.service->receivedFor(kPost, QStringLiteral("contact-sessions/") + peer);
    }
    // Confirms the dialog and waits for the request (the sent-th to peer) and its load.
    void confirmSession(const QString &peer, int sent) {
        answerDialog(1);
        // The number is the running total for the peer, not one per call: the third confirmation
        // in a test passes 3.
        QVERIFY(QTest::qWaitFor([&] { return sessions(peer).size() == sent; }, 3000));
        settle();
    }
};

// An answer of GET "messages/<peer>" with the given contact, for the state change alone.
QJsonObject answerWith(const QJsonValue &contactValue, const QString &status = QStringLiteral("online")) {
    // Handed to applyAnswer(), this skips the network, so a test controls the record and its
    // server time exactly. The peer is u-lina whatever page it is applied to.
    return QJsonObject{{QStringLiteral("messages"), QJsonArray{}},
                       {QStringLiteral("read_through"), QJsonValue()},
                       {QStringLiteral("peer"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u-lina")},
                                                            {QStringLiteral("name"), QStringLiteral("Lina Farouk")},
                                                            {QStringLiteral("status"), status}}},
                       {QStringLiteral("contact"), contactValue}};
}

} // namespace

// Tests share no state: each builds its own Screen, and so its own page and service. A slot ending
// in _data supplies the rows on which the slot of the same name is run.
class ConversationContactTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    void records_data();
    void records();
    void expiryLabel_data();
    void expiryLabel();
    void windowEndsOnTime();
    void pastWindowStillReportedLoadsOnce();
    void longWindowEndsAfterOneDayUntilReloaded();
    void bothWindowsEndTogether();
    void malformedWindowFailsLoad_data();
    void malformedWindowFailsLoad();
    void supervisorOpensOwnConversation();
    void confirmationsSendFreshIds();
    void dialogTexts_data();
    void dialogTexts();
    void oneSessionAtATime();
    void sessionFailures_data();
    void sessionFailures();
    void sessionPathIsOneSegment();
    void screenshots();
};

// A contact record, read against a fixed server time T, into the timer's delay and the
// banner's lines and buttons. "{reply}" and "{own}" stand for the labels of those expiries.
void ConversationContactTest::records_data() {
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("status");    // the peer's presence
    QTest::addColumn<int>("delay");         // -1: no timer
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("enabled");

    const QString until = QStringLiteral("You may reply until {reply}");
    const QString closedFromPeer =
        QStringLiteral("Replies from this person are closed. Open a temporary window to allow a response.");
    const QString temporary = QStringLiteral("Temporary replies until {own}");
    const QStringList allow{QStringLiteral("contact-allow-hour"), QStringLiteral("contact-allow-day")};
    const QStringList end{QStringLiteral("contact-end")};
    const QStringList supervisor{QStringLiteral("contact-supervisor")};
    const QStringList none;

    // Without the service's clock there is nothing to measure the expiry against, so no delay can
    // be worked out, but the label needs only the expiry itself.
    QTest::newRow("no server_time: no timer, the time still shows")
        << R"({"reply_expires": "T+100"})" << "online" << -1 << QStringList{until} << none << none;
    // The delay is the distance from server_time in milliseconds: 100 s gives 100000.
    QTest::newRow("window 100 s ahead") << R"({"server_time": "T", "reply_expires": "T+100"})" << "online" << 100000
                                        << QStringList{until} << none << none;
    // 0.0004 s is 0.4 ms. Rounding down would give 0 and end the window before its expiry, so the
    // delay goes up to 1.
    QTest::newRow("part of a millisecond rounds up") << R"({"server_time": "T", "reply_expires": "T+0.0004"})"
                                                     << "online" << 1 << QStringList{until} << none << none;
    // The distance is -30 s, and the delay is held at 0. The timer is still a real one, so the
    // line stays until the event loop runs.
    QTest::newRow("past expiry fires at once") << R"({"server_time": "T", "reply_expires": "T-30"})" << "online" << 0
                                               << QStringList{until} << none << none;
    // One timer serves both windows and takes the nearer end: 60 s of 500 s and 60 s gives 60000.
    QTest::newRow("the smaller of both") << R"({"server_time": "T", "reply_expires": "T+500", "own_reply_expires": "T+60",
                                               "manage_replies": true})"
                                         << "online" << 60000 << QStringList{until, temporary} << end << end;
    QTest::newRow("both equal") << R"({"server_time": "T", "reply_expires": "T+30", "own_reply_expires": "T+30",
                                       "manage_replies": true})"
                                << "online" << 30000 << QStringList{until, temporary} << end << end;
    // 259200 s would be 259200000 ms, but one wait is capped at a day, 86400000 ms.
    QTest::newRow("three days: one day") << R"({"server_time": "T", "reply_expires": "T+259200"})" << "online"
                                         << 86400000 << QStringList{until} << none << none;
    QTest::newRow("nulls: no timer") << R"({"server_time": "T", "reply_expires": null, "own_reply_expires": null})"
                                     << "online" << -1 << QStringList{} << none << none;
    QTest::newRow("managing without a window") << R"({"server_time": "T", "manage_replies": true})" << "online" << -1
                                               << QStringList{closedFromPeer} << allow << allow;
    // Offline, the allow buttons stay in place but cannot be pressed. Ending a window does not
    // depend on presence, as the next row shows.
    QTest::newRow("allow disabled while the person is offline")
        << R"({"server_time": "T", "manage_replies": true, "own_reply_expires": null})" << "offline" << -1
        << QStringList{closedFromPeer} << allow << none;
    QTest::newRow("end stays enabled while the person is offline")
        << R"({"server_time": "T", "manage_replies": true, "own_reply_expires": "T+3600"})" << "offline" << 3600000
        << QStringList{temporary} << end << end;
    // The permanent text takes the place of both the temporary line and the buttons. The timer
    // still runs for own_reply_expires, 60 s ahead.
    QTest::newRow("permanent access: text only")
        << R"({"server_time": "T", "manage_replies": true, "peer_permanent_access": true, "own_reply_expires": "T+60"})"
        << "online" << 60000 << QStringList{QStringLiteral("This person has permanent contact access from your administrator.")}
        << none << none;
    // Flags count only as JSON booleans. The number 1 does not switch managing on, and without
    // managing the permanent access text stays away too.
    QTest::newRow("manage_replies 1 is not true") << R"({"manage_replies": 1, "peer_permanent_access": true})" << "online"
                                                  << -1 << QStringList{} << none << none;
    QTest::newRow("closed with a supervisor")
        << R"({"can_send": false, "supervisor": {"id": "u-nadia", "name": "Nadia Saleh"}})" << "online" << -1
        << QStringList{kClosedText} << supervisor << supervisor;
    QTest::newRow("closed without a supervisor: no button") << R"({"can_send": false})" << "online" << -1
                                                            << QStringList{kClosedText} << none << none;
    QTest::newRow("a supervisor that is no object: no button") << R"({"can_send": false, "supervisor": "u-nadia"})"
                                                               << "online" << -1 << QStringList{kClosedText} << none << none;
    // Both lines show, the closed text first. The person is online here, so it is can_send that
    // disables the allow buttons.
    QTest::newRow("closed and managing: allow disabled")
        << R"({"can_send": false, "manage_replies": true})" << "online" << -1 << QStringList{kClosedText, closedFromPeer}
        << allow << none;
    // Same rule in the other direction: only a JSON false closes the conversation, so neither the
    // closed text nor the supervisor's button appears.
    QTest::newRow("can_send 0 is not false") << R"({"can_send": 0, "supervisor": {"id": "u-nadia"}})" << "online" << -1
                                             << QStringList{} << none << none;
}

void ConversationContactTest::records() {
    QFETCH(QString, contact);
    QFETCH(QString, status);
    QFETCH(int, delay);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, enabled);

    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    // Without this, a load set off by the live stream could replace the record applied below.
    s.quiet();
    // Times as offsets of T, so that each row reads as the case it pins.
    constexpr double T = 1'800'000'000;
    QString json = contact;
    // The quotes are part of the match, so the result is a JSON number and not a string: "T-30"
    // becomes 1799999970.0000, and a bare "T" has an empty offset, which reads as 0. Four decimals
    // keep the row with 0.0004. Each pass searches from the start again, since a replacement
    // shifts the positions after it.
    static const QRegularExpression offset(QStringLiteral("\"T([+-][0-9.]+)?\""));
    for (QRegularExpressionMatch m = offset.match(json); m.hasMatch(); m = offset.match(json))
        json.replace(m.capturedStart(), m.capturedLength(), QString::number(T + m.captured(1).toDouble(), 'f', 4));
    const QJsonObject record = parse(json);
    // A typing error in a row would parse to an empty record, and rows that expect no timer and no
    // lines could then pass without testing anything.
    QVERIFY2(!record.isEmpty(), qPrintable(json));
    // Nothing from here to the end of the test runs the event loop, so even a timer with delay 0
    // is still pending when it is checked.
    c->applyAnswer(answerWith(record, status));

    if (delay < 0) {
        // No timer may mean either that none was created or that one exists but is stopped.
        QVERIFY(!c->replyTimer() || !c->replyTimer()->isActive());
    } else {
        QVERIFY(c->replyTimer() && c->replyTimer()->isActive());
        QCOMPARE(c->replyTimer()->interval(), delay);
    }
    QStringList expected;
    // The labels are taken from the page itself, so the rows hold in whatever time zone the test
    // runs. The label's own text is pinned by expiryLabel().
    for (QString line : lines)
        expected.append(line.replace(QStringLiteral("{reply}"), c->expiryLabel(record.value(QStringLiteral("reply_expires"))))
                            .replace(QStringLiteral("{own}"), c->expiryLabel(record.value(QStringLiteral("own_reply_expires")))));
    // Below the reconnecting banner and the presence banner, each line once, in order.
    QStringList banners = c->banners();
    banners.removeFirst();
    if (status == u"offline") banners.removeFirst();
    // The first comparison covers the page's state, the next three what its widgets show of it.
    QCOMPARE(banners, expected);
    QCOMPARE(s.contactLines(), expected);
    QCOMPARE(s.shownButtons(), shown);
    QCOMPARE(s.enabledButtons(), enabled);
}

void ConversationContactTest::expiryLabel_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QDateTime>("local");   // invalid: empty text
    // 2026-03-02 14:30 in Riyadh.
    const QDateTime at(QDate(2026, 3, 2), QTime(14, 30));
    // 1772451000 is 11:30 UTC on 2 March 2026, and Riyadh is three hours ahead, which gives 14:30.
    QTest::newRow("a number") << QJsonValue(1772451000.0) << false << at;
    QTest::newRow("arabic digits throughout") << QJsonValue(1772451000.0) << true << at;
    // 59.9996 s past 14:30 rounds to 60000 ms, so the label reads 14:31. Cutting the fraction off
    // would leave it at 14:30.
    QTest::newRow("milliseconds round to the next minute") << QJsonValue(1772451059.9996) << false << at.addSecs(60);
    // A string of digits is not converted: anything but a JSON number gives an empty label.
    QTest::newRow("text") << QJsonValue(QStringLiteral("1772451000")) << false << QDateTime();
    QTest::newRow("null") << QJsonValue() << false << QDateTime();
    QTest::newRow("true") << QJsonValue(true) << false << QDateTime();
}

void ConversationContactTest::expiryLabel() {
    QFETCH(QJsonValue, value);
    QFETCH(bool, arabic);
    QFETCH(QDateTime, local);
    // Declared before the screen, so the zone is set while the page is built and is put back only
    // after the page is gone.
    ZoneScope zone("Asia/Riyadh");
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"), arabic);
    if (!local.isValid()) {
        QCOMPARE(c->expiryLabel(value), QString());
        return;
    }
    // Day before month without leading zeros, then a space and the time: 2 March is 2/3.
    const QString day = arabic ? QStringLiteral("٢/٣ ") : QStringLiteral("2/3 ");
    QCOMPARE(c->expiryLabel(value), day + timeOfDay(local, arabic));
    // Beyond what a date holds: still a text, never a crash.
    QVERIFY(!c->expiryLabel(QJsonValue(1e300)).isEmpty());
}

// A window that ends 200 ms after the service's clock: the composer closes on time, the closed
// text shows and exactly one silent load follows.
void ConversationContactTest::windowEndsOnTime() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    s.quiet();
    // Set on the service only. The page learns of it through the silent load that follows.
    contact::setReplyWindow(*s.fx.service, kSara, QStringLiteral("u-lina"), now() + 0.2);
    await(c->load(true));
    QVERIFY(c->composer()->inputEnabled());
    QVERIFY(c->replyTimer()->isActive());
    // The answer is made a little after now() was read, so the delay is at most the full 200 ms
    // and normally less.
    QVERIFY2(c->replyTimer()->interval() <= 200, qPrintable(QString::number(c->replyTimer()->interval())));
    QVERIFY(s.contactLines().first().startsWith(QStringLiteral("You may reply until ")));
    // Counted after the test's own load, so the single extra request expected below is the one the
    // timer sets off.
    const int before = s.count(kGet, QStringLiteral("messages/u-lina"));
    QVERIFY(QTest::qWaitFor([&] { return !c->composer()->inputEnabled(); }, 3000));
    QVERIFY(c->blocked());
    QCOMPARE(s.contactLines().first(), kClosedText);
    QTRY_COMPARE(s.count(kGet, QStringLiteral("messages/u-lina")), before + 1);
    s.settle();
    // The count was already right above. Waiting and comparing again shows that no second load
    // follows the first.
    QTest::qWait(400);
    QCOMPARE(s.count(kGet, QStringLiteral("messages/u-lina")), before + 1);
    // The service's record after the end: closed, with the supervisor to turn to.
    QVERIFY(!c->composer()->inputEnabled());
    // A default QJsonValue is JSON null. A missing key reads as undefined and would not compare
    // equal, so the key has to be present with a null value.
    QCOMPARE(c->contact()->value(QStringLiteral("reply_expires")), QJsonValue());
    QCOMPARE(s.shownButtons(), QStringList{QStringLiteral("contact-supervisor")});
}

// A service that keeps answering a window that has ended: one silent load, not a stream of
// them; a new value is timed again.
void ConversationContactTest::pastWindowStillReportedLoadsOnce() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    s.quiet();
    // The last argument makes the service go on reporting the window although it is over.
    contact::setReplyWindow(*s.fx.service, kSara, QStringLiteral("u-lina"), now() - 5, true);
    const int before = s.count(kGet, QStringLiteral("messages/u-lina"));
    await(c->load(true));
    // Two requests: the load made here, and the one the timer starts when the past expiry fires at
    // once. The second answer repeats the same expiry, which must not start a third.
    QVERIFY(QTest::qWaitFor([&] { return s.count(kGet, QStringLiteral("messages/u-lina")) == before + 2; }, 3000));
    s.settle();
    QTest::qWait(600);
    QCOMPARE(s.count(kGet, QStringLiteral("messages/u-lina")), before + 2);
    // The repeated past value ends the window at once: closed, and no timer left running.
    QVERIFY(!c->replyTimer()->isActive());
    QVERIFY(!c->composer()->inputEnabled());
    QCOMPARE(s.contactLines().first(), kClosedText);
    QCOMPARE(c->contact()->value(QStringLiteral("reply_expires")), QJsonValue());

    // A granted window that already ended, reported again with it, ends at once as well.
    contact::overrideKeys(*s.fx.service, kSara, QStringLiteral("u-lina"),
                          QJsonObject{{QStringLiteral("manage_replies"), true},
                                      {QStringLiteral("own_reply_expires"), now() - 3}});
    // Again two requests, now for the granted window. The old reply expiry is still being reported
    // alongside it and adds none. now() - 3 was worked out once, so the service repeats the very
    // same number.
    await(c->load(true));
    QVERIFY(QTest::qWaitFor([&] { return s.count(kGet, QStringLiteral("messages/u-lina")) == before + 4; }, 3000));
    s.settle();
    QTest::qWait(400);
    QCOMPARE(s.count(kGet, QStringLiteral("messages/u-lina")), before + 4);
    QVERIFY(!c->replyTimer()->isActive());
    QCOMPARE(s.shownButtons(), (QStringList{QStringLiteral("contact-allow-hour"), QStringLiteral("contact-allow-day")}));

    // Once the service reports a new window, it is open and timed again.
    contact::overrideKeys(*s.fx.service, kSara, QStringLiteral("u-lina"), QJsonObject{{QStringLiteral("own_reply_expires"), QJsonValue()}});
    contact::setReplyWindow(*s.fx.service, kSara, QStringLiteral("u-lina"), now() + 60);
    await(c->load(true));
    QVERIFY(c->composer()->inputEnabled());
    QVERIFY(c->replyTimer()->isActive());
    // The load takes some of the 60 s, so up to two seconds less is accepted.
    QVERIFY(c->replyTimer()->interval() > 58000 && c->replyTimer()->interval() <= 60000);
}

// A window further away than a day shows as ended when the day's timer fires, until the silent
// load brings the service's record back with a new day's timer.
void ConversationContactTest::longWindowEndsAfterOneDayUntilReloaded() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    s.quiet();
    contact::setReplyWindow(*s.fx.service, kSara, QStringLiteral("u-lina"), now() + 3 * 86400);
    await(c->load(true));
    QCOMPARE(c->replyTimer()->interval(), 86'400'000);
    const int before = s.count(kGet, QStringLiteral("messages/u-lina"));
    // The closed state lasts only until the silent load is applied, so it is recorded as it
    // happens. Looking afterwards could miss it.
    bool sawClosed = false;
    QObject::connect(c, &Conversation::stateChanged, c, [&] { sawClosed |= c->blocked(); });
    // Emits the timer's signal by hand instead of waiting a day. Page and test share a thread, so
    // the handlers have run by the time the call returns and sawClosed can be checked on the next
    // line. The cast is needed because the page hands out a const timer.
    QMetaObject::invokeMethod(const_cast<QTimer *>(c->replyTimer()), "timeout");
    QVERIFY(sawClosed);
    QTRY_COMPARE(s.count(kGet, QStringLiteral("messages/u-lina")), before + 1);
    s.settle();
    QVERIFY(!c->blocked());
    QVERIFY(s.contactLines().first().startsWith(QStringLiteral("You may reply until ")));
    QVERIFY(c->replyTimer()->isActive());
    // Nearly three days still remain, so the cap applies again and the wait is once more a full
    // day.
    QCOMPARE(c->replyTimer()->interval(), 86'400'000);
}

// Equal expiries end both windows in the same state change.
void ConversationContactTest::bothWindowsEndTogether() {
    Screen s;
    Conversation *c = s.open(QStringLiteral("u-lina"));
    s.quiet();
    // The same reading serves as the server time and as the base of both expiries, so the delay is
    // 100 ms however long the test took to get here.
    const double at = now();
    std::optional<QJsonObject> firstEnd;
    QObject::connect(c, &Conversation::stateChanged, c, [&] {
        const QJsonObject record = c->contact().value_or(QJsonObject{});
        // Keeps the first record in which either window has become null. Had one ended before the
        // other, that record would still hold a number for the second and the comparisons below
        // would fail. An absent key is undefined, not null, and does not trigger this.
        if (!firstEnd && (record.value(QStringLiteral("reply_expires")).isNull() ||
                          record.value(QStringLiteral("own_reply_expires")).isNull()))
            firstEnd = record;
    });
    c->applyAnswer(answerWith(QJsonObject{{QStringLiteral("server_time"), at},
                                          {QStringLiteral("reply_expires"), at + 0.1},
                                          {QStringLiteral("own_reply_expires"), at + 0.1},
                                          {QStringLiteral("manage_replies"), true}}));
    QVERIFY(!firstEnd);
    QVERIFY(QTest::qWaitFor([&] { return firstEnd.has_value(); }, 3000));
    QCOMPARE(firstEnd->value(QStringLiteral("reply_expires")), QJsonValue());
    QCOMPARE(firstEnd->value(QStringLiteral("own_reply_expires")), QJsonValue());
    // The end of the reply window also closes sending, which the answer itself did not say.
    QCOMPARE(firstEnd->value(QStringLiteral("can_send")), QJsonValue(false));
    // Lets the load that follows the end finish before the screen is torn down.
    s.settle();
}

void ConversationContactTest::malformedWindowFailsLoad_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    // The rows use a string, a boolean and an object, none of which is a number or null, once for
    // each of the three time keys.
    QTest::newRow("reply_expires text") << "reply_expires" << QJsonValue(QStringLiteral("soon"));
    QTest::newRow("own_reply_expires true") << "own_reply_expires" << QJsonValue(true);
    QTest::newRow("server_time object") << "server_time" << QJsonValue(QJsonObject{});
}

void ConversationContactTest::malformedWindowFailsLoad() {
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    Screen s;
    Conversation *c = s.open(contact::kGranted);
    s.quiet();
    // A copy taken before the faulty answer, to show later that the failed load changed nothing in
    // it.
    const QJsonObject kept = *c->contact();
    contact::overrideKeys(*s.fx.service, kSara, contact::kGranted, QJsonObject{{key, value}});
    // The ordinary load, not the silent one used elsewhere, and its failure is expected to show as
    // the page's error.
    await(c->load());
    QCOMPARE(c->error(), std::optional<QString>(kGeneric));
    // The previous record, and its timer, stand.
    QCOMPARE(*c->contact(), kept);
    QVERIFY(c->replyTimer()->isActive());
    QCOMPARE(s.shownButtons(), QStringList{QStringLiteral("contact-end")});
}

// Replies closed: the supervisor's button opens a conversation of its own over this one, and
// closing it comes back here unchanged.
void ConversationContactTest::supervisorOpensOwnConversation() {
    Screen s;
    Conversation *c = s.open(contact::kClosed);
    QVERIFY(c->blocked());
    QVERIFY(!c->composer()->inputEnabled());
    // The whole list can be compared because quiet() has not been called yet, so there is no
    // reconnecting banner in it.
    QCOMPARE(c->banners(), QStringList{kClosedText});
    QCOMPARE(s.shownButtons(), QStringList{QStringLiteral("contact-supervisor")});
    QCOMPARE(s.button(QStringLiteral("contact-supervisor"))->text(), QStringLiteral("Contact department supervisor"));
    QTest::mouseClick(s.button(QStringLiteral("contact-supervisor")), Qt::LeftButton);
    // Depth 3 means that the new conversation was laid over this one and did not replace it.
    QTRY_COMPARE(s.navigator->depth(), 3);
    auto *supervisor = qobject_cast<Conversation *>(s.navigator->current());
    QVERIFY(supervisor && supervisor != c);
    QCOMPARE(supervisor->peerId(), contact::kSupervisor);
    QVERIFY(QTest::qWaitFor([&] { return supervisor->loaded(); }, 5000));
    QCOMPARE(supervisor->peer().value(QStringLiteral("name")).toString(), QStringLiteral("Nadia Saleh"));
    QVERIFY(supervisor->composer()->inputEnabled());
    // The live stream is still running here and may add loads, so the count is only checked from
    // below.
    QVERIFY(s.count(kGet, QStringLiteral("messages/u-nadia")) >= 1);
    s.navigator->pop();
    QTRY_COMPARE(s.navigator->depth(), 2);
    // The same page object comes back, not a new one for the same peer.
    QCOMPARE(s.navigator->current(), c);
    QCOMPARE(c->banners(), QStringList{kClosedText});

    // A supervisor map without an id opens nothing.
    s.quiet();
    c->applyAnswer(answerWith(parse(R"({"can_send": false, "supervisor": {"name": "Nobody"}})")));
    QTest::mouseClick(s.button(QStringLiteral("contact-supervisor")), Qt::LeftButton);
    // Gives a wrongly opened page time to appear before the depth is read.
    QTest::qWait(100);
    QCOMPARE(s.navigator->depth(), 2);
}

// End, then allow for an hour, then for a day: three requests, three fresh ids, each followed
// by a silent load that shows the new window.
void ConversationContactTest::confirmationsSendFreshIds() {
    Screen s;
    Conversation *c = s.open(contact::kGranted);
    s.quiet();
    QCOMPARE(s.shownButtons(), QStringList{QStringLiteral("contact-end")});
    // Looks for the line among the others, since quiet() has added the reconnecting banner.
    QVERIFY(c->banners().contains(QStringLiteral("Temporary replies until ") +
                                  c->expiryLabel(c->contact()->value(QStringLiteral("own_reply_expires")))));

    QTest::mouseClick(s.button(QStringLiteral("contact-end")), Qt::LeftButton);
    s.confirmSession(contact::kGranted, 1);
    // 0.0 means that nothing is granted at present.
    QCOMPARE(contact::grantedUntil(*s.fx.service, kSara, contact::kGranted), 0.0);
    QCOMPARE(s.shownButtons(), (QStringList{QStringLiteral("contact-allow-hour"), QStringLiteral("contact-allow-day")}));
    QVERIFY(!c->replyTimer()->isActive());

    QTest::mouseClick(s.button(QStringLiteral("contact-allow-hour")), Qt::LeftButton);
    s.confirmSession(contact::kGranted, 2);
    const double hour = contact::grantedUntil(*s.fx.service, kSara, contact::kGranted);
    // The service counted its hour from a moment before this now(), so the end lies at most 3600 s
    // ahead. Ten seconds are allowed for the time in between.
    QVERIFY(hour > now() + 3590 && hour <= now() + 3600);
    QCOMPARE(s.shownButtons(), QStringList{QStringLiteral("contact-end")});
    QVERIFY(c->replyTimer()->isActive());

    // Called directly because a window is open, and the banner then offers only the end button.
    // The dialog still has to be confirmed as with a button.
    auto again = c->manageReplies(1440);
    s.confirmSession(contact::kGranted, 3);
    QVERIFY(contact::grantedUntil(*s.fx.service, kSara, contact::kGranted) > now() + 86390);

    const QList<devservice::Request> sent = s.sessions(contact::kGranted);
    QCOMPARE(sent.size(), 3);
    // Pins the whole body: the order of the keys, no spaces, and an id of 32 letters, digits,
    // dashes or underscores. The raw string needs its own delimiter because the pattern itself
    // contains a closing bracket followed by a quote.
    static const QRegularExpression form(QStringLiteral(R"re(^\{"minutes":(0|60|1440),"request_id":"([A-Za-z0-9_-]{32})"\}$)re"));
    QStringList minutes, ids;
    for (const devservice::Request &r : sent) {
        const QRegularExpressionMatch m = form.match(QString::fromUtf8(r.body));
        QVERIFY2(m.hasMatch(), r.body.constData());
        minutes.append(m.captured(1));
        ids.append(m.captured(2));
    }
    QCOMPARE(minutes, (QStringList{"0", "60", "1440"}));
    // Three ids remain after this only if no two were the same.
    ids.removeDuplicates();
    QCOMPARE(ids.size(), 3);
    QVERIFY(!c->error());
}

// The dialog's words for each request and language; declining or dismissing it sends nothing.
void ConversationContactTest::dialogTexts_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("arabic");
    // The rows hold no 1, because the test expects that no request is sent at all.
    QTest::addColumn<int>("answer");   // 0 Cancel, -1 dismissed
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("an hour, cancelled") << 60 << false << 0 << "Allow temporary replies?"
                                        << "Replies close automatically after one hour. You can end them earlier.";
    QTest::newRow("a day, dismissed") << 1440 << false << -1 << "Allow temporary replies?"
                                      << "Replies close automatically after one day. You can end them earlier.";
    QTest::newRow("end, cancelled") << 0 << false << 0 << "End temporary replies?"
                                    << "The other person keeps the history but cannot send unless the administrator has "
                                       "granted permanent access.";
    QTest::newRow("an hour in arabic") << 60 << true << -1 << "السماح بالرد المؤقت؟"
                                       << "ينتهي السماح تلقائيًا بعد ساعة. تستطيع إنهاءه قبل ذلك.";
    QTest::newRow("a day in arabic") << 1440 << true << 0 << "السماح بالرد المؤقت؟"
                                     << "ينتهي السماح تلقائيًا بعد يوم. تستطيع إنهاءه قبل ذلك.";
    QTest::newRow("end in arabic") << 0 << true << 0 << "إنهاء التواصل المؤقت؟"
                                   << "يبقى السجل للقراءة، ويتوقف الإرسال إلا إذا منحه الأدمن سماحًا دائمًا.";
}

void ConversationContactTest::dialogTexts() {
    QFETCH(int, minutes);
    QFETCH(bool, arabic);
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Screen s;
    Conversation *c = s.open(contact::kManaged, arabic);
    auto asking = c->manageReplies(minutes);
    QVERIFY(QTest::qWaitFor([&] { return s.dialog() != nullptr; }, 3000));
    platform::ModalDialog *d = s.dialog();
    QCOMPARE(d->findChild<QLabel *>(QStringLiteral("contact-session-dialog-title"))->text(), title);
    QCOMPARE(d->textLabel()->text(), text);
    QCOMPARE(d->button(0)->text(), arabic ? QStringLiteral("إلغاء") : QStringLiteral("Cancel"));
    QCOMPARE(d->button(1)->text(), arabic ? QStringLiteral("تأكيد") : QStringLiteral("Confirm"));
    QCOMPARE(d->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // The dialog has been compared in full by now, and after this call it may no longer exist.
    s.answerDialog(answer);
    // Leaves time for a request sent by mistake to reach the service, without which a count of
    // zero would prove little.
    QTest::qWait(100);
    QCOMPARE(s.sessions(contact::kManaged).size(), 0);
    QVERIFY(!c->managing());
    QVERIFY(!c->error());
}

// While a request runs its buttons are disabled and a further request is refused without a
// dialog; a running send refuses it too.
void ConversationContactTest::oneSessionAtATime() {
    Screen s;
    Conversation *c = s.open(contact::kGranted);
    s.quiet();
    Answer slow = Answer::ok();
    // Half a second in which the request is still running, long enough to check the buttons and
    // try a second request.
    slow.delayMs = 500;
    // The path has to name the same peer as kGranted, or the delay would not apply to the request
    // made below.
    s.fx.service->script(kPost, QStringLiteral("contact-sessions/u-dina"), slow);
    auto ending = c->manageReplies(0);
    s.answerDialog(1);
    QVERIFY(QTest::qWaitFor([&] { return c->managing(); }, 2000));
    QCOMPARE(s.enabledButtons(), QStringList());
    auto refused = c->manageReplies(60);
    QTest::qWait(50);
    // A refusal comes before the question, so the absence of the dialog is the sign of it.
    QVERIFY(!s.dialog());
    s.settle();
    QVERIFY(!c->managing());
    // Counted after the first request has finished, which shows that the refused one was not
    // merely held back until then.
    QCOMPARE(s.sessions(contact::kGranted).size(), 1);

    // A send that runs refuses a contact session.
    Answer slowSend = Answer::fail(409, QStringLiteral("Conversation changed"), QStringLiteral("conflict"));
    slowSend.delayMs = 400;
    // The send is scripted to fail, but slowly. Only the 400 ms in which it runs matter to this
    // test.
    s.fx.service->script(kPost, QStringLiteral("messages/u-dina"), slowSend);
    c->composer()->field()->setPlainText(QStringLiteral("Hi"));
    auto sending = c->send();
    // Checked without a wait: the page has to count as sending as soon as send() returns, since
    // the next request is judged by that.
    QVERIFY(c->sending());
    auto alsoRefused = c->manageReplies(60);
    QTest::qWait(50);
    QVERIFY(!s.dialog());
    s.settle();
    QCOMPARE(s.sessions(contact::kGranted).size(), 1);
}

void ConversationContactTest::sessionFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("error");   // empty: signed out
    QTest::addColumn<bool>("canSend");
    QTest::newRow("server error") << 500 << "" << kGeneric << true;
    QTest::newRow("forbidden without reason") << 403 << "" << kGeneric << true;
    // The reason makes the difference and not the status: a plain 403 keeps sending allowed, while
    // this one closes it and has a text of its own.
    QTest::newRow("contact restricted")
        << 403 << "contact_restricted"
        << "Reply permission has ended. Your draft is saved. Contact your department supervisor." << false;
    QTest::newRow("401 signs out") << 401 << "" << "" << true;
}

void ConversationContactTest::sessionFailures() {
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QString, error);
    QFETCH(bool, canSend);
    Screen s;
    Conversation *c = s.open(contact::kManaged);
    s.quiet();
    s.fx.service->script(kPost, QStringLiteral("contact-sessions/u-karim"), Answer::fail(status, QStringLiteral("No"), reason));
    // Counted before the request, so that a load made after the failure would show as a
    // difference.
    const int loads = s.count(kGet, QStringLiteral("messages/u-karim"));
    auto asking = c->manageReplies(60);
    s.answerDialog(1);
    QVERIFY(QTest::qWaitFor([&] { return s.sessions(contact::kManaged).size() == 1; }, 3000));
    if (error.isEmpty()) {
        // For a 401 the page calls its exit callback once. There is no error text to compare then,
        // and the rest of the test does not apply.
        QTRY_COMPARE(s.exits, 1);
        return;
    }
    s.settle();
    QVERIFY(!c->managing());
    QCOMPARE(c->error(), std::optional<QString>(error));
    // A missing can_send counts as allowed here, as only an explicit false means closed.
    QCOMPARE(c->contact()->value(QStringLiteral("can_send")) != QJsonValue(false), canSend);
    // A failed request is not followed by a load, which would clear the text.
    QCOMPARE(s.count(kGet, QStringLiteral("messages/u-karim")), loads);
    QCOMPARE(s.exits, 0);
}

// Whatever the peer's id holds, the session goes to one segment under contact-sessions/.
void ConversationContactTest::sessionPathIsOneSegment() {
    Screen s;
    // The id holds a slash, a step up, a query mark and a fragment mark, which would each change
    // the path if sent as they are.
    Conversation *c = s.open(QStringLiteral("u/../x?y#z"));
    auto asking = c->manageReplies(60);
    s.answerDialog(1);
    // The slashes become %2F, the question mark %3F and the hash %23. The dots stay, but between
    // encoded slashes they are no longer a segment of their own.
    QVERIFY(QTest::qWaitFor([&] { return s.sessions(QStringLiteral("u%2F..%2Fx%3Fy%23z")).size() == 1; }, 3000));
    s.settle();
    QCOMPARE(s.count(kPost, QStringLiteral("x")), 0);
    QCOMPARE(c->error(), std::optional<QString>(kGeneric));
}

// The banner as its users see it, in both reading directions.
void ConversationContactTest::screenshots() {
    // The variable chooses the folder, and the system's temporary folder is used when it is not
    // set.
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (const bool arabic : {false, true}) {
        for (const QString &peer : {contact::kClosed, contact::kWindow, contact::kGranted, contact::kManaged}) {
            // A new screen for each picture, so eight independent runs: four peers in two
            // languages.
            Screen s;
            Conversation *c = s.open(peer, arabic);
            QVERIFY(c->loaded());
            QTest::qWait(150);
            // The pictures are not compared with anything. The test fails only if one cannot be
            // written. mid(2) drops the first two characters of the id, so u-dina in English gives
            // conversation_contact_dina_en.png.
            QVERIFY(s.navigator->grab().save(
                dir + QStringLiteral("/conversation_contact_%1_%2.png").arg(peer.mid(2), arabic ? "ar" : "en")));
        }
    }
}

// Supplies main() with the application object that widgets need. The class is declared in this
// source file, so the generated moc code has to be included below it.
QTEST_MAIN(ConversationContactTest)
#include "tst_conversation_contact.moc"
