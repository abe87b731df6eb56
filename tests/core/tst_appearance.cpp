// The appearance choice over the real protected store, and the device description.
#include "support/service_fixture.h"
#include "zentaro/core/appearance.h"
#include "zentaro/core/device_identity.h"
#include "zentaro/core/session_store.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace zentaro;
using testing::await;

namespace {

// A controller over the real store under a key of its own, counting writes.
struct Fixture {
    QString key = QStringLiteral("korvane.appearance.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    int writes = 0;
    bool failWrites = false;
    // Both callbacks capture this, so a Fixture must stay where it was built; in a copy they would
    // still use the first object's key and counters.
    AppearanceController controller{
        [this] { return protectedStore().read(key); },
        [this](QString value) -> QCoro::Task<void> {
            // Counted before the refusal, so a failed attempt counts too, though it never reaches
            // the store.
            ++writes;
            if (failWrites) throw StoreError(QStringLiteral("refused"));
            return protectedStore().write(key, value);
        }};
    // The store is the real one and outlives the process, so without this each run would leave an
    // entry behind under a new random key.
    ~Fixture() { await(protectedStore().remove(key)); }
};

} // namespace

class TestAppearance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void load_data();
    void load();
    void loadOfAFailingStoreStaysLight();
    void selectWritesOnlyAChange();
    void failedSelectKeepsTheValue();
    void productKeyIsRaw();
    void deviceDescription_data();
    void deviceDescription();
};

void TestAppearance::load_data() {
    QTest::addColumn<QString>("stored");   // empty: nothing stored
    QTest::addColumn<bool>("dark");
    QTest::newRow("nothing stored is light") << QString() << false;
    QTest::newRow("dark") << QStringLiteral("dark") << true;
    QTest::newRow("light") << QStringLiteral("light") << false;
    QTest::newRow("anything else is light") << QStringLiteral("Dark") << false;
}

void TestAppearance::load() {
    QFETCH(QString, stored);
    QFETCH(bool, dark);
    Fixture f;
    if (!stored.isEmpty()) await(protectedStore().write(f.key, stored));
    QSignalSpy changes(&f.controller, &AppearanceController::changed);
    await(f.controller.load());
    QCOMPARE(f.controller.dark(), dark);
    // A controller starts light, so only a stored "dark" is a change worth a signal. The spy is
    // attached before load() so that this signal is not missed.
    QCOMPARE(changes.size(), dark ? 1 : 0);
}

void TestAppearance::loadOfAFailingStoreStaysLight() {
    AppearanceController controller([]() -> QCoro::Task<std::optional<QString>> { throw StoreError(QStringLiteral("x")); },
                                    [](QString) -> QCoro::Task<void> { co_return; });
    // The reader throws, and load() has to absorb that: a broken store must not stop the
    // application from starting in light.
    await(controller.load());
    QCOMPARE(controller.value(), ThemeMode::Light);
}

void TestAppearance::selectWritesOnlyAChange() {
    Fixture f;
    // Light is already the value of a new controller, so selecting it writes nothing, even though
    // the store has no entry yet.
    await(f.controller.select(ThemeMode::Light));
    QCOMPARE(f.writes, 0);
    await(f.controller.select(ThemeMode::Dark));
    QCOMPARE(f.writes, 1);
    QVERIFY(f.controller.dark());
    QCOMPARE(await(protectedStore().read(f.key)), std::optional<QString>(QStringLiteral("dark")));
    await(f.controller.select(ThemeMode::Dark));
    QCOMPARE(f.writes, 1);
    // Going back to light is a change again and is stored as the word "light"; the entry is not
    // removed.
    await(f.controller.select(ThemeMode::Light));
    QCOMPARE(await(protectedStore().read(f.key)), std::optional<QString>(QStringLiteral("light")));
}

void TestAppearance::failedSelectKeepsTheValue() {
    Fixture f;
    f.failWrites = true;
    QSignalSpy changes(&f.controller, &AppearanceController::changed);
    // Unlike load(), select() passes the store's error on. The value and the signal must wait for
    // a successful write, otherwise the screen would show a choice that is lost at the next start.
    QVERIFY(testing::failureOf<StoreError>(f.controller.select(ThemeMode::Dark)));
    QCOMPARE(f.controller.value(), ThemeMode::Light);
    QCOMPARE(changes.size(), 0);
}

void TestAppearance::productKeyIsRaw() {
    // The exact text is pinned because a different key would no longer find choices that are
    // already saved.
    QCOMPARE(kAppearanceKey, QStringLiteral("korvane.appearance.v1"));
    QVERIFY(!SecureSessionStore::key(QStringLiteral("x")).startsWith(kAppearanceKey));
}

void TestAppearance::deviceDescription_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("name");
    QTest::newRow("short host name") << QStringLiteral("desk-12") << QStringLiteral("desk-12");
    QTest::newRow("100 characters are cut to 80") << QString(100, u'h') << QString(80, u'h');
    QTest::newRow("empty host name") << QString() << QStringLiteral("windows");
}

void TestAppearance::deviceDescription() {
    QFETCH(QString, host);
    QFETCH(QString, name);
    // The keys in this order: "platform", then "name".
    const QByteArray device = DeviceIdentity::describe(host).toJson();
    // Comparing the bytes pins the key order as well. A QJsonObject sorts its keys and would put
    // "name" first.
    QCOMPARE(device, "{\"platform\":\"windows\",\"name\":\"" + name.toUtf8() + "\"}");
    // The name of the machine running the test is unknown, so only its bounds are checked: not
    // empty, and at most 80 characters.
    const QJsonObject own = await(DeviceIdentity::metadata()).toObject();
    QVERIFY(!own.value(QStringLiteral("name")).toString().isEmpty());
    QVERIFY(own.value(QStringLiteral("name")).toString().size() <= 80);
}

QTEST_GUILESS_MAIN(TestAppearance)
#include "tst_appearance.moc"
