// Company lookup, company enrollment and the further steps of signing in.
#include "devservice/signin.h"

#include <QElapsedTimer>

namespace devservice::signin {

namespace {

// Answers company lookup and enrollment, and supplies the checks that the login route runs before
// and after the password. Everything shared lives in one State attached to the service: enrolled
// accounts, second-factor settings and the recent failures that limit further attempts. Enrolling
// adds both a Person and an Account, and before() later signs that account in by itself. For other
// people it lets the login go on to secondStep(), which clears their failures once all steps pass.
// addSignIn must have run on the service first, because it creates the State.
const QString kStateName = QStringLiteral("devservice-signin-state");

// Refers to its person by id, not by pointer, because adding to the service's people can move them
// in memory.
struct Account {
    QString personId;
    QString password;
};

// Lives as a child of its service, so that each service of a test has its own.
class State : public QObject {
public:
    explicit State(QObject *parent) : QObject(parent) {
        setObjectName(kStateName);
        // The timer has to run before the first limited() or fail(), as elapsed() is undefined on
        // a timer that was not started.
        clock.start();
    }

    EnrollingCompany nova;
    // Covers the single invitation of nova; once set, it stays set for the life of the service.
    bool invitationUsed = false;
    QHash<QString, Account> accounts;             // lower-case user name -> enrolled administrator
    QHash<QString, QSet<QString>> recoveryLeft;   // person id -> unused recovery codes
    QHash<QString, QSet<QString>> recoveryUsed;
    // Membership in these three sets decides which further steps secondStep() asks for; someone in
    // none of them signs in with the password alone.
    QSet<QString> twoFactor;                      // person ids
    QSet<QString> approvalPending;
    QSet<QString> phoneRequired;
    QHash<QString, QList<qint64>> failures;       // key -> times of recent failures
    QElapsedTimer clock;
    int enrolled = 0;

    // A sliding window: failures older than kFailureWindowMs are dropped at each check and the
    // rest are counted, so one exactly that old still counts. Callers return before recording
    // anything while limited, so refused attempts do not prolong the wait.
    bool limited(const QString &key) {
        QList<qint64> &times = failures[key];
        const qint64 now = clock.elapsed();
        times.removeIf([now](qint64 t) { return now - t > kFailureWindowMs; });
        return times.size() >= kFailureLimit;
    }
    void fail(const QString &key) { failures[key].append(clock.elapsed()); }
};

// Finds the State by object name among the direct children, as it has no Q_OBJECT macro to be
// found by type. The result is not checked, so the module must have been added to this service.
State &state(DevService &service) {
    return *static_cast<State *>(service.findChild<QObject *>(kStateName, Qt::FindDirectChildrenOnly));
}

Answer tooMany() {
    Answer a = Answer::fail(429, QStringLiteral("Too many attempts. Wait a minute and try again."),
                            QStringLiteral("rate_limited"));
    // Retry-After is in seconds, hence the division. It names the full window, the longest wait
    // possible; the oldest failure may expire sooner.
    a.headers.append({"Retry-After", QByteArray::number(kFailureWindowMs / 1000)});
    return a;
}

// Failures are counted per company and user name as typed in the request, with the name in lower
// case so that changing its case does not start a new count. Wrong passwords and wrong second
// codes share this key.
QString loginKey(const Request &r) {
    const QJsonObject body = r.json();
    return QStringLiteral("login|") + body.value(QStringLiteral("company_id")).toString() + u'|' +
           body.value(QStringLiteral("username")).toString().toLower();
}

// Both the company's own code and its join code are accepted.
bool namesNova(const State &st, const QString &code) { return code == st.nova.code || code == st.nova.joinCode; }

bool namesDemo(const DevService &s, const QString &code) { return code == s.company.id || code == s.company.joinCode; }

QJsonObject companyAnswer(const QString &code, const QString &name) {
    return QJsonObject{{QStringLiteral("company_code"), code}, {QStringLiteral("company_name"), name}};
}

Answer signedIn(DevService &s, const Person &person) {
    return Answer::ok(QJsonObject{{QStringLiteral("token"), s.issueToken(person.id)},
                                  {QStringLiteral("user"), s.userRecord(person)}});
}

const Person *personById(const DevService &s, const QString &id) {
    for (const Person &p : s.people)
        if (p.id == id) return &p;
    return nullptr;
}

// "company-link/resolve": a join code or a company code names one company.
Answer resolve(DevService &s, Request &r) {
    State &st = state(s);
    const QJsonValue value = r.json().value(QStringLiteral("company_code"));
    if (!value.isString() || value.toString().isEmpty())
        return Answer::fail(400, QStringLiteral("company_code is required"), QStringLiteral("invalid_request"));
    // One counter serves all lookups, whatever the code. While it is full, a correct code is
    // refused as well; only codes that match nothing add to it.
    if (st.limited(QStringLiteral("resolve"))) return tooMany();
    const QString code = value.toString();
    // Whichever code was sent, the answer carries the company's own one.
    if (namesDemo(s, code)) return Answer::ok(companyAnswer(s.company.id, s.company.name));
    if (namesNova(st, code)) return Answer::ok(companyAnswer(st.nova.code, st.nova.name));
    // A company that moved to a new code answers with that code; the client refuses the answer.
    if (code == QStringLiteral("b1b2c3d4e5f60718")) return Answer::ok(companyAnswer(s.company.id, s.company.name));
    st.fail(QStringLiteral("resolve"));
    return Answer::fail(404, QStringLiteral("Company not found"), QStringLiteral("unknown_company"));
}

// "company-enrollment": the company's first administrator account from its setup invitation.
Answer enroll(DevService &s, Request &r) {
    State &st = state(s);
    // Any Authorization header is refused, without checking whether its token is still valid.
    if (!r.header("Authorization").isEmpty())
        return Answer::fail(400, QStringLiteral("Sign out before setting up a company"), QStringLiteral("signed_in"));
    const QJsonObject body = r.json();
    const QString code = body.value(QStringLiteral("company_code")).toString();
    const QString invitation = body.value(QStringLiteral("invitation")).toString();
    const QString name = body.value(QStringLiteral("name")).toString().trimmed();
    const QString username = body.value(QStringLiteral("username")).toString().trimmed();
    const QString password = body.value(QStringLiteral("password")).toString();
    const QString key = QStringLiteral("enroll|") + code;

    if (st.limited(key)) return tooMany();
    // The code is settled before the invitation is looked at. The company that is already set up
    // gets a 409 that does not count as a failure; an unknown code does count.
    if (code != st.nova.code) {
        if (code == s.company.id)
            return Answer::fail(409, QStringLiteral("This company is already set up"), QStringLiteral("already_enrolled"));
        st.fail(key);
        return Answer::fail(404, QStringLiteral("Company not found"), QStringLiteral("unknown_company"));
    }
    if (invitation == st.nova.expiredInvitation)
        return Answer::fail(410, QStringLiteral("This invitation has expired. Ask for a new one."),
                            QStringLiteral("invitation_expired"));
    if (invitation != st.nova.invitation) {
        st.fail(key);
        return Answer::fail(403, QStringLiteral("This setup invitation is not valid"), QStringLiteral("invalid_invitation"));
    }
    // Checked only after the invitation has matched, so only someone holding the right one learns
    // that it was used.
    if (st.invitationUsed)
        return Answer::fail(409, QStringLiteral("This invitation was already used"), QStringLiteral("invitation_used"));
    // Both values are already trimmed, so spaces do not count towards the minimum. A user name of
    // 3 to 64 and a name of 1 to 100 UTF-16 units pass.
    if (name.isEmpty() || name.size() > 100 || username.size() < 3 || username.size() > 64)
        return Answer::fail(400, QStringLiteral("Check the name and the user name"), QStringLiteral("invalid_request"));
    // The password is kept exactly as typed, outer spaces included; trimming here only rejects one
    // made of nothing but spaces.
    if (password.size() < 12 || password.size() > 128 || password.trimmed().isEmpty())
        return Answer::fail(400, QStringLiteral("Choose a longer password"), QStringLiteral("weak_password"));
    if (s.personByUsername(username) || st.accounts.contains(username.toLower()))
        return Answer::fail(409, QStringLiteral("This user name is taken"), QStringLiteral("username_taken"));

    // Spent only after every check has passed, so a short password or a taken user name leaves the
    // invitation usable for another try.
    st.invitationUsed = true;
    Person admin{QStringLiteral("u-enrolled-%1").arg(++st.enrolled), username, name, QStringLiteral("admin"), QString()};
    admin.extra = QJsonObject{{QStringLiteral("company_id"), st.nova.code},
                              {QStringLiteral("company_code"), st.nova.code},
                              {QStringLiteral("company_name"), st.nova.name}};
    // The person and the account must be added together: before() finds the account by name, then
    // the person by its id, and treats a missing person as a wrong password.
    s.people.append(admin);
    st.accounts.insert(username.toLower(), Account{admin.id, password});
    return Answer::ok(QJsonObject{{QStringLiteral("company_code"), st.nova.code},
                                  {QStringLiteral("username"), username}});
}

void addSignIn(DevService &service) {
    DevService *s = &service;
    auto *st = new State(s);

    // People with a further sign-in step.
    s->people.append(Person{QStringLiteral("u-nadia"), QStringLiteral("nadia"), QStringLiteral("Nadia Saleh"),
                            QStringLiteral("employee"), QStringLiteral("d-eng")});
    s->people.append(Person{QStringLiteral("u-karim"), QStringLiteral("karim"), QStringLiteral("Karim Aziz"),
                            QStringLiteral("employee"), QStringLiteral("d-sales")});
    s->people.append(Person{QStringLiteral("u-hani"), QStringLiteral("hani"), QStringLiteral("Hani Mansour"),
                            QStringLiteral("employee"), QStringLiteral("d-sales"), QStringLiteral("ar")});
    // One person for each further step: a second code, an administrator's approval and a sign-in
    // on the phone.
    st->twoFactor.insert(QStringLiteral("u-nadia"));
    st->recoveryLeft.insert(QStringLiteral("u-nadia"), QSet<QString>(kRecoveryCodes.begin(), kRecoveryCodes.end()));
    st->approvalPending.insert(QStringLiteral("u-karim"));
    st->phoneRequired.insert(QStringLiteral("u-hani"));

    s->route(QStringLiteral("POST"), QStringLiteral("company-link/resolve"), [s](Request &r) { return resolve(*s, r); });
    s->route(QStringLiteral("POST"), QStringLiteral("company-enrollment"), [s](Request &r) { return enroll(*s, r); });
}

const bool added = addModule(&addSignIn);

} // namespace

// Runs before the login route's own checks. An answer means the login is settled, either way;
// nullopt means the route carries on with its company and password checks.
std::optional<Answer> before(DevService &s, const Request &r) {
    State &st = state(s);
    const QJsonObject body = r.json();
    const QString companyId = body.value(QStringLiteral("company_id")).toString();
    const QString username = body.value(QStringLiteral("username")).toString();
    // Comes before any password check, so a correct password is refused too while the limit lasts.
    if (st.limited(loginKey(r))) return tooMany();

    const auto account = st.accounts.constFind(username.toLower());
    // Only enrolled accounts can sign in to this company; the other people of the service end as a
    // wrong password here.
    if (namesNova(st, companyId)) {
        if (account == st.accounts.constEnd() || body.value(QStringLiteral("password")).toString() != account->password)
            return wrongPassword(s, r);
        const Person *person = personById(s, account->personId);
        if (!person) return wrongPassword(s, r);
        // A full sign-in wipes the earlier failures, so occasional typing errors do not add up.
        st.failures.remove(loginKey(r));
        return signedIn(s, *person);
    }
    // An enrolled administrator belongs to the enrolled company only.
    if (account != st.accounts.constEnd() && namesDemo(s, companyId)) return wrongPassword(s, r);
    return std::nullopt;
}

// Records the failure as well as building the answer, so call it once per failed attempt.
Answer wrongPassword(DevService &s, const Request &r) {
    state(s).fail(loginKey(r));
    return Answer::fail(401, QStringLiteral("Wrong user name or password"), QStringLiteral("invalid_credentials"));
}

// Call only after the password has matched. The phone comes first, then the approval, then the
// code, and the first unmet step is answered. nullopt means nothing is left to ask and the token
// may be issued.
std::optional<Answer> secondStep(DevService &s, const Request &r, const Person &person) {
    State &st = state(s);
    if (st.phoneRequired.contains(person.id))
        return Answer::fail(428, QStringLiteral("Sign in on your phone first"), QStringLiteral("phone_required"));
    if (st.approvalPending.contains(person.id))
        return Answer::fail(428, QStringLiteral("This phone waits for your administrator's approval"),
                            QStringLiteral("approval_pending"));
    if (st.twoFactor.contains(person.id)) {
        const QString code = r.json().value(QStringLiteral("mfa_code")).toString().trimmed().toUpper();
        // A missing code is a prompt, not a failure: the client sends the password first and
        // repeats the login with the code, and the first round must not use up attempts.
        if (code.isEmpty())
            return Answer::fail(428, QStringLiteral("Enter your authenticator code"), QStringLiteral("mfa_required"));
        if (code != kAuthenticatorCode) {
            QSet<QString> &left = st.recoveryLeft[person.id];
            // remove() is true only if the code was still unused, so testing and spending it are
            // one step.
            if (left.remove(code)) {
                st.recoveryUsed[person.id].insert(code);
            } else {
                st.fail(loginKey(r));
                // The used codes are kept just to give this more exact answer; a reused code
                // counts as a failure like a wrong one.
                if (st.recoveryUsed.value(person.id).contains(code))
                    return Answer::fail(401, QStringLiteral("This recovery code was already used"),
                                        QStringLiteral("recovery_code_used"));
                return Answer::fail(401, QStringLiteral("Wrong authenticator or recovery code"),
                                    QStringLiteral("invalid_mfa_code"));
            }
        }
    }
    st.failures.remove(loginKey(r));
    return std::nullopt;
}

bool twoFactorEnabled(DevService &s, const QString &personId) { return state(s).twoFactor.contains(personId); }

// Replaces any earlier set of codes and forgets which were used. Typed codes are put in upper case
// before the comparison, so the codes passed in must be upper case to match.
void enableTwoFactor(DevService &s, const QString &personId, const QStringList &recoveryCodes) {
    State &st = state(s);
    st.twoFactor.insert(personId);
    st.recoveryLeft.insert(personId, QSet<QString>(recoveryCodes.begin(), recoveryCodes.end()));
    st.recoveryUsed.remove(personId);
}

void disableTwoFactor(DevService &s, const QString &personId) {
    State &st = state(s);
    st.twoFactor.remove(personId);
    st.recoveryLeft.remove(personId);
    st.recoveryUsed.remove(personId);
}

// Accepts the same codes as secondStep() for actions outside the login, but neither checks nor
// adds to the failure count. True means the code was right, and a recovery code is then spent; the
// authenticator code can be used again. Someone without two-factor sign-in gets false for any
// code.
bool useSecondCode(DevService &s, const QString &personId, const QString &code) {
    State &st = state(s);
    const QString typed = code.trimmed().toUpper();
    if (!st.twoFactor.contains(personId) || typed.isEmpty()) return false;
    if (typed == kAuthenticatorCode) return true;
    if (!st.recoveryLeft[personId].remove(typed)) return false;
    st.recoveryUsed[personId].insert(typed);
    return true;
}

void setApprovalPending(DevService &s, const QString &personId, bool pending) {
    if (pending)
        state(s).approvalPending.insert(personId);
    else
        state(s).approvalPending.remove(personId);
}

// Returns a copy, so changing it does not affect the service.
EnrollingCompany enrollingCompany(DevService &s) { return state(s).nova; }

} // namespace devservice::signin
