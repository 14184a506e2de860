#include "helper/damaged_file.h"

#include "helper/file_exists.h"
#include "helper/file_name_limit.h"
#include "helper/files.h"
#include "helper/read_file.h"
#include "helper/settings_folder.h"
#include "helper/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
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

namespace {

// The value as the file has it, cut short: a log line is no place for a whole object.
std::string shown_value(const nlohmann::json& value)
{
    constexpr size_t most = 40;
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > most)
        text = text.substr(0, most) + "...";
    return text;
}

} // namespace

std::string DroppedValues::describe(std::string_view key, const nlohmann::json& value, std::string_view expected)
{
    return fmt::format("\"{}\" is {}, not {}", key, shown_value(value), expected);
}

void DroppedValues::add(std::string_view key, const nlohmann::json& value, std::string_view expected)
{
    entries_.push_back(describe(key, value, expected));
}

std::string DroppedValues::values() const
{
    return fmt::format("{}", fmt::join(entries_, "; "));
}

std::string DroppedValues::reason() const
{
    if (entries_.empty())
        return {};
    return "some of its values cannot be used and keep their defaults: " + values();
}

bool DroppedValues::keepFile(const fs::path& path) const noexcept
{
    if (entries_.empty())
        return false;
    try {
        keep_damaged_file(path, reason());
    } catch (const std::exception& e) {
        spdlog::error("The settings file '{}' holds values that cannot be used: {}", path_utf8(path), e.what());
    }
    return true;
}

bool DroppedValues::keepFile(const std::wstring& path) const noexcept
{
    if (entries_.empty())
        return false;
    try {
        return keepFile(to_path(path));
    } catch (const std::exception& e) {
        spdlog::error("A settings file holds values that cannot be used: {}", e.what());
        return true;
    }
}

} // namespace helper
