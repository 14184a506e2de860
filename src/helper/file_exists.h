#pragma once

#include "helper/read_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace helper {

// Whether anything (a file, a folder, ...) is at the path, following symbolic links. The path
// counts as absent when it, or a folder on the way to it, does not exist (ENOENT, ENOTDIR) and
// when it is too long to name a file (ENAMETOOLONG); a link that points nowhere is absent too.
// Any other failure of the query (no permission to look, a loop of links, an I/O error) throws
// std::filesystem::filesystem_error for the operation "exists": the caller must not go on as if
// the file were missing and write over it. A name too long for the file system is looked for in
// its fitted form (helper::fit_path), where write_file stores it.
bool file_exists(const std::filesystem::path& path);
bool file_exists(const std::wstring& path);

// The existence test and the reading of a small settings file in one: empty when the file is
// absent by the rule above (nothing is logged), otherwise its whole text with CR LF read as LF.
// Read through helper::read_file: throws helper::file_read_error (a filesystem_error), naming
// the file and the reason, when anything but a regular file is at the path (a folder, a named
// pipe, a device), when the file is larger than the cap, or when it cannot be read.
std::optional<std::string> read_text_if_exists(const std::filesystem::path& path,
                                               std::uintmax_t cap = read_cap::settings);
std::optional<std::string> read_text_if_exists(const std::wstring& path, std::uintmax_t cap = read_cap::settings);

} // namespace helper
