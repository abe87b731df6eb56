// The inert push holder: enabling does nothing, closing tidies up once, and a close after the
// session is gone sends nothing and does not fail.
#include "zentaro/core/push_notifications.h"

#include "support/service_fixture.h"

#include <QTest>

using namespace zentaro;
using testing::await;

// Checks that enabling a PushNotifications holder sends nothing, and that closing it sends one
// authorised DELETE for push-device, even when closed twice. Before each test init starts a fresh
// local service and signs an Api in to it, because the holder sends through that session. The
// holder's three callbacks share one counter, so a call to any of them shows. The last test uses
// FirebasePushGateway on its own.
class TestPushNotifications : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::ServiceFixture> fx;
    std::unique_ptr<Api> api;
    int callbacks = 0;

    std::unique_ptr<PushNotifications> holder(bool enabled = true) {
        auto count = [this] { ++callbacks; };
        return std::make_unique<PushNotifications>(api->sessionRequests(), enabled, QStringLiteral("en"), count, count,
                                                   count);
    }

    qsizetype deletes() const {
        return fx->service->receivedFor(QStringLiteral("DELETE"), QStringLiteral("push-device")).size();
    }

private Q_SLOTS:
    void init() {
        fx = std::make_unique<testing::ServiceFixture>();
        api = std::make_unique<Api>(fx->base());
        callbacks = 0;
        // Without this sign-in there is no token, and close would send no DELETE.
        await(api->login(fx->service->company.id, QStringLiteral("sara"), fx->service->password, false, {}));
    }
    void cleanup() {
        // The Api goes first, while the service it talks to still exists.
        api.reset();
        fx.reset();
    }

    void enableRegistersNothing() {
        auto push = holder();
        // Drops the login request made by init, which would otherwise count as received.
        fx->service->clearReceived();
        await(push->enable());
        // Gives a request started in the background time to arrive before the check.
        QTest::qWait(20);
        QVERIFY(fx->service->received().isEmpty());
        QCOMPARE(callbacks, 0);
    }

    void closeRemovesTheRegistrationOnce() {
        auto push = holder();
        await(push->close());
        QCOMPARE(deletes(), 1);
        const auto sent = fx->service->receivedFor(QStringLiteral("DELETE"), QStringLiteral("push-device")).first();
        QVERIFY(!sent.bearer().isEmpty());
        QVERIFY(push->closed());
        await(push->close());
        QCOMPARE(deletes(), 1);
        QCOMPARE(callbacks, 0);
    }

    // The holder is closed while the workspace goes, which may be just after sign-out.
    void closeAfterSignOutSendsNothing() {
        auto push = holder();
        api->clear();
        await(push->close());
        QCOMPARE(deletes(), 0);
    }

    void refusedRemovalIsIgnored() {
        // The service answers the removal with an error; close must still finish normally.
        fx->service->script(QStringLiteral("DELETE"), QStringLiteral("push-device"),
                            devservice::Answer::fail(500, QStringLiteral("Broken")));
        // A holder created as not enabled removes the registration as well.
        auto push = holder(false);
        await(push->close());
        QCOMPARE(deletes(), 1);
    }

    // The steps of a close run on after the holder itself is gone.
    void closeOutlivesTheHolder() {
        auto push = holder();
        // The task is kept apart from the holder, so destroying the holder leaves the close to
        // finish by itself.
        auto closing = push->close();
        push.reset();
        await(std::move(closing));
        QCOMPARE(deletes(), 1);
    }

    void gatewayDisableNeverFails() {
        FirebasePushGateway gateway;
        await(gateway.disable());
        QVERIFY(gateway.disabled());
    }
};

QTEST_MAIN(TestPushNotifications)
#include "tst_push_notifications.moc"
