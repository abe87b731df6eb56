// The protected store against the real Secret Service of the test session, its key scheme and
// its one chain of operations.
#include "support/service_fixture.h"
#include "zentaro/core/session_store.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>
#include <QUuid>

using namespace zentaro;
using testing::await;

namespace {

// Checks that names turn into reversible keys, that entries survive writing, replacing and
// removal, and that queued operations run one after another even when one throws. Calling a store
// method or serial() gives a task, and await() or failureOf() later collects its result or its
// exception. Entries outlive the process, so every test that writes takes a fresh name from here
// and removes it at the end; a failed check skips that removal, and the random part keeps the
// leftover out of the next run.
QString unique(const QString &stem) { return stem + QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A task that finishes after `ms` on the event loop.
QCoro::Task<void> pause(int ms) {
    // The timer lives in the coroutine frame until the wait is over. It must be started before the
    // wait, because waiting on an inactive timer returns at once.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await qCoro(timer).waitForTimeout();
}

} // namespace

class TestSessionStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyScheme_data();
    void keyScheme();
    void roundTripThroughSecretService();
    void removingMissingEntrySucceeds();
    void chainRunsInCallOrderAcrossFailures();
    void namesNeverCollide();
};

void TestSessionStore::keyScheme_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    // base64url keeps "=" padding and uses "-" and "_".
    QTest::newRow("padding kept") << QStringLiteral("a") << QStringLiteral("korvane.session.v1.YQ==");
    // The two characters are the UTF-8 bytes C3 BF C3 BE, whose third sextet is 63: "/" in plain
    // base64 and "_" here.
    QTest::newRow("url alphabet, not + and /") << QStringLiteral("ÿþ") << QStringLiteral("korvane.session.v1.w7_Dvg==");
    QTest::newRow("company scope")
        << QStringLiteral("http://127.0.0.1:8787|company-link-v1")
        << QStringLiteral("korvane.session.v1.aHR0cDovLzEyNy4wLjAuMTo4Nzg3fGNvbXBhbnktbGluay12MQ==");
}

void TestSessionStore::keyScheme() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    const QString made = SecureSessionStore::key(name);
    QVERIFY(made.startsWith(QStringLiteral("korvane.session.v1.")));
    QVERIFY(!made.contains(u'+') && !made.contains(u'/'));
    if (!key.isEmpty()) QCOMPARE(made, key);
    // 19 is the length of the prefix checked above, so a longer version tag must change it too.
    // Decoding skips characters outside its alphabet, which is why "+" and "/" are ruled out
    // separately.
    const QByteArray back = QByteArray::fromBase64(made.mid(19).toLatin1(), QByteArray::Base64UrlEncoding);
    QCOMPARE(QString::fromUtf8(back), name);
}

void TestSessionStore::roundTripThroughSecretService() {
    const SecureSessionStore store;
    const QString name = unique(QStringLiteral("round-trip-"));
    QCOMPARE(await(store.read(name)), std::optional<QString>());
    const QString value = QStringLiteral("{\"text\":\"مرحبا \\u00e9 ✓\"}");
    await(store.write(name, value));
    QCOMPARE(await(store.read(name)), std::optional<QString>(value));
    // The raw key holds it too: the name went through the scheme.
    QCOMPARE(await(protectedStore().read(SecureSessionStore::key(name))), std::optional<QString>(value));
    await(store.write(name, QStringLiteral("second")));
    QCOMPARE(await(store.read(name)), std::optional<QString>(QStringLiteral("second")));
    await(store.remove(name));
    QCOMPARE(await(store.read(name)), std::optional<QString>());
}

void TestSessionStore::removingMissingEntrySucceeds() {
    const SecureSessionStore store;
    // Nothing is compared: the test passes by the removal finishing without an exception.
    await(store.remove(unique(QStringLiteral("never-written-"))));
}

void TestSessionStore::chainRunsInCallOrderAcrossFailures() {
    // A slow first operation, a failing second one, and a third: they run one at a time in call
    // order, and the failure reaches only its own caller.
    QStringList order;
    auto slow = SecureSessionStore::serial([&order]() -> QCoro::Task<int> {
        order << QStringLiteral("slow start");
        // The pause gives a wrongly overlapping operation time to write its entry between "slow
        // start" and "slow end".
        co_await pause(50);
        order << QStringLiteral("slow end");
        co_return 1;
    });
    auto failing = SecureSessionStore::serial([&order]() -> QCoro::Task<int> {
        order << QStringLiteral("failing");
        throw StoreError(QStringLiteral("broken"));
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of being kept in the task.
        co_return 0;
    });
    const SecureSessionStore store;
    const QString name = unique(QStringLiteral("chain-"));
    auto write = store.write(name, QStringLiteral("after failure"));
    auto last = SecureSessionStore::serial([&order]() -> QCoro::Task<int> {
        order << QStringLiteral("last");
        co_return 3;
    });
    QCOMPARE(await(std::move(slow)), 1);
    QVERIFY(testing::failureOf<StoreError>(std::move(failing)).has_value());
    await(std::move(write));
    QCOMPARE(await(std::move(last)), 3);
    // The store's write leaves no mark in this list; the read below proves that it ran after the
    // failure.
    QCOMPARE(order, (QStringList{QStringLiteral("slow start"), QStringLiteral("slow end"), QStringLiteral("failing"),
                                 QStringLiteral("last")}));
    QCOMPARE(await(store.read(name)), std::optional<QString>(QStringLiteral("after failure")));
    await(store.remove(name));
}

void TestSessionStore::namesNeverCollide() {
    // Two names that differ only where a naive key would lose the difference.
    const SecureSessionStore store;
    const QString stem = unique(QStringLiteral("collide-"));
    const QString a = stem + QStringLiteral("/a"), b = stem + QStringLiteral("_a");
    // Both are written before either is read, so a shared key would make the first read return
    // "B".
    await(store.write(a, QStringLiteral("A")));
    await(store.write(b, QStringLiteral("B")));
    QCOMPARE(await(store.read(a)), std::optional<QString>(QStringLiteral("A")));
    QCOMPARE(await(store.read(b)), std::optional<QString>(QStringLiteral("B")));
    await(store.remove(a));
    await(store.remove(b));
}

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_session_store.moc"
