#pragma once

// Reading the fake embedder's record in tests.

#include "tests/fake_embedder_control.h"

#include <string>
#include <vector>

inline std::vector<std::string> RecordedLines() {
    std::vector<std::string> lines;
    for (size_t i = 0; i < FakeEmbedderLineCount(); ++i) lines.emplace_back(FakeEmbedderLine(i));
    return lines;
}

// The lines that begin with one of the prefixes, in their order.
inline std::vector<std::string> RecordedLinesStarting(const std::vector<std::string> &prefixes) {
    std::vector<std::string> kept;
    for (const std::string &line : RecordedLines())
        for (const std::string &prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) {
                kept.push_back(line);
                break;
            }
    return kept;
}

inline std::string Joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &line : lines) out += line + "\n";
    return out;
}
