/*
 * Changes and compares wide-character paths: the extension is swapped purely as text, while the
 * comparison asks the file system only when the normalised texts differ.
 */
#include "plugins/video/video_file_name.h"

#include "helper/utf8.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace MedFoundVideo {

void replace_extension(std::wstring& path, std::wstring_view extension)
{
    // Searching for the dot only after the last slash leaves folder names alone: "a.b/c" with
    // ".mp4" becomes "a.b/c.mp4".
    const size_t slash = path.rfind(L'/');
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const std::wstring_view name = std::wstring_view(path).substr(start);
    if (name != L"." && name != L"..") {
        const size_t dot = name.rfind(L'.');
        if (dot != std::wstring_view::npos)
            path.erase(start + dot);
    }
    path.append(extension);
}

bool names_same_file(const std::wstring& first, const std::wstring& second)
{
    if (first == second)
        return true;
    try {
        const std::filesystem::path a = helper::to_path(first);
        const std::filesystem::path b = helper::to_path(second);
        if (a.lexically_normal() == b.lexically_normal())
            return true;
        std::error_code ec;
        // With an error code, a failed lookup, as for two missing files, gives false instead of
        // throwing.
        return std::filesystem::equivalent(a, b, ec);
    } catch (const std::exception&) {
        // A name that is no valid text names no file of the other.
        return false;
    }
}

} // namespace MedFoundVideo
