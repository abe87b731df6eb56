// Devices ("me/devices") and the administrator's phone approvals ("employees/{id}/devices").
#include "devservice/devices.h"

#include "devservice/signin.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace devservice::devices {

namespace {

// Keeps each person's phones and computer sessions, lets people see their own, and lets an
// administrator list, approve and remove an employee's phones. Handlers check the caller first and
// then work on the lists in State, which addDevices creates and seeds before it adds the routes.
// Sessions end through signOut, which takes the token and the list entry together. A person has at
// most one approved phone: approving another removes the old one and ends all computer sessions.
const QString kStateName = QStringLiteral("devservice-devices-state");

struct Phone {
    QString id;
    QString name;
    QString platform;
    bool approved = false;
    double created = 0;
    // Has meaning only while approved is true; record() leaves "approved_at" out for a pending
    // phone.
    double approvedAt = 0;

    QJsonObject record() const {
        QJsonObject o{{QStringLiteral("id"), id},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("platform"), platform},
                      {QStringLiteral("state"), approved ? QStringLiteral("approved") : QStringLiteral("pending")},
                      {QStringLiteral("created"), created}};
        if (approved) o.insert(QStringLiteral("approved_at"), approvedAt);
        return o;
    }
};

struct Computer {
    QString id;
    QString name;
    QString platform;
    double lastSeen = 0;
    // Empty for seeded sessions, which signOut therefore removes without revoking anything.
    QString token;   // the session's token when it is a sign-in of this service run
};

// Lives as a child of its service, so that each service of a test has its own.
class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) { setObjectName(kStateName); }

    QHash<QString, QList<Phone>> phones;          // person id -> phones, in order
    QHash<QString, QList<Computer>> computers;    // person id -> computer sessions, in order
    QSet<QString> notRequired;                    // accounts from before the device policy
    int next = 1;
};

// Needs the State made by addDevices, since the result is dereferenced unchecked.
State &state(DevService &service) {
    return *static_cast<State *>(service.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

Answer expired() { return Answer::fail(401, QStringLiteral("Session expired")); }

double now() { return double(QDateTime::currentSecsSinceEpoch()); }

// Points into the service's list of people, so the result lasts only while that list is unchanged.
// Null means no such id.
const Person *personById(const DevService &s, const QString &id) {
    for (const Person &p : s.people)
        if (p.id == id) return &p;
    return nullptr;
}

void seed(State &st) {
    // All seeded times count back from the start, so their ages are the same on each run: t - 40 *
    // 86400 is forty days ago.
    const double t = now();
    st.phones.insert(QStringLiteral("u-sara"),
                     {Phone{QStringLiteral("p-sara"), QStringLiteral("Sara's Pixel 8"), QStringLiteral("android"), true,
                            t - 40 * 86400, t - 39 * 86400}});
    st.computers.insert(QStringLiteral("u-sara"), {Computer{QStringLiteral("c-sara-office"), QStringLiteral("OFFICE-PC-12"),
                                                            QStringLiteral("windows"), t - 3 * 3600, {}}});
    st.phones.insert(QStringLiteral("u-lina"),
                     {Phone{QStringLiteral("p-lina"), QStringLiteral("Lina's iPhone 15"), QStringLiteral("ios"), true,
                            t - 20 * 86400, t - 20 * 86400 + 600}});
    st.computers.insert(QStringLiteral("u-lina"),
                        {Computer{QStringLiteral("c-lina-home"), QStringLiteral("Home laptop"), QStringLiteral("windows"),
                                  t - 26 * 3600, {}},
                         Computer{QStringLiteral("c-lina-meeting"), QStringLiteral("Meeting room PC"),
                                  QStringLiteral("windows"), t - 5 * 86400, {}}});
    // The one seeded phone that waits for approval, hence false and an approval time of 0.
    st.phones.insert(QStringLiteral("u-karim"), {Phone{QStringLiteral("p-karim"), QStringLiteral("Karim's Galaxy S24"),
                                                       QStringLiteral("android"), false, t - 2 * 3600, 0}});
    st.notRequired.insert(QStringLiteral("u-omar"));
}

// The caller's own computer session, made on its first visit.
Computer &currentComputer(State &st, const Person &me, const QString &token) {
    // Creates an empty list on the first visit. The reference returned points into this list and
    // holds only until the list next changes.
    QList<Computer> &list = st.computers[me.id];
    // Sessions are told apart by token, so signing in again with a new token makes a second entry.
    for (Computer &c : list)
        if (c.token == token) {
            c.lastSeen = now();
            return c;
        }
    // The id comes from the token's SHA-256, cut to 10 hex digits: the same token gives the same
    // id, and the token itself doesn't appear in the listing.
    const QByteArray digest = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex().left(10);
    list.append(Computer{QStringLiteral("c-") + QString::fromLatin1(digest), QStringLiteral("Korvane desktop"),
                         QStringLiteral("linux"), now(), token});
    return list.last();
}

// Points into the stored list (value() would hand out a copy that dies at once).
const Phone *approvedPhone(const State &st, const QString &personId) {
    // Null covers both a person without phones and one whose phones are all pending.
    const auto found = st.phones.constFind(personId);
    if (found == st.phones.cend()) return nullptr;
    for (const Phone &p : *found)
        if (p.approved) return &p;
    return nullptr;
}

// Ends computer sessions: their tokens stop working.
void signOut(DevService &s, QList<Computer> &list, const std::function<bool(const Computer &)> &which) {
    // Runs from the end because removeAt shifts later entries down; going forward, the entry after
    // a removed one would be skipped.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (!which(list[i])) continue;
        // Has to come before removeAt, while list[i] is still the session being ended.
        if (!list[i].token.isEmpty()) s.revokeToken(list[i].token);
        list.removeAt(i);
    }
}

Answer forbidden() {
    return Answer::fail(403, QStringLiteral("Use your approved phone to manage computer sessions"),
                        QStringLiteral("phone_required"));
}

void addDevices(DevService &service) {
    DevService *s = &service;
    seed(*new State(s));

    s->route(QStringLiteral("GET"), QStringLiteral("me/devices"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return expired();
        State &st = state(*s);
        const QString token = r.bearer();
        // Comes before the sessions are gathered, so that the calling computer is in its own first
        // listing. Administrators get no entry.
        if (me->role != u"admin") currentComputer(st, *me, token);
        const Phone *phone = approvedPhone(st, me->id);
        QJsonArray sessions;
        // The approved phone leads the list as the primary session. Its "last_seen" is not tracked
        // but set to ten minutes before the request.
        if (phone) {
            QJsonObject entry{{QStringLiteral("id"), phone->id},        {QStringLiteral("name"), phone->name},
                              {QStringLiteral("platform"), phone->platform}, {QStringLiteral("last_seen"), now() - 600},
                              {QStringLiteral("current"), 0},            {QStringLiteral("primary"), true}};
            sessions.append(entry);
        }
        // Only the session whose token made this request is marked with 1 as current.
        for (const Computer &c : st.computers.value(me->id))
            sessions.append(QJsonObject{{QStringLiteral("id"), c.id},
                                        {QStringLiteral("name"), c.name},
                                        {QStringLiteral("platform"), c.platform},
                                        {QStringLiteral("last_seen"), c.lastSeen},
                                        {QStringLiteral("current"), c.token == token ? 1 : 0},
                                        {QStringLiteral("primary"), false}});
        return Answer::ok(QJsonObject{{QStringLiteral("primary_phone"), phone ? QJsonValue(phone->record()) : QJsonValue()},
                                      {QStringLiteral("sessions"), sessions},
                                      {QStringLiteral("can_manage"), me->id == kManagingPerson}});
    });

    s->route(QStringLiteral("DELETE"), QStringLiteral("me/devices"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return expired();
        if (me->id != kManagingPerson) return forbidden();
        // The caller's own session is not spared: if it is in the list, its token ends here too.
        signOut(*s, state(*s).computers[me->id], [](const Computer &) { return true; });
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    s->route(QStringLiteral("DELETE"), QStringLiteral("me/devices/{id}"), [s](Request &r) {
        const Person *me = s->signedIn(r);
        if (!me) return expired();
        if (me->id != kManagingPerson) return forbidden();
        const QString id = r.params.value(QStringLiteral("id"));
        QList<Computer> &list = state(*s).computers[me->id];
        // Checked beforehand because signOut doesn't tell whether it removed anything.
        if (std::none_of(list.cbegin(), list.cend(), [&](const Computer &c) { return c.id == id; }))
            return Answer::fail(404, QStringLiteral("Unknown session"), QStringLiteral("unknown_device"));
        signOut(*s, list, [&](const Computer &c) { return c.id == id; });
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    // The administrator's view of one employee's phones.
    auto employee = [s](Request &r, const Person *&who) -> std::optional<Answer> {
        // Returns the refusal, or nullopt once who points to the employee; handlers may use who
        // only in the second case.
        const Person *me = s->signedIn(r);
        if (!me) return expired();
        if (me->role != u"admin")
            return Answer::fail(403, QStringLiteral("Administrators only"), QStringLiteral("forbidden"));
        who = personById(*s, r.params.value(QStringLiteral("id")));
        // An administrator's id gets the same 404 as an unknown one, so administrators' devices
        // can't be managed here.
        if (!who || who->role == u"admin")
            return Answer::fail(404, QStringLiteral("Unknown employee"), QStringLiteral("unknown_employee"));
        return std::nullopt;
    };

    s->route(QStringLiteral("GET"), QStringLiteral("employees/{id}/devices"), [s, employee](Request &r) {
        const Person *who = nullptr;
        if (auto refused = employee(r, who)) return *refused;
        State &st = state(*s);
        QJsonArray list;
        for (const Phone &p : st.phones.value(who->id)) list.append(p.record());
        // True unless the account is exempt; approving a phone ends that exemption.
        return Answer::ok(QJsonObject{{QStringLiteral("devices"), list},
                                      {QStringLiteral("required"), !st.notRequired.contains(who->id)}});
    });

    s->route(QStringLiteral("DELETE"), QStringLiteral("employees/{id}/devices/{device}"), [s, employee](Request &r) {
        const Person *who = nullptr;
        if (auto refused = employee(r, who)) return *refused;
        State &st = state(*s);
        QList<Phone> &list = st.phones[who->id];
        const QString id = r.params.value(QStringLiteral("device"));
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i].id != id) continue;
            // Read before removeAt, which destroys the entry. Removing a pending phone leaves the
            // computer sessions alone.
            const bool wasApproved = list[i].approved;
            list.removeAt(i);
            // Revoking the approved phone signs out every session of the employee.
            if (wasApproved) signOut(*s, st.computers[who->id], [](const Computer &) { return true; });
            return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
        }
        return Answer::fail(404, QStringLiteral("Unknown device"), QStringLiteral("unknown_device"));
    });

    s->route(QStringLiteral("POST"), QStringLiteral("employees/{id}/devices/{device}"), [s, employee](Request &r) {
        const Person *who = nullptr;
        if (auto refused = employee(r, who)) return *refused;
        State &st = state(*s);
        QList<Phone> &list = st.phones[who->id];
        const QString id = r.params.value(QStringLiteral("device"));
        const auto target = std::find_if(list.begin(), list.end(), [&](const Phone &p) { return p.id == id; });
        if (target == list.end()) return Answer::fail(404, QStringLiteral("Unknown device"), QStringLiteral("unknown_device"));
        // Refuses a second approval, which would otherwise sign the employee's computers out
        // again.
        if (target->approved) return Answer::fail(409, QStringLiteral("Already approved"), QStringLiteral("already_approved"));
        const Phone *approved = approvedPhone(st, who->id);
        const QJsonValue replaces = r.json().value(QStringLiteral("replaces"));
        // The administrator names the phone they believe is approved, so a choice made on an
        // outdated list is refused. With "p-karim" still pending and nothing approved, "replaces"
        // must be absent, and even null fails. Once it is approved, a further phone needs
        // "replaces": "p-karim".
        const bool matches = approved ? replaces == QJsonValue(approved->id) : replaces.isUndefined();
        if (!matches)
            return Answer::fail(409, QStringLiteral("The approved phone changed"), QStringLiteral("approved_phone_changed"));
        // Copied because approved points into the list that removeIf is about to rearrange.
        const QString approvedId = approved ? approved->id : QString();
        // The target is changed before the removal, after which its iterator may no longer be
        // valid.
        target->approved = true;
        target->approvedAt = now();
        // The new phone replaces the old one; the old phone and every computer sign out.
        list.removeIf([&](const Phone &p) { return !approvedId.isEmpty() && p.id == approvedId; });
        signOut(*s, st.computers[who->id], [](const Computer &) { return true; });
        // From now on the employee's listing reports "required" as true, even for an account
        // exempt until then.
        st.notRequired.remove(who->id);
        // Sign-in is told separately that this person's approval is no longer pending.
        signin::setApprovalPending(*s, who->id, false);
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
}

// Registers the module during static initialisation, before main runs.
const bool added = addModule(&addDevices);

} // namespace

QJsonArray phones(DevService &service, const QString &personId) {
    QJsonArray list;
    // Gives an empty array for an unknown person and, unlike the routes, checks no caller.
    for (const Phone &p : state(service).phones.value(personId)) list.append(p.record());
    return list;
}

QJsonArray computers(DevService &service, const QString &personId) {
    QJsonArray list;
    // Hands out id and name only, in stored order; the token stays inside.
    for (const Computer &c : state(service).computers.value(personId))
        list.append(QJsonObject{{QStringLiteral("id"), c.id}, {QStringLiteral("name"), c.name}});
    return list;
}

} // namespace devservice::devices
