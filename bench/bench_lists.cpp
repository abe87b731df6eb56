// The conversation list with 5,000 entries and the company directory with 5,000 employees in
// 300 departments: building the model, one keystroke of a search, the first paint, one scroll
// frame, and the peak resident memory.
//   QT_QPA_PLATFORM=offscreen build/bin/bench_lists
#include "zentaro/core/app_theme.h"
#include "zentaro/features/company_directory_view.h"
#include "zentaro/features/department_chats_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScrollBar>

#include <sys/resource.h>

#include <cstdio>

using namespace zentaro;

namespace {

// The process's high-water mark, in KiB on Linux. It never falls when memory is freed, so a later
// reading also covers everything before it.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Goes through nanoseconds to keep fractions of a millisecond, which elapsed() would drop. The
// clock keeps running.
double ms(const QElapsedTimer &clock) { return clock.nsecsElapsed() / 1e6; }

// Entries run from newest to oldest, a minute apart. The moduli overlap: every multiple of 8 or 12
// is also one of 4, so the pending and the closed entries are all groups.
QList<QJsonObject> conversations(int count) {
    QList<QJsonObject> out;
    const double now = 1772350000;
    for (int i = 0; i < count; ++i) {
        const bool group = i % 4 == 0;
        // The unread count is nonzero only for multiples of 9: 117 gives 117, 234 gives 104, and
        // 130 gives 0 because it is no multiple of 9. The avatar number is padded to two digits
        // and wraps after 12, so entry 0 has friendly-01 and entry 12 has it again.
        QJsonObject e{{"id", QStringLiteral("c%1").arg(i)}, {"kind", group ? "group" : "direct"},
                      {"name", QStringLiteral("Colleague %1 الموظف").arg(i)}, {"unread_count", i % 9 ? 0 : i % 130},
                      {"preview", QStringLiteral("The plan for week %1 is ready for review").arg(i)}, {"created", now - i * 60},
                      {"pinned", i % 50 == 0}, {"can_delete", true}, {"state", i % 8 == 0 ? "pending" : "accepted"},
                      {"open", i % 12 != 0}, {"avatar_id", QStringLiteral("friendly-%1").arg(i % 12 + 1, 2, 10, QChar(u'0'))},
                      {"color", i % 3 ? "gold" : "none"}, {"title", i % 5 ? "" : "Designer"}};
        out.append(e);
    }
    return out;
}

// Expects a view that is already shown and filled, with its pending events handled; otherwise that
// work would land in the first figure.
void paintFrames(QAbstractScrollArea *view, const char *what) {
    QElapsedTimer clock;
    clock.start();
    view->viewport()->repaint();
    std::printf("%s first paint: %.2f ms\n", what, ms(clock));
    clock.restart();
    QScrollBar *bar = view->verticalScrollBar();
    // The scroll bar clamps the value to its range, so a list too short to scroll would just be
    // painted again in place.
    bar->setValue(bar->value() + 240);
    view->viewport()->repaint();
    std::printf("%s scroll frame: %.2f ms\n", what, ms(clock));
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    AppTheme::install(false);
    // Read after the application and theme are set up, so their memory counts as the baseline and
    // not as the lists' cost.
    const long before = peakKiB();

    {
        const QList<QJsonObject> entries = conversations(5000);
        ChatCallbacks callbacks;
        callbacks.onOpen = [](QJsonObject) {};
        callbacks.onPin = callbacks.onArchive = [](QJsonObject) {};
        // The co_return makes this lambda a coroutine; without it the body would end without
        // returning the task it promises.
        callbacks.onDelete = [](QJsonObject) -> QCoro::Task<void> { co_return; };
        DepartmentChats chats(false, false, callbacks);
        chats.resize(420, 720);
        QElapsedTimer clock;
        clock.start();
        // The widget is still hidden here and for the reload below, so neither figure includes
        // painting.
        chats.setEntries(entries);
        std::printf("conversations: model of %lld entries in %.2f ms\n", static_cast<long long>(entries.size()), ms(clock));
        QList<QJsonObject> changed = entries;
        // Entry 3 had no unread messages, so 7 is a real change. Writing to it also detaches the
        // shared list, and that copy is made before the clock restarts.
        changed[3].insert("unread_count", 7);
        clock.restart();
        chats.setEntries(changed);
        std::printf("conversations: reload with one changed row in %.2f ms\n", ms(clock));
        chats.show();
        QCoreApplication::processEvents();
        paintFrames(&chats, "conversations:");
    }

    {
        // Two levels: d0 to d19 have a null parent, and the other 280 are spread over them, 14
        // each. For example, d25 and d45 both sit under d5.
        QJsonArray departments;
        for (int i = 0; i < 300; ++i)
            departments.append(QJsonObject{{"id", QStringLiteral("d%1").arg(i)}, {"name", QStringLiteral("Department %1").arg(i)},
                                           {"parent_id", i < 20 ? QJsonValue() : QJsonValue(QStringLiteral("d%1").arg(i % 20))}});
        QList<QJsonObject> employees;
        // i % 310 runs past the 300 departments, so 160 of the 5,000 employees name one that is
        // not in the list, such as e305 with d305.
        for (int i = 0; i < 5000; ++i)
            employees.append(QJsonObject{{"id", QStringLiteral("e%1").arg(i)}, {"name", QStringLiteral("Employee %1 موظف").arg(i)},
                                         {"role", "employee"}, {"department_id", QStringLiteral("d%1").arg(i % 310)},
                                         {"status", i % 3 ? "online" : "offline"}});
        CompanyDirectory directory({});
        directory.resize(420, 720);
        QElapsedTimer clock;
        clock.start();
        directory.setData(employees, departments);
        std::printf("directory: index and top level of 5000 employees in 300 departments in %.2f ms\n", ms(clock));
        directory.show();
        QCoreApplication::processEvents();
        const QString typed = QStringLiteral("employee 12");
        double worst = 0, total = 0;
        // Times the growing prefixes, from "e" to all 11 characters. No events run in between, so
        // the figure covers only what setQuery does before it returns.
        for (int n = 1; n <= typed.size(); ++n) {
            clock.restart();
            directory.setQuery(typed.left(n));
            const double t = ms(clock);
            worst = std::max(worst, t);
            total += t;
        }
        std::printf("directory: search per keystroke %.2f ms on average, %.2f ms at worst (%lld rows at the end)\n",
                    total / typed.size(), worst, static_cast<long long>(directory.rows()->rowCount()));
        // The paint is measured on the rows for "e", not on those the full query left. Processing
        // events first keeps work queued by the change out of the paint time.
        directory.setQuery(QStringLiteral("e"));
        QCoreApplication::processEvents();
        paintFrames(directory.list(), "directory:");
    }
    // Both lists are destroyed by now, but the peak still includes them.
    std::printf("peak resident memory: %ld KiB (%ld KiB before the lists)\n", peakKiB(), before);
    return 0;
}
