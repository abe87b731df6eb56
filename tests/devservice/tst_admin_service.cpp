// The stand-in service's administration lists and deletions, reached through the real client
// over loopback: who may do what, the phone requests of the seed, what deleting an employee
// ends, and when a department may go.
#include "support/service_fixture.h"

#include "zentaro/core/api.h"

#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;

namespace {

// A fresh service with one client, signed in or not. fx has to come before api, whose initializer
// uses the address of the running service.
struct Signed {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    explicit Signed(const QString &user = QStringLiteral("admin")) {
        // An empty name leaves the client without a session, which is what the rows expecting 401
        // need.
        if (!user.isEmpty()) await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    }
    // Throws when the service refuses, so a deletion written as a bare call is also a check that
    // it succeeded.
    QJsonValue call(const QString &method, const QString &path) { return await(api.request(method, path)); }
    int status(const QString &method, const QString &path) {
        // The refusal is caught and its status returned; a success counts as 200 without looking
        // at the reply.
        const auto failure = failureOf<ApiFailure>(api.request(method, path));
        return failure ? failure->status : 200;
    }
    // Keeps the order of the reply. A refused request throws instead of giving an empty list, so a
    // check that an id is absent cannot pass because of a refusal.
    QStringList ids(const QString &path) {
        QStringList out;
        for (const QJsonValue &v : call(QStringLiteral("GET"), path).toArray()) out.append(v[QLatin1StringView("id")].toString());
        return out;
    }
};

} // namespace

class AdminService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void phoneRequestsOfTheSeed();
    void deletingAnEmployeeEndsTheirSessions();
    void departmentGoesOnceEmpty();
};

// Each row gets its own service in answers(), so a deletion that succeeds in one row leaves the
// others untouched and the order of rows is free.
void AdminService::answers_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    const QString get = QStringLiteral("GET"), del = QStringLiteral("DELETE");
    QTest::newRow("requests need a session") << "" << get << "device-requests" << 401;
    QTest::newRow("requests are for administrators") << "sara" << get << "device-requests" << 403;
    QTest::newRow("requests") << "admin" << get << "device-requests" << 200;
    QTest::newRow("delete needs a session") << "" << del << "employees/u-omar" << 401;
    // The administrator can delete this same person, as a later test does, so the 403 is about who
    // asks.
    QTest::newRow("an employee may not delete") << "sara" << del << "employees/u-omar" << 403;
    QTest::newRow("an unknown employee") << "admin" << del << "employees/u-nobody" << 404;
    // Someone who has left is answered like an unknown id, not with a success for a deletion that
    // changes nothing.
    QTest::newRow("one who left already") << "admin" << del << "employees/u-maha" << 404;
    // The caller has the right role, yet the account that is signed in is protected from its own
    // deletion.
    QTest::newRow("the administrator's own account") << "admin" << del << "employees/u-admin" << 403;
    QTest::newRow("a person of the directory") << "admin" << del << "employees/u-yusuf" << 200;
    // This row and the next give 409 for two separate obstacles: departments below it, and people
    // in it.
    QTest::newRow("a department with subdepartments") << "admin" << del << "departments/d-eng" << 409;
    QTest::newRow("a department with people") << "admin" << del << "departments/d-sales-north" << 409;
    QTest::newRow("an unknown department") << "admin" << del << "departments/d-nowhere" << 404;
    // This department still has someone in it and would give the administrator 409. The 403 shows
    // that the role is checked before the contents.
    QTest::newRow("departments: an employee may not") << "sara" << del << "departments/d-hr" << 403;
}

void AdminService::answers() {
    QFETCH(QString, user);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    Signed s(user);
    QCOMPARE(s.status(method, path), status);
}

void AdminService::phoneRequestsOfTheSeed() {
    Signed s;
    const QJsonArray list = s.call(QStringLiteral("GET"), QStringLiteral("device-requests")).toArray();
    // Has to hold before the first entry is read. It also makes the last check meaningful:
    // approving the one request must leave nothing.
    QCOMPARE(list.size(), 1);
    const QJsonObject karim = list.at(0).toObject();
    QCOMPARE(karim.value("id").toString(), QStringLiteral("p-karim"));
    QCOMPARE(karim.value("user_id").toString(), QStringLiteral("u-karim"));
    QCOMPARE(karim.value("employee_name").toString(), QStringLiteral("Karim Aziz"));
    QCOMPARE(karim.value("username").toString(), QStringLiteral("karim"));
    QCOMPARE(karim.value("name").toString(), QStringLiteral("Karim's Galaxy S24"));
    // The time arrives as a JSON number, not as text.
    QVERIFY(karim.value("created").isDouble());
    QVERIFY(karim.contains("replaces") && karim.value("replaces").isNull());
    // Approving it empties the list.
    await(s.api.request(QStringLiteral("POST"), QStringLiteral("employees/u-karim/devices/p-karim"), JsonBody{}));
    QVERIFY(s.call(QStringLiteral("GET"), QStringLiteral("device-requests")).toArray().isEmpty());
}

void AdminService::deletingAnEmployeeEndsTheirSessions() {
    Signed s;
    Api omar(s.fx.base());
    // Signed in before the deletion, so that there is a live session for it to end.
    await(omar.login(s.fx.service->company.id, QStringLiteral("omar"), s.fx.service->password, false, {}));
    // Confirms that he is listed at first; without this his absence after the deletion would prove
    // nothing.
    QVERIFY(s.ids(QStringLiteral("employees")).contains(QStringLiteral("u-omar")));
    // Every record carries its username for the administrator's rows.
    for (const QJsonValue &v : s.call(QStringLiteral("GET"), QStringLiteral("employees")).toArray())
        if (v[QLatin1StringView("id")] == QStringLiteral("u-omar")) QCOMPARE(v[QLatin1StringView("username")].toString(), QStringLiteral("omar"));
    QVERIFY(!s.ids(QStringLiteral("employees")).contains(QStringLiteral("u-maha")));   // left before

    s.call(QStringLiteral("DELETE"), QStringLiteral("employees/u-omar"));
    // The administrator's list drops him at once, while a colleague's list below keeps him with a
    // mark. The same path answers differently depending on who asks.
    QVERIFY(!s.ids(QStringLiteral("employees")).contains(QStringLiteral("u-omar")));
    const auto ended = failureOf<ApiFailure>(omar.request(QStringLiteral("GET"), QStringLiteral("me")));
    QVERIFY(ended);
    QCOMPARE(ended->status, 401);
    // Colleagues still see him, as one who left.
    Api lina(s.fx.base());
    await(lina.login(s.fx.service->company.id, QStringLiteral("lina"), s.fx.service->password, false, {}));
    // The loop checks nothing when no row matches, so this flag makes a missing record fail.
    bool seen = false;
    for (const QJsonValue &v : await(lina.request(QStringLiteral("GET"), QStringLiteral("employees"))).toArray())
        if (v[QLatin1StringView("id")] == QStringLiteral("u-omar")) {
            seen = true;
            // The mark is the number 1 and not true: toInt() gives 0 for a JSON boolean.
            QCOMPARE(v[QLatin1StringView("deleted")].toInt(), 1);
        }
    QVERIFY(seen);
    QCOMPARE(s.status(QStringLiteral("DELETE"), QStringLiteral("employees/u-omar")), 404);
}

void AdminService::departmentGoesOnceEmpty() {
    Signed s;
    // People & Culture holds Salma (Maha left); once she goes, it may be deleted.
    QCOMPARE(s.status(QStringLiteral("DELETE"), QStringLiteral("departments/d-hr")), 409);
    // The same request is sent again to read the text of the refusal, since status() returns just
    // the number. A refused deletion changes nothing, so repeating it is harmless.
    const auto refused = failureOf<ApiFailure>(s.api.request(QStringLiteral("DELETE"), QStringLiteral("departments/d-hr")));
    QCOMPARE(refused->message, QStringLiteral("Move the employees of this department first"));
    // Salma is deleted through the same service first. Her record and Maha's then belong to people
    // who left, and such records do not hold a department back.
    s.call(QStringLiteral("DELETE"), QStringLiteral("employees/u-salma"));
    s.call(QStringLiteral("DELETE"), QStringLiteral("departments/d-hr"));
    QVERIFY(!s.ids(QStringLiteral("departments")).contains(QStringLiteral("d-hr")));
    // Once gone, the department is unknown: the answer moves from 409 to 404.
    QCOMPARE(s.status(QStringLiteral("DELETE"), QStringLiteral("departments/d-hr")), 404);
}

QTEST_MAIN(AdminService)
#include "tst_admin_service.moc"
