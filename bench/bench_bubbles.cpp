// Message bubble layout: a conversation of 2,000 mixed messages measured cold, then again from
// the layout cache as after a reload, then painted once.
//   QT_QPA_PLATFORM=offscreen build/bin/bench_bubbles
#include "zentaro/core/app_theme.h"
#include "zentaro/features/message_bubble.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QPainter>

#include <cstdio>

using namespace zentaro;

namespace {

// The content depends on i alone, so every run lays out the same mix. Message 35 has reactions (35
// % 7 is 0) and the heart as its body (35 % 5 is 0), but no reply or attachment; message 0 gets
// everything.
QJsonObject demoMessage(int i) {
    QJsonObject m{{"id", QStringLiteral("m%1").arg(i)},
                  {"sender_id", i % 3 ? QStringLiteral("u2") : QStringLiteral("me")},
                  {"sender_name", QStringLiteral("Omar Haddad")},
                  {"created", 1772350000.0 + i * 97},
                  {"body", QStringLiteral("Message %1: the quarterly plan needs one more look before Thursday, "
                                          "مراجعة الميزانية في يونيو 👍")
                               .arg(i)}};
    if (i % 7 == 0) m.insert("reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 3}, {"mine", 1}}});
    if (i % 11 == 0) m.insert("reply", QJsonObject{{"sender_name", "Lina"}, {"body", "Can you check the numbers?"}});
    if (i % 13 == 0) {
        m.insert("attachment", QJsonObject{{"message_id", m.value("id")}, {"name", "Plan.pdf"},
                                           {"mime", "application/pdf"}, {"size", 120000}});
        m.insert("caption", "");
    }
    // insert() replaces the value of an existing key, so every fifth message loses its long text
    // and becomes a lone emoji.
    if (i % 5 == 0) m.insert("body", QStringLiteral("❤️"));
    return m;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    AppTheme::install(false);
    constexpr int count = 2000;
    // Built before any clock starts, and shared by both passes and the painting.
    QList<BubbleInput> inputs;
    for (int i = 0; i < count; ++i) {
        BubbleInput in;
        in.message = demoMessage(i);
        // Has to agree with demoMessage, which gives the sender "me" to the same multiples of 3.
        in.mine = i % 3 == 0;
        in.onOptions = in.onPreview = in.onReply = in.onReact = true;
        inputs.append(in);
    }
    const Theme &theme = AppTheme::current();
    // Pass 0 is cold only as long as nothing measures these bubbles earlier; pass 1 repeats the
    // same inputs, width and theme, so the layouts can come from the cache.
    for (int pass = 0; pass < 2; ++pass) {
        QElapsedTimer clock;
        clock.start();
        qint64 height = 0;
        // Summing the heights uses each result, and a total that differed between the two printed
        // lines would reveal a cached layout unlike the fresh one.
        for (const BubbleInput &in : inputs) height += MessageBubble::measure(in, 720, theme)->size.height();
        const double ms = clock.nsecsElapsed() / 1e6;
        std::printf("%s: %d bubbles in %.1f ms (%.1f µs each), %lld px tall\n", pass ? "cached" : "cold", count, ms,
                    ms * 1000 / count, static_cast<long long>(height));
    }
    QImage canvas(720, 900, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    QElapsedTimer clock;
    clock.start();
    // The bubbles are painted over one another at the origin, as only the time matters.
    // Constructing each one is part of the figure.
    for (const BubbleInput &in : inputs) MessageBubble(in, 720, theme).paint(painter, QPoint(0, 0));
    const double ms = clock.nsecsElapsed() / 1e6;
    std::printf("paint: %d bubbles in %.1f ms (%.1f µs each)\n", count, ms, ms * 1000 / count);
    return 0;
}
