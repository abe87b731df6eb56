// The workspace's dock page 3: the account page, made once with the workspace's callbacks. A
// language change there reaches the push holder and the root; its "Sign out" is the workspace's.
#include "support/recording_toasts.h"
#include "support/service_fixture.h"

#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/push_notifications.h"
#include "zentaro/features/account_settings.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/workspace.h"

#include <QPushButton>
#include <QtTest>

using namespace zentaro;
using testing::await;

// Takes one workspace through its account page in a single run: sign in to a fixture service,
// build the workspace with callbacks that record their calls, open the page from the dock, change
// the language, then press the sign-out button. The callbacks capture locals of the test by
// reference, so those locals are declared before the workspace and the navigator that shows it.
class TestWorkspaceAccount : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accountPageOnDockThree();
};

void TestWorkspaceAccount::accountPageOnDockThree() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    DesktopNavigation navigation;
    testing::RecordingToasts toasts;
    int exits = 0;
    QList<QJsonObject> changes;
    const UserRecord user = await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    WorkspaceOptions options;
    options.toasts = &toasts;
    options.badge = [](int) -> QCoro::Task<void> { co_return; };
    options.followApplication = false;
    // An hour outlasts the test, so no periodic follow-up fetch falls into it.
    options.followupInterval = std::chrono::hours(1);
    auto *workspace = new Workspace(
        api, user, false, [&] { ++exits; }, [&](QJsonObject u) { changes.append(u); }, navigation, options);
    platform::Navigator navigator(workspace);
    navigator.resize(800, 700);
    navigator.show();
    QTest::qWait(200);

    // The page must not exist before its dock entry is selected; the retry after the selection
    // then proves that the selection made it.
    QVERIFY(!workspace->findChild<AccountSettings *>());
    workspace->selectDock(3);
    QTRY_VERIFY(workspace->findChild<AccountSettings *>());
    AccountSettings *page = workspace->findChild<AccountSettings *>();
    QTRY_VERIFY(page->isVisible());
    QTRY_VERIFY(page->user().has_value());
    // Leaving the page and coming back keeps the one page.
    workspace->selectDock(0);
    workspace->selectDock(3);
    QCOMPARE(workspace->findChildren<AccountSettings *>().size(), 1);

    await(page->changeLanguage(QStringLiteral("ar")));
    QTRY_VERIFY(!changes.isEmpty());
    QCOMPARE(changes.last().value(QStringLiteral("language")).toString(), QStringLiteral("ar"));
    QCOMPARE(workspace->push().language(), QStringLiteral("ar"));

    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("account-sign-out")), Qt::LeftButton);
    QTRY_COMPARE(exits, 1);
    // The exit callback can run before the logout request reaches the service, so the arrival is
    // waited for separately.
    QTRY_VERIFY(!fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty());
}

QTEST_MAIN(TestWorkspaceAccount)
#include "tst_workspace_account.moc"
