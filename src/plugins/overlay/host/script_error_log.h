#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The error log of one script file, or of the script folder's scans. A script that fails at
// every render would write the same line 40 times a second, and the log, which keeps a bounded
// history, would lose everything that came before within minutes. So each distinct line is
// written once; while it repeats, a count of the repeats is written about once a minute, naming
// the script. A script whose lines all differ (a counter in the message) gets MaxDistinctLines
// of them; the rest are counted together. And a line is cut after MaxLineCharacters characters
// (a script's error message can be as long as its strings), with the count of what was cut.
//
// Every line names what it is about: a line that does not name the script (quoted, as
// 'name.lua' or as the interpreter's "name.lua" of positions) gets " (script 'name.lua')".
//
// A script's device keeps its log across reloads and switching the script off and on, so a
// script that fails at every reload is counted, not written again. Reports may come from the
// threads that run the script and from the one that loads it anew.
class ScriptErrorLog {
public:
    static constexpr std::chrono::seconds RepeatInterval{60};
    static constexpr size_t MaxDistinctLines = 16;
    static constexpr size_t MaxLineCharacters = 1000;

    enum class Level { Warning, Error };

    // The text as a log line shows it: whole up to MaxLineCharacters characters (UTF-8 sequences
    // counted as one), beyond that cut, followed by "... (N more characters)". Characters that
    // followed the text but were not kept (of a text too long to hold) count among those cut.
    static std::string cut(std::string_view text, size_t charactersNotKept = 0);
    // Whether the byte begins a character of UTF-8 text (does not continue a sequence): how the
    // characters of a line are counted.
    static bool beginsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

    // The log of the script of that file name; the log of something else (the folder of the
    // scripts, by its path) with another kind.
    explicit ScriptErrorLog(std::string name, std::string kind = "script");
    ScriptErrorLog(const ScriptErrorLog&) = delete;
    ScriptErrorLog& operator=(const ScriptErrorLog&) = delete;

    // Writes the line unless it was written before; a repeat is counted, and the count is
    // written once RepeatInterval has passed since the line or its last count. The clock is the
    // time limit's (ScriptTimeLimit::now). The line is cut as cut() cuts it.
    void report(const std::string& line, Level level = Level::Error, size_t charactersNotKept = 0);

private:
    struct Line {
        std::string text;
        int64_t repeats = 0;
        std::chrono::steady_clock::time_point written{};
        Level level = Level::Error;
    };
    void count(Line& line, bool other);
    std::string named(std::string line) const;

    const std::string name_;
    // "script 'name.lua'"
    const std::string subject_;
    std::mutex mutex_; // guards the lines
    std::vector<Line> lines_;
    Line others_;
    bool othersStarted_ = false;
};

} // namespace app
