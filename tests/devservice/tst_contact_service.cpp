// The stand-in service's contact rules, reached through the real client over loopback: each
// demo colleague's record, sends that the rules refuse, and the contact sessions that open and
// end a window, with their checks and repeated request ids.
#include "support/service_fixture.h"

#include "devservice/contact_sessions.h"
#include "zentaro/core/api.h"
#include "zentaro/core/request_ids.h"
#include "zentaro/features/message_records.h"

#include <QDateTime>
#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;
namespace contact = devservice::contact;

// Registers JsonBody with Qt's meta-type system, through which test columns and QFETCH pass their
// values. The macro has to stand outside any namespace, so the type is spelled in full.
Q_DECLARE_METATYPE(zentaro::JsonBody)

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");

// Seconds with a fraction, the unit in which the records' times are compared. The conversion to
// double comes before the division, so 1500 ms gives 1.5 and not 1.
double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// A service with Sara signed in to it. The member order matters: fx is built first because api
// asks it for its base, and it is destroyed last. The constructor blocks until the login has
// finished.
struct Signed {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    Signed() { await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {})); }
    // An answer without a contact gives an empty object, so callers never read an empty optional
    // here.
    QJsonObject contactWith(const QString &peer) {
        const MessagesAnswer a = readMessagesAnswer(await(api.request(kGet, QStringLiteral("messages/") + peer)));
        return a.contact.value_or(QJsonObject{});
    }
    // Hands the client's task back without waiting, so the caller picks await for an expected
    // success or failureOf for an expected refusal.
    QCoro::Task<QJsonValue> session(const QString &peer, JsonBody body) {
        return api.request(kPost, QStringLiteral("contact-sessions/") + peer, std::move(body));
    }
};

} // namespace

class ContactService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a slot ending in _data before the test of the same name and then runs that
    // test once per row, so the column names here must match the QFETCH names there.
    void records_data();
    void records();
    void closedRefusesSends();
    void sessionsOpenAndEnd();
    void sessionChecks_data();
    void sessionChecks();
    void repeatedRequestId();
};

// What Sara's record towards each demo colleague says.
void ContactService::records_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("canSend");
    QTest::addColumn<bool>("replyWindow");
    QTest::addColumn<bool>("manages");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<bool>("permanent");
    QTest::addColumn<bool>("blocked");
    // An empty supervisor means that the record is expected to name none.
    QTest::addColumn<QString>("supervisor");

    QTest::newRow("no rules") << "u-lina" << true << false << false << false << false << false << "";
    // The only row that cannot send is also the only one that names a supervisor.
    QTest::newRow("closed") << contact::kClosed << false << false << false << false << false << false << "u-nadia";
    QTest::newRow("reply window") << contact::kWindow << true << true << false << false << false << false << "";
    QTest::newRow("managed, none granted") << contact::kManaged << true << false << true << false << false << false << "";
    QTest::newRow("managed, granted") << contact::kGranted << true << false << true << true << false << false << "";
    QTest::newRow("permanent access") << contact::kPermanent << true << false << true << false << true << false << "";
    QTest::newRow("blocked") << contact::kBlocked << true << false << false << false << false << true << "";
}

void ContactService::records() {
    QFETCH(QString, peer);
    QFETCH(bool, canSend);
    QFETCH(bool, replyWindow);
    QFETCH(bool, manages);
    QFETCH(bool, granted);
    QFETCH(bool, permanent);
    QFETCH(bool, blocked);
    QFETCH(QString, supervisor);
    Signed s;
    // Taken before the request so that the server's time is bounded from both sides, with a second
    // of slack each way. Started at 1000.0 and finished at 1000.2, the test accepts 999.0 to
    // 1001.2.
    const double before = now();
    const ContactRecord r(s.contactWith(peer));
    QVERIFY(r.serverTime() && *r.serverTime() >= before - 1 && *r.serverTime() <= now() + 1);
    QCOMPARE(r.canSend(), canSend);
    QCOMPARE(r.replyExpires().has_value(), replyWindow);
    // The end is measured against the server time of the same record, so the time the request
    // itself took does not enter the bounds.
    if (replyWindow) QVERIFY(*r.replyExpires() > *r.serverTime() && *r.replyExpires() <= *r.serverTime() + contact::kWindowSeconds);
    QCOMPARE(r.manageReplies(), manages);
    // The record gives the end of a granted window as a time; only whether there is one is
    // compared here.
    QCOMPARE(r.ownReplyExpires().has_value(), granted);
    QCOMPARE(r.peerPermanentAccess(), permanent);
    QCOMPARE(r.userBlocked(), blocked);
    // Without a supervisor the empty object yields an empty id, which is what the other rows
    // expect.
    QCOMPARE(r.supervisor().value_or(QJsonObject{}).value(QStringLiteral("id")).toString(), supervisor);
}

// Replies closed, and a reply window once it ended: the send answers 403 contact_restricted.
void ContactService::closedRefusesSends() {
    Signed s;
    const JsonBody hi{{"body", "Hi"}};
    std::optional<ApiFailure> f = failureOf<ApiFailure>(s.api.request(kPost, QStringLiteral("messages/u-tariq"), hi));
    QVERIFY(f);
    QCOMPARE(f->status, 403);
    QCOMPARE(f->body.value(QStringLiteral("reason")).toString(), QStringLiteral("contact_restricted"));

    // The same send succeeds while the window is open, which ties the later refusal to the
    // window's end and not to this colleague.
    await(s.api.request(kPost, QStringLiteral("messages/") + contact::kWindow, hi));
    // Moving the end one second into the past replaces waiting for the window to run out.
    contact::setReplyWindow(*s.fx.service, QStringLiteral("u-sara"), contact::kWindow, now() - 1);
    const ContactRecord ended(s.contactWith(contact::kWindow));
    QVERIFY(!ended.canSend());
    // An ended window disappears from the record; it is not reported as a time in the past.
    QVERIFY(!ended.replyExpires());
    QCOMPARE(ended.supervisor()->value(QStringLiteral("id")).toString(), contact::kSupervisor);
    f = failureOf<ApiFailure>(s.api.request(kPost, QStringLiteral("messages/") + contact::kWindow, hi));
    QVERIFY(f);
    QCOMPARE(f->body.value(QStringLiteral("reason")).toString(), QStringLiteral("contact_restricted"));

    // A lagging service keeps reporting the ended window as open.
    contact::setReplyWindow(*s.fx.service, QStringLiteral("u-sara"), contact::kWindow, now() - 1, true);
    const ContactRecord kept(s.contactWith(contact::kWindow));
    QVERIFY(kept.canSend());
    // Both times come from one record: the end has passed by the server's own time while canSend
    // still holds.
    QVERIFY(*kept.replyExpires() < *kept.serverTime());
}

// A granted window shows on both sides; ending it closes the other side again.
void ContactService::sessionsOpenAndEnd() {
    Signed s;
    QObject context;
    int events = 0;
    auto live = s.api.watch().listen(&context, LiveStream::Handlers{[&events] { ++events; }, {}, {}});
    // The stream must be open before the grant, or its event could pass with nobody listening.
    QVERIFY(QTest::qWaitFor([&] { return s.fx.service->openStreams() > 0; }, 5000));
    const QString karim = contact::kManaged, sara = QStringLiteral("u-sara");
    // Only Sara is signed in, so the colleague's side is read straight from the service. It starts
    // closed, so the grant below must be what opens it.
    QVERIFY(!ContactRecord(contact::record(*s.fx.service, karim, sara)).canSend());

    await(s.session(karim, JsonBody{{"minutes", 60}, {"request_id", groupRequestId()}}));
    QVERIFY(QTest::qWaitFor([&] { return events > 0; }, 5000));
    const ContactRecord mine(s.contactWith(karim));
    // Sixty minutes are 3600 seconds. The lower bound of 3590 leaves ten seconds for the request
    // and the waiting.
    QVERIFY(*mine.ownReplyExpires() > now() + 3590 && *mine.ownReplyExpires() <= now() + 3600);
    const ContactRecord theirs(contact::record(*s.fx.service, karim, sara));
    QVERIFY(theirs.canSend());
    QCOMPARE(theirs.replyExpires(), mine.ownReplyExpires());

    // A second grant during a running one moves its end: 1440 minutes are 86400 seconds, again
    // checked with ten seconds of slack. It needs a fresh request id, since a repeated one changes
    // nothing.
    await(s.session(karim, JsonBody{{"minutes", 1440}, {"request_id", groupRequestId()}}));
    QVERIFY(s.contactWith(karim).value(QStringLiteral("own_reply_expires")).toDouble() > now() + 86390);

    await(s.session(karim, JsonBody{{"minutes", 0}, {"request_id", groupRequestId()}}));
    // A default QJsonValue is null, and a missing key would read as undefined, which is not equal
    // to it. The key must therefore stay in the record with a null value.
    QCOMPARE(s.contactWith(karim).value(QStringLiteral("own_reply_expires")), QJsonValue());
    QVERIFY(!ContactRecord(contact::record(*s.fx.service, karim, sara)).canSend());
    QCOMPARE(ContactRecord(contact::record(*s.fx.service, karim, sara)).supervisor()->value(QStringLiteral("id")).toString(),
             contact::kSupervisor);
}

void ContactService::sessionChecks_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<JsonBody>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    // Thirty-two characters, accepted as a request id, so the rows that use it are refused for the
    // other thing they get wrong.
    const QString id = QStringLiteral("abcdefghijklmnopqrstuvwxyz012345");
    QTest::newRow("thirty minutes") << "u-karim" << JsonBody{{"minutes", 30}, {"request_id", id}} << 400 << "invalid_minutes";
    // The number as text is refused, not converted.
    QTest::newRow("minutes as text") << "u-karim" << JsonBody{{"minutes", "60"}, {"request_id", id}} << 400 << "invalid_minutes";
    QTest::newRow("no request id") << "u-karim" << JsonBody{{"minutes", 60}} << 400 << "invalid_request_id";
    QTest::newRow("short request id") << "u-karim" << JsonBody{{"minutes", 60}, {"request_id", "abc"}} << 400 << "invalid_request_id";
    QTest::newRow("not managed") << "u-lina" << JsonBody{{"minutes", 60}, {"request_id", id}} << 403 << "contact_manage_forbidden";
    QTest::newRow("unknown person") << "u-nobody" << JsonBody{{"minutes", 60}, {"request_id", id}} << 404 << "not_found";
    QTest::newRow("oneself") << "u-sara" << JsonBody{{"minutes", 60}, {"request_id", id}} << 404 << "not_found";
}

void ContactService::sessionChecks() {
    QFETCH(QString, peer);
    QFETCH(JsonBody, body);
    QFETCH(int, status);
    QFETCH(QString, reason);
    Signed s;
    const std::optional<ApiFailure> f = failureOf<ApiFailure>(s.session(peer, body));
    QVERIFY(f);
    QCOMPARE(f->status, status);
    QCOMPARE(f->body.value(QStringLiteral("reason")).toString(), reason);
    // Zero means that no window was granted. It holds after every row, whichever check refused the
    // request.
    QCOMPARE(contact::grantedUntil(*s.fx.service, QStringLiteral("u-sara"), contact::kManaged), 0.0);
    Api anonymous(s.fx.base());
    // The session is checked ahead of the body: "thirty minutes" answers 400 to Sara but 401 here,
    // with the same body.
    QCOMPARE(failureOf<ApiFailure>(anonymous.request(kPost, QStringLiteral("contact-sessions/u-karim"), body))->status, 401);
}

// A request sent again with its id changes nothing a second time; the id with another payload
// is refused.
void ContactService::repeatedRequestId() {
    Signed s;
    const QString first = groupRequestId();
    await(s.session(contact::kManaged, JsonBody{{"minutes", 60}, {"request_id", first}}));
    // Ending the window under a new id sets up the next step: if the first request were applied
    // again, the window would reopen and show.
    await(s.session(contact::kManaged, JsonBody{{"minutes", 0}, {"request_id", groupRequestId()}}));
    await(s.session(contact::kManaged, JsonBody{{"minutes", 60}, {"request_id", first}}));
    QCOMPARE(contact::grantedUntil(*s.fx.service, QStringLiteral("u-sara"), contact::kManaged), 0.0);
    // The id stays bound to its first payload even though that window has ended: 1440 minutes
    // instead of 60 is a conflict.
    const std::optional<ApiFailure> f =
        failureOf<ApiFailure>(s.session(contact::kManaged, JsonBody{{"minutes", 1440}, {"request_id", first}}));
    QVERIFY(f);
    QCOMPARE(f->status, 409);
}

QTEST_MAIN(ContactService)
#include "tst_contact_service.moc"
