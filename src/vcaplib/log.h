#pragma once

// The library's logging hook. The library cannot use the program's logger, so it reports
// through a handler that the program installs; until then warnings and errors go to stderr.

#include <functional>
#include <string>

namespace VcapLib {

enum class LogLevel { info, warning, error };
using LogHandler = std::function<void(LogLevel level, const std::string& message)>;

// Installs the handler (an empty one restores the default). Any thread; the handler may be
// called on any of the library's threads and must not call back into the library. Returns once
// no call of the handler it replaced is under way, so the program can take its handler back
// before its logger goes.
void setLogHandler(LogHandler handler);

void log(LogLevel level, const std::string& message);

} // namespace VcapLib
