/*
 * Keeps a script that fails again and again from flooding the log. A new line is written at once
 * and remembered; its repeats are counted and summed up at most once per RepeatInterval. When
 * MaxDistinctLines lines are known, further new ones share a single counter and their text is not
 * written.
 */
#include "plugins/overlay/script_error_log.h"

#include "plugins/overlay/script_time_limit.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace app {

ScriptErrorLog::ScriptErrorLog(std::string script) : script_(std::move(script)) {}

void ScriptErrorLog::report(const std::string& line)
{
    const auto known = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text == line; });
    if (known != lines_.end()) {
        count(*known, false);
        return;
    }
    if (lines_.size() < MaxDistinctLines) {
        spdlog::error("{}", line);
        lines_.push_back({line, 0, ScriptTimeLimit::now()});
        return;
    }
    if (!othersStarted_) {
        othersStarted_ = true;
        others_.written = ScriptTimeLimit::now();
    }
    count(others_, true);
}

void ScriptErrorLog::count(Line& line, bool other)
{
    ++line.repeats;
    const auto now = ScriptTimeLimit::now();
    const auto elapsed = now - line.written;
    // Summaries are written only from a report, so repeats followed by silence stay unwritten.
    if (elapsed < RepeatInterval)
        return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (other)
        spdlog::error("LUA: script '{}' reported {} other errors in {} s.", script_, line.repeats, seconds);
    else
        spdlog::error("LUA: script '{}' reported this error {} more times in {} s: {}", script_, line.repeats,
                      seconds, line.text);
    line.repeats = 0;
    line.written = now;
}

} // namespace app
