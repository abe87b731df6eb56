// The directory order page over 5,000 employees: the time of one move by the arrows (the
// model's row move) with the repaint of the list that follows, which should stay within one
// frame (16 ms); moves near the top, in the middle and at the end, and a move far down the list.
//   QT_QPA_PLATFORM=offscreen build/bin/bench_directory_order
#include "zentaro/core/api.h"
#include "zentaro/features/directory_order.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zentaro;

namespace {

// Lets pending paints and layouts happen.
void drain() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void report(const char *what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("%-44s %zu moves: mean %.2f ms, median %.2f ms, worst %.2f ms%s\n", what, ms.size(), sum / double(ms.size()),
                ms[ms.size() / 2], ms.back(), ms.back() <= 16.0 ? "" : "  (over one frame)");
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    constexpr int kEmployees = 5000;
    QList<QJsonObject> employees;
    employees.reserve(kEmployees);
    for (int i = 0; i < kEmployees; ++i)
        employees.append(QJsonObject{{"id", QStringLiteral("u-%1").arg(i)}, {"name", QStringLiteral("Employee %1").arg(i)},
                                     {"username", QStringLiteral("user%1").arg(i)}});
    // Nothing is saved here: the request is never called.
    SessionRequest request = [](QString, QString, std::optional<JsonBody>) -> QCoro::Task<QJsonValue> { co_return QJsonValue(); };

    QElapsedTimer clock;
    clock.start();
    DirectoryOrderScreen screen(request, employees, false, false, {});
    screen.resize(900, 900);
    screen.show();
    drain();
    std::printf("open with %d employees: %.2f ms (with the first layout and paint)\n", kEmployees, double(clock.nsecsElapsed()) / 1e6 - 100.0);

    const auto moves = [&](const char *what, int from, int count, int step) {
        std::vector<double> ms;
        QScrollBar *bar = screen.list()->verticalScrollBar();
        screen.list()->scrollTo(screen.model()->index(from, 0));
        drain();
        for (int i = 0; i < count; ++i) {
            const int row = std::clamp(from + (i % 2 ? -step : 0), 0, kEmployees - 1);
            const int to = std::clamp(row + step, 0, kEmployees - 1);
            QElapsedTimer t;
            t.start();
            screen.move(row, to);
            QCoreApplication::processEvents();
            screen.list()->viewport()->repaint();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        report(what, ms);
        std::printf("%-44s scroll position %d\n", "", bar->value());
    };
    moves("move down by one near the top", 2, 40, 1);
    moves("move down by one in the middle", kEmployees / 2, 40, 1);
    moves("move up by one at the end", kEmployees - 1, 40, -1);
    moves("move 1,000 places", 1000, 20, 1000);
    return 0;
}
