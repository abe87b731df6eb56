// The announcement composer over an audience of 5,000 people and 500 departments on the stand-in
// service: one keystroke in the choice list's search, typed and deleted again, to the end of the
// repaint of the list and the count line, in "people" mode and in "departments" mode with
// departments ticked (the count then walks the subdepartments). It should stay within one frame
// (16 ms). First, the growth of resident memory while the send body of a 25 MiB file is written
// (its base64 is about 35 MB; the file itself is already held), against the same body made with
// the base64 as a text value.
//   QT_QPA_PLATFORM=offscreen build/bin/bench_announcement_compose
#include "devservice/broadcast.h"
#include "devservice/devservice.h"
#include "devservice/workspace.h"
#include "zentaro/core/api.h"
#include "zentaro/features/announcement_compose.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>

#include <QCoroTask>

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace zentaro;

namespace {

template <typename T>
T run(QCoro::Task<T> task) {
    std::optional<T> value;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        value = co_await std::move(task);
        done = true;
    };
    auto started = runner();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return std::move(*value);
}

bool waitFor(const std::function<bool()> &condition, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void report(const char *what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("%-52s %zu keystrokes: mean %.2f ms, median %.2f ms, worst %.2f ms%s\n", what, ms.size(),
                sum / double(ms.size()), ms[ms.size() / 2], ms.back(), ms.back() > 16.0 ? "  (over one frame)" : "");
}

// Types query into the field and deletes it again, a key at a time, each to the end of its repaint.
std::vector<double> typeAndDelete(QWidget *page, QLineEdit *field, const QString &query) {
    std::vector<double> ms;
    field->setFocus();
    auto key = [&](int code, const QString &text) {
        QElapsedTimer clock;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QApplication::sendEvent(field, &release);
        page->repaint();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    };
    for (const QChar c : query) key(c.isLetter() ? int(c.toUpper().unicode()) : int(c.unicode()), QString(c));
    for (qsizetype i = 0; i < query.size(); ++i) key(Qt::Key_Backspace, QString());
    return ms;
}

// The peak resident memory in KiB since the last reset.
long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

void bodyMemory() {
    const QByteArray file(26'214'400, 'k');
    const auto measure = [&](const char *what, const std::function<JsonValue()> &data) {
        resetPeak();
        const long before = peakKiB();
        QElapsedTimer clock;
        clock.start();
        qsizetype written = 0;
        {
            const JsonBody body{{"title", "T"}, {"attachments", JsonList{JsonBody{{"name", "big.pdf"}, {"data", data()}}}}};
            written = body.toJson().size();
        }
        std::printf("%-44s %lld bytes of text in %.1f ms, resident memory grew by %.1f MB\n", what, qlonglong(written),
                    clock.nsecsElapsed() / 1e6, double(peakKiB() - before) / 1024.0);
    };
    measure("send body, 25 MiB file, base64 value", [&] { return JsonValue::base64(file); });
    measure("send body, 25 MiB file, base64 as text", [&] { return JsonValue(QString::fromLatin1(file.toBase64())); });
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bodyMemory();
    devservice::DevService service;
    if (!service.start()) return 1;
    devservice::workspace::seedLarge(service, 5000, 500, 10);
    // Company-wide: every department and everyone but herself.
    devservice::broadcast::setAudienceKey(service, QStringLiteral("u-lina"), QStringLiteral("scope"), QStringLiteral("company"));
    Api api(service.baseAddress());
    run(api.login(service.company.id, QStringLiteral("lina"), service.password, false, {}));

    QElapsedTimer loading;
    loading.start();
    AnnouncementCompose page(api, false, [] {});
    page.resize(900, 1200);
    page.show();
    if (!waitFor([&] { return !page.loading(); })) return 1;
    QApplication::processEvents();
    std::printf("audience of %lld people and %lld departments loaded and shown in %.1f ms\n",
                qlonglong(page.people().size()), qlonglong(page.departments().size()), loading.nsecsElapsed() / 1e6);

    const QString query = QStringLiteral("colleague 12");
    page.setMode(QStringLiteral("people"));
    for (int i = 0; i < 200; ++i) page.toggle(page.people().at(i * 20).value(QStringLiteral("id")).toString());
    QApplication::processEvents();
    auto *people = page.findChild<QLineEdit *>(QStringLiteral("search-people"));
    report("people, 200 ticked", typeAndDelete(&page, people, query));

    page.setMode(QStringLiteral("departments"));
    // The top departments: the count reaches every department under them.
    for (int i = 0; i < 20; ++i) page.toggle(page.departments().at(i * 25).value(QStringLiteral("id")).toString());
    QApplication::processEvents();
    std::printf("%s with 20 departments ticked\n",
                qPrintable(page.findChild<QLabel *>(QStringLiteral("compose-count"))->text()));
    auto *departments = page.findChild<QLineEdit *>(QStringLiteral("search-departments"));
    report("departments, 20 ticked", typeAndDelete(&page, departments, QStringLiteral("department 12")));
    return 0;
}
