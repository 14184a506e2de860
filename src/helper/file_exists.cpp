#include "helper/file_exists.h"

#include "helper/utf8.h"

#include <system_error>

namespace fs = std::filesystem;

namespace helper {

bool file_exists(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!ec)
        return fs::exists(status);
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
        ec == std::errc::filename_too_long)
        return false;
    throw fs::filesystem_error("exists", path, ec);
}

bool file_exists(const std::wstring& path)
{
    return file_exists(to_path(path));
}

} // namespace helper
