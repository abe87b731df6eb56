// The badge channel's calls through the engine's messenger, the title, the taskbar overlay and
// the pixels of the badge icon.
#include "check.h"
#include "tests/fake_taskbar.h"
#include "tests/recorded.h"

#include "host/win32/badge_channel.h"
#include "host/win32/host_window.h"
#include "host/win32/taskbar_badge.h"

#include "platform/channels/standard_codec.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace channels = platform::channels;

namespace {

std::string Title(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    std::string out;
    for (const wchar_t *c = text; *c; ++c) out += char(*c);
    return out;
}

std::unique_ptr<HostWindow> MakeWindow() {
    FakeEmbedderReset();
    auto window = std::make_unique<HostWindow>(EngineProject{});
    CHECK(window->Create(L"Korvane", {10, 10}, {1280, 720}));
    return window;
}

// Sends a call as the application does and gives back the decoded answer.
std::optional<channels::MethodResult> Call(const channels::Bytes &bytes) {
    const int handled = FakeEmbedderCall(kBadgeChannelName, bytes.data(), bytes.size());
    CHECK_EQ(handled, 1); // answered before the handler returned
    const uint8_t *data = nullptr;
    const size_t size = FakeEmbedderLastAnswer(&data);
    return channels::decodeEnvelope(channels::Bytes(data, data + size));
}

std::optional<channels::MethodResult> Call(const std::string &method,
                                           const channels::EncodableValue &argument) {
    const std::optional<channels::Bytes> bytes = channels::encodeMethodCall({method, argument});
    CHECK(bytes.has_value());
    return Call(*bytes);
}

enum class Answer { Success, InvalidCount, NotImplemented };

void CheckAnswer(const std::optional<channels::MethodResult> &result, Answer expected) {
    CHECK(result.has_value());
    if (!result) return;
    switch (expected) {
    case Answer::Success: {
        const auto *success = std::get_if<channels::MethodSuccess>(&*result);
        CHECK(success != nullptr);
        if (success) CHECK(success->value.isNull());
        break;
    }
    case Answer::InvalidCount: {
        const auto *error = std::get_if<channels::MethodError>(&*result);
        CHECK(error != nullptr);
        if (!error) break;
        CHECK_EQ(error->code, std::string("invalid_count"));
        CHECK(error->message.has_value());
        CHECK_EQ(error->message.value_or(""), std::string("Invalid badge count"));
        CHECK(error->details.isNull());
        break;
    }
    case Answer::NotImplemented:
        CHECK(std::holds_alternative<channels::MethodNotImplemented>(*result));
        break;
    }
}

void badgeCallTable() {
    auto window = MakeWindow();
    HWND handle = window->WindowHandle();
    struct Row {
        const char *fault;
        std::string method;
        channels::EncodableValue argument;
        Answer answer;
        const char *title;
    };
    const Row rows[] = {
        {"0 clears the count", "setCount", std::int32_t(0), Answer::Success, "Korvane"},
        {"1 has no singular form of its own", "setCount", std::int32_t(1), Answer::Success,
         "(1) Korvane"},
        {"9", "setCount", std::int32_t(9), Answer::Success, "(9) Korvane"},
        {"10 shows in full in the title", "setCount", std::int32_t(10), Answer::Success,
         "(10) Korvane"},
        {"the largest 32-bit count", "setCount", std::int32_t(2147483647), Answer::Success,
         "(2147483647) Korvane"},
        {"a count beyond 32 bits", "setCount", std::int64_t(2147483648LL), Answer::InvalidCount,
         nullptr},
        {"a small count held as 64 bits", "setCount", std::int64_t(5), Answer::InvalidCount,
         nullptr},
        {"a negative count", "setCount", std::int32_t(-1), Answer::InvalidCount, nullptr},
        {"no argument", "setCount", channels::EncodableValue(), Answer::InvalidCount, nullptr},
        {"a real number", "setCount", 3.0, Answer::InvalidCount, nullptr},
        {"a text", "setCount", "3", Answer::InvalidCount, nullptr},
        {"a truth value", "setCount", true, Answer::InvalidCount, nullptr},
        {"a list holding a count", "setCount",
         channels::EncodableList{channels::EncodableValue(std::int32_t(3))}, Answer::InvalidCount,
         nullptr},
        {"another letter case", "SetCount", std::int32_t(3), Answer::NotImplemented, nullptr},
        {"all lower case", "setcount", std::int32_t(3), Answer::NotImplemented, nullptr},
        {"a trailing space", "setCount ", std::int32_t(3), Answer::NotImplemented, nullptr},
        {"another method", "clear", std::int32_t(3), Answer::NotImplemented, nullptr},
    };
    for (const Row &row : rows) {
        check::currentCase() = std::string("badgeCallTable: ") + row.fault;
        CheckAnswer(Call("setCount", std::int32_t(4)), Answer::Success);
        CHECK_EQ(Title(handle), std::string("(4) Korvane"));
        CheckAnswer(Call(row.method, row.argument), row.answer);
        // A refused call leaves the title as it was.
        CHECK_EQ(Title(handle), std::string(row.title ? row.title : "(4) Korvane"));
    }

    check::currentCase() = "badgeCallTable: bytes that are no call";
    const channels::Bytes garbage = {0xff, 0x01};
    CheckAnswer(Call(garbage), Answer::NotImplemented);
    CHECK_EQ(Title(handle), std::string("(4) Korvane"));
}

HWND PlainWindow() {
    return CreateWindowExW(0, L"STATIC", L"Korvane", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

std::string Taskbar() { return Joined(RecordedLinesStarting({"taskbar."})); }

void overlayWaitsForTheTaskbarButton() {
    SetTaskbarFactory(&FakeTaskbar::Make);
    FakeTaskbar::Reset();
    FakeEmbedderReset();
    HWND window = PlainWindow();
    {
        TaskbarBadge badge(window);
        badge.SetCount(3);
        CHECK_EQ(Title(window), std::string("(3) Korvane"));
        CHECK_EQ(Taskbar(), std::string());

        badge.OnTaskbarButtonCreated();
        CHECK_EQ(Taskbar(), Joined({"taskbar.make", "taskbar.init",
                                    "taskbar.overlay icon 3 unread messages"}));

        FakeEmbedderReset();
        badge.SetCount(0);
        badge.SetCount(1);
        badge.SetCount(-7);
        CHECK_EQ(badge.Count(), 0);
        CHECK_EQ(Title(window), std::string("Korvane"));
        // One object is kept between changes.
        CHECK_EQ(Taskbar(), Joined({"taskbar.overlay none 0 unread messages",
                                    "taskbar.overlay icon 1 unread messages",
                                    "taskbar.overlay none 0 unread messages"}));

        // The shell restarted: a new object shows the current count again.
        badge.SetCount(12);
        FakeEmbedderReset();
        badge.OnTaskbarButtonCreated();
        CHECK_EQ(Taskbar(), Joined({"taskbar.release", "taskbar.make", "taskbar.init",
                                    "taskbar.overlay icon 12 unread messages"}));
        FakeEmbedderReset();
    }
    CHECK_EQ(Taskbar(), Joined({"taskbar.release"}));
    CHECK_EQ(FakeTaskbar::alive, 0);
    DestroyWindow(window);
    SetTaskbarFactory(nullptr);
}

void aFailedTaskbarIsTriedAgain() {
    SetTaskbarFactory(&FakeTaskbar::Make);
    FakeTaskbar::Reset();
    FakeEmbedderReset();
    HWND window = PlainWindow();
    {
        TaskbarBadge badge(window);
        FakeTaskbar::refuseToMake = true;
        badge.OnTaskbarButtonCreated();
        badge.SetCount(2);
        CHECK_EQ(Title(window), std::string("(2) Korvane"));
        CHECK_EQ(Taskbar(), Joined({"taskbar.make refused", "taskbar.make refused"}));

        FakeEmbedderReset();
        FakeTaskbar::refuseToMake = false;
        FakeTaskbar::initAnswer = E_FAIL;
        badge.SetCount(5);
        CHECK_EQ(Title(window), std::string("(5) Korvane"));
        CHECK_EQ(Taskbar(), Joined({"taskbar.make", "taskbar.init failed", "taskbar.release"}));

        FakeEmbedderReset();
        FakeTaskbar::initAnswer = S_OK;
        badge.SetCount(6);
        CHECK_EQ(Taskbar(), Joined({"taskbar.make", "taskbar.init",
                                    "taskbar.overlay icon 6 unread messages"}));
    }
    CHECK_EQ(FakeTaskbar::alive, 0);
    DestroyWindow(window);
    SetTaskbarFactory(nullptr);
}

void theWindowPassesTheButtonAnnouncementToTheBadge() {
    SetTaskbarFactory(&FakeTaskbar::Make);
    FakeTaskbar::Reset();
    auto window = MakeWindow();
    // A count set while the window is still hidden shows once the button is announced.
    CheckAnswer(Call("setCount", std::int32_t(8)), Answer::Success);
    CHECK_EQ(Taskbar(), std::string());
    FakeEmbedderDrawFrame();
    const LRESULT result = SendMessageW(window->WindowHandle(),
                                        RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    CHECK_EQ(result, LRESULT(0));
    CHECK_EQ(Taskbar(), Joined({"taskbar.make", "taskbar.init",
                                "taskbar.overlay icon 8 unread messages"}));
    window.reset();
    SetTaskbarFactory(nullptr);
}

// The icon's colour pixels as 0xAARRGGBB, top row first.
std::vector<std::uint32_t> Pixels(HICON icon, std::vector<std::uint8_t> *maskBits = nullptr) {
    std::vector<std::uint32_t> pixels(256, 0);
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    HDC screen = GetDC(nullptr);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = 16;
    format.bmiHeader.biHeight = -16;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    GetDIBits(screen, info.hbmColor, 0, 16, pixels.data(), &format, DIB_RGB_COLORS);
    if (maskBits) {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[2];
        } mono{};
        mono.header.biSize = sizeof(BITMAPINFOHEADER);
        mono.header.biWidth = 16;
        mono.header.biHeight = -16;
        mono.header.biPlanes = 1;
        mono.header.biBitCount = 1;
        mono.header.biCompression = BI_RGB;
        maskBits->assign(16 * 4, 0xAA);
        GetDIBits(screen, info.hbmMask, 0, 16, maskBits->data(),
                  reinterpret_cast<BITMAPINFO *>(&mono), DIB_RGB_COLORS);
    }
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

std::vector<std::uint32_t> IconFor(std::int64_t count, std::vector<std::uint8_t> *mask = nullptr) {
    HICON icon = MakeBadgeIcon(count);
    CHECK(icon != nullptr);
    if (!icon) return {};
    std::vector<std::uint32_t> pixels = Pixels(icon, mask);
    DestroyIcon(icon);
    return pixels;
}

// Writes the picture as a 32-bit bitmap for a person to look at.
void SavePicture(const std::vector<std::uint32_t> &pixels, const std::string &name) {
    char folder[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("KORVANE_WINDOWS_TEST_OUTPUT", folder, MAX_PATH)) return;
    const std::string path = std::string(folder) + "\\" + name + ".bmp";
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    BITMAPFILEHEADER fileHeader{};
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = 16;
    header.biHeight = -16;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    fileHeader.bfType = 0x4D42;
    fileHeader.bfOffBits = sizeof(fileHeader) + sizeof(header);
    fileHeader.bfSize = fileHeader.bfOffBits + 1024;
    std::fwrite(&fileHeader, sizeof(fileHeader), 1, file);
    std::fwrite(&header, sizeof(header), 1, file);
    std::fwrite(pixels.data(), 4, pixels.size(), file);
    std::fclose(file);
}

void badgeIconPixels() {
    constexpr std::uint32_t kDisc = 0xFFC32636;  // red 195, green 38, blue 54
    constexpr std::uint32_t kWhite = 0xFFFFFFFF;
    const std::int64_t counts[] = {1, 5, 9, 10, 99, 2147483647};
    for (std::int64_t count : counts) {
        check::currentCase() = "badgeIconPixels: " + std::to_string(count);
        std::vector<std::uint8_t> mask;
        const std::vector<std::uint32_t> pixels = IconFor(count, &mask);
        CHECK_EQ(pixels.size(), size_t(256));
        if (pixels.size() != 256) continue;
        SavePicture(pixels, "badge-" + std::to_string(count));
        int white = 0, disc = 0;
        for (std::uint32_t p : pixels) {
            const std::uint32_t alpha = p >> 24;
            CHECK(alpha == 0 || alpha == 255);
            if (alpha == 0) CHECK_EQ(p, std::uint32_t(0));
            if (alpha == 255) CHECK(p == kDisc || p == kWhite);
            white += p == kWhite;
            disc += p == kDisc;
        }
        // Transparent corners, the disc at the edges' middles, white text inside.
        for (int corner : {0, 15, 240, 255}) CHECK_EQ(pixels[corner] >> 24, std::uint32_t(0));
        CHECK_EQ(pixels[0 * 16 + 8], kDisc);
        CHECK_EQ(pixels[8 * 16 + 0], kDisc);
        CHECK_EQ(pixels[15 * 16 + 8], kDisc);
        CHECK(white > 4);
        CHECK(disc > 120);
        for (std::uint8_t bits : mask) CHECK_EQ(int(bits), 0);
    }

    check::currentCase() = "badgeIconPixels: 9+ from 10";
    const auto ten = IconFor(10);
    CHECK(ten == IconFor(99));
    CHECK(ten == IconFor(2147483647));
    CHECK(ten != IconFor(9));
    CHECK(IconFor(1) != IconFor(9));
}

} // namespace

int main(int argc, char **argv) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int code = check::run(
        {{"badgeCallTable", badgeCallTable},
         {"overlayWaitsForTheTaskbarButton", overlayWaitsForTheTaskbarButton},
         {"aFailedTaskbarIsTriedAgain", aFailedTaskbarIsTriedAgain},
         {"theWindowPassesTheButtonAnnouncementToTheBadge",
          theWindowPassesTheButtonAnnouncementToTheBadge},
         {"badgeIconPixels", badgeIconPixels}},
        argc, argv);
    CoUninitialize();
    return code;
}
