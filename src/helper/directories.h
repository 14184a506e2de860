#pragma once

#include <string>

// Where the executable, the read-only data, the resources and the per-user settings live,
// and the user's known folders. Paths are wide strings; convert them with helper::to_path.
namespace helper {

// Known folders, selected by number.
inline constexpr int folder_documents = 5;
inline constexpr int folder_roaming_app_data = 26;
inline constexpr int folder_local_app_data = 28;
inline constexpr int folder_program_data = 35;
inline constexpr int folder_pictures = 39;

// The known folder's path, or empty when the number is unknown or the folder cannot be found.
std::wstring known_folder_path(int folder);
std::wstring special_folder_path(int folder);

// Records the data and the local directory (start-up, before any reader runs). When the local
// directory exists it is probed by creating an empty file "write-test" in it.
void set_app_directories(const std::wstring& data_directory, const std::wstring& local_directory);
// The data directory; before start-up recorded one, "data" beside the executable.
std::wstring data_directory();
std::wstring local_directory();
bool local_directory_writable();

} // namespace helper

// The directory holding the running executable, without a trailing separator.
std::wstring executable_directory();

// The per-user settings directory: the user's configuration folder ($XDG_CONFIG_HOME, by
// default ~/.config) joined with the product string, created with all missing parents.
// Throws std::filesystem::filesystem_error ("exists", "create_directory").
std::wstring settings_directory();

// Fonts, images, shaders and the GUI skin are read from the resource directory; before
// start-up set one, "data" beside the executable.
void set_resource_directory(const std::wstring& directory);
std::wstring get_resource_directory();
// load_text_file of resource directory / name.
std::string load_resource_file(const std::wstring& name);
