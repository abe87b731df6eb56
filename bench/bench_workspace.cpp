// The workspace's reload against the stand-in service seeded with 5,000 employees in 300
// departments and 5,000 conversations: from a live poke to the end of the reload it starts and
// to the Chats page painted again with the new list. Prints the first load, those times, the
// resident memory signed in and idle, and the peak.
#include "devservice/devservice.h"
#include "devservice/workspace.h"
#include "zentaro/core/api.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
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

// The resident set now, from /proc.
long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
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
    workspace->resize(1000, 760);
    workspace->show();
    if (!spinUntil([&] { return reloads() == 1 && !workspace->fetching() && service.openStreams() == 1; })) return 1;
    std::printf("first load: %lld ms (%lld employees, %lld conversations)\n", clock.elapsed(),
                qlonglong(workspace->employees().size()), qlonglong(workspace->conversations().size()));

    constexpr int kPokes = 20;
    std::vector<double> times, painted;
    for (int i = 0; i < kPokes; ++i) {
        const qsizetype seen = reloads();
        clock.restart();
        service.poke();
        if (!spinUntil([&] { return reloads() > seen && !workspace->fetching(); })) return 1;
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        // The page was rebuilt from the state with the reload; what remains is its paint.
        workspace->repaint();
        painted.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::sort(painted.begin(), painted.end());
    std::printf("poke to reloaded: median %.1f ms, worst %.1f ms over %d pokes\n", times[times.size() / 2], times.back(),
                kPokes);
    std::printf("poke to repainted Chats page: median %.1f ms, worst %.1f ms\n", painted[painted.size() / 2], painted.back());
    // Idle: a few seconds of the event loop with nothing arriving.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("resident memory signed in and idle: %ld KiB\n", residentKiB());
    std::printf("peak resident memory: %ld KiB (%ld KiB before the workspace)\n", peakKiB(), before);
    delete workspace;
    return 0;
}
