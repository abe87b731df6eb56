// The stand-in service's account routes, reached through the real client over loopback: the
// company code of each company, and PATCH me answering the record that GET me gives.
#include "support/service_fixture.h"

#include "zentaro/core/api.h"

#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;

class AccountService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void companyCode_data();
    void companyCode();
    void companyCodeNeedsASession();
    void patchAnswersTheWholeRecord_data();
    void patchAnswersTheWholeRecord();
    void records_data();
    void records();
};

void AccountService::companyCode_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QJsonObject>("expected");
    // The expected join_code is an explicit JSON null. The whole object is compared, so an answer
    // that left the key out would fail the row just as a shown code would.
    QTest::newRow("Nova Trading: no join code shown")
        << "nova-admin"
        << QJsonObject{{QStringLiteral("company_name"), QStringLiteral("Nova Trading")},
                       {QStringLiteral("join_code"), QJsonValue()},
                       {QStringLiteral("url"), QStringLiteral("korvane://join?company=0f302ba7fce5c04c")}};
    QTest::newRow("Demo Company") << "sara"
                                  << QJsonObject{{QStringLiteral("company_name"), QStringLiteral("Demo Company")},
                                                 {QStringLiteral("join_code"), QStringLiteral("482913")},
                                                 {QStringLiteral("url"), QStringLiteral("korvane://join?company=a1b2c3d4e5f60718")}};
}

void AccountService::companyCode() {
    QFETCH(QString, user);
    QFETCH(QJsonObject, expected);
    testing::ServiceFixture fx;
    Api api(fx.base());
    // The user column also picks the setup: this administrator has no account in a new fixture and
    // must be enrolled first, while the other row's user logs in straight away with the fixture's
    // password.
    if (user == u"nova-admin") {
        // The second company's administrator, enrolled with its setup invitation.
        const QString password = QStringLiteral("a long enough password");
        const JsonBody enrollment{{"company_code", "0f302ba7fce5c04c"},
                                  {"invitation", "5e1d9a7c3b2f4e6a8c0d2f4b6a8e0c2d4f6b8a0c2e4d6f8b0a2c4e6d8f0b2a4c"},
                                  {"name", "Nova Admin"}, {"username", "nova-admin"}, {"password", password}};
        // Enrollment has to finish before the login below, which uses the username and password it
        // sets. Its answer is not looked at; the session used for the GET comes from the explicit
        // login.
        await(api.request(QStringLiteral("POST"), QStringLiteral("company-enrollment"), enrollment));
        await(api.login(QStringLiteral("0f302ba7fce5c04c"), user, password, false, {}));
    } else {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    }
    // Comparing the full object also catches extra keys, which checks on single fields would miss.
    QCOMPARE(await(api.request(QStringLiteral("GET"), QStringLiteral("company-code"))).toObject(), expected);
}

void AccountService::companyCodeNeedsASession() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    // No login comes before this request, so the client has no session to present and the route
    // must answer 401.
    const auto failure = failureOf<ApiFailure>(api.request(QStringLiteral("GET"), QStringLiteral("company-code")));
    // QVERIFY leaves the test when the optional is empty, so the dereference below is reached only
    // with a failure in hand.
    QVERIFY(failure);
    QCOMPARE(failure->status, 401);
}

// A status of 200 sends the row down the success path. An empty reason on a refused row means that
// only the status is checked.
void AccountService::patchAnswersTheWholeRecord_data() {
    QTest::addColumn<JsonBody>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("language") << JsonBody{{"language", "ar"}} << 200 << "";
    QTest::newRow("built-in avatar") << JsonBody{{"avatar_id", "friendly-07"}} << 200 << "";
    // The key is sent with a null value, which is a change in its own right and is accepted,
    // unlike a body without the key.
    QTest::newRow("no avatar") << JsonBody{{"avatar_id", nullptr}} << 200 << "";
    QTest::newRow("photo that is no picture") << JsonBody{{"avatar", "bm90IGEgcGljdHVyZQ=="}} << 400 << "invalid_photo";
    QTest::newRow("unknown avatar") << JsonBody{{"avatar_id", "friendly-13"}} << 400 << "invalid_avatar";
    // Both values are accepted alone in rows above, so the 400 here can only come from sending
    // them together.
    QTest::newRow("two keys") << JsonBody{{"language", "ar"}, {"avatar_id", nullptr}} << 400 << "";
}

void AccountService::patchAnswersTheWholeRecord() {
    QFETCH(JsonBody, body);
    QFETCH(int, status);
    QFETCH(QString, reason);
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    // Refused rows end inside this branch; the record comparison below is for accepted changes
    // only.
    if (status != 200) {
        const auto failure = failureOf<ApiFailure>(api.request(QStringLiteral("PATCH"), QStringLiteral("me"), body));
        QVERIFY(failure);
        QCOMPARE(failure->status, status);
        if (!reason.isEmpty()) QCOMPARE(failure->reason(), reason);
        return;
    }
    // The PATCH answer is taken before the GET, so the second record is read after the change and
    // both should describe the same state.
    const QJsonObject patched = await(api.request(QStringLiteral("PATCH"), QStringLiteral("me"), body)).toObject();
    const QJsonObject me = await(api.request(QStringLiteral("GET"), QStringLiteral("me"))).toObject();
    QCOMPARE(patched, me);
    // Equality alone would also hold for two empty objects, which is what toObject() gives for an
    // answer that is no object. These field checks rule that out and pin the types: language a
    // string, joined_at a number.
    QVERIFY(patched.value(QStringLiteral("language")).isString());
    QCOMPARE(patched.value(QStringLiteral("department_name")).toString(), QStringLiteral("Engineering"));
    QVERIFY(patched.value(QStringLiteral("joined_at")).isDouble());
}

// The three flags say which fields the user's own record should carry. For example, the
// administrator has a company code but neither a department nor a joining time.
void AccountService::records_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("companyCode");
    QTest::addColumn<bool>("department");
    QTest::addColumn<bool>("joined");
    QTest::newRow("employee") << "sara" << "" << true << true << true;
    QTest::newRow("no company code") << "nadia" << "246810" << false << true << true;
    QTest::newRow("administrator") << "admin" << "" << true << false << false;
}

void AccountService::records() {
    QFETCH(QString, user);
    QFETCH(QString, code);
    QFETCH(bool, companyCode);
    QFETCH(bool, department);
    QFETCH(bool, joined);
    testing::ServiceFixture fx;
    Api api(fx.base());
    // The code column goes in as the last login argument, where the other tests pass an empty
    // initializer; only the nadia row fills it.
    await(api.login(fx.service->company.id, user, fx.service->password, false, code));
    const QJsonObject me = await(api.request(QStringLiteral("GET"), QStringLiteral("me"))).toObject();
    // This flag is tested by type, so a null and a missing company_code both count as false. The
    // next two test for the key itself, so there a null would count as present.
    QCOMPARE(me.value(QStringLiteral("company_code")).isString(), companyCode);
    QCOMPARE(me.contains(QStringLiteral("department_name")), department);
    QCOMPARE(me.contains(QStringLiteral("joined_at")), joined);
}

// Supplies main() for this test program. The moc include follows because a Q_OBJECT class declared
// in a .cpp needs its generated code compiled in the same file.
QTEST_MAIN(AccountService)
#include "tst_account_service.moc"
