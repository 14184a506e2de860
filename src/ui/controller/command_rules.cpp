/*
 * Stateless helpers that turn their arguments into a text, a size or a file name; only
 * snap_file_path also asks the disk, to find a name that is free.
 */
#include "ui/controller/command_rules.h"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

namespace app {

std::string format_framerate(float rate)
{
    return fmt::format("{:.2f}", rate);
}

std::optional<std::pair<int, int>> nearest_resolution(const std::vector<std::pair<int, int>>& sizes, int width,
                                                      int height)
{
    std::optional<std::pair<int, int>> best;
    int64_t bestDistance = 0;
    const int64_t area = static_cast<int64_t>(width) * height;
    for (const auto& size : sizes) {
        // For a wanted 1280x720 (921600), 1280x960 is 307200 away and 1024x768 only 135168, so
        // 1024x768 wins although its width differs.
        const int64_t distance = std::llabs(static_cast<int64_t>(size.first) * size.second - area);
        if (!best || distance < bestDistance) {
            best = size;
            bestDistance = distance;
        }
    }
    return best;
}

std::filesystem::path snap_file_path(const std::filesystem::path& folder, int64_t time_ms,
                                     const std::filesystem::path& previous)
{
    const std::string stem = std::to_string(time_ms);
    std::filesystem::path path = folder / (stem + ".jpg");
    std::error_code error;
    // With an error_code, exists answers false on a failed query instead of throwing, so the loop
    // ends with the current name. If 1500.jpg exists, 1500_1.jpg is tried next.
    for (int n = 1; path == previous || std::filesystem::exists(path, error); ++n)
        path = folder / fmt::format("{}_{}.jpg", stem, n);
    return path;
}

} // namespace app

std::wstring file_name_of(const std::wstring& path)
{
    const size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
