// The device's push registration: the client only ever removes it.
#include "devservice/devservice.h"

namespace devservice {

namespace {

void addPush(DevService &service) {
    DevService *s = &service;
    s->route(QStringLiteral("DELETE"), QStringLiteral("push-device"), [s](Request &r) {
        if (!s->signedIn(r)) return Answer::fail(401, QStringLiteral("Session expired"));
        return Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    });
}

const bool added = addModule(&addPush);

} // namespace

} // namespace devservice
