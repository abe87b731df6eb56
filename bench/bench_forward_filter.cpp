// The forward sheet's name filter over a large company: the time of one keystroke, typing a
// query and deleting it again, for the filter alone and for the sheet's list on screen. A
// keystroke should stay within one frame (16 ms).
//   QT_QPA_PLATFORM=offscreen build/bin/bench_forward_filter
#include "zentaro/features/forward_message_sheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zentaro;

namespace {

QList<ForwardTarget> colleagues(int n) {
    static const char *const first[] = {"Sara", "Omar", "Lina", "Hani", "Nadia", "Karim", "Rania", "Yousef"};
    static const char *const last[] = {"Haddad", "Nasser", "Farouk", "Mansour", "Saleh", "Aziz", "Khoury"};
    QList<ForwardTarget> out;
    for (int i = 0; i < n; ++i)
        out.append(ForwardTarget{QStringLiteral("p%1").arg(i), QStringLiteral("direct"),
                                 QStringLiteral("%1 %2 %3").arg(QLatin1StringView(first[i % 8]),
                                                                QLatin1StringView(last[i % 7])).arg(i)});
    return out;
}

// Every prefix of the query, then back down to nothing.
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
    std::printf("%-40s %zu keystrokes: mean %.2f ms, median %.2f ms, worst %.2f ms%s\n", what, ms.size(),
                sum / double(ms.size()), ms[ms.size() / 2], ms.back(), ms.back() > 16.0 ? "  (over one frame)" : "");
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = 5000;
    const QStringList typed = keystrokes(QStringLiteral("Nadia Saleh 4"));

    ForwardTargetsModel model;
    ForwardTargetsFilter filter;
    filter.setSourceModel(&model);
    model.setTargets(colleagues(n));
    std::vector<double> alone;
    for (const QString &query : typed) {
        QElapsedTimer clock;
        clock.start();
        filter.setQuery(query);
        // The proxy maps lazily: counting the rows makes it filter now.
        if (filter.rowCount() < 0) return 1;
        alone.push_back(clock.nsecsElapsed() / 1e6);
    }
    report("filter, 5,000 colleagues", alone);

    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&filter);
    view.setItemDelegate(new ForwardTargetDelegate({}, &view));
    view.resize(640, 600);
    view.show();
    QApplication::processEvents();
    std::vector<double> shown;
    for (const QString &query : typed) {
        QElapsedTimer clock;
        clock.start();
        filter.setQuery(query);
        view.viewport()->repaint();
        QApplication::processEvents();
        shown.push_back(clock.nsecsElapsed() / 1e6);
    }
    report("filter, layout and paint of the list", shown);
    return 0;
}
