// The stand-in service's sign-in cases, reached through the real client over loopback: every
// state that the sign-in screen and the enrollment page tell apart must be reachable.
#include "support/service_fixture.h"

#include "devservice/signin.h"
#include "zentaro/core/api.h"

#include <QJsonArray>
#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;

namespace {

QJsonObject object(const QJsonValue &v) { return v.toObject(); }

// Only the values that the cases vary are parameters. The name and password are fixed, so a case
// that signs in afterwards must repeat the same "a long password 1".
JsonBody enrollment(const QString &code, const QString &invitation, const QString &username) {
    return JsonBody{{"company_code", code},
                    {"invitation", invitation},
                    {"name", "Rana Odeh"},
                    {"username", username},
                    {"password", "a long password 1"}};
}

} // namespace

// Each function, and each row of a data-driven one, builds its own fixture and client. That
// matters because many cases change what the service answers next: a recovery code is spent,
// failures are counted, an invitation is used up.
class SignInService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loginAnswers_data() {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        // The status also picks the branch in loginAnswers: 200 takes the success path, which
        // never reads the reason, and other values expect an ApiFailure.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        // No fixture exists while rows are built, so the company code and password are literals
        // here. The 200 rows pass only while this code equals the fixture's company id and the
        // password is the one its users have.
        const QString demo = QStringLiteral("a1b2c3d4e5f60718");
        const QString pw = QStringLiteral("korvane-demo");
        QTest::newRow("right password signs in") << demo << "sara" << pw << "" << 200 << "";
        // The answer is compared with the company's id and not with what was sent, so this row
        // also checks that 482913 is turned into a1b2c3d4e5f60718.
        QTest::newRow("join code signs in too") << "482913" << "lina" << pw << "" << 200 << "";
        QTest::newRow("wrong password") << demo << "sara" << "nope" << "" << 401 << "invalid_credentials";
        // Status and reason are the same as for a wrong password, so these two do not tell a
        // caller whether the user name exists.
        QTest::newRow("unknown user") << demo << "nobody" << pw << "" << 401 << "invalid_credentials";
        QTest::newRow("unknown company") << "ffffffffffffffff" << "sara" << pw << "" << 404 << "unknown_company";
        // Four rows share this user and password, and only the code differs: empty gives 428,
        // 111111 gives 401, and both 246810 and k7q2-m9x4 give 200.
        QTest::newRow("two-factor asks for a code") << demo << "nadia" << pw << "" << 428 << "mfa_required";
        QTest::newRow("wrong authenticator code") << demo << "nadia" << pw << "111111" << 401 << "invalid_mfa_code";
        QTest::newRow("authenticator code signs in") << demo << "nadia" << pw << "246810" << 200 << "";
        QTest::newRow("recovery code signs in") << demo << "nadia" << pw << "k7q2-m9x4" << 200 << "";
        QTest::newRow("phone awaits approval") << demo << "karim" << pw << "" << 428 << "approval_pending";
        QTest::newRow("phone sign-in required") << demo << "hani" << pw << "" << 428 << "phone_required";
        // With the right password karim gets 428 "approval_pending". With "x" he must get 401, so
        // the password has to be judged before the approval step.
        QTest::newRow("wrong password before the approval step") << demo << "karim" << "x" << "" << 401
                                                                   << "invalid_credentials";
    }
    void loginAnswers() {
        QFETCH(QString, company);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(QString, reason);
        testing::ServiceFixture fx;
        Api api(fx.base());
        if (status == 200) {
            const QJsonObject user = await(api.login(company, username, password, false, code));
            QCOMPARE(user.value(QStringLiteral("username")).toString(), username);
            QCOMPARE(user.value(QStringLiteral("company_code")).toString(), fx.service->company.id);
            // A successful login must leave a token in the client as well as answer the user.
            QVERIFY(api.token());
            return;
        }
        // The result is empty when the login succeeds, so it must be verified before it is
        // dereferenced. QVERIFY leaves the function on failure, which protects the lines below.
        const auto failure = failureOf<ApiFailure>(api.login(company, username, password, false, code));
        QVERIFY(failure);
        QCOMPARE(failure->status, status);
        QCOMPARE(failure->reason(), reason);
        QVERIFY(!failure->message.isEmpty());
    }

    void recoveryCodeWorksOnce() {
        testing::ServiceFixture fx;
        Api api(fx.base());
        // This takes the second code, so the list must hold at least two.
        const QString code = devservice::signin::kRecoveryCodes.at(1);
        await(api.login(fx.service->company.id, QStringLiteral("nadia"), fx.service->password, false, code));
        // The request is identical to the one that just succeeded, so only the spent code can
        // explain the refusal.
        const auto again =
            failureOf<ApiFailure>(api.login(fx.service->company.id, QStringLiteral("nadia"), fx.service->password, false, code));
        QVERIFY(again);
        // A used code has its own reason, distinct from the "invalid_mfa_code" that loginAnswers
        // expects for a wrong one.
        QCOMPARE(again->reason(), QStringLiteral("recovery_code_used"));
    }

    void failuresHitTheLimit() {
        testing::ServiceFixture fx;
        Api api(fx.base());
        // With a limit of n, attempts 1 to n use a wrong password and must each fail. Attempt n +
        // 1, below, is the first that must meet the limit. The loop checks only that they fail,
        // not with which status.
        for (int i = 0; i < devservice::signin::kFailureLimit; ++i)
            QVERIFY(failureOf<ApiFailure>(api.login(fx.service->company.id, QStringLiteral("sara"), QStringLiteral("x"), false, {})));
        // Now even the right password is refused for a while.
        const auto limited = failureOf<ApiFailure>(
            api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        QVERIFY(limited);
        // The password is right this time, so 429 shows that the limit is applied even to an
        // attempt that would otherwise sign in.
        QCOMPARE(limited->status, 429);
        QCOMPARE(limited->reason(), QStringLiteral("rate_limited"));
        // Another user is not held back.
        await(api.login(fx.service->company.id, QStringLiteral("lina"), fx.service->password, false, {}));
    }

    void resolveAnswers_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("status");
        // This is the company code expected back, which may differ from the one sent. The 404 row
        // leaves it empty because that branch does not read it.
        QTest::addColumn<QString>("code");
        QTest::newRow("join code") << "482913" << 200 << "a1b2c3d4e5f60718";
        QTest::newRow("company code") << "a1b2c3d4e5f60718" << 200 << "a1b2c3d4e5f60718";
        QTest::newRow("enrolling company's join code") << "730154" << 200 << "0f1e2d3c4b5a6978";
        // The two codes differ only in their first character, b against a. The difference is
        // intended: the answer names another code than the request did.
        QTest::newRow("moved company answers another code") << "b1b2c3d4e5f60718" << 200 << "a1b2c3d4e5f60718";
        QTest::newRow("unknown join code") << "000000" << 404 << "";
    }
    // No case signs in first, so the rows also check that a link can be resolved without a
    // session.
    void resolveAnswers() {
        QFETCH(QString, sent);
        QFETCH(int, status);
        QFETCH(QString, code);
        testing::ServiceFixture fx;
        Api api(fx.base());
        const JsonBody body{{"company_code", sent}};
        if (status == 200) {
            const QJsonObject answer = object(await(api.request(QStringLiteral("POST"), QStringLiteral("company-link/resolve"), body)));
            QCOMPARE(answer.value(QStringLiteral("company_code")).toString(), code);
            QVERIFY(!answer.value(QStringLiteral("company_name")).toString().isEmpty());
        } else {
            const auto failure = failureOf<ApiFailure>(api.request(QStringLiteral("POST"), QStringLiteral("company-link/resolve"), body));
            QVERIFY(failure);
            QCOMPARE(failure->status, status);
        }
    }

    // The order matters: enroll, sign in with the new account, sign out, then try the same
    // invitation again.
    void enrollmentCreatesAnAdministratorOnce() {
        testing::ServiceFixture fx;
        Api api(fx.base());
        // The code, name and invitation come from the running service, so this test holds no
        // copies of them that could drift.
        const auto nova = devservice::signin::enrollingCompany(*fx.service);
        const QJsonObject answer = object(await(api.request(QStringLiteral("POST"), QStringLiteral("company-enrollment"),
                                                            enrollment(nova.code, nova.invitation, QStringLiteral("rana")))));
        QCOMPARE(answer.value(QStringLiteral("company_code")).toString(), nova.code);

        // The new administrator signs in to the enrolled company with the chosen password only.
        const QJsonObject user = await(api.login(nova.code, QStringLiteral("rana"), QStringLiteral("a long password 1"), false, {}));
        // The enrollment body carries no role, so "admin" is the service's own choice for this
        // account.
        QCOMPARE(user.value(QStringLiteral("role")).toString(), QStringLiteral("admin"));
        QCOMPARE(user.value(QStringLiteral("company_code")).toString(), nova.code);
        QCOMPARE(user.value(QStringLiteral("company_name")).toString(), nova.name);
        // The same user name with the other company's password must fail there, which ties the new
        // account to the company it enrolled.
        QVERIFY(failureOf<ApiFailure>(api.login(fx.service->company.id, QStringLiteral("rana"), fx.service->password, false, {})));
        // The sign-out is needed because enrollment refuses a request that carries a token with
        // "signed_in", as enrollmentRefusals checks. That could hide the refusal tested next.
        await(api.logout());

        // The user name is a new one, "rana2", so the refusal cannot be about a taken name. Only
        // the invitation is reused.
        const auto again = failureOf<ApiFailure>(api.request(QStringLiteral("POST"), QStringLiteral("company-enrollment"),
                                                             enrollment(nova.code, nova.invitation, QStringLiteral("rana2"))));
        QVERIFY(again);
        QCOMPARE(again->reason(), QStringLiteral("invitation_used"));
    }

    void enrollmentRefusals_data() {
        // This word selects the one change that enrollmentRefusals makes to an otherwise valid
        // request. A new row needs a matching branch there, or its enrollment would go through.
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("expired invitation") << "expired" << 410 << "invitation_expired";
        QTest::newRow("wrong invitation") << "wrong" << 403 << "invalid_invitation";
        QTest::newRow("unknown company") << "unknown" << 404 << "unknown_company";
        QTest::newRow("user name taken") << "taken" << 409 << "username_taken";
        QTest::newRow("sent with a token") << "token" << 400 << "signed_in";
    }
    void enrollmentRefusals() {
        QFETCH(QString, which);
        QFETCH(int, status);
        QFETCH(QString, reason);
        testing::ServiceFixture fx;
        Api api(fx.base());
        const auto nova = devservice::signin::enrollingCompany(*fx.service);
        // The starting body is the one that succeeds in enrollmentCreatesAnAdministratorOnce. Each
        // row then spoils one thing, so the refusal has a single cause.
        JsonBody body = enrollment(nova.code, nova.invitation, QStringLiteral("rana"));
        if (which == u"expired") body.insert("invitation", nova.expiredInvitation);
        // This QString constructor repeats a character, giving a text of 64 nines.
        if (which == u"wrong") body.insert("invitation", QString(64, u'9'));
        if (which == u"unknown") body.insert("company_code", "ffffffffffffffff");
        // The body still names the enrolling company, while "sara" is the user that other cases
        // sign in at the demo company.
        if (which == u"taken") body.insert("username", "sara");
        // The login leaves its token in the client, so the request below carries it. The body
        // stays valid, which makes the token the only cause of the 400.
        if (which == u"token")
            await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
        const auto failure = failureOf<ApiFailure>(api.request(QStringLiteral("POST"), QStringLiteral("company-enrollment"), body));
        QVERIFY(failure);
        QCOMPARE(failure->status, status);
        QCOMPARE(failure->reason(), reason);
        QVERIFY(!failure->message.isEmpty());
    }
};

// The client needs an event loop but no window, so a core application is enough. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SignInService)
#include "tst_signin_service.moc"
