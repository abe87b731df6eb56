#pragma once

// One client of a fresh stand-in service, for tests of the service's answers.

#include "support/service_fixture.h"

#include "zentaro/core/api.h"

#include <QJsonValue>

#include <optional>

namespace testing {

// Signed in as user; an empty user stays signed out.
struct SignedClient {
    explicit SignedClient(const QString &user) {
        if (!user.isEmpty()) await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    }
    QJsonValue get(const QString &path) { return await(api.request(QStringLiteral("GET"), path)); }

    ServiceFixture fx;
    zentaro::Api api{fx.base()};
};

// Sends one request and checks its answer: a success for status 200, else an ApiFailure of
// that status that carries a message.
inline void checkAnswer(zentaro::Api &api, const QString &method, const QString &path,
                        const std::optional<zentaro::JsonBody> &body, int status) {
    if (status == 200) {
        await(api.request(method, path, body));
        return;
    }
    const auto failure = failureOf<zentaro::ApiFailure>(api.request(method, path, body));
    QVERIFY(failure);
    QCOMPARE(failure->status, status);
    QVERIFY(!failure->message.isEmpty());
}

} // namespace testing
