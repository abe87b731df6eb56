// The terms of use ("safety/policy") and the password change ("me/password").
#include "devservice/policy.h"

#include <QElapsedTimer>

namespace devservice::policy {

namespace {

// Holds the terms version, who accepted which version, and the recent wrong passwords of each
// person, in a State object that addPolicy creates as a child of the service. The routes and the
// functions at the end all reach it through state(), so a change made by a test shows in the next
// request. Acceptance is never stored as a yes or no but compared with the current version each
// time. The password route runs its checks in a fixed order, and only a wrong current password
// counts towards the limit.
const QString kStateName = QStringLiteral("devservice-policy-state");

// Lives as a child of its service, so that each service of a test has its own.
class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) {
        setObjectName(kStateName);
        // The times in wrong are milliseconds since this start. The clock has to run before the
        // first elapsed(), and being monotonic it is not upset by changes of the system time.
        clock.start();
    }

    QString version = kDefaultVersion;
    QHash<QString, QString> acceptedVersion;   // person id -> version accepted
    QSet<QString> resetPending;
    QHash<QString, QList<qint64>> wrong;       // person id -> times of wrong current passwords
    QElapsedTimer clock;

    // Forgets old entries, then counts the rest, so the window slides. With wrong passwords at
    // minutes 0, 1, 2, 3 and 4, a try at minute 5 is limited; just after minute 10 the first drops
    // out, 4 remain and a try is allowed again.
    bool limited(const QString &personId) {
        QList<qint64> &times = wrong[personId];
        const qint64 now = clock.elapsed();
        times.removeIf([now](qint64 t) { return now - t > kWrongPasswordWindowMs; });
        return times.size() >= kWrongPasswordLimit;
    }
};

State &state(DevService &service) {
    // Creates nothing itself, so addPolicy must have run for this service before any caller gets
    // here.
    return *static_cast<State *>(service.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

Answer expired() { return Answer::fail(401, QStringLiteral("Session expired")); }

// Counts characters outside the basic plane once: an emoji such as U+1F600 takes two QChars but is
// one code point.
qsizetype codePoints(const QString &text) { return text.toUcs4().size(); }

void addPolicy(DevService &service) {
    DevService *s = &service;
    new State(s);

    s->route(QStringLiteral("GET"), QStringLiteral("safety/policy"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return expired();
        State &st = state(*s);
        return Answer::ok(QJsonObject{{QStringLiteral("accepted"), st.acceptedVersion.value(person->id) == st.version},
                                      {QStringLiteral("version"), st.version}});
    });

    s->route(QStringLiteral("POST"), QStringLiteral("safety/policy"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return expired();
        State &st = state(*s);
        const QJsonObject body = r.json();
        const QJsonValue version = body.value(QStringLiteral("version"));
        // Needs the JSON value true itself; 1 or "true" is refused, as is a missing version.
        if (body.value(QStringLiteral("accepted")) != QJsonValue(true) || !version.isString())
            return Answer::fail(400, QStringLiteral("Invalid acceptance"), QStringLiteral("invalid_acceptance"));
        // The client sends back the version it showed. If the terms changed in between, it gets a
        // conflict instead of accepting a version it has not seen.
        if (version.toString() != st.version)
            return Answer::fail(409, QStringLiteral("The terms have changed"), QStringLiteral("policy_changed"));
        st.acceptedVersion.insert(person->id, st.version);
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    s->route(QStringLiteral("POST"), QStringLiteral("me/password"), [s](Request &r) {
        const Person *person = s->signedIn(r);
        if (!person) return expired();
        State &st = state(*s);
        const QJsonObject body = r.json();
        const QJsonValue current = body.value(QStringLiteral("current_password"));
        const QJsonValue next = body.value(QStringLiteral("new_password"));
        if (!current.isString() || !next.isString())
            return Answer::fail(400, QStringLiteral("Invalid password"), QStringLiteral("invalid_password"));
        if (st.resetPending.contains(person->id))
            return Answer::fail(409, QStringLiteral("A password reset is pending"), QStringLiteral("reset_pending"));
        // Comes before the password comparison, so while the limit holds even the right password
        // gets 429, and such tries do not lengthen the wait.
        if (st.limited(person->id)) {
            Answer a = Answer::fail(429, QStringLiteral("Too many attempts"), QStringLiteral("rate_limited"));
            // Gives the whole window, 600'000 / 1000 = 600 seconds, which is the longest the wait
            // can be; the oldest entry may expire sooner.
            a.headers.append({"Retry-After", QByteArray::number(kWrongPasswordWindowMs / 1000)});
            return a;
        }
        if (current.toString() != s->password) {
            st.wrong[person->id].append(st.clock.elapsed());
            return Answer::fail(403, QStringLiteral("The current password is incorrect"),
                                QStringLiteral("wrong_password"));
        }
        const QString text = next.toString();
        // An employee may choose a single character; any other role needs 12 code points, so 11
        // are refused. The upper bound of 128 is the same for both.
        const qsizetype minimum = person->role == u"employee" ? 1 : 12;
        // The trimmed test matters for the minimum of 1, where a lone space would otherwise pass.
        if (codePoints(text) < minimum || codePoints(text) > 128 || text.trimmed().isEmpty())
            return Answer::fail(400, QStringLiteral("Invalid password"), QStringLiteral("invalid_password"));
        if (text == current.toString())
            return Answer::fail(400, QStringLiteral("Choose a different password"), QStringLiteral("same_password"));
        // The demo people share one password; this session ends, as the client signs in again.
        s->password = text;
        // A successful change clears the person's earlier mistakes, so they do not count against
        // the next change.
        st.wrong.remove(person->id);
        s->revokeToken(r.bearer());
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
}

const bool added = addModule(&addPolicy);

} // namespace

// Earlier acceptances stay recorded but no longer match. Setting the former version again makes
// them count once more for those who have not accepted another since.
void setVersion(DevService &service, const QString &version) { state(service).version = version; }

// Writes the same record as the POST route, always for the version current at the time of the
// call.
void accept(DevService &service, const QString &personId) {
    State &st = state(service);
    st.acceptedVersion.insert(personId, st.version);
}

bool accepted(DevService &service, const QString &personId) {
    State &st = state(service);
    return st.acceptedVersion.value(personId) == st.version;
}

void setResetPending(DevService &service, const QString &personId, bool pending) {
    State &st = state(service);
    if (pending)
        st.resetPending.insert(personId);
    else
        st.resetPending.remove(personId);
}

} // namespace devservice::policy
