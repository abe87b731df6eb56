// The stand-in service's two-step verification for the administrator, reached through the real
// client over loopback: every answer that the setup page tells apart must be reachable, and the
// switch on and off must reach the sign-in and the sessions.
#include "support/service_fixture.h"

#include "devservice/admin_mfa.h"
#include "devservice/signin.h"
#include "zentaro/core/api.h"

#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;

namespace {

const QString kGet = QStringLiteral("GET"), kPost = QStringLiteral("POST"), kDelete = QStringLiteral("DELETE");
const QString kMfa = QStringLiteral("me/mfa"), kSetup = QStringLiteral("me/mfa/setup"),
              kConfirm = QStringLiteral("me/mfa/confirm");
// The service's own functions take this record id, while a sign-in takes the username admin; the
// two are not interchangeable.
const QString kAdmin = QStringLiteral("u-admin");

// A body from key, value, key, value, ... in that order.
std::optional<JsonBody> body(const QString &method, const QStringList &pairs) {
    // A GET goes out with no body at all, which is not the same as the empty JsonBody that a POST
    // or DELETE without pairs gets.
    if (method == u"GET") return std::nullopt;
    JsonBody out;
    // The bound keeps i + 1 inside the list, so a last key without a value is dropped silently:
    // three strings give one pair, from i = 0.
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) out.insert(pairs.at(i), pairs.at(i + 1));
    return out;
}

// One fresh service with one client signed in to it. A test that builds its own Admin starts with
// verification off and no failures counted. fx has to stay declared before api, because api's
// initializer asks it for the base address and members are built in declaration order.
struct Admin {
    testing::ServiceFixture fx;
    Api api{fx.base()};

    // Signs in without a second code, so it works while verification is off. A refused login
    // throws out of the constructor and the test stops there.
    explicit Admin(const QString &user = QStringLiteral("admin")) {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    }
    // Throws ApiFailure when the service refuses, so a preparing step written as a bare call
    // cannot fail unnoticed.
    QJsonValue call(const QString &method, const QString &path, const QStringList &pairs = {}) {
        return await(api.request(method, path, body(method, pairs)));
    }
    // For a request that is expected to be refused: the failure is returned instead of thrown, and
    // the result is empty when the request succeeded. Check it before reading it.
    std::optional<ApiFailure> failure(const QString &method, const QString &path, const QStringList &pairs = {}) {
        return failureOf<ApiFailure>(api.request(method, path, body(method, pairs)));
    }
    // The failure's status, or 200 for a success.
    int status(const QString &method, const QString &path, const QStringList &pairs = {}) {
        // Just ApiFailure is turned into a number; another kind of exception still ends the test.
        // The 200 stands for success in general and is not read from the reply.
        try {
            call(method, path, pairs);
            return 200;
        } catch (const ApiFailure &f) {
            return f.status;
        }
    }
    // The order matters: a confirmation without a setup before it is refused as setup_expired. The
    // session that switches on survives, so the same client can go on, but other sessions of the
    // administrator end here.
    void switchOn() {
        call(kPost, kSetup, {QStringLiteral("password"), fx.service->password});
        call(kPost, kConfirm, {QStringLiteral("code"), devservice::signin::kAuthenticatorCode});
    }
};

} // namespace

class AdminMfaService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusals_data();
    void refusals();
    void switchingOnAndOff();
    void recoveryCodesAreSharedWithTheSignIn();
    void fiveFailuresLimitEveryStep();
};

// Values are streamed in the order of the columns, and refusals() fetches them by these names, so
// a new column has to be added in both places and in each row.
void AdminMfaService::refusals_data() {
    QTest::addColumn<QString>("user");       // empty: no session
    QTest::addColumn<QString>("before");     // "off", "setup", "expired" or "on"
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    const QString admin = QStringLiteral("admin");
    // The rows are built before a service exists, so the password is repeated here. It has to
    // equal the fixture's, or the rows meant to fail for another reason would be refused as
    // wrong_password.
    const QString pw = QStringLiteral("korvane-demo");
    const QString code = devservice::signin::kAuthenticatorCode;
    const QString recovery = devservice::admin_mfa::kRecoveryCodes.first();
    auto password = [](const QString &p) { return QStringList{QStringLiteral("password"), p}; };
    auto typed = [](const QString &c) { return QStringList{QStringLiteral("code"), c}; };
    auto both = [](const QString &p, const QString &c) {
        return QStringList{QStringLiteral("password"), p, QStringLiteral("code"), c};
    };

    QTest::newRow("state needs a session") << "" << "off" << kGet << kMfa << QStringList{} << 401 << "";
    // Sara is signed in, so the answer is 403 for her role and not 401 for a missing session.
    QTest::newRow("an employee has no admin security") << "sara" << "off" << kGet << kMfa << QStringList{} << 403
                                                       << "not_admin";
    QTest::newRow("setup needs a session") << "" << "off" << kPost << kSetup << password(pw) << 401 << "";
    // In these tests 401 means that the session is missing or over. A mistyped password must stay
    // apart from that, since the session goes on after it.
    QTest::newRow("a wrong password is 400, never 401") << admin << "off" << kPost << kSetup << password("nope")
                                                        << 400 << "wrong_password";
    QTest::newRow("an empty password is a wrong one") << admin << "off" << kPost << kSetup << password("") << 400
                                                      << "wrong_password";
    // The password is compared exactly as typed. Recovery codes are treated differently: a blank
    // in front of one is accepted when switching off.
    QTest::newRow("the password with a blank added is a wrong one")
        << admin << "off" << kPost << kSetup << password(pw + u' ') << 400 << "wrong_password";
    // The password is the right one, so the refusal can come from nothing but the state.
    QTest::newRow("setup while on") << admin << "on" << kPost << kSetup << password(pw) << 409 << "mfa_enabled";
    // The code is the right one, which shows that the missing setup is what gets refused.
    QTest::newRow("confirm without a setup") << admin << "off" << kPost << kConfirm << typed(code) << 400
                                             << "setup_expired";
    // An expired setup gives the same answer as none at all, so the client has one case to handle:
    // start the setup again.
    QTest::newRow("confirm after the setup expired") << admin << "expired" << kPost << kConfirm << typed(code) << 400
                                                     << "setup_expired";
    QTest::newRow("confirm with a wrong code") << admin << "setup" << kPost << kConfirm << typed("111111") << 400
                                               << "invalid_mfa_code";
    // Taken from the very list that a confirmation hands out, so this code would be good for
    // signing in later but proves nothing about the authenticator during setup.
    QTest::newRow("a recovery code does not confirm a setup")
        << admin << "setup" << kPost << kConfirm << typed(recovery) << 400 << "invalid_mfa_code";
    // Password and code are both right, so the conflict comes from verification being off already.
    QTest::newRow("switching off while off") << admin << "off" << kDelete << kMfa << both(pw, code) << 409
                                             << "mfa_disabled";
    // Here and in the next row one of the two proofs is wrong and the other right, which shows
    // that both are needed and which reason belongs to which.
    QTest::newRow("switching off with a wrong password") << admin << "on" << kDelete << kMfa << both("nope", code)
                                                         << 400 << "wrong_password";
    QTest::newRow("switching off with a wrong code") << admin << "on" << kDelete << kMfa << both(pw, "111111") << 400
                                                     << "invalid_mfa_code";
    // A missing code is answered like a wrong one, not as a malformed request.
    QTest::newRow("switching off without a code") << admin << "on" << kDelete << kMfa << password(pw) << 400
                                                  << "invalid_mfa_code";
}

// Brings a fresh service into the state named by the row, sends the one request under test, and
// then checks both the refusal and that the state stayed as it was.
void AdminMfaService::refusals() {
    QFETCH(QString, user);
    QFETCH(QString, before);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QStringList, pairs);
    QFETCH(int, status);
    QFETCH(QString, reason);

    // Admin signs in whatever the row says, so a row without a session starts as the administrator
    // and loses the token further down.
    Admin a(user.isEmpty() ? QStringLiteral("admin") : user);
    if (before == u"on") a.switchOn();
    // An expired setup has to be a begun one first, so both states share this step.
    if (before == u"setup" || before == u"expired") a.call(kPost, kSetup, {QStringLiteral("password"), a.fx.service->password});
    // Ends the setup inside the service, which spares the test from waiting for it to run out.
    if (before == u"expired") devservice::admin_mfa::expireSetup(*a.fx.service, kAdmin);
    // Comes after the preparation, because switching on or starting a setup needs the session.
    if (user.isEmpty()) a.api.clear();

    const auto failure = a.failure(method, path, pairs);
    QVERIFY(failure);
    QCOMPARE(failure->status, status);
    QCOMPARE(failure->reason(), reason);
    QVERIFY(!failure->message.isEmpty());
    // A refusal changes nothing: the session lives on and the state is the one before.
    if (!user.isEmpty() && status != 403) {
        QVERIFY(a.api.token());
        // A setup that was begun or has expired still reads as off: for "setup" and "expired" the
        // expected value is false. Rows with 403 are left out above because Sara may not read this
        // state, and the call would throw.
        QCOMPARE(a.call(kGet, kMfa)[u"enabled"], QJsonValue(before == u"on"));
    }
}

// Follows one administrator with several clients on the same service, since the effects to check
// are on sessions other than the one that makes the change.
void AdminMfaService::switchingOnAndOff() {
    Admin a;
    Api other(a.fx.base());
    // This second session has to exist before verification goes on: afterwards a login without a
    // code is refused, and there would be no old session to see ending.
    await(other.login(a.fx.service->company.id, QStringLiteral("admin"), a.fx.service->password, false, {}));
    // The whole object is compared, so an extra key in the reply while off would fail here.
    QCOMPARE(a.call(kGet, kMfa), QJsonValue(QJsonObject{{QStringLiteral("enabled"), false}}));

    const QJsonValue setup = a.call(kPost, kSetup, {QStringLiteral("password"), a.fx.service->password});
    QCOMPARE(setup[u"secret"].toString(), devservice::admin_mfa::kSetupKey);
    const QJsonValue confirmed = a.call(kPost, kConfirm, {QStringLiteral("code"), devservice::signin::kAuthenticatorCode});
    // Compared as an array, so the order of the codes counts as well as their text.
    QCOMPARE(confirmed[u"recovery_codes"], QJsonValue(QJsonArray::fromStringList(devservice::admin_mfa::kRecoveryCodes)));
    QCOMPARE(a.call(kGet, kMfa)[u"enabled"], QJsonValue(true));
    // The other session ended; this one goes on.
    const auto ended = failureOf<ApiFailure>(other.request(kGet, kMfa));
    QVERIFY(ended);
    QCOMPARE(ended->status, 401);

    // Signing in now asks for the second code.
    Api next(a.fx.base());
    // The password is right, so what is missing is the code. The same client then repeats the
    // login with it, as a sign-in page would.
    const auto asked = failureOf<ApiFailure>(
        next.login(a.fx.service->company.id, QStringLiteral("admin"), a.fx.service->password, false, {}));
    QVERIFY(asked);
    QCOMPARE(asked->reason(), QStringLiteral("mfa_required"));
    await(next.login(a.fx.service->company.id, QStringLiteral("admin"), a.fx.service->password, false,
                     devservice::signin::kAuthenticatorCode));
    QVERIFY(next.token());

    // Switching off ends every session of the administrator, the one that asked included.
    a.call(kDelete, kMfa, {QStringLiteral("password"), a.fx.service->password, QStringLiteral("code"),
                           devservice::signin::kAuthenticatorCode});
    // Both sessions were opened or kept while verification was on, and both must answer 401 now,
    // so a client has to sign in again after switching off.
    for (Api *api : {&a.api, &next}) {
        const auto gone = failureOf<ApiFailure>(api->request(kGet, kMfa));
        QVERIFY(gone);
        QCOMPARE(gone->status, 401);
    }
    Api plain(a.fx.base());
    // A login without a code succeeds again, which shows that the sign-in follows the switch and
    // not just the state reply.
    await(plain.login(a.fx.service->company.id, QStringLiteral("admin"), a.fx.service->password, false, {}));
    QCOMPARE(await(plain.request(kGet, kMfa))[u"enabled"], QJsonValue(false));
}

// The sign-in and the switching off draw on one list of codes, and a code spent in one place is
// spent in the other.
void AdminMfaService::recoveryCodesAreSharedWithTheSignIn() {
    Admin a;
    a.switchOn();
    const QString first = devservice::admin_mfa::kRecoveryCodes.at(0);
    // Used at a sign-in, a recovery code no longer switches off.
    Api other(a.fx.base());
    // The recovery code goes in the place of the authenticator code; the login succeeds and uses
    // it up.
    await(other.login(a.fx.service->company.id, QStringLiteral("admin"), a.fx.service->password, false, first));
    // The password is right, so the refusal below can be blamed on the spent code.
    const QStringList withFirst{QStringLiteral("password"), a.fx.service->password, QStringLiteral("code"), first};
    const auto used = a.failure(kDelete, kMfa, withFirst);
    QVERIFY(used);
    QCOMPARE(used->reason(), QStringLiteral("invalid_mfa_code"));
    // Another one does, once; written in lower case with blanks it is the same code.
    const QString second = devservice::admin_mfa::kRecoveryCodes.at(1);
    a.call(kDelete, kMfa, {QStringLiteral("password"), a.fx.service->password, QStringLiteral("code"),
                           QStringLiteral(" ") + second.toLower()});
    // Asked of the service directly, because switching off ended this client's session and a GET
    // would answer 401.
    QVERIFY(!devservice::signin::twoFactorEnabled(*a.fx.service, kAdmin));
}

void AdminMfaService::fiveFailuresLimitEveryStep() {
    Admin a;
    const QString pw = a.fx.service->password;
    // Failures of the setup and of the confirmation count together.
    for (int i = 0; i < 3; ++i) QCOMPARE(a.status(kPost, kSetup, {QStringLiteral("password"), "nope"}), 400);
    // A success in between does not reset the count: three wrong passwords, this setup and two
    // wrong codes still make five failures. It must succeed, or the codes below would get their
    // 400 for a missing setup instead.
    a.call(kPost, kSetup, {QStringLiteral("password"), pw});
    for (int i = 0; i < 2; ++i)
        QCOMPARE(a.status(kPost, kConfirm, {QStringLiteral("code"), "000000"}), 400);
    // Now even the right code is refused, and the session lives on.
    const auto limited = a.failure(kPost, kConfirm, {QStringLiteral("code"), devservice::signin::kAuthenticatorCode});
    QVERIFY(limited);
    QCOMPARE(limited->status, 429);
    QCOMPARE(limited->reason(), QStringLiteral("rate_limited"));
    // The limit reaches back to the setup step as well, even with the right password.
    QCOMPARE(a.status(kPost, kSetup, {QStringLiteral("password"), pw}), 429);
    QVERIFY(a.api.token());
    // Reading the state is not limited, and the right code sent above did not switch anything on.
    QCOMPARE(a.call(kGet, kMfa)[u"enabled"], QJsonValue(false));
}

QTEST_MAIN(AdminMfaService)
#include "tst_admin_mfa_service.moc"
