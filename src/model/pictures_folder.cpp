/*
 * Decides whether a folder is the user's Pictures folder, creates that one when missing, and
 * probes or sweeps folders that pictures go to. Creation depends on the comparison, which works on
 * normalised path text. Exceptions derived from std::exception end here as a warning, and the
 * functions that answer then return false.
 */
#include "model/pictures_folder.h"

#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace app {

namespace {

// The path without "." and ".." steps and without a trailing separator, for comparing.
fs::path comparable(const std::wstring& folder)
{
    fs::path path = helper::to_path(folder).lexically_normal();
    // After normalising, "/home/u/Pictures/" still ends in a separator and has an empty file name;
    // its parent is "/home/u/Pictures". The root "/" stays as it is.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
        path = path.parent_path();
    return path;
}

} // namespace

bool is_pictures_folder(const std::wstring& folder)
{
    try {
        const std::wstring pictures = helper::known_folder_path(helper::folder_pictures);
        // Empty paths are ruled out first, since two of them would compare equal. Links are not
        // resolved, so a link to the Pictures folder does not match.
        return !folder.empty() && !pictures.empty() && comparable(folder) == comparable(pictures);
    } catch (const std::exception& e) {
        spdlog::warn("The pictures folder cannot be told: {}", e.what());
        return false;
    }
}

bool create_default_pictures_folder(const std::wstring& folder)
{
    try {
        if (!is_pictures_folder(folder))
            return false;
        const fs::path path = helper::to_path(folder);
        std::error_code ec;
        // Anything there, or a folder that cannot even be asked about, is left as it is.
        if (fs::status(path, ec).type() != fs::file_type::not_found)
            return false;
        // False without an error means the folder appeared after the check above, so it does not
        // count as created here.
        if (!fs::create_directories(path, ec) || ec) {
            spdlog::warn("The pictures folder '{}' could not be created: {}", helper::path_utf8(path), ec.message());
            return false;
        }
        spdlog::info("Created the pictures folder '{}'", helper::path_utf8(path));
        return true;
    } catch (const std::exception& e) {
        spdlog::warn("The pictures folder could not be created: {}", e.what());
        return false;
    }
}

bool is_usable_folder(const std::wstring& folder)
{
    if (folder.empty())
        return false;
    try {
        std::error_code ec;
        // Opening the iterator is the test itself: it sets the error for a missing path, a plain
        // file or a folder that may not be read.
        const fs::directory_iterator listed(helper::to_path(folder), ec);
        return !ec;
    } catch (const std::exception& e) {
        spdlog::warn("The folder cannot be used: {}", e.what());
        return false;
    }
}

void sweep_picture_folder(const std::wstring& folder)
{
    if (folder.empty())
        return;
    try {
        helper::remove_stale_temporaries_once(helper::to_path(folder));
    } catch (const std::exception& e) {
        spdlog::warn("The picture folder cannot be searched for temporary files: {}", e.what());
    }
}

} // namespace app
