// A protected store that cannot be reached: this program's session bus address leads nowhere,
// so every call of the real Secret Service client fails.
#include "support/recording_toasts.h"
#include "support/service_fixture.h"
#include "zentaro/core/appearance.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/company_links.h"
#include "zentaro/core/session_store.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/workspace.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace zentaro;
using testing::await;

// Checks how each layer above the store behaves when its calls end in StoreError: the queue moves
// on, the company selection and the drafts pass the error up, the workspace carries on with empty
// drafts, and the appearance stays as it was. All tests rely on main() having set the bus address
// before the application object exists. The workspace test still has a working service from its
// fixture, so only the store is down there.
class TestStoreUnreachable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operationsFailAndTheChainGoesOn();
    void rememberedCompanyFailureReachesTheCaller();
    void draftsReportTheFailure();
    void workspaceShowsThatItsDraftsFailed_data();
    void workspaceShowsThatItsDraftsFailed();
    void appearanceStaysLightAndSelectFails();
};

void TestStoreUnreachable::operationsFailAndTheChainGoesOn() {
    const SecureSessionStore store;
    auto read = store.read(QStringLiteral("a"));
    auto write = store.write(QStringLiteral("a"), QStringLiteral("x"));
    auto remove = store.remove(QStringLiteral("a"));
    // Queued behind three operations that fail, before any of them is awaited; its 7 shows that no
    // failure blocks or spoils a later turn.
    auto after = SecureSessionStore::serial([]() -> QCoro::Task<int> { co_return 7; });
    QVERIFY(testing::failureOf<StoreError>(std::move(read)));
    QVERIFY(testing::failureOf<StoreError>(std::move(write)));
    QVERIFY(testing::failureOf<StoreError>(std::move(remove)));
    QCOMPARE(await(std::move(after)), 7);
}

void TestStoreUnreachable::rememberedCompanyFailureReachesTheCaller() {
    const CompanySelection selection(SecureDraftStore{}, QStringLiteral("https://x.example"));
    // Not "nothing remembered": the sign-in screen must be able to tell the two apart.
    QVERIFY(testing::failureOf<StoreError>(selection.read()));
}

void TestStoreUnreachable::draftsReportTheFailure() {
    ChatDrafts drafts(SecureDraftStore{}, QStringLiteral("unreachable"));
    QLineEdit field;
    int errors = 0;
    DraftBinding binding(&field, QStringLiteral("direct"), [] { return QString(); }, [&] { ++errors; }, drafts,
                         QStringLiteral("p"));
    // The binding loads its draft asynchronously and has no caller to throw to, so the failure
    // arrives through the callback once the event loop runs.
    QTRY_COMPARE(errors, 1);
    QVERIFY(testing::failureOf<StoreError>(
        drafts.save(QStringLiteral("direct"), QStringLiteral("p"), QString(), QStringLiteral("x"))));
    // The failed save must not leave its text behind in memory as if it were stored.
    QVERIFY(drafts.items().isEmpty());
}

void TestStoreUnreachable::workspaceShowsThatItsDraftsFailed_data() {
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("text");
    QTest::newRow("english") << false << QStringLiteral("Could not load text drafts.");
    QTest::newRow("arabic") << true << QStringLiteral("تعذر تحميل مسودات النص.");
}

void TestStoreUnreachable::workspaceShowsThatItsDraftsFailed() {
    QFETCH(bool, arabic);
    QFETCH(QString, text);
    testing::ServiceFixture fx;
    Api api(fx.base());
    const UserRecord user = await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    DesktopNavigation navigation;
    testing::RecordingToasts toasts;
    WorkspaceOptions options;
    options.toasts = &toasts;
    options.badge = [](int) -> QCoro::Task<void> { co_return; };
    options.followApplication = false;
    // An hour outlasts the test, so this interval does not elapse while it runs.
    options.followupInterval = std::chrono::hours(1);
    auto workspace = std::make_unique<Workspace>(api, user, arabic, [] {}, [](QJsonObject) {}, navigation, options);
    QStringList seen;
    // Every error text is collected, because a later state change may replace or clear the one
    // being looked for.
    connect(workspace.get(), &Workspace::stateChanged, this, [&] {
        if (workspace->errorText()) seen << *workspace->errorText();
    });
    // The workspace goes on without the drafts' contents, and says so.
    QTRY_VERIFY(seen.contains(text));
    QVERIFY(workspace->drafts());
    QVERIFY(workspace->drafts()->items().isEmpty());
    // Employees come from the service, so they must load although the store failed.
    QTRY_VERIFY(!workspace->fetching());
    QVERIFY(!workspace->employees().isEmpty());
    // Destroyed here, while the API object and the service are still alive to carry the request
    // checked below.
    workspace.reset();
    // The push holder's tidy-up request reaches the service before it goes.
    QTRY_VERIFY(!fx.service->receivedFor(QStringLiteral("DELETE"), QStringLiteral("push-device")).isEmpty());
}

void TestStoreUnreachable::appearanceStaysLightAndSelectFails() {
    AppearanceController &appearance = AppearanceController::instance();
    // Loading swallows the store failure and keeps the light theme, while select() below reports
    // it and leaves the value unchanged.
    await(appearance.load());
    QCOMPARE(appearance.value(), ThemeMode::Light);
    QVERIFY(testing::failureOf<StoreError>(appearance.select(ThemeMode::Dark)));
    QCOMPARE(appearance.value(), ThemeMode::Light);
}

int main(int argc, char *argv[]) {
    // Must come before anything connects to the session bus, since the address is read when the
    // connection is made. That is why this program has its own main() instead of the QTest macro.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvane-test-bus");
    QApplication app(argc, argv);
    TestStoreUnreachable test;
    // The result is the number of failed tests, so any failure gives a non-zero exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_unreachable.moc"
