// The stand-in service's employee changes, reached through the real client over loopback: who
// may make them, what is refused, and what a change and a reset leave behind.
#include "support/service_fixture.h"

#include "devservice/admin_employees.h"
#include "zentaro/core/api.h"
#include "zentaro/core/json_access.h"

#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;

// Checks adding, changing and resetting employees through a logged-in client, with refusals in a
// table and lasting effects in separate tests. Signed couples a new service with a client that
// already has a session, and the helpers below build complete request bodies, so a row differs
// from an acceptable request in one respect. Successful changes are confirmed by reading the
// employee list again, not by trusting the answer to the change. The reset test adds a second
// client on the same service to see what happens to another user's session.
Q_DECLARE_METATYPE(zentaro::JsonBody)

namespace {

// Member order matters: api is initialised from fx.base(), so fx must be declared first.
// Destruction runs in reverse, so the client goes before the service it talks to.
struct Signed {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    explicit Signed(const QString &user = QStringLiteral("admin")) {
        // Logs in with the fixture's shared password, so a user given here must be one who can
        // sign in with it and no further code.
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    }
    // The result is optional, and callers must check it before reading the status or reason.
    std::optional<ApiFailure> refusal(const QString &method, const QString &path, const JsonBody &body) {
        return failureOf<ApiFailure>(api.request(method, path, body));
    }
    // Fetches the list anew on every call, so it shows the service's state after the latest
    // change. An unknown id gives an empty object, on which the callers' value checks then fail.
    QJsonObject listed(const QString &id) {
        for (const QJsonObject &e : json::objects(await(api.request(QStringLiteral("GET"), QStringLiteral("employees"))).toArray()))
            if (json::text(e, "id") == id) return e;
        return {};
    }
};

// Builds the body without a password, since adding requires one and changing refuses it. With the
// department left out, the default JsonValue is sent, and an employee added that way is listed
// with a null department_id.
JsonBody employee(const QString &name, const QString &username, JsonValue department = JsonValue()) {
    return JsonBody{{"name", name},
                    {"username", username},
                    {"department_id", department},
                    {"title", ""},
                    {"color", "none"},
                    {"broadcast_scope", "none"},
                    {"contact_policy", JsonBody{{"protected", false}, {"people", JsonList{}}, {"departments", JsonList{}}}},
                    {"group_scope", "none"}};
}

// Takes the body by value, so the caller's copy stays without the password.
JsonBody withPassword(JsonBody body, const QString &password) {
    body.insert("password", password);
    return body;
}

} // namespace

class AdminEmployeesService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusals_data();
    void refusals();
    void changesShowInTheDirectory();
    void resetEndsTheEmployeesSessions();
};

void AdminEmployeesService::refusals_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<JsonBody>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    const QString post = QStringLiteral("POST"), patch = QStringLiteral("PATCH");
    // The body has the same shape as the one the administrator adds successfully further down, so
    // what is refused here is the user, not the data.
    QTest::newRow("an employee may not add") << "sara" << post << "employees" << withPassword(employee("Nora", "nora"), "pw")
                                             << 403 << "forbidden";
    // The existing username is sara; sending it in capitals shows that the clash is found
    // regardless of case.
    QTest::newRow("a taken username") << "admin" << post << "employees" << withPassword(employee("Nora", "SARA"), "pw") << 409
                                      << "username_taken";
    // The name belongs to another employee. The rows below send omar for u-omar, so an employee's
    // own username is no clash and their 400 has another cause.
    QTest::newRow("another's username on a change")
        << "admin" << patch << "employees/u-omar" << employee("Omar", "lina") << 409 << "username_taken";
    QTest::newRow("a new employee without a password") << "admin" << post << "employees" << employee("Nora", "nora") << 400
                                                       << "invalid";
    QTest::newRow("a password on a change") << "admin" << patch << "employees/u-omar"
                                            << withPassword(employee("Omar", "omar"), "pw") << 400 << "invalid";
    QTest::newRow("an unknown department") << "admin" << patch << "employees/u-omar" << employee("Omar", "omar", "d-none")
                                           << 400 << "invalid";
    QTest::newRow("an unknown employee") << "admin" << patch << "employees/u-nobody" << employee("X", "xyz") << 404
                                         << "unknown_employee";
    // Two spaces count as blank and are refused, although spaces around other text are kept, as
    // the reset test shows.
    QTest::newRow("a blank new password") << "admin" << post << "employees/u-sara/reset-password"
                                          << JsonBody{{"new_password", "  "}} << 400 << "invalid";
}

void AdminEmployeesService::refusals() {
    QFETCH(QString, user);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(JsonBody, body);
    QFETCH(int, status);
    QFETCH(QString, reason);

    // A new service for each row means that a request wrongly accepted in one row cannot change
    // the outcome of the next.
    Signed s(user);
    const std::optional<ApiFailure> failure = s.refusal(method, path, body);
    QVERIFY(failure);
    QCOMPARE(failure->status, status);
    // Every row names a reason, so it is compared without a condition, and the message must hold
    // some text as well.
    QCOMPARE(failure->reason(), reason);
    QVERIFY(!failure->message.isEmpty());
}

void AdminEmployeesService::changesShowInTheDirectory() {
    Signed s;
    // The change sends a department id, while the list is checked for the path the service derives
    // from it: d-sales-north must come back as Sales / North.
    JsonBody changed = employee("Omar N.", "omar.n", "d-sales-north");
    changed.insert("color", "gold");
    await(s.api.request(QStringLiteral("PATCH"), QStringLiteral("employees/u-omar"), changed));
    const QJsonObject omar = s.listed(QStringLiteral("u-omar"));
    QCOMPARE(json::text(omar, "name"), QStringLiteral("Omar N."));
    QCOMPARE(json::text(omar, "username"), QStringLiteral("omar.n"));
    QCOMPARE(json::text(omar, "department_path"), QStringLiteral("Sales / North"));
    QCOMPARE(json::text(omar, "color"), QStringLiteral("gold"));

    const QJsonValue added = await(
        s.api.request(QStringLiteral("POST"), QStringLiteral("employees"), withPassword(employee("Nora", "nora"), " pw ")));
    // The id is chosen by the service, so the new employee is looked up by the one in the answer.
    const QJsonObject nora = s.listed(json::text(added.toObject(), "id"));
    QCOMPARE(json::text(nora, "username"), QStringLiteral("nora"));
    // isNull() is false for a missing key, so this requires department_id to be present and null.
    // The password, by contrast, must not appear at all.
    QVERIFY(nora.value(QStringLiteral("department_id")).isNull());
    QVERIFY(!nora.contains(QStringLiteral("password")));
}

void AdminEmployeesService::resetEndsTheEmployeesSessions() {
    Signed admin;
    // Sara signs in on the same stand-in service.
    Api saraHere(admin.fx.base());
    // This login must come before the reset, or there would be no session of hers to end. The two
    // clients share the service but sign in separately.
    await(saraHere.login(admin.fx.service->company.id, QStringLiteral("sara"), admin.fx.service->password, false, {}));
    await(admin.api.request(QStringLiteral("POST"), QStringLiteral("employees/u-sara/reset-password"),
                            JsonBody{{"new_password", " new "}}));
    // Reads the stored value directly from the service object in this process, not over HTTP. The
    // surrounding spaces must survive: a trimmed password would differ from the one the
    // administrator typed.
    QCOMPARE(devservice::admin_employees::resetPassword(*admin.fx.service, QStringLiteral("u-sara")),
             std::optional<QString>(QStringLiteral(" new ")));
    // Her client makes no new login, so a 401 here means that the session she held before the
    // reset no longer counts.
    const std::optional<ApiFailure> after = failureOf<ApiFailure>(saraHere.request(QStringLiteral("GET"), QStringLiteral("me")));
    QVERIFY(after);
    QCOMPARE(after->status, 401);
    // The administrator's own session goes on.
    await(admin.api.request(QStringLiteral("GET"), QStringLiteral("me")));
}

// Defines main() again, so these tests have to be built as a program separate from the account
// tests.
QTEST_MAIN(AdminEmployeesService)
#include "tst_admin_employees_service.moc"
