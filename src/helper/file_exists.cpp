#include "helper/file_exists.h"

#include "helper/file_name_limit.h"
#include "helper/files.h"
#include "helper/utf8.h"

#include <system_error>

namespace fs = std::filesystem;

namespace helper {

bool file_exists(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(fit_path(path), ec);
    if (!ec)
        return fs::exists(status);
    if (is_absent(ec))
        return false;
    throw fs::filesystem_error("exists", path, ec);
}

bool file_exists(const std::wstring& path)
{
    return file_exists(to_path(path));
}

std::optional<std::string> read_text_if_exists(const fs::path& path, std::uintmax_t cap)
{
    // One open answers whether the file is there: settings files are read whenever a device
    // opens, where every further query of the file system costs.
    std::optional<std::string> text = read_file(path, cap);
    if (text)
        crlf_to_lf(*text);
    return text;
}

std::optional<std::string> read_text_if_exists(const std::wstring& path, std::uintmax_t cap)
{
    return read_text_if_exists(to_path(path), cap);
}

} // namespace helper
