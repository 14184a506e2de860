#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace application {

// How long an info line may wait in the log's buffer before it is written out.
inline constexpr std::chrono::seconds log_flush_interval{1};

// The program's logger, made the default logger: coloured console output and a rotating
// "log.txt" in the settings directory (5,242,880 bytes, 3 files), then the session banner.
// Warnings and errors reach the file as they are logged, the other lines within
// log_flush_interval. When the settings folder or the log file cannot be written (a file where
// the folder should be, a folder that cannot be made or written, a log file that is a folder or
// may not be written), the program logs to the console alone and goes on: the answer says what
// cannot be written, naming the path and the reason, for the user. Never throws for the log file
// or the folder.
std::optional<std::string> set_up_logging();

// Why the settings folder cannot take files (missing, a file, not writable), or nothing when it
// can.
std::optional<std::string> settings_folder_problem(const std::filesystem::path& folder);

} // namespace application
