// The links channel: only an http or https address with a host reaches the opener, the answer is
// the opener's, and the window serves the channel through the engine's messenger.
#include "check.h"
#include "tests/fake_embedder_control.h"

#include "host/win32/host_window.h"
#include "host/win32/links_channel.h"

#include "platform/channels/standard_codec.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace channels = platform::channels;

namespace {

// Sends calls to the links handler in two ways: directly through Answer, with an opener that only
// records addresses, and through a HostWindow whose messenger is driven by the fake embedder. The
// recorded list and openerAnswer are shared between cases, so a case that counts addresses clears
// the list first, and the refusal case sets the answer back to true.
std::vector<std::wstring> &opened() {
    static std::vector<std::wstring> list;
    return list;
}

bool openerAnswer = true;

bool RecordingOpener(const std::wstring &address) {
    // Recorded before answering, so a refused address still counts as one that reached the opener.
    opened().push_back(address);
    return openerAnswer;
}

// The answer of one call: 1 true, 0 false, -1 anything else.
int Answer(const std::string &method, const channels::EncodableValue &argument) {
    MethodResult result;
    HandleLinksCall(MethodCall{method, argument}, result, &RecordingOpener);
    const channels::MethodResult answer = result.Answer();
    const auto *success = std::get_if<channels::MethodSuccess>(&answer);
    if (!success) return -1;
    // A success whose value is not a bool gives a null pointer here and ends as -1, so it can't be
    // mistaken for a false answer.
    const bool *value = success->value.get<bool>();
    return value ? int(*value) : -1;
}

void linksCallTable() {
    struct Row {
        const char *name;
        channels::EncodableValue argument;
        int answer;
        // Kept apart from the answer because a 0 alone doesn't tell an address that was filtered
        // out from one the opener refused.
        bool reachesOpener;
    };
    const std::vector<Row> rows = {
        {"https", "https://status.korvane.example/up?x=1#top", 1, true},
        {"scheme in capitals", "HTTP://STATUS.KORVANE.EXAMPLE/", 1, true},
        {"port and escape", "https://a.example:8443/a%20b", 1, true},
        {"address literal", "http://[::1]:8080/", 1, true},
        {"javascript", "javascript:alert(1)", 0, false},
        {"file", "file:///C:/Windows/notepad.exe", 0, false},
        {"mailto", "mailto:someone@korvane.example", 0, false},
        {"no host", "https:///path", 0, false},
        {"blank inside", "https://a.example/a b", 0, false},
        {"quote inside", "https://a.example/\"&calc", 0, false},
        {"bad escape", "https://a.example/%zz", 0, false},
        {"letters in the port", "https://a.example:80x/", 0, false},
        {"not ASCII", "https://a.example/\xd9\x85", 0, false},
        {"a number", std::int32_t(7), 0, false},
        {"nothing", channels::EncodableValue(), 0, false},
    };
    for (const Row &row : rows) {
        // Cleared for each row, so the size checked below counts this one call: 1 if it reached
        // the opener, otherwise 0.
        opened().clear();
        // Puts the row's name into the case name, so a failed check tells which address it was.
        check::currentCase() = std::string("linksCallTable/") + row.name;
        CHECK_EQ(Answer("open", row.argument), row.answer);
        CHECK_EQ(int(opened().size()), row.reachesOpener ? 1 : 0);
    }
    check::currentCase() = "linksCallTable";
}

void openerRefusalAndOtherMethods() {
    opened().clear();
    openerAnswer = false;
    CHECK_EQ(Answer("open", "https://a.example"), 0);
    CHECK_EQ(int(opened().size()), 1);
    // The variable outlives this case, so it has to be true again for whatever runs next.
    openerAnswer = true;
    // Method names are case sensitive: "Open" gives no bool answer, and the list stays at the one
    // address from the call before.
    CHECK_EQ(Answer("Open", "https://a.example"), -1);
    CHECK_EQ(int(opened().size()), 1);
}

void theWindowServesTheChannel() {
    FakeEmbedderReset();
    auto window = std::make_unique<HostWindow>(EngineProject{});
    CHECK(window->Create(L"Korvane", {10, 10}, {1280, 720}));
    // An address the shell must never see: answered false without opening anything.
    const std::optional<channels::Bytes> call = channels::encodeMethodCall({"open", "file:///C:/x"});
    CHECK(call.has_value());
    // The 1 here and the 0 after the window is gone are the pair that matters: the channel has a
    // handler exactly while the window lives.
    CHECK_EQ(FakeEmbedderCall(kLinksChannelName, call->data(), call->size()), 1);
    const uint8_t *data = nullptr;
    const size_t size = FakeEmbedderLastAnswer(&data);
    const std::optional<channels::MethodResult> answer = channels::decodeEnvelope(channels::Bytes(data, data + size));
    CHECK(answer.has_value());
    if (answer) {
        const auto *success = std::get_if<channels::MethodSuccess>(&*answer);
        CHECK(success != nullptr);
        // The refusal must be a success envelope holding false, not an error envelope.
        if (success) CHECK(success->value == channels::EncodableValue(false));
    }
    // Destroying the window must also take its handler off the messenger, which the same call then
    // shows by returning 0.
    window.reset();
    CHECK_EQ(FakeEmbedderCall(kLinksChannelName, call->data(), call->size()), 0);
}

} // namespace

int main(int argc, char **argv) {
    return check::run({{"linksCallTable", linksCallTable},
                       {"openerRefusalAndOtherMethods", openerRefusalAndOtherMethods},
                       {"theWindowServesTheChannel", theWindowServesTheChannel}},
                      argc, argv);
}
