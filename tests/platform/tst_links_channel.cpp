// The host's links channel: only an http or https address with a host reaches the desktop's
// opener, and the answer is what the opener said.
#include "support/service_fixture.h"

#include "platform/channels/messenger.h"
#include "platform/links_channel.h"
#include "platform/url_launcher.h"

#include <QtTest>

#include <stdexcept>
#include <variant>

using namespace platform;
using namespace platform::channels;

namespace {

// Stands in for the desktop's opener. It notes the address before it throws, so a failed attempt
// is still counted. Since openExternal() is a coroutine, the exception reaches whoever awaits the
// task and not the plain call.
class RecordingLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> openExternal(QUrl url) override {
        opened.append(url.toString());
        if (fails) throw std::runtime_error("no browser");
        co_return answer;
    }
    QStringList opened;
    bool answer = true;
    bool fails = false;
};

// Both ends of the links channel over one messenger: the host's end answers through
// handleLinksCall() and the app's end calls. The messenger is declared first because members are
// built in that order and both channels take their end from it.
struct Served {
    Served() : served(messenger.host(), kLinksChannel), caller(messenger.app(), kLinksChannel) {
        served.setHandler([](const MethodCall &call, MethodReply reply) { handleLinksCall(call, std::move(reply)); });
    }
    MethodResult call(const std::string &method, EncodableValue argument) {
        return testing::await(caller.invoke(method, std::move(argument)));
    }
    Messenger messenger;
    MethodChannel served;
    MethodChannel caller;
};

// Gives a value only for a success that carries a bool. An error or an unimplemented method
// becomes nullopt, so it cannot pass for an answer of false.
std::optional<bool> answerOf(const MethodResult &result) {
    const auto *success = std::get_if<MethodSuccess>(&result);
    if (!success) return std::nullopt;
    const bool *value = success->value.get<bool>();
    return value ? std::optional<bool>(*value) : std::nullopt;
}

} // namespace

// Lets the value travel in a QVariant, which QTest's data columns need; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(EncodableValue)

class TestLinksChannel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyWebAddressesOpen_data();
    void onlyWebAddressesOpen();
    void openerAnswersAndFailures();
    void otherMethodsAreNotImplemented();
};

void TestLinksChannel::onlyWebAddressesOpen_data() {
    QTest::addColumn<EncodableValue>("argument");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << EncodableValue("https://status.korvane.example/up") << true;
    QTest::newRow("scheme in capitals") << EncodableValue("HTTP://STATUS.KORVANE.EXAMPLE/") << true;
    QTest::newRow("javascript") << EncodableValue("javascript:alert(1)") << false;
    QTest::newRow("file") << EncodableValue("file:///etc/passwd") << false;
    QTest::newRow("mailto") << EncodableValue("mailto:someone@korvane.example") << false;
    // The scheme is accepted but the host between the slashes is empty.
    QTest::newRow("no host") << EncodableValue("https:///path") << false;
    QTest::newRow("not strictly an address") << EncodableValue("https://a.example/a b") << false;
    QTest::newRow("relative") << EncodableValue("//a.example/x") << false;
    // An argument that is not text must also be answered with false, not with an error.
    QTest::newRow("a number") << EncodableValue(std::int32_t(7)) << false;
    QTest::newRow("nothing") << EncodableValue() << false;
}

void TestLinksChannel::onlyWebAddressesOpen() {
    QFETCH(EncodableValue, argument);
    QFETCH(bool, opens);
    RecordingLauncher launcher;
    // Declared after the launcher it points to, so it is destroyed first.
    UrlLauncherOverride installed(&launcher);
    Served channel;
    QCOMPARE(answerOf(channel.call("open", argument)), std::optional<bool>(opens));
    // The answer alone is not enough: a refused address must not have reached the opener at all.
    QCOMPARE(launcher.opened.size(), opens ? 1 : 0);
}

void TestLinksChannel::openerAnswersAndFailures() {
    RecordingLauncher launcher;
    UrlLauncherOverride installed(&launcher);
    Served channel;
    launcher.answer = false;
    QCOMPARE(answerOf(channel.call("open", EncodableValue("https://a.example"))), std::optional<bool>(false));
    // The exception must turn into a plain false for the caller.
    launcher.fails = true;
    QCOMPARE(answerOf(channel.call("open", EncodableValue("https://a.example"))), std::optional<bool>(false));
    // Both addresses were passed on, so each false came from the opener and not from the address
    // check.
    QCOMPARE(launcher.opened.size(), 2);
}

void TestLinksChannel::otherMethodsAreNotImplemented() {
    RecordingLauncher launcher;
    UrlLauncherOverride installed(&launcher);
    Served channel;
    // Method names are case-sensitive: "Open" is not "open", even with a good address.
    QVERIFY(std::holds_alternative<MethodNotImplemented>(channel.call("Open", EncodableValue("https://a.example"))));
    QVERIFY(launcher.opened.isEmpty());
}

// No window is needed, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestLinksChannel)
#include "tst_links_channel.moc"
