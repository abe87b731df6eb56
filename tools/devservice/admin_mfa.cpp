// Two-step verification of the administrator's own sign-in ("me/mfa", "me/mfa/setup",
// "me/mfa/confirm"). Whether it is on, and the recovery codes left, live with the sign-in.
#include "devservice/admin_mfa.h"

#include "devservice/signin.h"

#include <QElapsedTimer>

#include <variant>

namespace devservice::admin_mfa {

namespace {

// Four routes let a signed-in administrator read, start, confirm and switch off two-step
// verification. Each first passes administrator(); the three that change something then check
// whether verification is already in the wanted state, then the failure limit, and only after that
// the request body. Setup with the right password opens a time window in State, and confirm works
// only while that window is open and closes it on success. State holds just the windows and the
// recent failures per person, while the on or off setting is asked of and changed through signin.
const QString kStateName = QStringLiteral("devservice-admin-mfa-state");

// Lives as a child of its service, so that each service of a test has its own.
class State : public QObject {
public:
    // The object name is what state() searches for. The clock must run before the first request,
    // because the times in both maps are readings of it.
    explicit State(QObject *parent) : QObject(parent) {
        setObjectName(kStateName);
        clock.start();
    }

    // Ends are milliseconds of clock, not wall time. Confirm treats a missing entry and one in the
    // past alike.
    QHash<QString, qint64> setupUntil;           // person id -> end of the setup key's life
    // Setup, confirm and switching off share this list, so wrong passwords and wrong codes add up.
    QHash<QString, QList<qint64>> failures;      // person id -> times of wrong passwords or codes
    QElapsedTimer clock;

    // A sliding window: old failures are dropped first, then the rest are counted. With failures
    // at 0, 10, 20, 30 and 40 seconds, an attempt at 50 seconds is limited; just after 600 seconds
    // the first one drops out, four remain and attempts are accepted again. A limited attempt is
    // not recorded itself, so retrying does not lengthen the wait.
    bool limited(const QString &personId) {
        QList<qint64> &times = failures[personId];
        const qint64 now = clock.elapsed();
        times.removeIf([now](qint64 t) { return now - t > kFailureWindowMs; });
        return times.size() >= kFailureLimit;
    }
    // Records the failure without checking the limit, so the fifth wrong attempt still gets its
    // own 400 and the next one gets 429.
    Answer fail(const QString &personId, const QString &error, const QString &reason) {
        failures[personId].append(clock.elapsed());
        return Answer::fail(400, error, reason);
    }
};

// State has no Q_OBJECT, so it is looked up by name as a plain QObject and cast. The result is
// dereferenced directly: addAdminMfa must have run on this service before.
State &state(DevService &service) {
    return *static_cast<State *>(service.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

Answer tooMany() {
    Answer a = Answer::fail(429, QStringLiteral("Too many attempts"), QStringLiteral("rate_limited"));
    // The header counts in seconds: 600,000 ms gives 600. That is the longest possible wait, since
    // the oldest failure may leave the window sooner.
    a.headers.append({"Retry-After", QByteArray::number(kFailureWindowMs / 1000)});
    return a;
}

// The signed-in administrator, or the answer that refuses the request.
std::variant<const Person *, Answer> administrator(DevService &s, const Request &r) {
    const Person *person = s.signedIn(r);
    if (!person) return Answer::fail(401, QStringLiteral("Session expired"));
    if (person->role != u"admin")
        return Answer::fail(403, QStringLiteral("Only company administrators can do this"),
                            QStringLiteral("not_admin"));
    return person;
}

Answer wrongPassword(State &st, const Person &p) {
    return st.fail(p.id, QStringLiteral("The password is incorrect"), QStringLiteral("wrong_password"));
}

Answer wrongCode(State &st, const Person &p) {
    return st.fail(p.id, QStringLiteral("The code is not valid"), QStringLiteral("invalid_mfa_code"));
}

void addAdminMfa(DevService &service) {
    DevService *s = &service;
    // The service owns the object as its parent, so no pointer is kept here and the handlers find
    // it through state().
    new State(s);

    s->route(QStringLiteral("GET"), QStringLiteral("me/mfa"), [s](Request &r) {
        const auto who = administrator(*s, r);
        // get_if gives null when the variant holds the person, so the std::get on the next line
        // cannot throw.
        if (const Answer *refused = std::get_if<Answer>(&who)) return *refused;
        const Person &p = *std::get<const Person *>(who);
        return Answer::ok(QJsonObject{{QStringLiteral("enabled"), signin::twoFactorEnabled(*s, p.id)}});
    });

    s->route(QStringLiteral("POST"), QStringLiteral("me/mfa/setup"), [s](Request &r) {
        const auto who = administrator(*s, r);
        if (const Answer *refused = std::get_if<Answer>(&who)) return *refused;
        const Person &p = *std::get<const Person *>(who);
        State &st = state(*s);
        // Comes before the limit and the password, so a repeated setup is answered with 409 and
        // costs no attempt.
        if (signin::twoFactorEnabled(*s, p.id))
            return Answer::fail(409, QStringLiteral("Two-step verification is already on"),
                                QStringLiteral("mfa_enabled"));
        if (st.limited(p.id)) return tooMany();
        const QJsonValue password = r.json().value(QStringLiteral("password"));
        // A missing or non-string password counts as a wrong one and is recorded as a failure.
        if (!password.isString() || password.toString() != s->password) return wrongPassword(st, p);
        // Inserting replaces an earlier end, so asking again restarts the ten minutes. Earlier
        // failures stay counted.
        st.setupUntil.insert(p.id, st.clock.elapsed() + kSetupLifetimeMs);
        return Answer::ok(QJsonObject{{QStringLiteral("secret"), kSetupKey}});
    });

    s->route(QStringLiteral("POST"), QStringLiteral("me/mfa/confirm"), [s](Request &r) {
        const auto who = administrator(*s, r);
        if (const Answer *refused = std::get_if<Answer>(&who)) return *refused;
        const Person &p = *std::get<const Person *>(who);
        State &st = state(*s);
        if (signin::twoFactorEnabled(*s, p.id))
            return Answer::fail(409, QStringLiteral("Two-step verification is already on"),
                                QStringLiteral("mfa_enabled"));
        if (st.limited(p.id)) return tooMany();
        const auto until = st.setupUntil.constFind(p.id);
        // Checked before the code, so a late confirmation is not recorded as a failure. The
        // comparison is strict: the exact end still counts as open.
        if (until == st.setupUntil.constEnd() || *until < st.clock.elapsed())
            return Answer::fail(400, QStringLiteral("The setup has expired. Start again."),
                                QStringLiteral("setup_expired"));
        const QJsonValue code = r.json().value(QStringLiteral("code"));
        // Only the authenticator confirms a setup: recovery codes come with the answer.
        if (!code.isString() || code.toString() != signin::kAuthenticatorCode) return wrongCode(st, p);
        // Closing the window means that after a later switch-off, a new confirmation needs a new
        // setup with the password.
        st.setupUntil.remove(p.id);
        st.failures.remove(p.id);
        signin::enableTwoFactor(*s, p.id, kRecoveryCodes);
        // The administrator's other sessions end; this one goes on.
        s->revokeTokensOf(p.id, r.bearer());
        return Answer::ok(QJsonObject{{QStringLiteral("recovery_codes"), QJsonArray::fromStringList(kRecoveryCodes)}});
    });

    s->route(QStringLiteral("DELETE"), QStringLiteral("me/mfa"), [s](Request &r) {
        const auto who = administrator(*s, r);
        if (const Answer *refused = std::get_if<Answer>(&who)) return *refused;
        const Person &p = *std::get<const Person *>(who);
        State &st = state(*s);
        if (!signin::twoFactorEnabled(*s, p.id))
            return Answer::fail(409, QStringLiteral("Two-step verification is already off"),
                                QStringLiteral("mfa_disabled"));
        if (st.limited(p.id)) return tooMany();
        const QJsonObject body = r.json();
        const QJsonValue password = body.value(QStringLiteral("password"));
        const QJsonValue code = body.value(QStringLiteral("code"));
        if (!password.isString() || password.toString() != s->password) return wrongPassword(st, p);
        // Reached only with the right password, so a wrong password never gets as far as
        // useSecondCode, and one request records at most one failure.
        if (!code.isString() || !signin::useSecondCode(*s, p.id, code.toString())) return wrongCode(st, p);
        st.failures.remove(p.id);
        signin::disableTwoFactor(*s, p.id);
        // Every session of the administrator ends, this one included.
        s->revokeTokensOf(p.id);
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
}

// The constant exists for its initializer, which registers the module while the program's static
// objects are set up.
const bool added = addModule(&addAdminMfa);

} // namespace

// Clock readings are never negative, so an end of -1 is always past and confirm answers
// setup_expired. The next setup overwrites it.
void expireSetup(DevService &service, const QString &personId) {
    State &st = state(service);
    if (st.setupUntil.contains(personId)) st.setupUntil.insert(personId, -1);
}

} // namespace devservice::admin_mfa
