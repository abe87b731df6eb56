// The message search and the audit log paged up to 10,000 hits and 10,000 entries through the
// stand-in service: the time of each page (request, rows inserted, layout and one paint) at
// its start, middle and end, and the peak resident memory. A page that costs more as the list
// grows shows here as a rising figure.
//   QT_QPA_PLATFORM=offscreen build/bin/bench_paged_lists
#include "devservice/audit_log.h"
#include "devservice/devservice.h"
#include "devservice/message_search.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/features/audit_log.h"
#include "zentaro/features/message_search.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <QCoroTimer>

#include <sys/resource.h>

#include <cstdio>

using namespace zentaro;

namespace {

constexpr int kRows = 10000;

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QCoro::Task<void> settle(const std::function<bool()> &busy) {
    while (busy()) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Pages through one list, printing the mean time of the first, middle and last ten pages.
template <typename Page>
QCoro::Task<void> pages(const char *what, Page &page, QListView *view, std::function<QCoro::Task<void>(bool)> next,
                        std::function<int()> shown, std::function<bool()> hasMore) {
    QList<double> times;
    QElapsedTimer clock;
    bool first = true;
    while (first || hasMore()) {
        clock.restart();
        co_await next(!first);
        co_await settle([&] { return page.busy(); });
        // The view's own delayed layout after the inserted rows, then one frame.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        view->viewport()->repaint();
        times.append(clock.nsecsElapsed() / 1e6);
        first = false;
    }
    const auto mean = [&](qsizetype from) {
        double sum = 0;
        const qsizetype n = std::min<qsizetype>(10, times.size() - from);
        for (qsizetype i = from; i < from + n; ++i) sum += times.at(i);
        return n > 0 ? sum / double(n) : 0.0;
    };
    std::printf("%s: %d rows in %lld pages; ms per page: first ten %.2f, middle ten %.2f, last ten %.2f\n", what,
                shown(), static_cast<long long>(times.size()), mean(0), mean(times.size() / 2 - 5),
                mean(std::max<qsizetype>(0, times.size() - 10)));
    std::printf("%s: peak resident memory %ld KiB\n", what, peakKiB());
}

QCoro::Task<void> run(devservice::DevService &service) {
    {
        Api api(service.baseAddress());
        co_await api.login(service.company.id, QStringLiteral("sara"), service.password, false, {});
        devservice::search::seedMany(service, QStringLiteral("u-sara"), kRows);
        MessageSearch page(api, false, [] {});
        page.resize(720, 900);
        page.show();
        page.findChild<QLineEdit *>(QStringLiteral("search-query"))->setText(QStringLiteral("status"));
        co_await pages(
            "message search", page, page.view(), [&page](bool next) { return page.run(next); },
            [&page] { return int(page.hits().size()); }, [&page] { return page.hasMore(); });
    }
    {
        Api api(service.baseAddress());
        co_await api.login(service.company.id, QStringLiteral("admin"), service.password, false, {});
        devservice::audit::seedMany(service, kRows);
        AuditLog page(api, false, [] {});
        page.resize(720, 900);
        page.show();
        co_await settle([&page] { return page.busy(); });
        co_await pages(
            "audit log", page, page.view(), [&page](bool next) { return page.load(next); },
            [&page] { return int(page.entries().size()); }, [&page] { return page.hasMore(); });
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // The first page's window closing must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);
    AppTheme::install(false);
    devservice::DevService service;
    if (service.start(0) == 0) return 1;
    int code = 0;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            co_await run(service);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_paged_lists: %s\n", e.what());
            code = 1;
        } catch (const ApiFailure &failure) {
            std::fprintf(stderr, "bench_paged_lists: %d %s\n", failure.status, qPrintable(failure.message));
            code = 1;
        }
        QApplication::quit();
    }();
    app.exec();
    return code;
}
