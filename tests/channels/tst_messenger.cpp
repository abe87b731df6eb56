// The messenger and method channels between host and library, and the host's badge channel as
// the library sees it: every call answered exactly once, later, through the event loop.
#include "platform/channels/method_channel.h"
#include "platform/taskbar_badge.h"

#include "support/service_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <limits>
#include <optional>

using namespace platform::channels;

// Connects the two ends of a Messenger inside one process, serves a channel on one end and calls
// it from the other. A call becomes bytes, waits in the event loop and reaches the handler, and
// its answer returns the same way, so a test must run the event loop before it can see a result.
// At the byte level an empty answer stands for "not implemented". Handlers and callbacks write to
// local variables by reference, so those locals have to outlive the deliveries.
Q_DECLARE_METATYPE(platform::channels::EncodableValue)

namespace {

// Takes the method and arguments by value because the coroutine may suspend while the caller's
// temporaries are already gone. The channel is held by reference, so it must live until the task
// ends.
QCoro::Task<MethodResult> call(MethodChannel &channel, std::string method, EncodableValue arguments) {
    co_return co_await channel.invoke(std::move(method), std::move(arguments));
}

// Sends raw bytes and waits for the raw answer.
std::optional<Bytes> rawExchange(MessengerEnd &end, const std::string &channel, Bytes message) {
    // The optional keeps "no answer yet" apart from an answer of zero bytes, which is a real reply
    // on this layer.
    std::optional<Bytes> answer;
    end.send(channel, std::move(message), [&answer](Bytes bytes) { answer = std::move(bytes); });
    if (!QTest::qWaitFor([&] { return answer.has_value(); })) return std::nullopt;
    return answer;
}

} // namespace

class TestMessenger : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void badgeChannel_data();
    void badgeChannel();
    void answersArriveLaterNeverInsideSend();
    void unservedChannelIsNotImplemented();
    void droppedReplyAnswersNotImplemented();
    void onlyTheFirstAnswerCounts();
    void malformedCallNeverReachesHandler();
    void malformedAnswerFailsTheCall();
    void freedChannelStopsServing();
    void freedMessengerDropsPendingWork();
    void bothDirectionsRoute();
};

// Each row gives a call and what it must lead to. Refused rows expect the title "(7) Korvane",
// left from the count of 7 that badgeChannel() sends before the row's own call.
void TestMessenger::badgeChannel_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<EncodableValue>("argument");
    QTest::addColumn<QString>("answer");   // "ok", an error code, or "not implemented"
    QTest::addColumn<QString>("title");

    QTest::newRow("zero clears the title") << "setCount" << EncodableValue(std::int32_t{0}) << "ok" << "Korvane";
    QTest::newRow("one") << "setCount" << EncodableValue(std::int32_t{1}) << "ok" << "(1) Korvane";
    QTest::newRow("ten keeps every digit in the title") << "setCount" << EncodableValue(std::int32_t{10}) << "ok"
                                                       << "(10) Korvane";
    QTest::newRow("largest 32-bit count is accepted")
        << "setCount" << EncodableValue(std::numeric_limits<std::int32_t>::max()) << "ok" << "(2147483647) Korvane";
    // 2147483648 is one more than the 32-bit maximum in the row before, so it can travel only as a
    // 64-bit integer.
    QTest::newRow("count beyond 32 bits arrives as 64-bit and is refused")
        << "setCount" << EncodableValue(std::int64_t{2147483648LL}) << "invalid_count" << "(7) Korvane";
    // The value 3 would fit 32 bits; the refusal hangs on the type that arrived, not on the size
    // of the number.
    QTest::newRow("small 64-bit integer is refused too")
        << "setCount" << EncodableValue(std::int64_t{3}) << "invalid_count" << "(7) Korvane";
    QTest::newRow("negative") << "setCount" << EncodableValue(std::int32_t{-1}) << "invalid_count" << "(7) Korvane";
    QTest::newRow("no argument") << "setCount" << EncodableValue() << "invalid_count" << "(7) Korvane";
    QTest::newRow("real number") << "setCount" << EncodableValue(3.0) << "invalid_count" << "(7) Korvane";
    QTest::newRow("text") << "setCount" << EncodableValue("3") << "invalid_count" << "(7) Korvane";
    QTest::newRow("list holding the count")
        << "setCount" << EncodableValue(EncodableList{EncodableValue(std::int32_t{3})}) << "invalid_count"
        << "(7) Korvane";
    QTest::newRow("another letter case is another method")
        << "SetCount" << EncodableValue(std::int32_t{3}) << "not implemented" << "(7) Korvane";
    QTest::newRow("another method") << "clear" << EncodableValue() << "not implemented" << "(7) Korvane";
}

void TestMessenger::badgeChannel() {
    QFETCH(QString, method);
    QFETCH(EncodableValue, argument);
    QFETCH(QString, answer);
    QFETCH(QString, title);

    Messenger messenger;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Korvane"));
    // The order of declaration matters: locals are destroyed in reverse, so the served channel
    // goes before the badge its handler refers to, and the badge before its window.
    platform::TaskbarBadge badge(&window);
    MethodChannel served(messenger.host(), platform::kBadgeChannel);
    served.setHandler([&badge](const MethodCall &c, MethodReply reply) { platform::handleBadgeCall(c, reply, badge); });
    MethodChannel caller(messenger.app(), platform::kBadgeChannel);

    // A count shown before, which a refused call must leave alone.
    const MethodResult before = testing::await(call(caller, "setCount", EncodableValue(std::int32_t{7})));
    QVERIFY(std::holds_alternative<MethodSuccess>(before));
    QCOMPARE(window.windowTitle(), QStringLiteral("(7) Korvane"));

    const MethodResult result = testing::await(call(caller, method.toStdString(), argument));
    if (answer == QStringLiteral("ok")) {
        QVERIFY(std::holds_alternative<MethodSuccess>(result));
        QVERIFY(std::get<MethodSuccess>(result).value.isNull());
    } else if (answer == QStringLiteral("not implemented")) {
        QVERIFY(std::holds_alternative<MethodNotImplemented>(result));
    } else {
        QVERIFY(std::holds_alternative<MethodError>(result));
        const auto &error = std::get<MethodError>(result);
        QCOMPARE(QString::fromStdString(error.code), answer);
        QCOMPARE(QString::fromStdString(error.message.value_or("")), QStringLiteral("Invalid badge count"));
        QVERIFY(error.details.isNull());
    }
    QCOMPARE(window.windowTitle(), title);
}

void TestMessenger::answersArriveLaterNeverInsideSend() {
    Messenger messenger;
    int handled = 0;
    messenger.host().setHandler("echo", [&handled](const Bytes &message, ChannelReply reply) {
        ++handled;
        reply.send(message);   // answered at once, still delivered later
    });
    bool answered = false;
    Bytes answer;
    messenger.app().send("echo", {1, 2, 3}, [&](Bytes bytes) {
        answered = true;
        answer = std::move(bytes);
    });
    // No event has been processed since send() returned, so even the handler must not have run; a
    // direct call from inside send() would make this 1.
    QCOMPARE(handled, 0);
    QVERIFY(!answered);
    QVERIFY(QTest::qWaitFor([&] { return answered; }));
    QCOMPARE(handled, 1);
    QCOMPARE(answer, (Bytes{1, 2, 3}));
}

void TestMessenger::unservedChannelIsNotImplemented() {
    Messenger messenger;
    // Nothing on the host end handles this name. The caller must still get a result, or awaiting
    // the task would never end.
    MethodChannel links(messenger.app(), "com.korvane.workspace/links");
    const MethodResult result = testing::await(call(links, "open", EncodableValue("https://example.com")));
    QVERIFY(std::holds_alternative<MethodNotImplemented>(result));
}

void TestMessenger::droppedReplyAnswersNotImplemented() {
    Messenger messenger;
    MethodChannel served(messenger.host(), "forgetful");
    // The handler returns without answering, so its reply is destroyed unused. That has to produce
    // the answer, since the caller would otherwise keep waiting.
    served.setHandler([](const MethodCall &, MethodReply) {});
    MethodChannel caller(messenger.app(), "forgetful");
    const MethodResult result = testing::await(call(caller, "anything", {}));
    QVERIFY(std::holds_alternative<MethodNotImplemented>(result));
}

void TestMessenger::onlyTheFirstAnswerCounts() {
    Messenger messenger;
    messenger.host().setHandler("twice", [](const Bytes &, ChannelReply reply) {
        reply.send(*encodeSuccessEnvelope(EncodableValue("first")));
        reply.send(*encodeSuccessEnvelope(EncodableValue("second")));
    });
    int answers = 0;
    Bytes answer;
    messenger.app().send("twice", *encodeMethodCall({"go", {}}), [&](Bytes bytes) {
        ++answers;
        answer = std::move(bytes);
    });
    QVERIFY(QTest::qWaitFor([&] { return answers > 0; }));
    // The first answer ends the wait above; these extra 20 ms give a wrongly delivered second one
    // time to raise the counter to 2.
    QTest::qWait(20);
    QCOMPARE(answers, 1);
    const auto result = decodeEnvelope(answer);
    QVERIFY(result && std::get<MethodSuccess>(*result).value == EncodableValue("first"));
}

void TestMessenger::malformedCallNeverReachesHandler() {
    Messenger messenger;
    int handled = 0;
    MethodChannel served(messenger.host(), "strict");
    served.setHandler([&handled](const MethodCall &, MethodReply reply) {
        ++handled;
        reply.success();
    });
    // A method name whose size runs past the buffer, and an unknown type byte.
    for (const Bytes &garbage : {Bytes{7, 200, 'a'}, Bytes{0x20}, Bytes{}}) {
        // Raw bytes are needed because a MethodChannel would encode a well-formed call. In {7,
        // 200, 'a'} the 7 marks text and 200 is its size, but a single byte follows.
        const auto answer = rawExchange(messenger.app(), "strict", garbage);
        QVERIFY(answer.has_value());
        QVERIFY(answer->empty());
    }
    QCOMPARE(handled, 0);
}

void TestMessenger::malformedAnswerFailsTheCall() {
    Messenger messenger;
    // An envelope starts with 0 for success or 1 for an error, so a first byte of 9 cannot be read
    // as a result.
    messenger.host().setHandler("broken", [](const Bytes &, ChannelReply reply) { reply.send({9, 9}); });
    MethodChannel caller(messenger.app(), "broken");
    QVERIFY(testing::failureOf<ChannelError>(call(caller, "x", {})).has_value());
}

void TestMessenger::freedChannelStopsServing() {
    Messenger messenger;
    QWidget window;
    platform::TaskbarBadge badge(&window);
    {
        // The channel ends with this block while the messenger lives on, so its destructor must
        // take the handler away; a handler left behind would still answer the call below.
        MethodChannel served(messenger.host(), platform::kBadgeChannel);
        served.setHandler([&badge](const MethodCall &c, MethodReply reply) { platform::handleBadgeCall(c, reply, badge); });
    }
    MethodChannel caller(messenger.app(), platform::kBadgeChannel);
    const MethodResult result = testing::await(call(caller, "setCount", EncodableValue(std::int32_t{4})));
    QVERIFY(std::holds_alternative<MethodNotImplemented>(result));
    QCOMPARE(badge.count(), 0);
}

void TestMessenger::freedMessengerDropsPendingWork() {
    int handled = 0;
    int answered = 0;
    {
        // The messenger is destroyed before the event loop runs once, with the message still
        // queued.
        Messenger messenger;
        messenger.host().setHandler("late", [&handled](const Bytes &, ChannelReply) { ++handled; });
        messenger.app().send("late", {0}, [&answered](Bytes) { ++answered; });
    }
    QTest::qWait(20);
    QCOMPARE(handled, 0);
    QCOMPARE(answered, 0);

    // A reply kept beyond the messenger answers nowhere.
    std::optional<ChannelReply> kept;
    {
        Messenger messenger;
        // Copying the reply out keeps it from being destroyed when the handler returns, which
        // would otherwise count as an unanswered call.
        messenger.host().setHandler("keep", [&kept](const Bytes &, ChannelReply reply) { kept = reply; });
        messenger.app().send("keep", {0}, [&answered](Bytes) { ++answered; });
        QVERIFY(QTest::qWaitFor([&] { return kept.has_value(); }));
    }
    // Both the late send and the destruction of the kept copy happen after the messenger is gone,
    // so neither may reach into it or invoke the callback.
    kept->send({1});
    kept.reset();
    QTest::qWait(20);
    QCOMPARE(answered, 0);
}

void TestMessenger::bothDirectionsRoute() {
    Messenger messenger;
    // Both ends use the same name at once: handlers belong to an end, so the second one does not
    // replace the first.
    MethodChannel hostSide(messenger.host(), "both");
    MethodChannel appSide(messenger.app(), "both");
    hostSide.setHandler([](const MethodCall &c, MethodReply reply) { reply.success(EncodableValue("host:" + c.method)); });
    appSide.setHandler([](const MethodCall &c, MethodReply reply) {
        reply.error("app", "from the library", EncodableValue(std::int64_t{42}));
    });

    // A call made on one end is served by the other: "ping" through appSide gives "host:ping", and
    // through hostSide it gives the library's error with the 64-bit 42 as details.
    const MethodResult fromHost = testing::await(call(appSide, "ping", {}));
    QVERIFY(std::get<MethodSuccess>(fromHost).value == EncodableValue("host:ping"));
    const MethodResult fromApp = testing::await(call(hostSide, "ping", {}));
    const auto &error = std::get<MethodError>(fromApp);
    QCOMPARE(error.code, std::string("app"));
    QVERIFY(error.details == EncodableValue(std::int64_t{42}));
}

QTEST_MAIN(TestMessenger)
#include "tst_messenger.moc"
