// The message list on a conversation of 10,000 mixed messages: filling the model and painting
// the first frame, scrolling from the newest to the oldest a viewport at a time (layout and
// paint per frame), a reload of the same messages plus one new one, and one that drops every
// other message.
//   QT_QPA_PLATFORM=offscreen build/bin/bench_chat
#include "zentaro/core/app_theme.h"
#include "zentaro/features/message_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

using namespace zentaro;

namespace {

QJsonObject demoMessage(int i) {
    static const QStringList bodies{
        QStringLiteral("Morning! The quarterly plan needs one more look before Thursday."),
        QStringLiteral("مراجعة الميزانية في يونيو، وسأرسل الملاحظات بعد الاجتماع"),
        QStringLiteral("👍"),
        QStringLiteral("Thanks 🎉 see you at 10, and bring the printed copy of the numbers please"),
        QStringLiteral("A longer note that wraps over several lines: the supplier moved the delivery to the "
                       "second week, so the launch slides by a few days and the team meets again on Monday."),
    };
    QJsonObject m{{"id", QStringLiteral("m%1").arg(i)},
                  {"sender_id", i % 3 ? QStringLiteral("u2") : QStringLiteral("me")},
                  {"sender_name", QStringLiteral("Omar Haddad")},
                  {"created", 1772350000.0 + i * 97},
                  {"read", i % 2 == 0},
                  {"body", bodies[i % bodies.size()]}};
    if (i % 7 == 0) m.insert("reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 3}, {"mine", 1}}});
    if (i % 11 == 0) m.insert("reply", QJsonObject{{"sender_name", "Lina"}, {"body", "Can you check the numbers?"}});
    if (i % 13 == 0) {
        m.insert("attachment", QJsonObject{{"message_id", m.value("id")}, {"name", "Plan.pdf"},
                                           {"mime", "application/pdf"}, {"size", 120000}});
        m.insert("caption", "");
    }
    return m;
}

double ms(const QElapsedTimer &clock) { return clock.nsecsElapsed() / 1e6; }

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    AppTheme::install(false);
    constexpr int count = 10000;
    QList<QJsonObject> messages;
    messages.reserve(count + 1);
    for (int i = 0; i < count; ++i) messages.append(demoMessage(i));

    MessageListModel model;
    MessageListView view;
    view.setInputFor([](const QJsonObject &m) {
        BubbleInput in;
        in.mine = m.value("sender_id").toString() == u"me";
        in.onOptions = in.onPreview = in.onReply = in.onReact = true;
        return in;
    });
    view.resize(720, 900);
    view.show();
    QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);

    QElapsedTimer clock;
    clock.start();
    model.setMessages(messages);
    view.setModel(&model);
    view.viewport()->render(&frame);
    std::printf("fill and first frame: %d messages in %.1f ms, %d rows measured\n", count, ms(clock),
                view.measuredRows());

    // From the newest to the oldest, one viewport at a time.
    QScrollBar *bar = view.verticalScrollBar();
    QList<double> frames;
    while (bar->value() > 0) {
        clock.restart();
        bar->setValue(bar->value() - bar->pageStep());
        view.viewport()->render(&frame);
        frames.append(ms(clock));
    }
    const auto slowest = std::max_element(frames.begin(), frames.end()) - frames.begin();
    std::sort(frames.begin(), frames.end());
    double sum = 0;
    for (double f : frames) sum += f;
    const auto over = std::count_if(frames.begin(), frames.end(), [](double f) { return f > 16; });
    std::printf("scroll to the oldest: %lld frames, mean %.2f ms, median %.2f ms, slowest %.2f ms (frame %lld), "
                "%lld over 16 ms\n",
                static_cast<long long>(frames.size()), frames.isEmpty() ? 0 : sum / frames.size(),
                frames.isEmpty() ? 0 : frames[frames.size() / 2], frames.isEmpty() ? 0 : frames.last(),
                static_cast<long long>(slowest), static_cast<long long>(over));

    // Back at the newest end, the same messages again with one more, as new objects read from
    // the service's answer.
    view.scrollToBottom();
    view.viewport()->render(&frame);
    messages.append(demoMessage(count));
    QList<QJsonObject> answer;
    answer.reserve(messages.size());
    for (const QJsonObject &m : std::as_const(messages))
        answer.append(QJsonDocument::fromJson(QJsonDocument(m).toJson(QJsonDocument::Compact)).object());
    clock.restart();
    model.setMessages(answer);
    const double reload = ms(clock);
    view.viewport()->render(&frame);
    std::printf("reload of %d plus one, painted: %.1f ms (the model's part %.1f ms)\n", count, ms(clock), reload);

    // Every other message gone at once: as many runs of removed rows as rows kept.
    QList<QJsonObject> halved;
    for (int i = 0; i < answer.size(); i += 2) halved.append(answer.at(i));
    clock.restart();
    model.setMessages(halved);
    view.viewport()->render(&frame);
    std::printf("reload without every other message, painted: %.1f ms\n", ms(clock));
    return 0;
}
