#pragma once

// One instance of the program owns its settings folder: it holds a lock on a file there for as
// long as it runs. A second instance on the same folder is told so and saves nothing there,
// or whichever closed last would write over the other's settings. A restart is no second
// instance: the old one lets the lock go after its last settings write and names itself to the
// new one, which waits for the lock as long as the old one lives.

#include "helper/file_lock.h"

#include <filesystem>

namespace application {

// The lock file in the settings folder.
inline constexpr const char* settings_lock_file_name = "instance.lock";
// Set by a restarting instance for the new one: its own process id.
inline constexpr const char* restarted_from_variable = "DODADAR_RESTARTED_FROM";

// Takes the lock of the settings folder into `lock`. False when another instance holds it:
// this one then refuses every settings write (helper::refuse_settings_writes) and the log says
// why. A lock that cannot be made (a folder that cannot be written, say) is logged and the
// program goes on as the owner. Reads and forgets restarted_from_variable.
bool own_settings_folder(const std::filesystem::path& folder, helper::file_lock& lock);

// Whether the process is there and has not ended (a process that ended but was not yet reaped
// by its parent counts as ended).
bool process_lives(long pid);

} // namespace application
