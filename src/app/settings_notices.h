#pragma once

// What the user must hear about the settings folder: that another instance owns it (at the
// start), and that settings could not be saved (at the end, before the program exits).

#include "helper/settings_folder.h"

#include <filesystem>
#include <string>

namespace application {

// The start-up notice of an instance whose settings another instance owns, in the user's
// language.
std::string settings_in_use_notice(const std::filesystem::path& folder);

// The text that tells the settings files were not saved: the folder and the system's reason, in
// the user's language.
std::string settings_not_saved_text(const helper::unsaved_settings& unsaved);

// When settings files could not be written (helper::settings_not_saved): logged, and told in a
// box that the user closes, unless a start-up notice said already that the folder keeps no
// settings; nothing when all were written. Where nobody may be there to close it (the program
// ends at a signal's request: `attended` false), the box's words go to standard error instead.
// Needs the Qt application; GUI thread.
void tell_settings_not_saved(bool attended);

} // namespace application
