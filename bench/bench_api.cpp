// Request round trips and live-event line handling against the stand-in service on loopback.
// Prints requests per second, events per second and the peak resident memory.
#include "devservice/devservice.h"
#include "zentaro/core/api.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <QCoroTimer>

#include <sys/resource.h>

#include <cstdio>

using namespace zentaro;

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Each request is awaited before the next is sent, so one call keeps a single request in flight.
QCoro::Task<void> sequential(Api &api, int count) {
    for (int i = 0; i < count; ++i) co_await api.request(QStringLiteral("GET"), QStringLiteral("bench/ping"));
}

QCoro::Task<void> run(devservice::DevService &service, Api &api) {
    co_await api.login(service.company.id, QStringLiteral("sara"), service.password, false, {});

    constexpr int kSequential = 3000;
    QElapsedTimer clock;
    clock.start();
    co_await sequential(api, kSequential);
    double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("requests, one at a time: %d in %.2f s = %.0f requests/s\n", kSequential, seconds, kSequential / seconds);

    constexpr int kParallel = 8;
    constexpr int kEach = 500;
    clock.restart();
    // A QCoro task starts when it is called and runs to its first suspension. All 8 loops are
    // therefore under way before the first co_await, which only collects their ends: 8 * 500 =
    // 4,000 requests.
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < kParallel; ++i) tasks.push_back(sequential(api, kEach));
    for (auto &t : tasks) co_await t;
    seconds = clock.nsecsElapsed() / 1e9;
    std::printf("requests, %d at a time: %d in %.2f s = %.0f requests/s\n", kParallel, kParallel * kEach, seconds,
                kParallel * kEach / seconds);

    // Live events: one listener, a burst of "data: {}" lines in large writes.
    constexpr int kEvents = 200000;
    int received = 0;
    QObject context;
    // The stream opens asynchronously, and the wait after this keeps the burst from going out with
    // no stream to carry it.
    auto subscription = api.watch().listen(&context, {[&received] { ++received; }, {}, {}});
    while (service.openStreams() < 1) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    // One chunk is 1,000 lines of 9 bytes, or 9,000 bytes. It is built before the clock restarts,
    // so its assembly is not timed.
    QByteArray chunk;
    for (int i = 0; i < 1000; ++i) chunk += "data: {}\n";
    clock.restart();
    // 200 writes of 1,000 lines make the 200,000 events. kEvents must stay a multiple of 1,000:
    // the division drops a remainder, and the wait below would then never end.
    for (int i = 0; i < kEvents / 1000; ++i) service.sendOnStreams(chunk);
    while (received < kEvents) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    seconds = clock.nsecsElapsed() / 1e9;
    std::printf("live events: %d in %.2f s = %.0f events/s\n", kEvents, seconds, kEvents / seconds);
    std::printf("peak resident memory: %ld KiB\n", peakKiB());
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    devservice::DevService service;
    if (service.start(0) == 0) return 1;
    // A small fixed answer keeps the handler's share of each round trip low.
    service.route(QStringLiteral("GET"), QStringLiteral("bench/ping"),
                  [](devservice::Request &) { return devservice::Answer::ok(QJsonObject{{QStringLiteral("ok"), true}}); });
    Api api(service.baseAddress());
    int code = 0;
    auto task = [&]() -> QCoro::Task<void> {
        // A failure becomes exit code 1, and quit() follows on both paths, because exec() would
        // otherwise not return.
        try {
            co_await run(service, api);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_api: %s\n", e.what());
            code = 1;
        }
        QCoreApplication::quit();
    }();
    app.exec();
    return code;
}
