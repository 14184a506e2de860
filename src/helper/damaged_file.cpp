#include "helper/damaged_file.h"

#include "helper/file_exists.h"
#include "helper/file_name_limit.h"
#include "helper/files.h"
#include "helper/read_file.h"
#include "helper/settings_folder.h"
#include "helper/utf8.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace helper {

bool keep_damaged_file(const fs::path& path, std::string_view error) noexcept
{
    try {
        // The settings of another instance of the program are that one's to keep.
        if (settings_write_refused(path)) {
            spdlog::warn("The settings file '{}' could not be read ({}); it is left to the instance that owns it",
                         path_utf8(path), error);
            return false;
        }
        fs::path kept = path;
        kept += ".bak";
        std::optional<std::string> bytes;
        try {
            bytes = read_file(path, read_cap::settings);
        } catch (const file_read_error&) {
            // Not to be read: moved aside below.
        }
        if (bytes) {
            try {
                write_file(from_path(kept), *bytes);
                spdlog::warn("The settings file '{}' could not be read ({}); a copy is kept as '{}'", path_utf8(path),
                             error, path_utf8(kept));
                return true;
            } catch (const std::exception&) {
                // No copy can be written there (an old copy the user may not write, say): moved
                // aside below, which keeps the file as well.
            }
        }
        // A rename reads nothing, so it also moves a named pipe, a folder or a file far too large
        // to read, and the file as it was is what the user finds.
        if (std::rename(fit_path(path).c_str(), fit_path(kept).c_str()) == 0) {
            spdlog::warn("The settings file '{}' could not be read ({}); it is kept as '{}'", path_utf8(path), error,
                         path_utf8(kept));
            return true;
        }
        const std::error_code ec(errno, std::generic_category());
        spdlog::error("The settings file '{}' could not be read ({}), and it could not be kept as '{}': {}",
                      path_utf8(path), error, path_utf8(kept), ec.message());
    } catch (const std::exception& e) {
        spdlog::error("The settings file '{}' could not be read ({}), and it could not be kept: {}", path_utf8(path),
                      error, e.what());
    }
    return false;
}

bool keep_damaged_file(const std::wstring& path, std::string_view error) noexcept
{
    try {
        return keep_damaged_file(to_path(path), error);
    } catch (const std::exception& e) {
        spdlog::error("The settings file could not be kept: {}", e.what());
        return false;
    }
}

std::optional<std::string> read_settings_text(const fs::path& path)
{
    try {
        return read_text_if_exists(path);
    } catch (const file_read_error& e) {
        keep_damaged_file(path, e.what());
        throw;
    }
}

std::optional<std::string> read_settings_text(const std::wstring& path)
{
    return read_settings_text(to_path(path));
}

} // namespace helper
