// Sign-in and sign-out.
#include "devservice/devservice.h"
#include "devservice/signin.h"

namespace devservice {

namespace {

// Adds the login and logout routes and leaves the special sign-in cases to the signin functions,
// which share their failure counts across the steps. A login passes signin::before, then the
// company and password checks, then signin::secondStep, and gets a token only if none of them has
// answered. The signin module must have been added to the same service, since those functions use
// its state.
void addSession(DevService &service) {
    DevService *s = &service;

    s->route(QStringLiteral("POST"), QStringLiteral("login"), [s](Request &r) {
        const QJsonObject body = r.json();
        if (auto settled = signin::before(*s, r)) return *settled;
        const QString companyId = body.value(QStringLiteral("company_id")).toString();
        if (companyId != s->company.id && companyId != s->company.joinCode)
            return Answer::fail(404, QStringLiteral("Unknown company"), QStringLiteral("unknown_company"));
        const Person *person = s->personByUsername(body.value(QStringLiteral("username")).toString());
        // An unknown user name and a wrong password get the same answer, so the reply does not
        // reveal which names exist.
        if (!person || body.value(QStringLiteral("password")).toString() != s->password)
            return signin::wrongPassword(*s, r);
        if (auto step = signin::secondStep(*s, r, *person)) return *step;
        return Answer::ok(QJsonObject{{QStringLiteral("token"), s->issueToken(person->id)},
                                      {QStringLiteral("user"), s->userRecord(*person)}});
    });

    s->route(QStringLiteral("POST"), QStringLiteral("logout"), [s](Request &r) {
        if (!s->revokeToken(r.bearer())) return Answer::fail(401, QStringLiteral("Session expired"));
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
}

const bool added = addModule(&addSession);

} // namespace

} // namespace devservice
