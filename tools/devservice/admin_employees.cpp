// Adding and changing employees, and resetting their passwords (administrators only).
#include "devservice/admin_employees.h"

#include <QHash>
#include <QJsonArray>

namespace devservice::admin_employees {

namespace {

const QString kStateName = QStringLiteral("devservice-admin-employees-state");

// One per service and owned by it, so services in one process share nothing. The class has no
// Q_OBJECT, so findChild's type test sees a plain QObject and the object name alone tells this
// child apart.
class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }
    QHash<QString, QJsonObject> saved;      // person id -> keys as last sent
    QHash<QString, QString> passwords;      // person id -> the last reset password
    // Counts up and never goes back, so an id from this counter is not given out twice within one
    // service.
    int nextId = 1;
};

// Null when addAdminEmployees has not run for this service. The route handlers may skip that test
// because the same function creates the state before it adds them; saved and resetPassword are
// open to other callers and must check.
State *state(const DevService &s) {
    return s.findChild<State *>(kStateName, Qt::FindDirectChildrenOnly);
}

// The pointer leads into the people list and is good only until that list changes, so handlers use
// it within one request and never store it.
Person *personById(DevService &s, const QString &id) {
    for (Person &p : s.people)
        if (p.id == id) return &p;
    return nullptr;
}

bool knownDepartment(const DevService &s, const QString &id) {
    for (const QJsonValue &v : s.departments)
        if (v.toObject().value(QStringLiteral("id")).toString() == id) return true;
    return false;
}

// A missing key or a value of another type gives false, so both scopes are required. The match is
// exact, including case.
bool oneOf(const QJsonValue &v, std::initializer_list<const char *> values) {
    if (!v.isString()) return false;
    for (const char *value : values)
        if (v.toString() == QLatin1StringView(value)) return true;
    return false;
}

// The body's problem as a failure, or none. A new employee's body carries a password.
std::optional<Answer> refused(const DevService &s, const QJsonObject &body, bool created, const QString &self) {
    auto bad = [](const QString &text) { return Answer::fail(400, text, QStringLiteral("invalid")); };
    const QString name = body.value(QStringLiteral("name")).toString();
    const QString username = body.value(QStringLiteral("username")).toString();
    // The limit counts UTF-16 units of the untrimmed name: 51 emoji of two units each make 102 and
    // are refused.
    if (!body.value(QStringLiteral("name")).isString() || name.trimmed().isEmpty() || name.size() > 100)
        return bad(QStringLiteral("Name must have 1 to 100 characters."));
    if (!body.value(QStringLiteral("username")).isString() || username.size() < 3 || username.size() > 64)
        return bad(QStringLiteral("Username must have 3 to 64 characters."));
    const QJsonValue department = body.value(QStringLiteral("department_id"));
    // Null means no department and is accepted; a missing key is undefined and is refused.
    if (!department.isNull() && !(department.isString() && knownDepartment(s, department.toString())))
        return bad(QStringLiteral("Unknown department."));
    if (!oneOf(body.value(QStringLiteral("broadcast_scope")), {"none", "company", "department"}) ||
        !oneOf(body.value(QStringLiteral("group_scope")), {"none", "company", "department"}))
        return bad(QStringLiteral("Unknown permission."));
    if (!body.value(QStringLiteral("contact_policy")).isObject()) return bad(QStringLiteral("Contact policy is missing."));
    if (created) {
        const QJsonValue password = body.value(QStringLiteral("password"));
        // Counts code points, unlike the name: 128 emoji of two units each are 256 units and still
        // pass.
        if (!password.isString() || password.toString().trimmed().isEmpty() || password.toString().toUcs4().size() > 128)
            return bad(QStringLiteral("Password must have 1 to 128 characters."));
    } else if (body.contains(QStringLiteral("password"))) {
        return bad(QStringLiteral("Passwords change through a reset."));
    }
    // An unchanged username finds the person being edited, whose id equals self, and passes. A new
    // employee comes with an empty self, so whoever holds the name causes the conflict.
    const Person *holder = s.personByUsername(username);
    if (holder && holder->id != self)
        return Answer::fail(409, QStringLiteral("This username is already taken."), QStringLiteral("username_taken"));
    return std::nullopt;
}

// Keeps what was sent, the password left out.
void keep(DevService &s, Person &person, QJsonObject body) {
    // The body is a private copy, so removing the key leaves the caller's object as it was, and
    // saved can never give a password out.
    body.remove(QStringLiteral("password"));
    person.name = body.value(QStringLiteral("name")).toString();
    person.username = body.value(QStringLiteral("username")).toString();
    // A null department becomes an empty id on the person, while the saved body keeps the null.
    person.departmentId = body.value(QStringLiteral("department_id")).toString();
    // Replaces the earlier entry as a whole: a key left out of a later change is gone from the
    // saved body, so clients send the full set each time.
    state(s)->saved.insert(person.id, body);
}

void addAdminEmployees(DevService &service) {
    DevService *s = &service;
    new State(s);

    auto admin = [s](const Request &r) -> std::optional<Answer> {
        const Person *me = s->signedIn(r);
        if (!me) return Answer::fail(401, QStringLiteral("Session expired"));
        if (me->role != u"admin") return Answer::fail(403, QStringLiteral("Administrators only"), QStringLiteral("forbidden"));
        return std::nullopt;
    };
    // Administrators come out as null here, so changing or resetting one answers 404, just like an
    // unknown id.
    auto employee = [s](const Request &r) -> Person * {
        Person *p = personById(*s, r.params.value(QStringLiteral("id")));
        return p && p->role != u"admin" ? p : nullptr;
    };

    s->route(QStringLiteral("POST"), QStringLiteral("employees"), [s, admin](Request &r) {
        if (auto no = admin(r)) return *no;
        const QJsonObject body = r.json();
        if (auto no = refused(*s, body, true, QString())) return *no;
        Person person;
        // Taken only after the body has passed, so refused requests use up no number: the first
        // person accepted is u-new-1, the next u-new-2.
        person.id = QStringLiteral("u-new-%1").arg(state(*s)->nextId++);
        // Fills the local person before the append, because the list stores a copy and later
        // changes to the local one would not reach it.
        keep(*s, person, body);
        s->people.append(person);
        s->poke();
        return Answer::ok(QJsonObject{{QStringLiteral("id"), person.id}});
    });
    s->route(QStringLiteral("PATCH"), QStringLiteral("employees/{id}"), [s, admin, employee](Request &r) {
        if (auto no = admin(r)) return *no;
        Person *person = employee(r);
        if (!person) return Answer::fail(404, QStringLiteral("Unknown employee"), QStringLiteral("unknown_employee"));
        const QJsonObject body = r.json();
        if (auto no = refused(*s, body, false, person->id)) return *no;
        keep(*s, *person, body);
        s->poke();
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
    s->route(QStringLiteral("POST"), QStringLiteral("employees/{id}/reset-password"), [s, admin, employee](Request &r) {
        if (auto no = admin(r)) return *no;
        Person *person = employee(r);
        if (!person) return Answer::fail(404, QStringLiteral("Unknown employee"), QStringLiteral("unknown_employee"));
        const QJsonValue password = r.json().value(QStringLiteral("new_password"));
        if (!password.isString() || password.toString().trimmed().isEmpty() || password.toString().toUcs4().size() > 128)
            return Answer::fail(400, QStringLiteral("Password must have 1 to 128 characters."), QStringLiteral("invalid"));
        // The password is kept apart from the saved body, and a second reset overwrites the first.
        // Ending the sessions makes the person sign in again.
        state(*s)->passwords.insert(person->id, password.toString());
        s->revokeTokensOf(person->id);
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
}

const bool added = addModule(&addAdminEmployees);

} // namespace

// Tests for the key instead of returning a default, so a person never saved gives none and not an
// empty object.
std::optional<QJsonObject> saved(const DevService &service, const QString &personId) {
    const State *st = state(service);
    if (!st || !st->saved.contains(personId)) return std::nullopt;
    return st->saved.value(personId);
}

// A password sent when the employee was created does not show here; only a reset fills this table.
std::optional<QString> resetPassword(const DevService &service, const QString &personId) {
    const State *st = state(service);
    if (!st || !st->passwords.contains(personId)) return std::nullopt;
    return st->passwords.value(personId);
}

} // namespace devservice::admin_employees
