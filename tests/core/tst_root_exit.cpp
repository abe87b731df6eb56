// The order of the root's sign-out: idle timer, badge, then the token, then the user.
#include "support/service_fixture.h"
#include "zentaro/main.h"

#include <QTest>

using namespace zentaro;

namespace {

// Records whether it runs; never fires by itself.
class FlagTimer : public IdleTimer {
public:
    explicit FlagTimer(std::shared_ptr<bool> active) : _active(std::move(active)) {}
    void start(std::chrono::milliseconds, std::function<void()>) override { *_active = true; }
    void cancel() override { *_active = false; }
    bool active() const override { return *_active; }

private:
    std::shared_ptr<bool> _active;
};

} // namespace

class TestRootExit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exitRunsInOrder();
    void lateExitOfAnEndedSessionIsIgnored();
};

void TestRootExit::exitRunsInOrder() {
    testing::ServiceFixture fixture;
    struct Seen {
        bool called = false;
        bool idleActive = true;
        bool hadToken = false;
        bool hadUser = false;
    } seen;
    ZentaroState *state = nullptr;
    RootOptions options;
    options.baseAddress = fixture.base();
    auto active = std::make_shared<bool>(false);
    options.idleTimer = [active] { return std::make_unique<FlagTimer>(active); };
    options.clearBadge = [&] {
        seen.called = true;
        seen.idleActive = *active;
        seen.hadToken = state->api().token().has_value();
        seen.hadUser = state->user().has_value();
    };
    Zentaro root(std::move(options));
    state = &root.state();
    const QJsonObject user = testing::await(
        state->api().login(fixture.service->company.id, QStringLiteral("sara"), fixture.service->password, true, {}));
    UserRecord record = user;
    record.insert(QStringLiteral("_shared"), true);
    state->onSignedIn(record);
    QVERIFY(*active);
    state->exit();
    QVERIFY(seen.called);
    // The idle timer is stopped first; the badge is cleared while the session is still there,
    // before the token goes.
    QVERIFY(!seen.idleActive);
    QVERIFY(seen.hadToken);
    QVERIFY(seen.hadUser);
    QVERIFY(!state->api().token());
    QVERIFY(!state->user());
}

void TestRootExit::lateExitOfAnEndedSessionIsIgnored() {
    RootOptions options;
    options.baseAddress = QStringLiteral("http://127.0.0.1:9");
    int badgeClears = 0;
    options.clearBadge = [&] { ++badgeClears; };
    Zentaro root(std::move(options));
    ZentaroState &state = root.state();
    state.onSignedIn(UserRecord{{QStringLiteral("id"), QStringLiteral("u-a")}});
    // What user A's screens hold.
    const auto exitOfA = state.exitCallback();
    exitOfA();
    QVERIFY(!state.user());
    QCOMPARE(badgeClears, 1);
    // A second call for the same failure, while signed out, changes nothing more.
    exitOfA();
    QCOMPARE(badgeClears, 1);
    state.onSignedIn(UserRecord{{QStringLiteral("id"), QStringLiteral("u-b")}});
    // A late 401 on one of A's screens must not sign B out.
    exitOfA();
    QVERIFY(state.user());
    QCOMPARE(root.tree()->objectName(), QStringLiteral("app-u-b"));
    // B's own screens still sign B out.
    state.exitCallback()();
    QVERIFY(!state.user());
}

QTEST_MAIN(TestRootExit)
#include "tst_root_exit.moc"
