// The library's entry: the stored appearance is in place before the first frame, and the links
// of the start reach the root.
#include "platform/deep_links.h"
#include "platform/engine.h"
#include "support/service_fixture.h"
#include "zentaro/core/appearance.h"
#include "zentaro/core/session_store.h"
#include "zentaro/main.h"

#include <QApplication>
#include <QPalette>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTest>

#include <optional>

using namespace zentaro;
using testing::await;

namespace {

const QString kLink = QStringLiteral("korvane://join?company=0123456789abcdef");

Zentaro *start(QWidget &window, const QStringList &arguments) {
    platform::EngineContext context;
    context.window = &window;
    context.arguments = arguments;
    korvane_app_main(context);
    return window.findChild<Zentaro *>();
}

bool paletteIsDark() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

} // namespace

class TestEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingStoredStartsLight();
    void darkStoredStartsDark();
    void startLinkReachesTheRoot();
    void cleanupTestCase() { await(protectedStore().remove(kAppearanceKey)); }
};

void TestEntry::nothingStoredStartsLight() {
    await(protectedStore().remove(kAppearanceKey));
    QWidget window;
    Zentaro *root = start(window, {});
    QVERIFY(root);
    QVERIFY(!AppearanceController::instance().dark());
    QVERIFY(!paletteIsDark());
    QCOMPARE(root->tree()->objectName(), QStringLiteral("app-signed-out"));
}

void TestEntry::darkStoredStartsDark() {
    await(protectedStore().write(kAppearanceKey, QStringLiteral("dark")));
    QWidget window;
    // Already dark when the entry returns, before the host shows the window.
    QVERIFY(start(window, {}));
    QVERIFY(AppearanceController::instance().dark());
    QVERIFY(paletteIsDark());
    // A later choice is followed at once.
    await(AppearanceController::instance().select(ThemeMode::Light));
    QVERIFY(!paletteIsDark());
}

void TestEntry::startLinkReachesTheRoot() {
    QWidget window;
    Zentaro *root = start(window, {QStringLiteral("--other"), kLink});
    QVERIFY(root);
    // The sign-in screen takes it out of the pending link into its company field.
    QTRY_VERIFY(root->tree()->findChild<QLineEdit *>(QStringLiteral("company-link-input")));
    QTRY_COMPARE(root->tree()->findChild<QLineEdit *>(QStringLiteral("company-link-input"))->text(), QUrl(kLink).toString());
}

int main(int argc, char *argv[]) {
    // Sockets of this test's own, never those of a real start in another test.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    TestEntry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entry.moc"
