// The program itself, started as its own process against the fake embedder: exit codes, the
// order of its calls, its arguments, the folder it takes "data" from, and the hand-off of a
// second start to the running copy.
#include "check.h"
#include "tests/plugin_order.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Starts Korvane.exe from this test's own folder as a child process and judges it from outside: by
// its exit code, by the window it shows, and by a log file whose path it gets through an
// environment variable. A case usually goes through Start, WaitForWindow, a posted WM_CLOSE and
// WaitForExit, and then reads the log. Each child belongs to a Program object, which ends it if it
// is still running, so a case that returns early leaves no running copy to catch the next case's
// start.
constexpr DWORD kWaitMs = 20000;
// FindVisible compares this name exactly, so it must equal the class the program registers;
// otherwise WaitForWindow finds nothing.
constexpr wchar_t kHostClass[] = L"KORVANE_HOST_WINDOW";

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    // The result has no trailing backslash, so callers add their own.
    return folder.substr(0, folder.find_last_of(L'\\'));
}

std::string Utf8(const std::wstring &text) {
    // WideCharToMultiByte treats a length of zero as an error, so empty text is answered before
    // the call.
    if (text.empty()) return {};
    // The first call has no buffer and only returns the byte count; the second fills a string of
    // that size. The length is passed explicitly, so no terminating zero is counted.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::wstring TempFolder(const wchar_t *name) {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    // GetTempPathW ends its path with a backslash, so the name follows directly. The process id
    // keeps parallel test runs apart, while repeated calls in one run give the same folder.
    std::wstring folder = std::wstring(base) + name + std::to_wstring(GetCurrentProcessId());
    // From the second call on the folder exists and this fails, which does no harm because the
    // path is still right.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Owns the two handles of a child process. It is passed by reference, since a copy's destructor
// would close the same handles again.
struct Program {
    PROCESS_INFORMATION info{};
    std::wstring log;
    bool started = false;

    ~Program() {
        if (!started) return;
        // A timeout of 0 only asks whether the process is still running.
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(info.hProcess, 99);
            // TerminateProcess returns before the process has ended, so this waits until its
            // window and open files are really gone.
            WaitForSingleObject(info.hProcess, kWaitMs);
        }
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
};

// Starts Korvane.exe with the command-line tail, logging the fake embedder's calls to `log`.
void Start(Program &program, const std::wstring &log, const std::wstring &tail,
           const wchar_t *failure = nullptr, const wchar_t *workingFolder = nullptr,
           const wchar_t *dpi = nullptr) {
    // Log names are reused, as fail.log is by three rows, so an old file must not pass for the
    // output of this start.
    DeleteFileW(log.c_str());
    program.log = log;
    SetEnvironmentVariableW(L"KORVANE_FAKE_EMBEDDER_LOG", log.c_str());
    // The child inherits this process's environment, so the variables are set before
    // CreateProcessW. A null value removes the variable, which leaves the child without that
    // setting.
    SetEnvironmentVariableW(L"KORVANE_FAKE_EMBEDDER_FAILURE", failure);
    SetEnvironmentVariableW(L"KORVANE_FAKE_EMBEDDER_DPI", dpi);
    const std::wstring exe = OwnFolder() + L"\\Korvane.exe";
    // The quotes keep a path with spaces together as the first argument. The tail is appended as
    // it stands, so the caller does any quoting inside it.
    std::wstring commandLine = L"\"" + exe + L"\"" + (tail.empty() ? L"" : L" " + tail);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into the command line, so it gets the buffer of a string that isn't
    // const.
    program.started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                     nullptr, workingFolder, &startup, &program.info) != 0;
    CHECK(program.started);
    // Removed again so that later children don't inherit the settings of this one.
    SetEnvironmentVariableW(L"KORVANE_FAKE_EMBEDDER_LOG", nullptr);
    SetEnvironmentVariableW(L"KORVANE_FAKE_EMBEDDER_FAILURE", nullptr);
    SetEnvironmentVariableW(L"KORVANE_FAKE_EMBEDDER_DPI", nullptr);
}

struct Search {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM parameter) {
    auto *search = reinterpret_cast<Search *>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // The process id matters because two copies can run at once, and the visibility test keeps a
    // window that was created but not yet shown from counting.
    if (owner == search->process && IsWindowVisible(window) && lstrcmpW(name, kHostClass) == 0) {
        search->found = window;
        // FALSE stops the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

HWND VisibleWindowOf(const Program &program) {
    Search search{program.info.dwProcessId, nullptr};
    // EnumWindows also returns FALSE when the callback stops it, so its result says nothing here;
    // found stays null if no window matched.
    EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForWindow(const Program &program) {
    for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
        if (HWND window = VisibleWindowOf(program)) return window;
        // Serves as the 50 ms pause between looks and also notices a program that ended without a
        // window, so the full 20 seconds aren't spent on it.
        if (WaitForSingleObject(program.info.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
}

// The exit code, or -1 when the program did not end in time. `sawWindow` tells whether the
// program showed its window meanwhile.
long WaitForExit(const Program &program, bool *sawWindow = nullptr) {
    // Without a process there is no handle to wait on; -1 differs from the 0 and 1 that the cases
    // expect.
    if (!program.started) return -1;
    for (DWORD waited = 0; waited < kWaitMs; waited += 20) {
        // The flag is only ever set, not cleared, so the caller must start it as false.
        if (sawWindow && VisibleWindowOf(program)) *sawWindow = true;
        if (WaitForSingleObject(program.info.hProcess, 20) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(program.info.hProcess, &code);
            return long(code);
        }
    }
    return -1;
}

std::vector<std::string> LogLines(const std::wstring &path) {
    std::vector<std::string> lines;
    FILE *file = _wfopen(path.c_str(), L"rb");
    // A missing file gives the same empty list as an empty one; the second-start checks rely on
    // this when the program logs nothing.
    if (!file) return lines;
    std::string text;
    char buffer[4096];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, read);
    std::fclose(file);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // Without a further newline, end is npos and substr cuts the huge count down to the rest
        // of the text, so an unfinished last line is kept. "a\nb\n" gives just "a" and "b".
        lines.push_back(text.substr(start, end - start));
        // Needed because npos + 1 wraps to 0, which would start the loop over from the beginning.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Compares whole lines, unlike StartsAny and InOrder, which accept a line that begins with the
// wanted text.
bool Contains(const std::vector<std::string> &lines, const std::string &wanted) {
    for (const std::string &line : lines)
        if (line == wanted) return true;
    return false;
}

bool StartsAny(const std::vector<std::string> &lines, const std::string &prefix) {
    for (const std::string &line : lines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// Whether `expected` appears in `lines` in this order (other lines may lie between).
bool InOrder(const std::vector<std::string> &lines, const std::vector<std::string> &expected) {
    // Index of the entry still awaited; each line can advance it by at most one. With "a", "b"
    // expected, the lines "a", "x", "b" take it to 1, 1, 2, and 2 means all were found.
    size_t next = 0;
    for (const std::string &line : lines)
        if (next < expected.size() && line.rfind(expected[next], 0) == 0) ++next;
    return next == expected.size();
}

std::wstring LogPath(const wchar_t *name) { return TempFolder(L"korvane-logs-") + L"\\" + name; }

void normalCloseEndsWithZero() {
    Program program;
    Start(program, LogPath(L"close.log"), L"");
    HWND window = WaitForWindow(program);
    CHECK(window != nullptr);
    // Returning here is enough to clean up, because the destructor of program ends the child.
    if (!window) return;
    RECT outer{};
    GetWindowRect(window, &outer);
    // At 96 dpi the window's position and size come through unscaled; the 120 dpi case below
    // checks the same numbers scaled.
    CHECK_EQ(outer.left, 10L);
    CHECK_EQ(outer.top, 10L);
    CHECK_EQ(outer.right - outer.left, 1280L);
    CHECK_EQ(outer.bottom - outer.top, 720L);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    CHECK(lstrcmpW(title, L"Korvane") == 0);

    // Posting returns at once, where sending would wait on the other process to handle the close.
    PostMessageW(window, WM_CLOSE, 0, 0);
    CHECK_EQ(WaitForExit(program), 0L);
    const std::vector<std::string> lines = LogLines(program.log);
    // Both channels get their callbacks before the first frame is requested and lose them before
    // the controller is destroyed.
    CHECK(InOrder(lines, AroundPluginRegistrations({"desktop.dpi 96", "controller.create"},
                                                   {
                                                       "messenger.callback com.korvane.workspace/app_badge set",
                                                       "messenger.callback com.korvane.workspace/links set",
                                                       "engine.next_frame_callback",
                                                       "controller.force_redraw",
                                                       "engine.frame",
                                                       "messenger.callback com.korvane.workspace/app_badge cleared",
                                                       "messenger.callback com.korvane.workspace/links cleared",
                                                       "controller.destroy",
                                                   })));
    // InOrder only says yes or no, so the whole log is printed after a failure to show which step
    // was absent or out of place.
    if (check::failures() > 0)
        for (const std::string &line : lines) std::fprintf(stderr, "  log: %s\n", line.c_str());
}

void theProgramScalesItsWindowForTheMonitor() {
    Program program;
    Start(program, LogPath(L"dpi.log"), L"", nullptr, nullptr, L"120");
    HWND window = WaitForWindow(program);
    CHECK(window != nullptr);
    if (!window) return;
    RECT outer{};
    GetWindowRect(window, &outer);
    // 120 dpi is 120 / 96 = 1.25 times the base: 10 becomes 12.5 and is expected as 12, 1280
    // becomes 1600 and 720 becomes 900.
    CHECK_EQ(outer.left, 12L);
    CHECK_EQ(outer.top, 12L);
    CHECK_EQ(outer.right - outer.left, 1600L);
    CHECK_EQ(outer.bottom - outer.top, 900L);
    PostMessageW(window, WM_CLOSE, 0, 0);
    CHECK_EQ(WaitForExit(program), 0L);
}

void aMissingViewOrEngineEndsWithOne() {
    struct Row {
        const char *fault;
        const wchar_t *failure;
    };
    const Row rows[] = {{"no view", L"view"}, {"no engine", L"engine"},
                        {"no view controller", L"controller"}};
    for (const Row &row : rows) {
        check::currentCase() = std::string("aMissingViewOrEngineEndsWithOne: ") + row.fault;
        // Declared inside the loop so that each row's process is finished and its handles closed
        // before the next row deletes and reuses fail.log.
        Program program;
        Start(program, LogPath(L"fail.log"), L"", row.failure);
        bool sawWindow = false;
        CHECK_EQ(WaitForExit(program, &sawWindow), 1L);
        CHECK(!sawWindow);
        const std::vector<std::string> lines = LogLines(program.log);
        // The log must show that the program got as far as creating the controller, and then
        // nothing of plugin registration or channels, so the exit code comes from that step.
        CHECK(StartsAny(lines, "controller.create"));
        CHECK(!StartsAny(lines, "engine.registrar"));
        CHECK(!StartsAny(lines, "messenger.callback"));
    }
}

void argumentsReachTheEngineInUtf8() {
    // Each of these characters takes two bytes in UTF-8, hence the 60000 expected below. 30000 of
    // them still fit under the Windows command-line limit of 32767 characters.
    const std::wstring longArgument(30000, L'\u0645');
    // The lone \xd800 has no UTF-8 form and is expected as an empty argument that keeps its place;
    // the final pair of quotes is an argument that is empty from the start.
    const std::wstring tail = L"plain \"with space\" " + longArgument + L" \xd800 \u00e9 \"\"";
    Program program;
    Start(program, LogPath(L"arguments.log"), tail);
    HWND window = WaitForWindow(program);
    CHECK(window != nullptr);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    CHECK_EQ(WaitForExit(program), 0L);
    std::vector<std::string> arguments;
    for (const std::string &line : LogLines(program.log))
        if (line.rfind("project.arg ", 0) == 0) arguments.push_back(line);
    std::string longUtf8;
    for (int i = 0; i < 30000; ++i) longUtf8 += "\xd9\x85";
    const std::vector<std::string> expected = {
        "project.arg 5 plain",
        "project.arg 10 with space",
        "project.arg 60000 " + longUtf8,
        "project.arg 0 ",  // the unpaired surrogate
        "project.arg 2 \xc3\xa9",
        "project.arg 0 ",
    };
    CHECK_EQ(arguments.size(), expected.size());
    // Bounded by both sizes, so a wrong number of arguments is reported above without reading past
    // either list.
    for (size_t i = 0; i < arguments.size() && i < expected.size(); ++i)
        CHECK(arguments[i] == expected[i]);
}

void dataIsTakenBesideTheProgram() {
    // A decoy "data\app.so" in the working folder must not be what the engine is given.
    const std::wstring elsewhere = TempFolder(L"korvane-elsewhere-");
    CreateDirectoryW((elsewhere + L"\\data").c_str(), nullptr);
    HANDLE decoy = CreateFileW((elsewhere + L"\\data\\app.so").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
    CloseHandle(decoy);

    Program program;
    Start(program, LogPath(L"folder.log"), L"", nullptr, elsewhere.c_str());
    HWND window = WaitForWindow(program);
    CHECK(window != nullptr);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    CHECK_EQ(WaitForExit(program), 0L);
    const std::vector<std::string> lines = LogLines(program.log);
    // The program lies in the same folder as this test, so its data paths can be built from
    // OwnFolder. They are compared as full lines, so a path relative to the working folder
    // wouldn't match.
    const std::string data = Utf8(OwnFolder()) + "\\data\\";
    CHECK(Contains(lines, "project.app " + data + "app.so"));
    CHECK(Contains(lines, "project.icu " + data + "icudtl.dat"));
    CHECK(Contains(lines, "project.assets " + data + "korvane_assets"));
}

void aSecondStartHandsItsLinkOver() {
    // Start of the line logged when a link is sent to the application; the link itself follows it.
    const std::string channel = "messenger.send com.korvane.workspace/deep_links link ";
    Program first;
    Start(first, LogPath(L"first.log"), L"korvane://join?company=00000000000000aa");
    HWND window = WaitForWindow(first);
    CHECK(window != nullptr);
    if (!window) return;
    // The first start's own link reaches the application too.
    CHECK(InOrder(LogLines(first.log), {"engine.registrar deep_links",
                                        channel + "korvane://join?company=00000000000000aa"}));

    {
        Program second;
        // The first copy is still running, so this start should only pass its link on and end with
        // 0.
        Start(second, LogPath(L"second.log"), L"korvane://join?company=0123456789abcdef");
        bool sawWindow = false;
        CHECK_EQ(WaitForExit(second, &sawWindow), 0L);
        CHECK(!sawWindow);
        // It ended before starting anything of the engine.
        CHECK(LogLines(second.log).empty());
    }
    bool delivered = false;
    // The second process may end before the first has logged the link, so the log is read again
    // every 50 ms for up to 10 seconds.
    for (int i = 0; i < 200 && !delivered; ++i) {
        delivered = Contains(LogLines(first.log), channel + "korvane://join?company=0123456789abcdef");
        if (!delivered) Sleep(50);
    }
    CHECK(delivered);

    {
        // Without a link a second start still ends, and the running copy comes back.
        ShowWindow(window, SW_MINIMIZE);
        CHECK(IsIconic(window));
        Program third;
        Start(third, LogPath(L"third.log"), L"");
        CHECK_EQ(WaitForExit(third), 0L);
        CHECK(LogLines(third.log).empty());
    }
    CHECK(IsWindowVisible(window));
    // A minimised window still counts as visible for IsWindowVisible, so only this check shows
    // that it was restored.
    CHECK(!IsIconic(window));

    PostMessageW(window, WM_CLOSE, 0, 0);
    // The first copy must have ended before the next start, which would otherwise hand over to it
    // and show no window.
    CHECK_EQ(WaitForExit(first), 0L);

    // With the first copy gone, a start is a first start again.
    Program again;
    Start(again, LogPath(L"again.log"), L"");
    HWND next = WaitForWindow(again);
    CHECK(next != nullptr);
    if (next) PostMessageW(next, WM_CLOSE, 0, 0);
    CHECK_EQ(WaitForExit(again), 0L);
}

} // namespace

int main(int argc, char **argv) {
    return check::run({{"normalCloseEndsWithZero", normalCloseEndsWithZero},
                       {"theProgramScalesItsWindowForTheMonitor",
                        theProgramScalesItsWindowForTheMonitor},
                       {"aMissingViewOrEngineEndsWithOne", aMissingViewOrEngineEndsWithOne},
                       {"argumentsReachTheEngineInUtf8", argumentsReachTheEngineInUtf8},
                       {"dataIsTakenBesideTheProgram", dataIsTakenBesideTheProgram},
                       {"aSecondStartHandsItsLinkOver", aSecondStartHandsItsLinkOver}},
                      argc, argv);
}
