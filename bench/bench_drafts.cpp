// Draft saves through the real protected store: every keystroke rewrites the user's whole drafts
// value, so the store's write time bounds how fast typing can be kept up with.
//   scripts/with-test-session.sh build/bin/bench_drafts
#include "zentaro/core/chat_drafts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <vector>

using namespace zentaro;

namespace {

QCoro::Task<void> burst(ChatDrafts &drafts, int keystrokes, int otherDrafts) {
    for (int i = 0; i < otherDrafts; ++i)
        co_await drafts.save(QStringLiteral("group"), QString::number(i), QStringLiteral("Group"),
                             QString(200, u'x'));
    QElapsedTimer clock;
    clock.start();
    // Issued at once, as a fast typist's keystrokes are; they queue behind each other.
    QString text;
    std::vector<QCoro::Task<void>> saves;
    for (int i = 0; i < keystrokes; ++i) {
        text += u'a';
        saves.push_back(drafts.save(QStringLiteral("direct"), QStringLiteral("peer"), QStringLiteral("Peer"), text));
    }
    for (auto &save : saves) co_await std::move(save);
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("%d keystrokes with %d other drafts: %.2f s, %.1f ms per save\n", keystrokes, otherDrafts, seconds,
                seconds * 1000 / keystrokes);
    co_await drafts.save(QStringLiteral("direct"), QStringLiteral("peer"), QString(), QString());
    for (int i = 0; i < otherDrafts; ++i)
        co_await drafts.save(QStringLiteral("group"), QString::number(i), QString(), QString());
}

QCoro::Task<void> run() {
    for (int others : {0, 20}) {
        ChatDrafts drafts(SecureDraftStore{}, QStringLiteral("bench-") + QUuid::createUuid().toString());
        try {
            co_await burst(drafts, 50, others);
        } catch (const std::exception &e) {
            std::printf("the store failed: %s\n", e.what());
        }
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, [] { auto started = run(); });
    return QCoreApplication::exec();
}
