/*
 * Writes a script's errors to the log without letting a recurring one flood it. Each text is cut,
 * given the script's name if it lacks it, then compared with the lines already written: a new one
 * is written at once, a known one only counted. Once MaxDistinctLines are held, further new lines
 * share one counter.
 */
#include "plugins/overlay/host/script_error_log.h"

#include "plugins/overlay/host/script_time_limit.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace app {

namespace {

void write(ScriptErrorLog::Level level, const std::string& line)
{
    if (level == ScriptErrorLog::Level::Warning)
        spdlog::warn("{}", line);
    else
        spdlog::error("{}", line);
}

} // namespace

ScriptErrorLog::ScriptErrorLog(std::string name, std::string kind)
    : name_(std::move(name)), subject_(fmt::format("{} '{}'", kind, name_))
{
}

std::string ScriptErrorLog::cut(std::string_view text, size_t charactersNotKept)
{
    size_t characters = 0;
    size_t end = 0;
    // Stops where character MaxLineCharacters + 1 begins, so a text of exactly that many is kept
    // whole.
    for (; end < text.size(); ++end) {
        if (beginsCharacter(text[end]) && characters++ == MaxLineCharacters)
            break;
    }
    if (end == text.size() && charactersNotKept == 0)
        return std::string(text);
    const auto more =
        size_t(std::count_if(text.begin() + std::ptrdiff_t(end), text.end(), &beginsCharacter)) + charactersNotKept;
    return fmt::format("{}... ({} more characters)", text.substr(0, end), more);
}

std::string ScriptErrorLog::named(std::string line) const
{
    for (const char quote : {'\'', '"'}) {
        if (line.find(quote + name_ + quote) != std::string::npos)
            return line;
    }
    return line + " (" + subject_ + ")";
}

void ScriptErrorLog::report(const std::string& text, Level level, size_t charactersNotKept)
{
    const std::string line = named(cut(text, charactersNotKept));
    std::lock_guard lock(mutex_);
    const auto known = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text == line; });
    if (known != lines_.end()) {
        count(*known, false);
        return;
    }
    if (lines_.size() < MaxDistinctLines) {
        write(level, line);
        lines_.push_back({line, 0, ScriptTimeLimit::now(), level});
        return;
    }
    // The interval starts at the first line over the limit, which is itself only counted; the
    // summary keeps that line's level.
    if (!othersStarted_) {
        othersStarted_ = true;
        others_.written = ScriptTimeLimit::now();
        others_.level = level;
    }
    count(others_, true);
}

// Call with mutex_ held, as report does. A summary comes out only when a repeat arrives: after
// three within RepeatInterval, a fourth past it writes "4 more times" and restarts the count at 0.
void ScriptErrorLog::count(Line& line, bool other)
{
    ++line.repeats;
    const auto now = ScriptTimeLimit::now();
    const auto elapsed = now - line.written;
    if (elapsed < RepeatInterval)
        return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (other)
        write(line.level, fmt::format("LUA: {} reported {} other errors in {} s.", subject_, line.repeats, seconds));
    else
        write(line.level, fmt::format("LUA: {} reported this error {} more times in {} s: {}", subject_, line.repeats,
                                      seconds, line.text));
    line.repeats = 0;
    line.written = now;
}

} // namespace app
