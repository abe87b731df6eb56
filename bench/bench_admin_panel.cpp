// The administration panel over a large company (5,000 employees in 300 departments) from the
// stand-in service: the time of one keystroke in the employee search (filtering and the repaint
// of the list), which should stay within one frame (16 ms), and a reload of the unchanged lists:
// where the list stands after it and how many rows it reported changed and repainted.
//   QT_QPA_PLATFORM=offscreen build/bin/bench_admin_panel
#include "devservice/devservice.h"
#include "devservice/workspace.h"
#include "zentaro/core/api.h"
#include "zentaro/features/admin_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zentaro;

namespace {

template <typename T>
bool finish(QCoro::Task<T> task) {
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
        }
        done = true;
    }();
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done;
}

// Lets pending paints and layouts happen.
void drain() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QStringList keystrokes(const QString &query) {
    QStringList out;
    for (qsizetype i = 1; i <= query.size(); ++i) out << query.left(i);
    for (qsizetype i = query.size() - 1; i >= 0; --i) out << query.left(i);
    return out;
}

void report(const char *what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("%-44s %zu keystrokes: mean %.2f ms, median %.2f ms, worst %.2f ms%s\n", what, ms.size(),
                sum / double(ms.size()), ms[ms.size() / 2], ms.back(), ms.back() > 16.0 ? "  (over one frame)" : "");
}

// Counts the paints of the list's viewport.
class PaintCounter : public QObject {
public:
    int paints = 0;
    QRect area;   // the union of what was painted
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            area |= static_cast<QPaintEvent *>(event)->rect();
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    devservice::DevService service;
    if (service.start() == 0) return 1;
    devservice::workspace::seedLarge(service, 5000, 300, 10);
    Api api(service.baseAddress());
    if (!finish(api.login(service.company.id, QStringLiteral("admin"), service.password, false, {}))) return 1;

    AdminPanel panel(api, false, [] {}, AdminPanelOptions{std::chrono::hours(1)});
    panel.resize(850, 900);
    panel.show();
    QElapsedTimer wait;
    wait.start();
    while ((panel.loading() || panel.loadRunning()) && wait.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("first load of %lld employees and %lld departments: %lld ms\n", qint64(panel.employees().size()),
                qint64(panel.departments().size()), qint64(wait.elapsed()));

    std::vector<double> typed;
    for (const QString &query : keystrokes(QStringLiteral("department 12 employee 4"))) {
        QElapsedTimer clock;
        clock.start();
        panel.employeeSearch()->setText(query);
        panel.list()->viewport()->repaint();
        typed.push_back(clock.nsecsElapsed() / 1e6);
    }
    report("employee search, filter and repaint", typed);

    std::vector<double> arabic;
    for (const QString &query : keystrokes(QStringLiteral("أحمد إبراهيم"))) {
        QElapsedTimer clock;
        clock.start();
        panel.employeeSearch()->setText(query);
        panel.list()->viewport()->repaint();
        arabic.push_back(clock.nsecsElapsed() / 1e6);
    }
    report("employee search, Arabic query (no match)", arabic);
    panel.employeeSearch()->clear();
    QCoreApplication::processEvents();

    // The reload of unchanged lists, scrolled half way down.
    QScrollBar *bar = panel.list()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    drain();
    const int before = bar->value();
    PaintCounter counter;
    panel.list()->viewport()->installEventFilter(&counter);
    int changed = 0, reset = 0;
    QObject::connect(panel.rows(), &QAbstractItemModel::dataChanged, [&changed] { ++changed; });
    QObject::connect(panel.rows(), &QAbstractItemModel::modelReset, [&reset] { ++reset; });
    QElapsedTimer clock;
    clock.start();
    if (!finish(panel.load())) return 1;
    const qint64 reloadMs = clock.elapsed();
    drain();
    std::printf("reload of the unchanged lists: %lld ms; scroll %d -> %d; changed reports %lld, resets %lld, "
                "repaints %d\n",
                reloadMs, before, bar->value(), qint64(changed), qint64(reset), counter.paints);

    // One visible employee renamed: the model reports that one row. (The list view itself
    // repaints its whole visible area on any reported change.)
    const QModelIndex top = panel.list()->indexAt(QPoint(10, 10));
    QJsonArray renamed;
    for (const QJsonObject &e : panel.employees()) renamed.append(e);
    QJsonObject one = renamed.at(top.row()).toObject();
    one.insert(QStringLiteral("name"), QStringLiteral("Renamed Person"));
    renamed.replace(top.row(), one);
    service.script(QStringLiteral("GET"), QStringLiteral("employees"), devservice::Answer::ok(renamed));
    changed = reset = 0;
    counter.paints = 0;
    counter.area = {};
    if (!finish(panel.load())) return 1;
    drain();
    std::printf("reload with one visible employee renamed: scroll %d -> %d; changed reports %d, resets %d, repaints %d "
                "covering %dx%d of the %dx%d list\n",
                before, bar->value(), changed, reset, counter.paints, counter.area.width(), counter.area.height(),
                panel.list()->viewport()->width(), panel.list()->viewport()->height());
    return 0;
}
