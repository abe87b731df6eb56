// The message list on a conversation of 10,000 mixed messages: filling the model and painting
// the first frame, scrolling from the newest to the oldest a viewport at a time (layout and
// paint per frame), a reload of the same messages plus one new one, and one that drops every
// other message. Then the one-to-one conversation screen on the stand-in service's conversation of
// 10,000 messages: from the decoded answer to the first frame, and a live poke's answer repainted.
//   QT_QPA_PLATFORM=offscreen build/bin/bench_chat
#include "devservice/devservice.h"
#include "devservice/direct_messages.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/conversation.h"
#include "zentaro/features/message_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollBar>

#include <algorithm>
#include <functional>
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

bool waitFor(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Waits for a task in the event loop; the answer, or null on failure.
QJsonValue fetch(QCoro::Task<QJsonValue> task) {
    std::optional<QJsonValue> out;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            out = co_await std::move(task);
        } catch (...) {
        }
        done = true;
    };
    auto started = runner();
    waitFor([&] { return done; }, 60000);
    return out.value_or(QJsonValue());
}

void conversationScreen() {
    devservice::DevService service;
    service.start();
    Api api(service.baseAddress());
    bool signedIn = false;
    auto login = [&]() -> QCoro::Task<void> {
        co_await api.login(service.company.id, QStringLiteral("sara"), service.password, false, {});
        signedIn = true;
    };
    auto started = login();
    waitFor([&] { return signedIn; }, 20000);
    const QString path = QStringLiteral("messages/") + devservice::direct::kLarge;
    const QJsonValue answer = fetch(api.request(QStringLiteral("GET"), path));

    Conversation screen(api, std::nullopt, QStringLiteral("u-sara"),
                        QJsonObject{{QStringLiteral("id"), devservice::direct::kLarge}}, false, [] {},
                        ConversationOptions{false, nullptr});
    screen.resize(900, 900);
    screen.show();
    waitFor([&] { return !screen.loading(); }, 20000);
    // A fresh screen of its own for the opening, so nothing is measured yet.
    Conversation opening(api, std::nullopt, QStringLiteral("u-sara"),
                         QJsonObject{{QStringLiteral("id"), devservice::direct::kLarge}}, false, [] {},
                         ConversationOptions{false, nullptr});
    opening.resize(900, 900);
    opening.show();
    QImage frame(opening.size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer clock;
    clock.start();
    opening.applyAnswer(answer);
    opening.render(&frame);
    std::printf("conversation of %d opened, decoded answer to first frame: %.1f ms (target under 100 ms)\n",
                int(opening.messages().size()), ms(clock));

    // A live poke: one more message, its answer decoded, the screen repainted.
    devservice::direct::sendText(service, devservice::direct::kLarge, QStringLiteral("u-sara"), QStringLiteral("One more"));
    const QJsonValue poked = fetch(api.request(QStringLiteral("GET"), path));
    clock.restart();
    opening.applyAnswer(poked);
    opening.render(&frame);
    std::printf("live poke repainted from the decoded answer: %.1f ms (target under 30 ms)\n", ms(clock));
}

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

    conversationScreen();
    return 0;
}
