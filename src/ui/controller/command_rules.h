#pragma once

// Pure rules of the main controller's commands, apart so that each can be checked without a
// window or a device.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

// A frame rate as the Device tab lists it: fixed, two decimals ("30.00", "7.50").
std::string format_framerate(float rate);

// The size of the list whose area is nearest to width x height (the first of equal distances);
// areas are compared in 64 bits. Empty for an empty list.
std::optional<std::pair<int, int>> nearest_resolution(const std::vector<std::pair<int, int>>& sizes, int width,
                                                      int height);

// Where snap mode saves an image taken at that time (milliseconds since 1970): the folder
// joined with the time and ".jpg"; a name that exists already, or was the previous one (its image
// may still wait for the writer), gets "_1", "_2" ... before the extension.
std::filesystem::path snap_file_path(const std::filesystem::path& folder, int64_t time_ms,
                                     const std::filesystem::path& previous = {});

} // namespace app

// The file-name part of a path as the capture commands name a file to the user: the text after
// its last "/"; empty when the path ends with one.
std::wstring file_name_of(const std::wstring& path);
