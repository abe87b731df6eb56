// The badge caller: clamping, the serial chain, the newest writer wins, sign-out clearing, and
// the whole road to the host's window title over the badge channel.
#include "zentaro/core/app_badge.h"

#include "platform/channels/method_channel.h"
#include "platform/taskbar_badge.h"
#include "support/service_fixture.h"

#include <QCoroTimer>
#include <QTest>
#include <QWidget>

#include <limits>
#include <memory>
#include <stdexcept>

using namespace zentaro;
using namespace platform::channels;

namespace {

// The host side of one test: the badge channel served by the host's handler, with the count of
// every call recorded.
struct Host {
    Messenger messenger;
    QWidget window;
    platform::TaskbarBadge badge{&window};
    MethodChannel channel{messenger.host(), platform::kBadgeChannel};
    QList<qint64> counts;   // the argument of every "setCount" that reached the host

    Host() {
        window.setWindowTitle(QStringLiteral("Korvane"));
        channel.setHandler([this](const MethodCall &call, MethodReply reply) {
            if (const auto *n = call.arguments.get<std::int32_t>()) counts.append(*n);
            if (const auto *n = call.arguments.get<std::int64_t>()) counts.append(*n);
            platform::handleBadgeCall(call, reply, badge);
        });
        AppBadge::connectHost(&messenger.app());
    }
    // Every write is answered before the host goes; one left waiting would hold the chain.
    ~Host() {
        [[maybe_unused]] const bool settled = QTest::qWaitFor(&AppBadge::settled);
        AppBadge::connectHost(nullptr);
    }
};

// A native call that records its counts, can fail, and checks that calls never overlap.
struct Recorder {
    QList<int> counts;
    int running = 0;
    int mostAtOnce = 0;
    int failNext = 0;

    AppBadge::Native native() {
        return [this](int count) { return call(this, count); };
    }

    static QCoro::Task<void> call(Recorder *self, int count) {
        self->mostAtOnce = std::max(self->mostAtOnce, ++self->running);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(5);
        co_await timer;
        --self->running;
        self->counts.append(count);
        if (self->failNext > 0) {
            --self->failNext;
            throw std::runtime_error("host refused");
        }
    }
};

} // namespace

class TestAppBadge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countsAreClamped_data();
    void countsAreClamped();
    void largeTotalsReachTheTitle();
    void closedOrOlderBadgeSendsNothing();
    void queuedWriteBeforeSignOutSendsOnlyZero();
    void queuedWriteBeforeCloseSendsOnlyZero();
    void writesGoOneAtATimeInOrder();
    void failuresAreIgnoredAndTheChainGoesOn();
    void closeOfAnOlderBadgeLeavesTheNewerOne();
};

void TestAppBadge::countsAreClamped_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("sent");
    QTest::newRow("negative sends 0") << qint64(-3) << qint64(0);
    QTest::newRow("zero") << qint64(0) << qint64(0);
    QTest::newRow("largest 32-bit count as it is") << qint64(2147483647) << qint64(2147483647);
    QTest::newRow("one past 32 bits is clamped, never refused") << qint64(2147483648LL) << qint64(2147483647);
    QTest::newRow("largest 64-bit total") << std::numeric_limits<qint64>::max() << qint64(2147483647);
    QTest::newRow("most negative 64-bit") << std::numeric_limits<qint64>::min() << qint64(0);
}

void TestAppBadge::countsAreClamped() {
    QFETCH(qint64, count);
    QFETCH(qint64, sent);
    Host host;
    AppBadge badge;
    testing::await(badge.setCount(count));
    QCOMPARE(host.counts, QList<qint64>{sent});
    QCOMPARE(host.badge.count(), sent);
}

// The unread total can pass what a 32-bit count holds; unclamped, the host would refuse it and
// the badge would keep showing an older number.
void TestAppBadge::largeTotalsReachTheTitle() {
    Host host;
    AppBadge badge;
    testing::await(badge.setCount(4));
    QCOMPARE(host.window.windowTitle(), QStringLiteral("(4) Korvane"));
    testing::await(badge.setCount(qint64(3'000'000'000LL)));
    QCOMPARE(host.window.windowTitle(), QStringLiteral("(2147483647) Korvane"));
    testing::await(badge.setCount(0));
    QCOMPARE(host.window.windowTitle(), QStringLiteral("Korvane"));
}

void TestAppBadge::closedOrOlderBadgeSendsNothing() {
    Recorder recorder;
    AppBadge closed(recorder.native());
    testing::await(closed.close());
    QCOMPARE(recorder.counts, QList<int>{0});
    testing::await(closed.setCount(4));
    QCOMPARE(recorder.counts, QList<int>{0});

    AppBadge older(recorder.native());
    AppBadge newer(recorder.native());
    testing::await(older.setCount(6));
    testing::await(newer.setCount(7));
    QCOMPARE(recorder.counts, (QList<int>{0, 7}));
}

void TestAppBadge::queuedWriteBeforeSignOutSendsOnlyZero() {
    Host host;
    AppBadge badge;
    auto write = badge.setCount(5);
    testing::await(AppBadge::clearSignedOut());
    testing::await(std::move(write));
    QCOMPARE(host.counts, QList<qint64>{0});
    QCOMPARE(host.window.windowTitle(), QStringLiteral("Korvane"));

    // The fire-and-forget form the root's sign-out uses.
    AppBadge next;
    testing::await(next.setCount(3));
    clearBadgeSignedOut();
    QVERIFY(QTest::qWaitFor([&] { return host.counts.size() == 3; }));
    QCOMPARE(host.counts, (QList<qint64>{0, 3, 0}));
}

void TestAppBadge::queuedWriteBeforeCloseSendsOnlyZero() {
    Recorder recorder;
    AppBadge badge(recorder.native());
    auto write = badge.setCount(5);
    testing::await(badge.close());
    testing::await(std::move(write));
    QCOMPARE(recorder.counts, QList<int>{0});
}

void TestAppBadge::writesGoOneAtATimeInOrder() {
    Recorder recorder;
    AppBadge first(recorder.native());
    auto a = first.setCount(1);
    auto b = first.setCount(2);
    auto c = first.setCount(3);
    testing::await(std::move(c));
    testing::await(std::move(a));
    testing::await(std::move(b));
    QCOMPARE(recorder.counts, (QList<int>{1, 2, 3}));
    QCOMPARE(recorder.mostAtOnce, 1);
}

void TestAppBadge::failuresAreIgnoredAndTheChainGoesOn() {
    Recorder recorder;
    recorder.failNext = 1;
    AppBadge badge(recorder.native());
    auto failing = badge.setCount(8);
    auto after = badge.setCount(9);
    testing::await(std::move(failing));   // does not throw
    testing::await(std::move(after));
    QCOMPARE(recorder.counts, (QList<int>{8, 9}));

    // Without a host nothing is sent and nothing fails.
    AppBadge unconnected;
    testing::await(unconnected.setCount(2));
    testing::await(unconnected.close());
}

void TestAppBadge::closeOfAnOlderBadgeLeavesTheNewerOne() {
    Recorder recorder;
    auto older = std::make_unique<AppBadge>(recorder.native());
    AppBadge newer(recorder.native());
    testing::await(older->close());
    older.reset();
    testing::await(newer.setCount(11));
    QCOMPARE(recorder.counts, QList<int>{11});
}

QTEST_MAIN(TestAppBadge)
#include "tst_app_badge.moc"
