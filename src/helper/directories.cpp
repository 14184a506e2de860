/*
 * Finds the folders the program reads from and writes to. The data, local and resource directories
 * are process-wide state, recorded by setters in one object behind a mutex. The known folders, the
 * executable's folder and the settings folder are looked up again on each call. While no data or
 * resource directory is recorded, the getters fall back to "data" beside the executable, which is
 * also where load_resource_file then looks.
 */
#include "helper/directories.h"

#include "helper/files.h"
#include "helper/product.h"
#include "helper/utf8.h"

#include <QStandardPaths>
#include <QString>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct AppDirectories {
    std::mutex mutex;
    std::wstring data;
    std::wstring local;
    bool local_writable = false;
    std::wstring resources;
};

AppDirectories& app_directories()
{
    // Built on the first call, which C++ makes thread-safe, so a setter may run before anything
    // else here has been used.
    static AppDirectories dirs;
    return dirs;
}

std::wstring from_qstring(const QString& s)
{
    return helper::utf8_to_wide(s.toUtf8().toStdString());
}

std::wstring default_data_directory()
{
    return helper::from_path(helper::to_path(executable_directory()) / "data");
}

} // namespace

namespace helper {

std::wstring known_folder_path(int folder)
{
    QString path;
    switch (folder) {
    case folder_documents:
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case folder_roaming_app_data:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        break;
    case folder_local_app_data:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case folder_program_data: {
        // The machine-wide configuration folder (/etc/xdg).
        const QStringList all = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
        // Qt lists the user's own folder first, so a single entry means there is no machine-wide
        // one and the path stays empty.
        if (all.size() > 1)
            path = all.last();
        break;
    }
    case folder_pictures:
        path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        break;
    default:
        return {};
    }
    try {
        // A path that cannot be converted to a wide string counts as not found.
        return from_qstring(path);
    } catch (const std::range_error&) {
        return {};
    }
}

std::wstring special_folder_path(int folder)
{
    return known_folder_path(folder);
}

void set_app_directories(const std::wstring& data_dir, const std::wstring& local_dir)
{
    auto& dirs = app_directories();
    std::lock_guard lock(dirs.mutex);
    dirs.data = data_dir;
    dirs.local = local_dir;
    // Cleared before the checks, so the flag stays false when the folder is missing or its query
    // throws.
    dirs.local_writable = false;

    const fs::path local = to_path(local_dir);
    std::error_code ec;
    const fs::file_status status = fs::status(local, ec);
    // A missing folder can show up as an error code too; that case is no failure and returns
    // below.
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("exists", local, ec);
    if (!fs::exists(status))
        return;
    // Really opening a file also notices a read-only mount, which permission bits would not show.
    std::ofstream probe(local / "write-test", std::ios::binary | std::ios::trunc);
    dirs.local_writable = probe.is_open();
}

std::wstring data_directory()
{
    auto& dirs = app_directories();
    std::lock_guard lock(dirs.mutex);
    // The fallback is worked out under the lock; it must not call a getter of this state, because
    // the mutex is not recursive.
    return dirs.data.empty() ? default_data_directory() : dirs.data;
}

std::wstring local_directory()
{
    auto& dirs = app_directories();
    std::lock_guard lock(dirs.mutex);
    return dirs.local;
}

bool local_directory_writable()
{
    auto& dirs = app_directories();
    std::lock_guard lock(dirs.mutex);
    return dirs.local_writable;
}

} // namespace helper

std::wstring executable_directory()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return helper::from_path(exe.parent_path());
}

std::wstring settings_directory()
{
    const std::wstring base = helper::known_folder_path(helper::folder_roaming_app_data);
    const fs::path product = helper::to_path(helper::utf8_to_wide(helper::product_version_string()));
    // Without a configuration folder the product name stands alone, relative to the working
    // directory.
    const fs::path dir = base.empty() ? product : helper::to_path(base) / product;

    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("exists", dir, ec);
    // When another process creates the folder in between, create_directories reports no error, and
    // success clears the code left by the query.
    if (!fs::exists(status)) {
        // A fresh account may not even have ~/.config: create every missing parent.
        fs::create_directories(dir, ec);
        if (ec)
            throw fs::filesystem_error("create_directory", dir, ec);
    }
    return helper::from_path(dir);
}

void set_resource_directory(const std::wstring& directory)
{
    auto& dirs = app_directories();
    std::lock_guard lock(dirs.mutex);
    dirs.resources = directory;
}

std::wstring get_resource_directory()
{
    auto& dirs = app_directories();
    std::lock_guard lock(dirs.mutex);
    return dirs.resources.empty() ? default_data_directory() : dirs.resources;
}

std::string load_resource_file(const std::wstring& name)
{
    // The getter returns a copy and releases the mutex, so the file is read without holding it.
    return load_text_file(helper::from_path(helper::to_path(get_resource_directory()) / helper::to_path(name)));
}
