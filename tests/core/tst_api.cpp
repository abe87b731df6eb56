// The service client and the live-event stream, against real HTTP on loopback.
#include "support/raw_server.h"
#include "support/service_fixture.h"

#include "zentaro/core/api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace zentaro;
using testing::await;
using testing::failureOf;
using namespace std::chrono_literals;

// Lets std::exception_ptr be a column of test data: addColumn and QFETCH find a type through Qt's
// metatype system, and failuresShowTheirOwnText passes its errors that way.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// A body that is not a JSON object gives an empty object, so a lookup on it returns an undefined
// value and the comparison fails instead of the test crashing.
QJsonObject body(const devservice::Request &r) { return QJsonDocument::fromJson(r.body).object(); }

// Sets the bytes of the answer directly rather than building them from JSON, so a test can send
// empty, truncated or non-JSON bodies. The delay holds the answer back while the test changes
// something else.
devservice::Answer raw(int status, const QByteArray &bytes, int delayMs = 0) {
    devservice::Answer a;
    a.status = status;
    a.raw = bytes;
    a.delayMs = delayMs;
    return a;
}

// Fast timings for the live stream; the product keeps its own.
ApiTimings fast() {
    ApiTimings t;
    // The raw streams below pause for 100 ms between chunks, so this must stay well above that;
    // otherwise those pauses would count as silence and add errors the tests do not expect.
    t.liveSilence = 300ms;
    // Back-off waits are multiples of this unit: the first retry comes after about 20 ms, and the
    // longest Retry-After of 60 units takes 1.2 s.
    t.backoffUnit = 20ms;
    return t;
}

// Records what one listener of a live stream hears.
struct Listener : QObject {
    int events = 0;
    QList<LiveError> errors;
    bool done = false;
    // Owns the registration: resetting it stops the callbacks. It is declared last so that it is
    // destroyed first, while the counters and the list that the callbacks write to still exist.
    std::unique_ptr<LiveSubscription> subscription;

    // The callbacks capture this, so the listener has to stay at its address while subscribed. A
    // second call replaces the earlier subscription.
    void listen(const LiveStream &stream) {
        subscription = stream.listen(this, {[this] { ++events; },
                                            [this](const LiveError &e) { errors.append(e); },
                                            [this] { done = true; }});
    }
};

} // namespace

// Each test scripts answers on a local service, drives an Api against it, then checks both the
// client's result and the requests the service recorded. await and failureOf run one request to
// its end; tests that need two things to overlap start a coroutine, keep its task and wait on
// flags with qWaitFor. Tests that care about exact stream bytes or chunk borders use a RawServer
// and a second Api, set up by signInRaw.
class TestApi : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::ServiceFixture> fx;
    std::unique_ptr<Api> api;

    // Signs in with the company id, not the join code. Tests that need a second session pass
    // another user, so the two tokens belong to different people.
    void signIn(const QString &user = QStringLiteral("sara")) {
        await(api->login(fx->service->company.id, user, fx->service->password, false, {}));
        QVERIFY(api->token().has_value());
    }

private Q_SLOTS:
    // Runs before each test and before each data row, so scripted answers, recorded requests, the
    // token and changed timings never carry over from one to the next.
    void init() {
        fx = std::make_unique<testing::ServiceFixture>();
        api = std::make_unique<Api>(fx->base());
        api->setTimingsForTesting(fast());
    }
    void cleanup() {
        // The client goes before the service it talks to, so no open stream or pending request is
        // left to see the server vanish and begin a retry.
        api.reset();
        fx.reset();
    }

    void headersSignedOutAndIn() {
        // The count of 2 makes the one scripted answer serve both probes, before and after the
        // sign-in.
        fx->service->script(QStringLiteral("GET"), QStringLiteral("probe"), devservice::Answer::ok(), 2);
        await(api->request(QStringLiteral("GET"), QStringLiteral("probe")));
        signIn();
        await(api->request(QStringLiteral("GET"), QStringLiteral("probe")));

        const auto probes = fx->service->receivedFor(QStringLiteral("GET"), QStringLiteral("probe"));
        QCOMPARE(probes.size(), 2);
        QCOMPARE(probes[0].header("X-Korvane-Announcements"), QByteArray("inbox"));
        QVERIFY(probes[0].header("Authorization").isEmpty());
        QCOMPARE(probes[1].header("X-Korvane-Announcements"), QByteArray("inbox"));
        QCOMPARE(probes[1].header("Authorization"), "Bearer " + api->token()->toUtf8());
        // The content type is sent even though this request carries no body.
        QCOMPARE(probes[1].header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QVERIFY(probes[1].body.isEmpty());
    }

    void bodyIsSentAsJson() {
        fx->service->script(QStringLiteral("DELETE"), QStringLiteral("things/{id}"), devservice::Answer::ok());
        await(api->request(QStringLiteral("DELETE"), QStringLiteral("things/") + pathSegment(QStringLiteral("a b")),
                           JsonBody{{"why", QStringLiteral("مرحبا")}, {"at", 5}}));
        const auto r = fx->service->received().last();
        // Compact UTF-8, the keys in the order written.
        QCOMPARE(r.body, QStringLiteral("{\"why\":\"مرحبا\",\"at\":5}").toUtf8());
        // The space is percent-encoded by pathSegment on the way out and is decoded again by the
        // time the service splits the path.
        QCOMPARE(r.segments, QStringList({QStringLiteral("things"), QStringLiteral("a b")}));
        // Parsing cannot show the key order, because QJsonObject sorts its keys and would put "at"
        // before "why"; that is why the order is checked on the bytes and only the text is checked
        // here.
        QCOMPARE(body(r).value(QStringLiteral("why")).toString(), QStringLiteral("مرحبا"));
        // The length counts UTF-8 bytes, not characters. This body has 22 characters, but the five
        // Arabic letters take two bytes each, so the header must say 27.
        QCOMPARE(r.header("Content-Length").toInt(), r.body.size());
    }

    // QTest calls the _data slot first and then runs the slot of the same name once for each row.
    void answersAreDecoded_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QJsonValue>("expected");
        QTest::newRow("object") << QByteArray(R"({"a":1})") << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}});
        QTest::newRow("list") << QByteArray("[1,2]") << QJsonValue(QJsonArray{1, 2});
        // A bare value at the top level is a valid answer too, so decoding must not stop at
        // objects and arrays.
        QTest::newRow("scalar") << QByteArray("true") << QJsonValue(true);
        QTest::newRow("text") << QByteArray(R"("ok")") << QJsonValue(QStringLiteral("ok"));
    }
    void answersAreDecoded() {
        QFETCH(QByteArray, bytes);
        QFETCH(QJsonValue, expected);
        fx->service->script(QStringLiteral("GET"), QStringLiteral("probe"), raw(200, bytes));
        QCOMPARE(await(api->request(QStringLiteral("GET"), QStringLiteral("probe"))), expected);
    }

    void undecodableAnswersFailAsFormatErrors_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("bytes");
        // A success status does not excuse a missing body: even 204 has to carry JSON to count as
        // an answer.
        QTest::newRow("204 with an empty body") << 204 << QByteArray();
        QTest::newRow("200 empty") << 200 << QByteArray();
        QTest::newRow("not json") << 200 << QByteArray("<html>");
        // The bytes ff and fe never occur in UTF-8. The answer is rejected as a whole rather than
        // decoded with replacement characters inside the string.
        QTest::newRow("malformed utf-8") << 200 << QByteArray("\"\xff\xfe\"");
        // Decoding comes before the status is judged, so an error status with an unreadable body
        // is a FormatError and not an ApiFailure. Only 401 differs, as
        // unauthorizedSignsOutWhateverTheBody shows.
        QTest::newRow("500 not json") << 500 << QByteArray("oops");
    }
    void undecodableAnswersFailAsFormatErrors() {
        QFETCH(int, status);
        QFETCH(QByteArray, bytes);
        fx->service->script(QStringLiteral("GET"), QStringLiteral("probe"), raw(status, bytes));
        QVERIFY(failureOf<FormatError>(api->request(QStringLiteral("GET"), QStringLiteral("probe"))).has_value());
    }

    void failureAnswerBecomesApiFailure() {
        fx->service->script(QStringLiteral("POST"), QStringLiteral("probe"),
                            devservice::Answer::fail(409, QStringLiteral("Already taken"), QStringLiteral("taken")));
        const auto f = failureOf<ApiFailure>(api->request(QStringLiteral("POST"), QStringLiteral("probe")));
        QVERIFY(f);
        QCOMPARE(f->status, 409);
        QCOMPARE(f->message, QStringLiteral("Already taken"));
        QCOMPARE(f->reason(), QStringLiteral("taken"));
        // The message is also readable through what(), encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(f->what()), QStringLiteral("Already taken"));
    }

    void failureWithoutErrorTextIsATypeError() {
        // This body is valid JSON, so it passes decoding; it fails one step later, because "error"
        // holds a number where text is needed. That separates a TypeError from a FormatError.
        fx->service->script(QStringLiteral("GET"), QStringLiteral("probe"), raw(500, R"({"error":5})"));
        QVERIFY(failureOf<TypeError>(api->request(QStringLiteral("GET"), QStringLiteral("probe"))));
        // Here the whole answer has the wrong shape: a list has no "error" member to read.
        fx->service->script(QStringLiteral("GET"), QStringLiteral("probe"), raw(400, "[1]"));
        QVERIFY(failureOf<TypeError>(api->request(QStringLiteral("GET"), QStringLiteral("probe"))));
    }

    // What a screen shows for a failure in its own words; a blank one would leave an empty error line.
    void failuresShowTheirOwnText_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("service message") << std::make_exception_ptr(ApiFailure(409, QStringLiteral("Taken")))
                                         << QStringLiteral("Taken");
        QTest::newRow("platform text")
            << std::make_exception_ptr(NetworkError(QStringLiteral("Connection refused")))
            << QStringLiteral("Connection refused");
        QTest::newRow("other exception") << std::make_exception_ptr(std::runtime_error("disk full"))
                                         << QStringLiteral("disk full");
        // Two spaces rather than an empty string, so the text has to be trimmed before it is found
        // to be blank.
        QTest::newRow("blank message") << std::make_exception_ptr(ApiFailure(500, QStringLiteral("  ")))
                                       << QStringLiteral("fallback");
        // Any type can be thrown in C++, and an int has no what() to ask, so the fallback must
        // also cover exceptions outside std::exception.
        QTest::newRow("not an exception") << std::make_exception_ptr(5) << QStringLiteral("fallback");
        // Rethrowing a null exception_ptr is undefined behaviour, so this case has to be settled
        // before any attempt to look inside the pointer.
        QTest::newRow("no failure") << std::exception_ptr() << QStringLiteral("fallback");
    }

    void failuresShowTheirOwnText() {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, shown);
        QCOMPARE(ownFailureText(error, QStringLiteral("fallback")), shown);
    }

    // A 401 always signs out and always reaches the screen as an ApiFailure, whatever its body,
    // so the screen can call the root's exit.
    void unauthorizedSignsOutWhateverTheBody_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("error text") << QByteArray(R"({"error":"Expired"})") << QStringLiteral("Expired");
        // With any other status this body would be a FormatError. For 401 the client puts in its
        // own text, so the caller still gets an ApiFailure with something to show.
        QTest::newRow("empty body") << QByteArray() << QStringLiteral("Session expired");
        QTest::newRow("html body") << QByteArray("<h1>401</h1>") << QStringLiteral("Session expired");
        QTest::newRow("error not text") << QByteArray(R"({"error":null})") << QStringLiteral("Session expired");
    }
    void unauthorizedSignsOutWhateverTheBody() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // A token must exist first; otherwise the check that it is gone at the end would prove
        // nothing.
        signIn();
        fx->service->script(QStringLiteral("GET"), QStringLiteral("probe"), raw(401, bytes));
        const auto f = failureOf<ApiFailure>(api->request(QStringLiteral("GET"), QStringLiteral("probe")));
        QVERIFY(f);
        QCOMPARE(f->status, 401);
        QCOMPARE(f->message, message);
        QVERIFY(!api->token());
    }

    // A 401 speaks only for the token its request was sent with. The slow request leaves under the
    // first session and is refused 300 ms later, when a second session is already in place, and
    // that refusal must not sign the second user out.
    void lateUnauthorizedKeepsTheNewerToken() {
        signIn();
        fx->service->script(QStringLiteral("GET"), QStringLiteral("slow"),
                            raw(401, R"({"error":"Session expired"})", 300));
        bool failed = false;
        // The pointers are parameters and not captures: a coroutine copies its parameters into its
        // own frame, while captures stay in the lambda object, which must then outlive the
        // coroutine.
        auto late = [](Api *api, bool *failed) -> QCoro::Task<void> {
            try {
                co_await api->request(QStringLiteral("GET"), QStringLiteral("slow"));
            } catch (const ApiFailure &f) {
                *failed = f.status == 401;
            }
        };
        // A QCoro task runs at once up to its first suspension, so the request is made under the
        // first token before clear() below drops it.
        auto running = late(api.get(), &failed);
        api->clear();
        signIn(QStringLiteral("omar"));
        const QString newer = *api->token();
        QVERIFY(QTest::qWaitFor([&] { return failed; }, 5000));
        QCOMPARE(api->token(), std::optional<QString>(newer));
    }

    // Two sign-ins overlap and the later one finishes first. The earlier one then gets a perfectly
    // good token that nobody will use, so the client fails that call and logs the token out
    // instead of letting it replace the winner.
    void overtakenSignInLogsItsTokenOut() {
        // The last field is the delay: this answer is held for 400 ms, long enough for the second
        // sign-in to complete. The token is made up so that it can be recognised in the logout
        // request.
        fx->service->script(QStringLiteral("POST"), QStringLiteral("login"),
                            devservice::Answer{200,
                                               QJsonObject{{QStringLiteral("token"), QStringLiteral("early-token")},
                                                           {QStringLiteral("user"), QJsonObject{}}},
                                               std::nullopt, {}, 400});
        fx->service->script(QStringLiteral("POST"), QStringLiteral("logout"), devservice::Answer::ok());
        std::optional<ApiFailure> early;
        bool earlyDone = false;
        auto first = [](Api *api, QString company, QString pw, std::optional<ApiFailure> *out, bool *done)
            -> QCoro::Task<void> {
            try {
                co_await api->login(company, QStringLiteral("sara"), pw, false, {});
            } catch (const ApiFailure &f) {
                *out = f;
            }
            *done = true;
        };
        // The first sign-in must have reached the service before the second starts, hence the 50
        // ms wait below. Scripted answers are matched by method and path, so otherwise the second
        // sign-in could take the delayed one.
        auto running = first(api.get(), fx->service->company.id, fx->service->password, &early, &earlyDone);
        // The second sign-in answers at once and wins.
        QTest::qWait(50);
        const QJsonObject user =
            await(api->login(fx->service->company.id, QStringLiteral("omar"), fx->service->password, false, {}));
        QCOMPARE(user.value(QStringLiteral("username")).toString(), QStringLiteral("omar"));
        const QString winner = *api->token();

        QVERIFY(QTest::qWaitFor([&] { return earlyDone; }, 5000));
        QVERIFY(early);
        // The service answered 200, so this 401 is made by the client: to the caller an overtaken
        // sign-in looks like an ended session.
        QCOMPARE(early->status, 401);
        QCOMPARE(early->message, QStringLiteral("Sign-in canceled"));
        QCOMPARE(api->token(), std::optional<QString>(winner));
        const auto logouts = fx->service->receivedFor(QStringLiteral("POST"), QStringLiteral("logout"));
        QCOMPARE(logouts.size(), 1);
        // The logout carries the losing token, not the current one; with the current one it would
        // end the session that has just won.
        QCOMPARE(logouts[0].header("Authorization"), QByteArray("Bearer early-token"));
    }

    void signInSendsTheDeviceAndSetsTheCompany() {
        // The description comes from a coroutine, so sign-in has to await it before the request
        // body can be built.
        api->setDeviceDescription([]() -> QCoro::Task<JsonBody> {
            co_return JsonBody{{"platform", "windows"}, {"name", "desk-7"}};
        });
        await(api->login(fx->service->company.joinCode, QStringLiteral("sara"), fx->service->password, true,
                         QStringLiteral("123456")));
        // The exact bytes: the keys in their fixed order, the code last.
        const QByteArray password = QJsonDocument(QJsonArray{fx->service->password}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        // The password variable is already a finished JSON string with its quotes and escapes: it
        // is encoded as a one-item list and the brackets are cut off, so ["pw"] becomes "pw". That
        // is why no quotes are added around it here.
        const QByteArray withCode = "{\"company_id\":\"" + fx->service->company.joinCode.toUtf8() +
                                    "\",\"username\":\"sara\",\"password\":" + password +
                                    ",\"shared\":true,\"device\":{\"platform\":\"windows\",\"name\":\"desk-7\"},"
                                    "\"remember\":false,\"mfa_code\":\"123456\"}";
        QCOMPARE(fx->service->receivedFor(QStringLiteral("POST"), QStringLiteral("login")).last().body, withCode);
        const QJsonObject sent = body(fx->service->receivedFor(QStringLiteral("POST"), QStringLiteral("login")).last());
        QCOMPARE(sent.value(QStringLiteral("company_id")).toString(), fx->service->company.joinCode);
        QCOMPARE(sent.value(QStringLiteral("shared")), QJsonValue(true));
        // Sign-in sends "remember" as false whether the shared flag is true, as here, or false, as
        // in the second half of the test.
        QCOMPARE(sent.value(QStringLiteral("remember")), QJsonValue(false));
        QCOMPARE(sent.value(QStringLiteral("mfa_code")).toString(), QStringLiteral("123456"));
        QCOMPARE(sent.value(QStringLiteral("device")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("desk-7"));
        // The user's company, not the join code that was typed.
        QCOMPARE(api->companyId(), std::optional<QString>(fx->service->company.id));

        api->clear();
        await(api->login(fx->service->company.id, QStringLiteral("sara"), fx->service->password, false, {}));
        // An absent code leaves the key out altogether, rather than sending it as null or as empty
        // text.
        QVERIFY(!body(fx->service->receivedFor(QStringLiteral("POST"), QStringLiteral("login")).last())
                     .contains(QStringLiteral("mfa_code")));
        // Without a code the body ends with "remember".
        const QByteArray withoutCode = "{\"company_id\":\"" + fx->service->company.id.toUtf8() +
                                       "\",\"username\":\"sara\",\"password\":" + password +
                                       ",\"shared\":false,\"device\":{\"platform\":\"windows\",\"name\":\"desk-7\"},"
                                       "\"remember\":false}";
        QCOMPARE(fx->service->receivedFor(QStringLiteral("POST"), QStringLiteral("login")).last().body, withoutCode);
    }

    void malformedSignInAnswerSignsNobodyIn_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no token") << QByteArray(R"({"user":{"id":"u"}})");
        QTest::newRow("token not text") << QByteArray(R"({"token":7,"user":{"id":"u"}})");
        // A usable token alone is not enough. The whole answer has to be checked before the token
        // is stored, or this row would end with a session that has no user.
        QTest::newRow("no user") << QByteArray(R"({"token":"t"})");
        QTest::newRow("user not a map") << QByteArray(R"({"token":"t","user":"sara"})");
        QTest::newRow("not an object") << QByteArray(R"(["t"])");
    }
    void malformedSignInAnswerSignsNobodyIn() {
        QFETCH(QByteArray, bytes);
        fx->service->script(QStringLiteral("POST"), QStringLiteral("login"), raw(200, bytes));
        QVERIFY(failureOf<TypeError>(
            api->login(fx->service->company.id, QStringLiteral("sara"), QStringLiteral("pw"), false, {})));
        QVERIFY(!api->token());
    }

    void logoutForgetsFirstThenTellsTheService() {
        signIn();
        const QString old = *api->token();
        // The task starts running at the call, so by the time it returns the token is already
        // forgotten, although the service has not answered yet. A slow or failed logout therefore
        // cannot keep the client signed in.
        auto task = api->logout();
        QVERIFY(!api->token());
        // The task can only be moved, not copied, so it is handed over to await.
        await(std::move(task));
        // The client has already dropped the token here, so logout must have kept a copy of it for
        // this header.
        QCOMPARE(fx->service->receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).last().header("Authorization"),
                 "Bearer " + old.toUtf8());
        QVERIFY(!fx->service->personByToken(old));
    }

    // A SessionRequest remembers the token that was current when it was made. It works only while
    // that same token is in place, so code left over from one session cannot act or receive data
    // under another.
    void sessionRequestsAreBoundToTheirToken() {
        // Made while signed out, it has no session to belong to, so it fails even though the
        // client itself may send requests without a token.
        SessionRequest signedOut = api->sessionRequests();
        auto f = failureOf<ApiFailure>(signedOut(QStringLiteral("GET"), QStringLiteral("probe"), std::nullopt));
        QVERIFY(f);
        QCOMPARE(f->message, QStringLiteral("Session changed"));

        signIn();
        SessionRequest bound = api->sessionRequests();
        fx->service->script(QStringLiteral("GET"), QStringLiteral("probe"), devservice::Answer::ok());
        await(bound(QStringLiteral("GET"), QStringLiteral("probe"), std::nullopt));

        // The session changes while the exchange runs: the answer is dropped.
        fx->service->script(QStringLiteral("GET"), QStringLiteral("slow"), raw(200, "{}", 300));
        std::optional<ApiFailure> changed;
        bool done = false;
        auto run = [](SessionRequest request, std::optional<ApiFailure> *out, bool *done) -> QCoro::Task<void> {
            try {
                co_await request(QStringLiteral("GET"), QStringLiteral("slow"), std::nullopt);
            } catch (const ApiFailure &f) {
                *out = f;
            }
            *done = true;
        };
        // The request object is passed by value, so the coroutine frame holds its own copy while
        // it waits for the answer.
        auto running = run(bound, &changed, &done);
        api->clear();
        signIn(QStringLiteral("omar"));
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(changed);
        // The service answered 200; the 401 comes from the check made after the answer arrived,
        // when the token was no longer the one the request was bound to.
        QCOMPARE(changed->status, 401);
        QCOMPARE(changed->message, QStringLiteral("Session changed"));

        // Gone before the call: fails without touching the network.
        const qsizetype before = fx->service->received().size();
        QVERIFY(failureOf<ApiFailure>(bound(QStringLiteral("GET"), QStringLiteral("probe"), std::nullopt)));
        QCOMPARE(fx->service->received().size(), before);
    }

    void pathSegmentsStayOneSegment_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("arrives");
        QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a/b");
        // Unencoded, the part after ? would become the query and the part after # would be a
        // fragment that is never sent. The empty query checked below proves that both stayed in
        // the segment.
        QTest::newRow("query") << QStringLiteral("x?admin=1#f") << QStringLiteral("x?admin=1#f");
        QTest::newRow("arabic") << QStringLiteral("قسم ١") << QStringLiteral("قسم ١");
        // The percent sign must be encoded itself, or the service would take it for the start of
        // an escape.
        QTest::newRow("percent") << QStringLiteral("100%") << QStringLiteral("100%");
        // Dots have a meaning in a path only when they make up the whole segment, so this id needs
        // no special form.
        QTest::newRow("dots inside") << QStringLiteral("a..b") << QStringLiteral("a..b");
        // Dot segments would walk up the path; they arrive as an id that names nothing.
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("%2E%2E");
        // URL handling treats a plain %2E as a dot, so the percent sign is encoded as well: the
        // segment travels as %252E, is decoded once and arrives as %2E.
        QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("%2E");
    }
    void pathSegmentsStayOneSegment() {
        QFETCH(QString, id);
        QFETCH(QString, arrives);
        fx->service->script(QStringLiteral("GET"), QStringLiteral("groups/{id}/files"), devservice::Answer::ok());
        await(api->request(QStringLiteral("GET"), QStringLiteral("groups/") + pathSegment(id) + QStringLiteral("/files")));
        const auto r = fx->service->received().last();
        QCOMPARE(r.segments, QStringList({QStringLiteral("groups"), arrives, QStringLiteral("files")}));
        QVERIFY(r.query.isEmpty());
    }

    void draftsStorageName() {
        const QString name = api->draftsStorageName(QStringLiteral("u-1"));
        // The name is a JSON list of a fixed tag, the service address, the company and the user,
        // so separate services, companies and users get separate drafts. A list keeps the parts
        // apart whatever characters they contain. While signed out the company part is empty.
        QCOMPARE(QJsonDocument::fromJson(name.toUtf8()).array(),
                 QJsonArray({QStringLiteral("drafts-v1"), fx->base(), QString(), QStringLiteral("u-1")}));
        signIn();
        QCOMPARE(QJsonDocument::fromJson(api->draftsStorageName(QStringLiteral("u-1")).toUtf8()).array().at(2).toString(),
                 fx->service->company.id);
        // The addresses are compared: asking twice for the same user must give the same object, so
        // that all callers see the same drafts.
        QCOMPARE(&api->draftsFor(QStringLiteral("u-1")), &api->draftsFor(QStringLiteral("u-1")));
    }

    // A dropped connection must not make the client send a write a second time.
    void writesAreNeverSentTwice_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("withBody");
        QTest::newRow("POST with a body") << QStringLiteral("POST") << true;
        QTest::newRow("POST without a body") << QStringLiteral("POST") << false;
        QTest::newRow("PATCH") << QStringLiteral("PATCH") << true;
    }
    void writesAreNeverSentTwice() {
        QFETCH(QString, method);
        QFETCH(bool, withBody);
        devservice::Answer drop;
        drop.drop = true;
        // The two answers are used in order: the first request finds its connection dropped, and a
        // silent resend would be given the second, successful answer and hide the failure.
        fx->service->script(method, QStringLiteral("once"), drop);
        fx->service->script(method, QStringLiteral("once"), devservice::Answer::ok());
        const std::optional<JsonBody> sent = withBody ? std::optional(JsonBody{{"text", "hi"}}) : std::nullopt;
        QVERIFY(failureOf<NetworkError>(api->request(method, QStringLiteral("once"), sent)));
        QTest::qWait(100);
        // The pause before this gives a delayed resend time to arrive and be counted.
        QCOMPARE(fx->service->receivedFor(method, QStringLiteral("once")).size(), 1);
        // The same client goes on working.
        const QJsonValue answer = await(api->request(method, QStringLiteral("once"), sent));
        // The second scripted answer was still waiting for this deliberate repeat, which also
        // shows that the dropped request had not used it.
        QVERIFY(answer.isObject());
        if (withBody) QCOMPARE(body(fx->service->receivedFor(method, QStringLiteral("once")).last())
                                   .value(QStringLiteral("text")).toString(), QStringLiteral("hi"));
    }

    void refusedConnectionIsANetworkError() {
        // Nothing is expected to listen on port 1 of the loopback address, so the connection is
        // refused at once rather than timing out.
        Api closed(QStringLiteral("http://127.0.0.1:1"));
        QVERIFY(failureOf<NetworkError>(closed.request(QStringLiteral("GET"), QStringLiteral("probe"))));
    }

    void answerHeadTimeLimit() {
        // Setting timings replaces the whole set, so the test starts from fast() and changes a
        // single limit.
        ApiTimings t = fast();
        t.answerHead = 200ms;
        api->setTimingsForTesting(t);
        fx->service->script(QStringLiteral("GET"), QStringLiteral("slow"), raw(200, "{}", 3000));
        QVERIFY(failureOf<TimeoutError>(api->request(QStringLiteral("GET"), QStringLiteral("slow"))));
    }

    // The client opens a few connections per host; a request that waits for one of them to
    // come free is not connecting, so only the answer-head limit runs for it.
    void requestsWaitingForAFreeConnectionAreNotTimedOut() {
        ApiTimings t = fast();
        // The limit is far below the 1200 ms an answer takes. If six of the ten requests ran at
        // once, the other four would wait 1200 ms for a connection, three times this limit, and
        // would fail if that wait counted as connecting.
        t.connect = 400ms;
        api->setTimingsForTesting(t);
        constexpr int kRequests = 10;
        fx->service->script(QStringLiteral("GET"), QStringLiteral("slow"), raw(200, "{}", 1200), kRequests);
        int done = 0;
        int failed = 0;
        auto one = [](Api *api, int *done, int *failed) -> QCoro::Task<void> {
            try {
                co_await api->request(QStringLiteral("GET"), QStringLiteral("slow"));
            } catch (...) {
                ++*failed;
            }
            ++*done;
        };
        std::vector<QCoro::Task<void>> running;
        for (int i = 0; i < kRequests; ++i) running.push_back(one(api.get(), &done, &failed));
        // The requests run in rounds of 1.2 s each, so the time allowed has to cover several
        // rounds.
        QVERIFY(QTest::qWaitFor([&] { return done == kRequests; }, 10000));
        QCOMPARE(failed, 0);
    }

    // Live events --------------------------------------------------------------------------

    void watchSignedOutEndsAtOnce() {
        Listener l;
        l.listen(api->watch());
        QVERIFY(QTest::qWaitFor([&] { return l.done; }, 2000));
        QCOMPARE(fx->service->receivedFor(QStringLiteral("GET"), QStringLiteral("events")).size(), 0);
    }

    void listenersOfOneTokenShareOneConnection() {
        signIn();
        Listener a, b;
        a.listen(api->watch());
        b.listen(api->watch());
        // The stream has to be open before the poke, since an event goes only to streams connected
        // at that moment.
        QVERIFY(QTest::qWaitFor([&] { return fx->service->openStreams() == 1; }, 5000));
        fx->service->poke();
        QVERIFY(QTest::qWaitFor([&] { return a.events == 1 && b.events == 1; }, 5000));
        QCOMPARE(fx->service->receivedFor(QStringLiteral("GET"), QStringLiteral("events")).size(), 1);
        const auto head = fx->service->receivedFor(QStringLiteral("GET"), QStringLiteral("events")).first();
        QCOMPARE(head.header("Authorization"), "Bearer " + api->token()->toUtf8());
        QCOMPARE(head.header("X-Korvane-Announcements"), QByteArray("inbox"));

        // Cancelling one leaves the other listening.
        a.subscription.reset();
        fx->service->poke();
        QVERIFY(QTest::qWaitFor([&] { return b.events == 2; }, 5000));
        // The count is checked only after b has heard the second event, so that event has been
        // delivered and a had its chance to receive it wrongly.
        QCOMPARE(a.events, 1);
    }

    // A 401 on the live stream is final: one error, then the end, and the token is dropped just as
    // for an ordinary request.
    void statusLineUnauthorizedSignsOut() {
        signIn();
        Listener l;
        l.listen(api->watch());
        QVERIFY(QTest::qWaitFor([&] { return fx->service->openStreams() == 1; }, 5000));
        fx->service->pokeStatus(401);
        QVERIFY(QTest::qWaitFor([&] { return l.done; }, 5000));
        QCOMPARE(l.errors.size(), 1);
        QCOMPARE(l.errors[0].status(), 401);
        QCOMPARE(l.errors[0].failure->message, QStringLiteral("Session expired"));
        QVERIFY(!api->token());
        // 100 ms is five back-off units, enough for a first retry to show itself if one had been
        // planned.
        QTest::qWait(100);
        QCOMPARE(fx->service->receivedFor(QStringLiteral("GET"), QStringLiteral("events")).size(), 1);
    }

    void statusLineServerErrorReconnects() {
        signIn();
        Listener l;
        l.listen(api->watch());
        QVERIFY(QTest::qWaitFor([&] { return fx->service->openStreams() == 1; }, 5000));
        fx->service->pokeStatus(500);
        QVERIFY(QTest::qWaitFor(
            [&] { return fx->service->receivedFor(QStringLiteral("GET"), QStringLiteral("events")).size() == 2; }, 5000));
        // The error is reported to the listener while the stream goes on: the same subscription
        // hears events from the next connection without watching again.
        QCOMPARE(l.errors.size(), 1);
        QCOMPARE(l.errors[0].status(), 500);
        QVERIFY(!l.done);
        QVERIFY(api->token());
        // The second request may be recorded before its stream is open, so the test waits once
        // more; an event sent in between would be lost.
        QVERIFY(QTest::qWaitFor([&] { return fx->service->openStreams() == 1; }, 5000));
        fx->service->poke();
        QVERIFY(QTest::qWaitFor([&] { return l.events == 1; }, 5000));
    }

    void forbiddenEndsTheStreamButKeepsTheToken() {
        signIn();
        fx->service->script(QStringLiteral("GET"), QStringLiteral("events"),
                            devservice::Answer::fail(403, QStringLiteral("Forbidden")));
        Listener l;
        l.listen(api->watch());
        QVERIFY(QTest::qWaitFor([&] { return l.done; }, 5000));
        QCOMPARE(l.errors.size(), 1);
        QCOMPARE(l.errors[0].status(), 403);
        // The listener gets the client's own text, not the "Forbidden" that the service sent.
        QCOMPARE(l.errors[0].failure->message, QStringLiteral("Live connection unavailable"));
        QVERIFY(api->token());
        // The same token gets a fresh connection on the next watch().
        Listener again;
        // The ended stream must not be kept for this token, or every later watch() would get a
        // stream that is already over.
        again.listen(api->watch());
        QVERIFY(QTest::qWaitFor([&] { return fx->service->openStreams() == 1; }, 5000));
    }

    void retryAfterIsClampedToSixty_data() {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::newRow("120") << QByteArray("120");
        // Twenty digits exceed the 64-bit range, about 1.8e19 at most. The value must be taken as
        // very large and then cut to 60; if it counted as unreadable, the wait would fall back to
        // the ordinary first back-off.
        QTest::newRow("too large for 64 bits saturates") << QByteArray("99999999999999999999");
    }
    void retryAfterIsClampedToSixty() {
        QFETCH(QByteArray, retryAfter);
        signIn();
        devservice::Answer busy = devservice::Answer::fail(429, QStringLiteral("Slow down"));
        busy.headers = {{"Retry-After", retryAfter}};
        fx->service->script(QStringLiteral("GET"), QStringLiteral("events"), busy);
        Listener l;
        l.listen(api->watch());
        QVERIFY(QTest::qWaitFor([&] { return l.errors.size() == 1; }, 5000));
        QCOMPARE(l.errors[0].status(), 429);
        // 60 back-off units (1.2 s here) rather than the first back-off of one unit.
        QTest::qWait(500);
        QCOMPARE(fx->service->receivedFor(QStringLiteral("GET"), QStringLiteral("events")).size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return fx->service->openStreams() == 1; }, 5000));
    }

    void tokenChangeEndsTheStream() {
        signIn();
        Listener l;
        l.listen(api->watch());
        QVERIFY(QTest::qWaitFor([&] { return fx->service->openStreams() == 1; }, 5000));
        api->clear();
        // Checked without running the event loop: clear() reports the end before it returns.
        // Losing the token this way is no failure, so the error list stays empty.
        QVERIFY(l.done);
        QVERIFY(l.errors.isEmpty());
    }

    // A listener that watches again when its stream ends gets the new session's stream.
    void watchingAgainFromTheEndGetsTheNewStream() {
        signIn();
        QObject context;
        std::unique_ptr<LiveSubscription> first, second;
        int events = 0;
        // The end callback watches again from inside clear(), when the token is already gone. The
        // stream must cope with a new subscription made while it is still telling its listeners
        // that it has ended.
        first = api->watch().listen(&context, {{}, {}, [&] {
                                                   second = api->watch().listen(&context, {[&] { ++events; }, {}, {}});
                                               }});
        QVERIFY(QTest::qWaitFor([&] { return fx->service->openStreams() == 1; }, 5000));
        api->clear();
        signIn(QStringLiteral("omar"));
        QVERIFY(second);
        // The listener that re-subscribed while signed out got an ended stream; a fresh watch
        // now belongs to omar's token.
        Listener fresh;
        fresh.listen(api->watch());
        QVERIFY(QTest::qWaitFor([&] { return fx->service->openStreams() >= 1; }, 5000));
        fx->service->poke();
        QVERIFY(QTest::qWaitFor([&] { return fresh.events == 1; }, 5000));
    }

    void onlyDataLinesAreEvents() {
        // The server is declared before the client so that it is destroyed after it.
        testing::RawServer server;
        Api live(server.base());
        signInRaw(server, live, [](QTcpSocket *s) {
            s->write(testing::RawServer::streamHead());
            // Three lines here and in the next chunk start with "data:", yet two events are
            // expected: those with a space after the colon count, and "data:{}" does not. Lines
            // may end in LF, CR LF or a CR on its own, and an event counts without waiting for a
            // blank line.
            s->write(": comment\n\nevent: ping\nid: 7\r\ndata:{}\ndata: {}\r");
            s->flush();
            // The line feed of that CR LF arrives in the next chunk and is no second line.
            QTimer::singleShot(100, s, [s] {
                s->write("\ndata: {\"x\":1}\n");
                s->flush();
            });
        });
        Listener l;
        l.listen(live.watch());
        QVERIFY(QTest::qWaitFor([&] { return l.events == 2; }, 5000));
        // Long enough to take in the chunk sent after 100 ms, yet short of the 300 ms silence
        // limit, which would add an error.
        QTest::qWait(150);
        QCOMPARE(l.events, 2);
        QVERIFY(l.errors.isEmpty());
    }

    void halfLineAtTheEndStillCounts() {
        testing::RawServer server;
        Api live(server.base());
        signInRaw(server, live, [](QTcpSocket *s) {
            s->write(testing::RawServer::streamHead());
            s->write("data: {}");
            s->disconnectFromHost();
        });
        Listener l;
        l.listen(live.watch());
        // The server plays the same bytes on every connection, so a quick reconnect may already
        // have brought a further event.
        QVERIFY(QTest::qWaitFor([&] { return l.events >= 1; }, 5000));
        // The server ended the stream: it reconnects, without an error.
        QVERIFY(QTest::qWaitFor([&] { return streams(server) >= 2; }, 5000));
        QVERIFY(l.errors.isEmpty());
    }

    void silenceTimesOutAndReconnects() {
        testing::RawServer server;
        Api live(server.base());
        signInRaw(server, live, [](QTcpSocket *s) {
            s->write(testing::RawServer::streamHead());
            // One comment line and then nothing, with the connection left open: only the silence
            // limit can notice that the stream is dead.
            s->write(": hello\n");
        });
        Listener l;
        l.listen(live.watch());
        QVERIFY(QTest::qWaitFor([&] { return !l.errors.isEmpty(); }, 5000));
        // A time-out carries no ApiFailure, because no answer of the service caused it.
        QVERIFY(!l.errors[0].failure);
        QVERIFY(QTest::qWaitFor([&] { return streams(server) >= 2; }, 5000));
        QVERIFY(!l.done);
    }

    void malformedEventLineReconnects() {
        testing::RawServer server;
        Api live(server.base());
        signInRaw(server, live, [](QTcpSocket *s) {
            s->write(testing::RawServer::streamHead());
            s->write("data: {not json\n");
        });
        Listener l;
        l.listen(live.watch());
        // Each new connection brings the same broken line, so the zero checked below holds over at
        // least one full attempt.
        QVERIFY(QTest::qWaitFor([&] { return !l.errors.isEmpty() && streams(server) >= 2; }, 5000));
        QCOMPARE(l.events, 0);
    }

    void linesBeforeABadByteCountWhateverTheChunks_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("events");
        QTest::addColumn<bool>("failed");
        // The event before the bad byte is complete and must be delivered first. Checking a whole
        // chunk before splitting it into lines would lose that event here but not in the next row,
        // though the bytes are the same.
        QTest::newRow("bad byte in the chunk of an event") << QByteArray("data: {}\n\xff") << QByteArray() << 1 << true;
        QTest::newRow("bad byte in the next chunk") << QByteArray("data: {}\n") << QByteArray("\xff") << 1 << true;
        // The character is c3 a9, cut in the middle. The decoder has to hold c3 back until the
        // next chunk; judged alone it would look malformed.
        QTest::newRow("character split between chunks")
            << QByteArray("data: {\"a\":\"\xc3") << QByteArray("\xa9\"}\ndata: {}\n") << 2 << false;
        // The c3 waits for a second byte that never comes, so the fault can be found only when the
        // body ends.
        QTest::newRow("body ends inside a character") << QByteArray("data: {}\n: \xc3") << QByteArray() << 1 << true;
    }

    void linesBeforeABadByteCountWhateverTheChunks() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(int, events);
        QFETCH(bool, failed);
        testing::RawServer server;
        Api live(server.base());
        signInRaw(server, live, [first, second](QTcpSocket *s) {
            s->write(testing::RawServer::streamHead());
            s->write(first);
            s->flush();
            // The socket is the context object of the timer, so the write is dropped if the socket
            // is destroyed within the 100 ms.
            QTimer::singleShot(100, s, [s, second] {
                s->write(second);
                s->disconnectFromHost();
            });
        });
        // What the first connection delivered, up to its end.
        int heard = 0;
        // -1 means that no failure was heard. The server repeats its bytes on each connection and
        // heard keeps growing, so the count is kept at the first failure only.
        int beforeFailure = -1;
        auto subscription = live.watch().listen(this, {[&] { ++heard; },
                                                       [&](const LiveError &) {
                                                           if (beforeFailure < 0) beforeFailure = heard;
                                                       },
                                                       {}});
        QVERIFY(QTest::qWaitFor([&] { return streams(server) >= 2; }, 5000));
        QCOMPARE(beforeFailure >= 0, failed);
        QCOMPARE(failed ? beforeFailure : heard, events);
    }

    void listenerMayCancelFromItsCallback() {
        signIn();
        Listener l;
        // Subscribes directly because Listener::listen installs a callback that only counts, while
        // this one also has to cancel.
        l.subscription = api->watch().listen(&l, {[&l] {
                                                    ++l.events;
                                                    // Destroys the subscription while the stream is in
                                                    // the middle of calling it, so the stream must not
                                                    // touch this listener once the callback returns.
                                                    l.subscription.reset();
                                                },
                                                {}, {}});
        QVERIFY(QTest::qWaitFor([&] { return fx->service->openStreams() == 1; }, 5000));
        // Both events go out in one write, so the second is probably at hand already when the
        // first callback cancels; it must still not be delivered.
        fx->service->sendOnStreams("data: {}\n\ndata: {}\n\n");
        QVERIFY(QTest::qWaitFor([&] { return l.events == 1; }, 5000));
        // With its last listener gone the stream closes its connection instead of running on
        // unheard.
        QVERIFY(QTest::qWaitFor([&] { return fx->service->openStreams() == 0; }, 5000));
        QCOMPARE(l.events, 1);
    }

private:
    // The raw servers answer the sign-in themselves, then play the event stream.
    static void signInRaw(testing::RawServer &server, Api &live, std::function<void(QTcpSocket *)> stream) {
        // The handler answers every request the server gets: it plays the sign-in itself and hands
        // any other request to the stream function. It holds the server by reference, so the
        // server has to outlive it.
        server.onRequest([&server, stream](QTcpSocket *s) {
            if (server.requestOf(s).startsWith("POST /login")) {
                const QByteArray json = R"({"token":"raw-token","user":{"id":"u-1"}})";
                // The sign-in connection is closed after its answer and cannot be reused for
                // events, so each event stream opens a new one. streams() depends on this.
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n" + json);
                s->disconnectFromHost();
                return;
            }
            stream(s);
        });
        // This client does not come from init(), so it needs the short timings set here before it
        // is used.
        live.setTimingsForTesting(fast());
        await(live.login(QStringLiteral("c"), QStringLiteral("u"), QStringLiteral("p"), false, {}));
    }
    // Takes off the one connection used for the sign-in, so the count holds only after signInRaw
    // has run.
    static int streams(const testing::RawServer &server) { return server.connections() - 1; }
};

// Supplies the application object and event loop that the network code and qWaitFor need, then
// runs the private slots as tests. The moc file has to be included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestApi)
#include "tst_api.moc"
