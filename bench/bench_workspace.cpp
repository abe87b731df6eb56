// The workspace's reload against the stand-in service seeded with 5,000 employees in 300
// departments and 5,000 conversations: from a live poke to the end of the reload it starts.
// Prints the first load, the poke-to-reloaded times and the peak resident memory.
#include "devservice/devservice.h"
#include "devservice/workspace.h"
#include "zentaro/core/api.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zentaro;

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs the event loop until done() holds; false after the time limit.
template <typename Done>
bool spinUntil(Done done, int limitMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    devservice::DevService service;
    if (service.start(0) == 0) return 1;
    devservice::workspace::seedLarge(service);
    Api api(service.baseAddress());

    bool signedIn = false;
    auto login = [&]() -> QCoro::Task<void> {
        co_await api.login(service.company.id, QStringLiteral("sara"), service.password, false, {});
        signedIn = true;
    }();
    if (!spinUntil([&] { return signedIn; })) return 1;

    DesktopNavigation navigation;
    WorkspaceOptions options;
    options.badge = [](int) -> QCoro::Task<void> { return []() -> QCoro::Task<void> { co_return; }(); };
    options.followApplication = false;
    options.followupInterval = std::chrono::hours(1);
    const long before = peakKiB();
    auto reloads = [&] { return service.receivedFor(QStringLiteral("GET"), QStringLiteral("me")).size(); };

    QElapsedTimer clock;
    clock.start();
    auto *workspace = new Workspace(api, UserRecord{{QStringLiteral("id"), QStringLiteral("u-sara")},
                                                    {QStringLiteral("role"), QStringLiteral("employee")}},
                                    false, [] {}, [](QJsonObject) {}, navigation, options);
    if (!spinUntil([&] { return reloads() == 1 && !workspace->fetching() && service.openStreams() == 1; })) return 1;
    std::printf("first load: %lld ms (%lld employees, %lld conversations)\n", clock.elapsed(),
                qlonglong(workspace->employees().size()), qlonglong(workspace->conversations().size()));

    constexpr int kPokes = 20;
    std::vector<double> times;
    for (int i = 0; i < kPokes; ++i) {
        const qsizetype seen = reloads();
        clock.restart();
        service.poke();
        if (!spinUntil([&] { return reloads() > seen && !workspace->fetching(); })) return 1;
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("poke to reloaded: median %.1f ms, worst %.1f ms over %d pokes\n", times[times.size() / 2], times.back(),
                kPokes);
    std::printf("peak resident memory: %ld KiB (%ld KiB before the workspace)\n", peakKiB(), before);
    delete workspace;
    return 0;
}
