// The stand-in service's devices and phone approvals, reached through the real client over
// loopback: who may do what, the seed, and what an approval or a sign-out ends.
#include "support/signed_client.h"

#include "devservice/devices.h"
#include "zentaro/core/api.h"

#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;

namespace {

// Collects the ids in list order. A value that is not an array gives an empty list, because
// toArray() then returns an empty array.
QStringList ids(const QJsonValue &list) {
    QStringList out;
    for (const QJsonValue &v : list.toArray()) out.append(v[QLatin1StringView("id")].toString());
    return out;
}

} // namespace

// Answers are checked through the client, while the effects of a write are also read directly from
// the service with devices::phones and devices::computers, so an answer alone is not taken as
// proof of a change.
class DevicesService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void ownDevicesOfTheSeed();
    void approvalEndsTheWaitAtSignIn();
    void replacementMustNameTheApprovedPhone();
    void signOutAllEndsTheDesktopSession();
};

void DevicesService::answers_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<JsonBody>("body");
    QTest::addColumn<int>("status");   // 200 for success

    const QString get = QStringLiteral("GET"), del = QStringLiteral("DELETE"), post = QStringLiteral("POST");
    // The row without a user is the one that expects 401; the others name who is signed in.
    QTest::newRow("own devices need a session") << "" << get << "me/devices" << JsonBody{} << 401;
    QTest::newRow("own devices") << "sara" << get << "me/devices" << JsonBody{} << 200;
    QTest::newRow("sign out all from a desktop that may not") << "sara" << del << "me/devices" << JsonBody{} << 403;
    QTest::newRow("sign out one from a desktop that may not") << "sara" << del << "me/devices/c-sara-office" << JsonBody{} << 403;
    QTest::newRow("sign out one, lina may") << "lina" << del << "me/devices/c-lina-home" << JsonBody{} << 200;
    // Lina may sign sessions out, so this 404 is about the unknown session. Sara would meet 403,
    // as in the rows above.
    QTest::newRow("sign out an unknown session") << "lina" << del << "me/devices/c-nobody" << JsonBody{} << 404;
    QTest::newRow("an employee's phones are for administrators") << "sara" << get << "employees/u-karim/devices" << JsonBody{} << 403;
    QTest::newRow("an employee's phones") << "admin" << get << "employees/u-karim/devices" << JsonBody{} << 200;
    QTest::newRow("an unknown employee") << "admin" << get << "employees/u-nobody/devices" << JsonBody{} << 404;
    QTest::newRow("reject an unknown phone") << "admin" << del << "employees/u-karim/devices/p-nobody" << JsonBody{} << 404;
    QTest::newRow("approve is for administrators") << "sara" << post << "employees/u-karim/devices/p-karim" << JsonBody{} << 403;
    // The empty body says that no phone is being replaced, which fits because karim has no
    // approved phone yet.
    QTest::newRow("approve without an approved phone") << "admin" << post << "employees/u-karim/devices/p-karim" << JsonBody{} << 200;
    // p-sara is the primary phone of another employee, so it does not count as karim's approved
    // phone.
    QTest::newRow("approve naming a phone that is not approved")
        << "admin" << post << "employees/u-karim/devices/p-karim" << JsonBody{{"replaces", "p-sara"}} << 409;
}

void DevicesService::answers() {
    QFETCH(QString, user);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(JsonBody, body);
    QFETCH(int, status);

    // Built anew for each row, so an approval or a sign-out in one row is not carried into the
    // next by the client.
    testing::SignedClient client(user);
    // Only a POST carries a body here.
    testing::checkAnswer(client.api, method, path, method == u"POST" ? std::optional(body) : std::nullopt, status);
}

void DevicesService::ownDevicesOfTheSeed() {
    testing::SignedClient sara(QStringLiteral("sara"));
    const QJsonObject mine = sara.get(QStringLiteral("me/devices")).toObject();
    QCOMPARE(mine.value(QLatin1StringView("primary_phone"))[QLatin1StringView("id")].toString(), QStringLiteral("p-sara"));
    // Compared with a JSON false on purpose: toBool() would also give false for a missing key.
    QCOMPARE(mine.value(QLatin1StringView("can_manage")), QJsonValue(false));
    // The phone's own entry, then two computers: the seeded one and this desktop, marked current.
    int computers = 0, current = 0;
    for (const QJsonValue &s : mine.value(QLatin1StringView("sessions")).toArray()) {
        // The entry marked primary is the phone itself and is left out of the count of computers.
        if (s[QLatin1StringView("primary")].toBool()) continue;
        ++computers;
        // The current mark is a number, 1, and not a boolean like primary; toBool() on it would
        // give false.
        if (s[QLatin1StringView("current")].toInt() == 1) ++current;
    }
    QCOMPARE(computers, 2);
    QCOMPARE(current, 1);

    testing::SignedClient admin(QStringLiteral("admin"));
    // Whether a phone is required differs by employee: the seed has one of each case.
    QCOMPARE(admin.get(QStringLiteral("employees/u-omar/devices")).toObject().value(QLatin1StringView("required")), QJsonValue(false));
    QCOMPARE(admin.get(QStringLiteral("employees/u-sara/devices")).toObject().value(QLatin1StringView("required")), QJsonValue(true));
}

void DevicesService::approvalEndsTheWaitAtSignIn() {
    testing::ServiceFixture fx;
    Api karim(fx.base());
    const auto waiting = failureOf<ApiFailure>(karim.login(fx.service->company.id, QStringLiteral("karim"), fx.service->password, false, {}));
    QVERIFY(waiting);
    // The password is right but the phone is not yet approved, so the sign-in answers 428 and not
    // a plain refusal of the credentials.
    QCOMPARE(waiting->status, 428);
    Api admin(fx.base());
    await(admin.login(fx.service->company.id, QStringLiteral("admin"), fx.service->password, false, {}));
    await(admin.request(QStringLiteral("POST"), QStringLiteral("employees/u-karim/devices/p-karim"), JsonBody{}));
    // The same client repeats the same login. Only the approval lies between the two attempts, so
    // it must be what lets this one through.
    await(karim.login(fx.service->company.id, QStringLiteral("karim"), fx.service->password, false, {}));
    QVERIFY(karim.token());
}

void DevicesService::replacementMustNameTheApprovedPhone() {
    testing::SignedClient admin(QStringLiteral("admin"));
    // A reference into the fixture that admin holds, so it must not outlive admin.
    devservice::DevService &service = *admin.fx.service;
    // sara's second phone asks beside the approved one.
    await(admin.api.request(QStringLiteral("DELETE"), QStringLiteral("employees/u-sara/devices/p-sara")));
    QCOMPARE(devservice::devices::phones(service, QStringLiteral("u-sara")).size(), 0);
    // Nothing approved now: {} approves karim's; naming a phone while none is approved is refused.
    const auto refused = failureOf<ApiFailure>(admin.api.request(
        QStringLiteral("POST"), QStringLiteral("employees/u-karim/devices/p-karim"), JsonBody{{"replaces", "p-old"}}));
    QVERIFY(refused);
    QCOMPARE(refused->status, 409);
    // The refused attempt must leave the phone waiting: the same path now succeeds with an empty
    // body.
    await(admin.api.request(QStringLiteral("POST"), QStringLiteral("employees/u-karim/devices/p-karim"), JsonBody{}));
    // Exactly one entry is left, and its state is approved: an approval changes the waiting
    // phone's entry and adds no second one.
    QCOMPARE(ids(devservice::devices::phones(service, QStringLiteral("u-karim"))), QStringList{QStringLiteral("p-karim")});
    QCOMPARE(devservice::devices::phones(service, QStringLiteral("u-karim")).first()[QLatin1StringView("state")].toString(),
             QStringLiteral("approved"));
}

void DevicesService::signOutAllEndsTheDesktopSession() {
    testing::SignedClient lina(QStringLiteral("lina"));
    // A precondition of the test: a desktop without can_manage would get 403 from the DELETE
    // below, as Sara's does.
    QVERIFY(lina.get(QStringLiteral("me/devices")).toObject().value(QLatin1StringView("can_manage")).toBool());
    await(lina.api.request(QStringLiteral("DELETE"), QStringLiteral("me/devices")));
    QCOMPARE(devservice::devices::computers(*lina.fx.service, QStringLiteral("u-lina")).size(), 0);
    // This desktop was one of the computers: its token no longer works.
    const auto gone = failureOf<ApiFailure>(lina.api.request(QStringLiteral("GET"), QStringLiteral("me/devices")));
    QVERIFY(gone);
    QCOMPARE(gone->status, 401);
}

QTEST_MAIN(DevicesService)
#include "tst_devices_service.moc"
