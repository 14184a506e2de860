#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// File names the file system cannot take. A device's settings files are named after the device,
// and a picture opened as a device is named by its whole path, so its file names can pass the
// limit of one name (255 bytes) although every one of them is legal otherwise. Such a name is
// stored shortened, the same way in every run and every build, so the file is found again.

namespace helper {

// The longest file name (one element of a path) the file systems in use take, in bytes.
inline constexpr size_t file_name_limit = 255;

// FNV-1a, 64 bits, over the bytes. Fixed by its definition, unlike std::hash, so a name made
// from it stays the same across builds and library versions.
uint64_t fnv1a_64(std::string_view bytes);

// The name as it is when it has at most `limit` bytes. A longer one becomes its beginning, "~",
// the 16 hex digits of fnv1a_64 over the whole name, and its last 64 bytes or so (where the
// kind of file shows: "_histogram.json"), `limit` bytes at most and never cut inside a UTF-8
// character. Two names that differ anywhere give different results but for a collision of the
// hash.
std::string fit_file_name(std::string_view name, size_t limit = file_name_limit);

// The path with its last element fitted (fit_file_name); the folders are left as they are.
std::filesystem::path fit_path(const std::filesystem::path& path);

} // namespace helper
