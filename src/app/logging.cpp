#include "app/logging.h"

#include "helper/directories.h"
#include "helper/product.h"
#include "helper/utf8.h"

#include <fmt/format.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace application {

namespace {

namespace fs = std::filesystem;

constexpr size_t log_file_size = 5'242'880;
constexpr size_t log_file_count = 3;

std::string last_error()
{
    return std::error_code(errno, std::generic_category()).message();
}

// Why the log file cannot be appended to, or nothing when it can. Opened without waiting: a
// named pipe in its place would otherwise hold the start for a reader that never comes.
std::optional<std::string> log_file_problem(const fs::path& file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return std::string(S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "it is not a regular file");
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return last_error();
    ::close(fd);
    return std::nullopt;
}

constexpr const char* console_only = "The program logs to the console only";

// The log file stays the program's: a program it starts (a script's command, a file's viewer, a
// restarted instance) would otherwise hold it open for writing. The sink opens it anew at every
// rotation.
spdlog::file_event_handlers own_file_only()
{
    spdlog::file_event_handlers handlers;
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
        const int fd = ::fileno(file);
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    };
    return handlers;
}

} // namespace

std::optional<std::string> settings_folder_problem(const fs::path& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return last_error();
    if (!S_ISDIR(st.st_mode))
        return std::string("it is a file, not a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return last_error();
    return std::nullopt;
}

std::optional<std::string> set_up_logging()
{
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic)};
    std::optional<std::string> problem;
    try {
        const fs::path folder = helper::to_path(settings_directory());
        if (const auto why = settings_folder_problem(folder)) {
            problem = fmt::format("The settings folder '{}' cannot be written: {}. Settings are not kept, and {}.",
                                  helper::path_utf8(folder), *why, "the program logs to the console only");
        } else {
            const fs::path log_file = folder / "log.txt";
            if (const auto why = log_file_problem(log_file)) {
                problem = fmt::format("The log file '{}' cannot be written: {}. {}.", helper::path_utf8(log_file), *why,
                                      console_only);
            } else {
                try {
                    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                        helper::path_utf8(log_file), log_file_size, log_file_count, false, own_file_only()));
                } catch (const std::exception& e) {
                    problem = fmt::format("The log file '{}' cannot be written: {}. {}.", helper::path_utf8(log_file),
                                          e.what(), console_only);
                }
            }
        }
    } catch (const fs::filesystem_error& e) {
        problem = fmt::format("The settings folder '{}' cannot be written: {}. Settings are not kept, and {}.",
                              helper::path_utf8(e.path1()), e.code().message(), "the program logs to the console only");
    }
    auto logger = std::make_shared<spdlog::logger>(helper::product_name, sinks.begin(), sinks.end());
    // The log must be on disk when the user is sent to read it, and a crash or a kill must not
    // take the lines before it: warnings and errors are written at once, the rest within a
    // second (the registry's flusher thread flushes every registered logger).
    logger->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(logger);
    spdlog::flush_every(log_flush_interval);

    spdlog::info("################## new session ####################");
    spdlog::info("Version: {}", helper::product_version_string());
    spdlog::info("###################################################");
    if (problem)
        spdlog::error("{}", *problem);
    return problem;
}

} // namespace application
