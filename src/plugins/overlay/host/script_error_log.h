#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The error log of one loaded script. A script that fails at every render would write the same
// line 40 times a second, and the log, which keeps a bounded history, would lose everything
// that came before within minutes. So each distinct line is written once; while it repeats, a
// count of the repeats is written about once a minute, naming the script. A script whose lines
// all differ (a counter in the message) gets MaxDistinctLines of them; the rest are counted
// together. And a line is cut after MaxLineCharacters characters (a script's error message can
// be as long as its strings), with the count of what was cut.
class ScriptErrorLog {
public:
    static constexpr std::chrono::seconds RepeatInterval{60};
    static constexpr size_t MaxDistinctLines = 16;
    static constexpr size_t MaxLineCharacters = 1000;

    // The text as a log line shows it: whole up to MaxLineCharacters characters (UTF-8 sequences
    // counted as one), beyond that cut, followed by "... (N more characters)".
    static std::string cut(std::string_view text);

    // The script's file name, as the count lines name it.
    explicit ScriptErrorLog(std::string script);

    // Writes the line at error level unless it was written before; a repeat is counted, and the
    // count is written once RepeatInterval has passed since the line or its last count. The
    // clock is the time limit's (ScriptTimeLimit::now).
    void report(const std::string& line);

private:
    struct Line {
        std::string text;
        int64_t repeats = 0;
        std::chrono::steady_clock::time_point written{};
    };
    void count(Line& line, bool other);

    std::string script_;
    std::vector<Line> lines_;
    Line others_;
    bool othersStarted_ = false;
};

} // namespace app
