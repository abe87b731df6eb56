// The stand-in service's terms of use and password change, reached through the real client over
// loopback: every answer that the gate and the password page tell apart must be reachable.
#include "support/service_fixture.h"

#include "devservice/policy.h"
#include "zentaro/core/api.h"

#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;

// A table covers single requests, each against a fixture of its own; a separate test covers the
// one sequence where an earlier request changes a later answer.
class PolicyService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void acceptanceLastsUntilTheTermsChange();
};

// Values are streamed into a row in the order the columns are added, and answers() fetches them by
// the same names and types. A new column therefore has to be added here, in each row and there.
void PolicyService::answers_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<JsonBody>("body");
    QTest::addColumn<int>("status");   // 200 for success
    // Left empty where only the status is compared, as in the 401 rows.
    QTest::addColumn<QString>("reason");

    const QString get = QStringLiteral("GET"), post = QStringLiteral("POST");
    const QString policy = QStringLiteral("safety/policy"), password = QStringLiteral("me/password");
    // Taken from the service's own constant, so the rows follow when the default terms change. The
    // older version in the 409 row only has to differ from it.
    const QString version = devservice::policy::kDefaultVersion;
    // Both parameters are JSON values and not a string and a bool, so a row can send the wrong
    // type, such as the text "true" or a null version.
    auto acceptance = [](const JsonValue &v, const JsonValue &accepted) {
        return JsonBody{{"version", v}, {"accepted", accepted}};
    };
    auto change = [](const QString &current, const QString &next) {
        return JsonBody{{"current_password", current}, {"new_password", next}};
    };
    // No fixture exists while the rows are built, so the password is written out. It has to be the
    // one Sara's account starts with, or the row that expects 200 would be answered 403 like the
    // wrong password.
    const QString right = QStringLiteral("korvane-demo");

    QTest::newRow("policy needs a session") << false << get << policy << JsonBody{} << 401 << "";
    QTest::newRow("policy state") << true << get << policy << JsonBody{} << 200 << "";
    QTest::newRow("acceptance needs a session") << false << post << policy << acceptance(version, true) << 401 << "";
    QTest::newRow("acceptance of the current terms") << true << post << policy << acceptance(version, true) << 200
                                                     << "";
    // The same version with the boolean true is accepted one row earlier; only the type of the
    // value differs here.
    QTest::newRow("acceptance not exactly true") << true << post << policy << acceptance(version, "true") << 400
                                                 << "invalid_acceptance";
    QTest::newRow("acceptance without a version") << true << post << policy << acceptance(nullptr, true) << 400
                                                  << "invalid_acceptance";
    // A well-formed acceptance of other terms is a conflict, 409, and so can be told apart from a
    // malformed one, 400.
    QTest::newRow("acceptance of older terms") << true << post << policy << acceptance("2020-01-01", true) << 409
                                               << "policy_changed";
    QTest::newRow("change needs a session") << false << post << password << change(right, "new") << 401 << "";
    // Spaces around the new password do not make it invalid; a password of nothing but spaces
    // does, two rows further on.
    QTest::newRow("change with the right password") << true << post << password << change(right, " new ") << 200
                                                    << "";
    QTest::newRow("change with a wrong password") << true << post << password << change("nope", "new") << 403
                                                  << "wrong_password";
    QTest::newRow("change to spaces only") << true << post << password << change(right, "   ") << 400
                                           << "invalid_password";
    QTest::newRow("change to 129 characters") << true << post << password << change(right, QString(129, u'a'))
                                              << 400 << "invalid_password";
    // With both fields missing the answer is 400 and not the 403 of a wrong password.
    QTest::newRow("change without texts") << true << post << password << JsonBody{} << 400 << "invalid_password";
}

void PolicyService::answers() {
    QFETCH(bool, signedIn);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(JsonBody, body);
    QFETCH(int, status);
    QFETCH(QString, reason);

    testing::ServiceFixture fx;
    Api api(fx.base());
    if (signedIn) await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    // A GET goes out with no body at all. A POST always sends one, so the row without texts sends
    // an empty object and not nothing.
    const std::optional<JsonBody> sent = method == u"GET" ? std::nullopt : std::optional(body);
    // Success rows return from this branch, because failureOf() below expects the request to be
    // refused. Only the GET answer has its contents checked.
    if (status == 200) {
        const QJsonValue answer = await(api.request(method, path, sent));
        QVERIFY(answer.isObject());
        if (method == u"GET") {
            QCOMPARE(answer[u"version"].toString(), devservice::policy::kDefaultVersion);
            // Comparing with a JSON false, and not through toBool(), makes a missing field fail
            // too.
            QCOMPARE(answer[u"accepted"], QJsonValue(false));
        }
        return;
    }
    const auto failure = failureOf<ApiFailure>(api.request(method, path, sent));
    QVERIFY(failure);
    QCOMPARE(failure->status, status);
    // The 401 rows give no reason, so for them the status alone decides.
    if (!reason.isEmpty()) QCOMPARE(failure->reason(), reason);
}

void PolicyService::acceptanceLastsUntilTheTermsChange() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("omar"), fx.service->password, false, {}));
    await(api.request(QStringLiteral("POST"), QStringLiteral("safety/policy"),
                      JsonBody{{"version", devservice::policy::kDefaultVersion}, {"accepted", true}}));
    // Reading true here first gives the later false its meaning: it was the new version that
    // withdrew the acceptance.
    QCOMPARE(await(api.request(QStringLiteral("GET"), QStringLiteral("safety/policy")))[u"accepted"], QJsonValue(true));
    // New terms ask again, naming the new version.
    devservice::policy::setVersion(*fx.service, QStringLiteral("2027-02-02"));
    // The version was changed directly on the service object and the client has not signed in
    // again, so the same session must see the new terms on its next request.
    const QJsonValue again = await(api.request(QStringLiteral("GET"), QStringLiteral("safety/policy")));
    QCOMPARE(again[u"accepted"], QJsonValue(false));
    QCOMPARE(again[u"version"].toString(), QStringLiteral("2027-02-02"));
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(PolicyService)
#include "tst_policy_service.moc"
