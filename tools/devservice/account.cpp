// The account page's company code: GET "company-code" answers the signed-in person's company
// with its join code and its company link. Nova Trading shows no code to its members (join_code
// null), so that the invitation offers only the link there.
#include "devservice/devservice.h"

namespace devservice {

namespace {

QString companyLink(const QString &code) { return QStringLiteral("korvane://join?company=") + code; }

void addAccount(DevService &service) {
    DevService *s = &service;
    s->route(QStringLiteral("GET"), QStringLiteral("company-code"), [s](Request &r) {
        const Person *p = s->signedIn(r);
        if (!p) return Answer::fail(401, QStringLiteral("Session expired"));
        const QString code = p->extra.value(QStringLiteral("company_code")).toString(s->company.id);
        if (code == s->company.id)
            return Answer::ok(QJsonObject{{QStringLiteral("company_name"), s->company.name},
                                          {QStringLiteral("join_code"), s->company.joinCode},
                                          {QStringLiteral("url"), companyLink(code)}});
        return Answer::ok(QJsonObject{{QStringLiteral("company_name"), p->extra.value(QStringLiteral("company_name"))},
                                      {QStringLiteral("join_code"), QJsonValue()},
                                      {QStringLiteral("url"), companyLink(code)}});
    });
}

const bool added = addModule(&addAccount);

} // namespace

} // namespace devservice
