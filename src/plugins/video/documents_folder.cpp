/*
 * Finds the folder where recordings go by default, and splits paths at slashes as plain text,
 * without asking the file system.
 */
#include "plugins/video/documents_folder.h"

#include "helper/directories.h"
#include "helper/utf8.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <filesystem>
#include <system_error>

namespace app {

std::wstring documents_folder()
{
    const std::wstring folder = helper::special_folder_path(helper::folder_documents);
    if (folder.empty())
        return folder;
    try {
        std::error_code ec;
        std::filesystem::create_directories(helper::to_path(folder), ec);
        if (ec)
            spdlog::error("Failed to create the folder '{}': {}", helper::utf8_for_log(folder), ec.message());
    } catch (const std::exception& e) {
        spdlog::error("Failed to create the folder '{}': {}", helper::utf8_for_log(folder), e.what());
    }
    return folder;
}

std::wstring file_name_of(const std::wstring& path)
{
    // For "/a/b//" end is 3, slash is 2 and the result is "b"; a path of slashes alone gives an
    // empty name.
    const size_t end = path.find_last_not_of(L'/');
    if (end == std::wstring::npos)
        return {};
    const size_t slash = path.rfind(L'/', end);
    const size_t begin = slash == std::wstring::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

std::wstring parent_folder_of(const std::wstring& path)
{
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return {};
    // Steps back over a run of slashes: "/a//b" has slash 3 and end 1, giving "/a", while "/b"
    // finds nothing before its slash.
    const size_t end = path.find_last_not_of(L'/', slash);
    if (end == std::wstring::npos)
        return L"/";
    return path.substr(0, end + 1);
}

} // namespace app
