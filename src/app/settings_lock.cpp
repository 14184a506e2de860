#include "app/settings_lock.h"

#include "helper/settings_folder.h"
#include "helper/utf8.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>

#include <signal.h>

namespace application {

namespace {

// The process id the restarting instance left in the environment; 0 when there is none. Taken
// out of it, so that no program this one starts mistakes itself for a restart.
long restarted_from()
{
    const char* value = std::getenv(restarted_from_variable);
    long pid = 0;
    if (value) {
        const std::string text(value);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
        if (error != std::errc() || end != text.data() + text.size() || pid <= 0)
            pid = 0;
        ::unsetenv(restarted_from_variable);
    }
    return pid;
}

} // namespace

bool process_lives(long pid)
{
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return false;
    // "<pid> (<name>) <state> ...": the name may hold blanks and parentheses, the state follows
    // the last parenthesis.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

bool own_settings_folder(const std::filesystem::path& folder, helper::file_lock& lock)
{
    const std::filesystem::path file = folder / settings_lock_file_name;
    const long previous = restarted_from();
    const auto outcome = lock.take(file, [previous] { return process_lives(previous); });
    switch (outcome) {
    case helper::file_lock::outcome::held:
        return true;
    case helper::file_lock::outcome::failed:
        spdlog::warn("The settings lock '{}' cannot be made: {}; the program goes on without it",
                     helper::path_utf8(file), lock.problem());
        return true;
    case helper::file_lock::outcome::in_use:
        break;
    }
    spdlog::warn("Another instance of the program is using the settings in '{}'; the settings of this one are not "
                 "saved",
                 helper::path_utf8(folder));
    helper::refuse_settings_writes(true);
    return false;
}

} // namespace application
