// The conversation library over a long conversation: building the three tabs from 10,000
// messages (once per load, should stay under 100 ms), and one search keystroke on the files tab,
// for the search alone and with the list's rows replaced, laid out and painted (one frame, 16 ms).
//   QT_QPA_PLATFORM=offscreen build/bin/bench_library
#include "zentaro/features/conversation_library.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QListView>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zentaro;

namespace {

// Messages repeat in fours: a body with a link, an attachment, then two plain bodies. For n =
// 10,000 that is 2,500 links, 2,500 attachments and 5,000 plain messages, each created one second
// after the last.
QList<QJsonObject> conversation(int n) {
    static const char *const mimes[] = {"image/jpeg", "application/pdf", "text/plain", "video/mp4", "audio/mp4"};
    QList<QJsonObject> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        QJsonObject m{{"id", QStringLiteral("m%1").arg(i)}, {"created", 1'798'000'000 + i}};
        switch (i % 4) {
        case 0:
            m.insert("body", QStringLiteral("Minutes of meeting %1 are at https://wiki.korvane.example/minutes/%1 (final).").arg(i));
            break;
        case 1:
            // Attachments fall on i = 1, 5, 9 and so on. As 4 and 5 share no factor, i % 5 still
            // reaches all five types: 1 gives application/pdf, 5 image/jpeg, 9 audio/mp4.
            m.insert("attachment", QJsonObject{{"message_id", QStringLiteral("m%1").arg(i)},
                                               {"name", QStringLiteral("Report %1.pdf").arg(i)},
                                               {"mime", mimes[i % 5]},
                                               {"size", 1024 * (i % 900)}});
            m.insert("caption", QStringLiteral("Quarterly numbers, part %1").arg(i));
            break;
        default:
            m.insert("body", QStringLiteral("A plain message without any address, number %1.").arg(i));
        }
        out.append(m);
    }
    return out;
}

QStringList keystrokes(const QString &query) {
    QStringList out;
    for (qsizetype i = 1; i <= query.size(); ++i) out << query.left(i);
    // Starts one short of the full query, which the loop above already gave: "report 12" has 9
    // characters and yields 18 queries, the last one empty.
    for (qsizetype i = query.size() - 1; i >= 0; --i) out << query.left(i);
    return out;
}

// Sorts its own copy of the times, which must not be empty. For an even count the median is the
// upper middle value, such as the sixth smallest of ten.
void report(const char *what, std::vector<double> ms, double limit) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("%-44s %zu runs: mean %.2f ms, median %.2f ms, worst %.2f ms%s\n", what, ms.size(), sum / double(ms.size()),
                ms[ms.size() / 2], ms.back(), ms.back() > limit ? "  (over the target)" : "");
}

} // namespace

int main(int argc, char **argv) {
    // Qt reads the platform when QApplication is constructed, so the default must be set before
    // it; a value given by the user wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<QJsonObject> messages = conversation(10'000);

    std::vector<double> builds;
    LibraryTabs tabs;
    for (int run = 0; run < 10; ++run) {
        QElapsedTimer clock;
        clock.start();
        // The last run's tabs stay for the searches below.
        tabs = libraryTabs(messages);
        builds.push_back(clock.nsecsElapsed() / 1e6);
    }
    report("tabs of 10,000 messages", builds, 100);
    std::printf("  photos %lld, files %lld, links %lld\n", qint64(tabs.media.size()), qint64(tabs.files.size()),
                qint64(tabs.links.size()));

    const QStringList typed = keystrokes(QStringLiteral("report 12"));
    std::vector<double> alone;
    for (const QString &query : typed) {
        QElapsedTimer clock;
        clock.start();
        const auto found = searchLibrary(tabs.files, query);
        // A size is never negative, so this never exits; it only makes use of the result.
        if (found.size() < 0) return 1;
        alone.push_back(clock.nsecsElapsed() / 1e6);
    }
    report("search of the files tab", alone, 16);

    // Declared before the view so that it is destroyed after it.
    LibraryItemsModel model;
    QListView view;
    view.setModel(&model);
    // As the page sets it up.
    view.setLayoutMode(QListView::Batched);
    // Batched layout leaves the rows beyond one batch to later event loop passes, which is why the
    // timed part below also processes events.
    view.setBatchSize(ConversationLibrary::kLayoutBatch);
    view.setItemDelegate(new LibraryItemDelegate(false, {}, &view));
    view.resize(720, 800);
    view.show();
    model.setItems(tabs.files, false);
    // Gets the first show and layout done before timing starts, so the first keystroke does not
    // pay for them.
    QApplication::processEvents();
    std::vector<double> shown;
    for (const QString &query : typed) {
        QElapsedTimer clock;
        clock.start();
        model.setItems(searchLibrary(tabs.files, query), false);
        // repaint() paints before it returns, where update() would only queue the paint past the
        // clock.
        view.viewport()->repaint();
        QApplication::processEvents();
        shown.push_back(clock.nsecsElapsed() / 1e6);
    }
    report("search, rows replaced, laid out and painted", shown, 16);
    return 0;
}
