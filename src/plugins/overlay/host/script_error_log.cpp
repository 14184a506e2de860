#include "plugins/overlay/host/script_error_log.h"

#include "plugins/overlay/host/script_time_limit.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace app {

ScriptErrorLog::ScriptErrorLog(std::string script) : script_(std::move(script)) {}

std::string ScriptErrorLog::cut(std::string_view text)
{
    // A character begins at every byte that does not continue a UTF-8 sequence.
    const auto begins = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    size_t characters = 0;
    size_t end = 0;
    for (; end < text.size(); ++end) {
        if (begins(text[end]) && characters++ == MaxLineCharacters)
            break;
    }
    if (end == text.size())
        return std::string(text);
    const auto more = std::count_if(text.begin() + std::ptrdiff_t(end), text.end(), begins);
    return fmt::format("{}... ({} more characters)", text.substr(0, end), more);
}

void ScriptErrorLog::report(const std::string& text)
{
    const std::string line = cut(text);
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
