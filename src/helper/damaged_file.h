#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace helper {

// A settings file that is there but could not be read is kept as "<name>.bak" (over an older
// one) before the program writes its own file in its place. A readable file whose text its reader
// does not understand is copied, byte for byte, and stays where it is until that save; one that
// cannot be read at all (not a regular file, larger than its cap, no permission) is moved aside,
// so that a folder or a named pipe no longer stands in the way of the save, and nothing that
// could not be read is read. The file, the error and where it was kept are logged at warning
// level (the reader reports its own failure as it always has). Never throws; true when the file
// was kept.
bool keep_damaged_file(const std::filesystem::path& path, std::string_view error) noexcept;
bool keep_damaged_file(const std::wstring& path, std::string_view error) noexcept;

// read_text_if_exists (settings cap) for a settings file: one that is there but cannot be read is
// kept as above, and the error (helper::file_read_error) is thrown on to the caller, which
// reports it as it reports any other failure of its file.
std::optional<std::string> read_settings_text(const std::filesystem::path& path);
std::optional<std::string> read_settings_text(const std::wstring& path);

} // namespace helper
