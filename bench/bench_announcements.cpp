// The announcements page over 2,000 announcements on the stand-in service: the first fetch and
// layout, then a live poke that changes one row, to the end of its re-fetch, counting how many
// rows were told to change and how many were measured again.
//   QT_QPA_PLATFORM=offscreen build/bin/bench_announcements
#include "devservice/announcements.h"
#include "devservice/devservice.h"
#include "zentaro/core/api.h"
#include "zentaro/features/announcements_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <optional>

using namespace zentaro;

namespace {

// Runs a coroutine from plain code: the runner stores the result and sets the flag, while the loop
// below keeps processing events so that network replies can resume it. The optional lets T have no
// default constructor.
template <typename T>
T run(QCoro::Task<T> task) {
    std::optional<T> value;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        value = co_await std::move(task);
        done = true;
    };
    // The closure has a name because the suspended coroutine reaches its captures through it; a
    // temporary would be gone after the first suspension.
    auto started = runner();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return std::move(*value);
}

// The condition is tested before the clock, so one that already holds returns true without
// processing any events.
bool waitFor(const std::function<bool()> &condition, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    // Has to come before QApplication, which picks its platform plugin when constructed. A value
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kRows = 2000;
    devservice::DevService service;
    if (!service.start()) return 1;
    devservice::announcements::seedMany(service, QStringLiteral("u-sara"), kRows);
    Api api(service.baseAddress());
    run(api.login(service.company.id, QStringLiteral("sara"), service.password, false, {}));

    QElapsedTimer timer;
    timer.start();
    AnnouncementsList list(api, false, [] {});
    list.resize(760, 1000);
    list.show();
    if (!waitFor([&] { return list.items().size() == kRows; })) return 2;
    QCoreApplication::processEvents();
    const double first = double(timer.nsecsElapsed()) / 1e6;
    // Pokes arrive over the live stream, so one sent before it opens could be missed. Exit codes
    // 2, 3 and 4 tell which wait ran out.
    if (!waitFor([&] { return service.openStreams() == 1; })) return 3;

    int changedRows = 0, resets = 0;
    // Both ends of the range are inclusive: rows 4 to 6 count as 3. Connecting after the first
    // fill leaves that fill out of the counts.
    QObject::connect(list.model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex &a, const QModelIndex &b) {
        changedRows += b.row() - a.row() + 1;
    });
    QObject::connect(list.model(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    // One new read mark on the service, then the poke that every change sends.
    constexpr int kPokes = 10;
    double total = 0, worst = 0;
    for (int i = 0; i < kPokes; ++i) {
        // Taken before the POST, since a re-fetch could otherwise already be in the count and the
        // wait would look for yet another.
        const int gets = int(service.receivedFor(QStringLiteral("GET"), QStringLiteral("announcements")).size());
        // Steps of 37 touch a different announcement each time: an-0, an-37, up to an-333.
        run(api.request(QStringLiteral("POST"), QStringLiteral("announcements/an-%1/read").arg(i * 37)));
        timer.restart();
        // The higher count shows that the request reached the service, and loading() that the page
        // is done with the answer.
        if (!waitFor([&] {
                return int(service.receivedFor(QStringLiteral("GET"), QStringLiteral("announcements")).size()) > gets &&
                       !list.loading();
            }))
            return 4;
        QCoreApplication::processEvents();
        // repaint() paints at once, where update() would only schedule it, so the paint falls
        // inside the measured time.
        list.view()->viewport()->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        total += ms;
        worst = std::max(worst, ms);
    }
    std::printf("announcements list, %d rows\n", kRows);
    std::printf("  first fetch, layout and paint: %.1f ms\n", first);
    std::printf("  live poke to re-fetched and repainted (%d pokes): mean %.1f ms, worst %.1f ms\n", kPokes,
                total / kPokes, worst);
    std::printf("  rows told to change: %d of %d (one read mark per poke), model resets: %d\n", changedRows,
                kPokes * kRows, resets);
    return 0;
}
