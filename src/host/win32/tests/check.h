#pragma once

// A small test runner for the Windows tests (no Qt on this side): named cases, checks that
// report and go on, and a non-zero exit code when any check failed.

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace check {

inline int &failures() {
    static int count = 0;
    return count;
}

inline std::string &currentCase() {
    static std::string name;
    return name;
}

inline void fail(const char *file, int line, const std::string &what) {
    ++failures();
    std::fprintf(stderr, "FAIL %s (%s:%d): %s\n", currentCase().c_str(), file, line, what.c_str());
    std::fflush(stderr);
}

inline std::string show(const std::string &value) { return '"' + value + '"'; }
inline std::string show(const char *value) { return show(std::string(value ? value : "")); }
inline std::string show(bool value) { return value ? "true" : "false"; }
template <typename T>
std::string show(const T &value) {
    return std::to_string(value);
}

struct Case {
    const char *name;
    std::function<void()> run;
};

// Runs every case, or only the one named on the command line.
inline int run(const std::vector<Case> &cases, int argc, char **argv) {
    bool ran = false;
    for (const Case &c : cases) {
        if (argc > 1 && std::strcmp(argv[1], c.name) != 0) continue;
        ran = true;
        currentCase() = c.name;
        const int before = failures();
        c.run();
        std::printf("%s %s\n", failures() == before ? "PASS" : "FAIL", c.name);
        std::fflush(stdout);
    }
    if (!ran) {
        std::fprintf(stderr, "no case named %s\n", argc > 1 ? argv[1] : "");
        return 2;
    }
    return failures() == 0 ? 0 : 1;
}

} // namespace check

#define CHECK(condition)                                                                      \
    do {                                                                                      \
        if (!(condition)) check::fail(__FILE__, __LINE__, #condition);                        \
    } while (0)

#define CHECK_EQ(actual, expected)                                                            \
    do {                                                                                      \
        const auto &check_actual_ = (actual);                                                 \
        const auto &check_expected_ = (expected);                                             \
        if (!(check_actual_ == check_expected_))                                              \
            check::fail(__FILE__, __LINE__,                                                   \
                        std::string(#actual " == " #expected ": got ") +                     \
                            check::show(check_actual_) + ", expected " +                      \
                            check::show(check_expected_));                                    \
    } while (0)
