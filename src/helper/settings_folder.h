#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The folder this process keeps its settings in, as write_file sees it: whether this process may
// write there (another instance of the program may own the folder), and which settings files
// could not be written. Settings are written at many places, by the model, the controllers and
// each plug-in, each logging its own failure; the user must hear once that settings are lost.

namespace helper {

// Start-up names the folder; until then (and in tests that name none) nothing here applies.
// The files directly in the folder are its settings files.
void set_settings_folder(const std::filesystem::path& folder);
std::filesystem::path settings_folder();

// Another instance of the program owns the folder: this one writes none of its settings there.
void refuse_settings_writes(bool refuse);
// Whether the file is a settings file that this process must not write.
bool settings_write_refused(const std::filesystem::path& file);

// What became of a write of the file: empty when it was written, otherwise the system's reason.
// A later write that succeeds makes up for an earlier failure of the same file.
void note_settings_write(const std::filesystem::path& file, std::string_view failure);

// The user was told at start that the folder cannot keep settings (it is a file, or may not be
// written): failed writes are still counted, and the user need not hear of them again.
void settings_folder_unusable_told();

// The settings files whose last write failed: how many, the first one's reason, and whether the
// user knows already.
struct unsaved_settings {
    std::filesystem::path folder;
    size_t files = 0;
    std::string reason;
    bool told_at_start = false;
};
std::optional<unsaved_settings> settings_not_saved();

} // namespace helper
