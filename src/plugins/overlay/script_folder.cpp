#include "plugins/overlay/script_folder.h"

#include "helper/directories.h"
#include "helper/file_exists.h"
#include "helper/utf8.h"
#include "plugins/overlay/overlay_files.h"
#include "plugins/overlay/script_manager.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int64_t default_watch_interval_ms = 1000;
std::atomic<int64_t> g_watch_interval_ms{default_watch_interval_ms};

std::mutex g_instance_mutex;
std::shared_ptr<ScriptFolder> g_instance; // under g_instance_mutex
bool g_watching = true;                   // under g_instance_mutex; false once the program ends

bool hasScriptExtension(const fs::path& name)
{
    const std::string extension = name.extension().string();
    if (extension.size() != 4)
        return false;
    return std::equal(extension.begin(), extension.end(), ".lua",
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A name as a log line can show it: bytes that are not printable ASCII as \xNN.
std::string escaped(const std::string& bytes)
{
    std::string out;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else
            out += fmt::format("\\x{:02X}", unsigned(c));
    }
    return out;
}

// The entries of the directory with a script's extension, in listing order; names that are not
// UTF-8 go to skipped.
std::vector<fs::directory_entry> listInto(const fs::path& directory, std::vector<std::string>& skipped)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec)
        throw fs::filesystem_error("directory_iterator::directory_iterator", directory, ec);
    for (const fs::directory_iterator end; it != end;) {
        const fs::directory_entry& entry = *it;
        const fs::path name = entry.path().filename();
        if (hasScriptExtension(name)) {
            try {
                helper::from_path(name);
                entries.push_back(entry);
            } catch (const std::range_error&) {
                skipped.push_back(name.string());
            }
        }
        it.increment(ec);
        if (ec)
            throw fs::filesystem_error("directory_iterator::operator++", directory, ec);
    }
    return entries;
}

fs::file_time_type lastWriteTime(const fs::directory_entry& entry)
{
    std::error_code ec;
    const fs::file_time_type time = entry.last_write_time(ec);
    if (ec)
        throw fs::filesystem_error("directory_entry::last_write_time", entry.path(), ec);
    return time;
}

std::string skippedText(const fs::path& directory, const std::string& name)
{
    return fmt::format("ScriptFolder: skipped '{}' in '{}': the name is not UTF-8.", escaped(name),
                       helper::path_utf8(directory));
}

} // namespace

std::shared_ptr<ScriptFolder> ScriptFolder::instance()
{
    std::lock_guard lock(g_instance_mutex);
    if (!g_instance)
        g_instance = std::shared_ptr<ScriptFolder>(new ScriptFolder(g_watching));
    return g_instance;
}

void ScriptFolder::stopWatching()
{
    std::shared_ptr<ScriptFolder> folder;
    {
        std::lock_guard lock(g_instance_mutex);
        g_watching = false;
        folder = g_instance;
    }
    // Joined without the process's lock, which a manager's creation takes.
    if (folder)
        folder->watcher_.stop();
}

std::vector<fs::directory_entry> ScriptFolder::listScripts(const fs::path& directory)
{
    std::vector<std::string> skipped;
    auto entries = listInto(directory, skipped);
    for (const auto& name : skipped)
        spdlog::warn("{}", skippedText(directory, name));
    return entries;
}

ScriptFolder::ScriptFolder(bool watch)
    : directory_(helper::to_path(app::scriptFolderPath())), log_(helper::path_utf8(directory_), "script folder")
{
    if (!helper::file_exists(directory_)) {
        std::error_code ec;
        fs::create_directory(directory_, ec);
        if (ec)
            throw fs::filesystem_error("create_directory", directory_, ec);
        const fs::path source = helper::to_path(helper::data_directory());
        for (const fs::directory_entry& entry : listScripts(source)) {
            const fs::path target = directory_ / entry.path().filename();
            fs::copy(entry.path(), target, ec);
            if (ec)
                throw fs::filesystem_error("copy", entry.path(), target, ec);
        }
    }
    startWatcher(watch);
}

ScriptFolder::~ScriptFolder()
{
    watcher_.stop();
}

void ScriptFolder::startWatcher(bool watch)
{
    // Never wait for the thread while holding the mutex: each of its scans takes it.
    watcher_.stop();
    {
        std::lock_guard lock(mutex_);
        files_.clear();
        std::vector<std::string> skipped;
        const auto listed = listInto(directory_, skipped);
        for (const auto& name : skipped)
            log_.report(skippedText(directory_, name), app::ScriptErrorLog::Level::Warning);
        for (const fs::directory_entry& entry : listed) {
            // One entry that cannot be asked for its time (a link that leads nowhere) must not
            // hide the others: it is left out of the list, and said so.
            fs::file_time_type time;
            try {
                time = lastWriteTime(entry);
            } catch (const fs::filesystem_error& e) {
                log_.report(fmt::format("ScriptFolder: skipped '{}' in '{}': {}",
                                        helper::path_utf8(entry.path().filename()), helper::path_utf8(directory_),
                                        e.code().message()),
                            app::ScriptErrorLog::Level::Warning);
                continue;
            }
            ScriptEntry file;
            file.path = helper::from_path(entry.path());
            file.lastWriteTime = time;
            files_.push_back(std::move(file));
        }
    }
    if (!watch)
        return;
    watcher_.start(
        [this] {
            watchScripts();
            return helper::polling_thread::result::again;
        },
        g_watch_interval_ms.load());
}

std::vector<ScriptEntry> ScriptFolder::attach(ScriptManager* manager)
{
    std::lock_guard lock(mutex_);
    managers_.push_back(manager);
    return files_;
}

void ScriptFolder::detach(ScriptManager* manager)
{
    std::lock_guard lock(mutex_);
    managers_.erase(std::remove(managers_.begin(), managers_.end(), manager), managers_.end());
}

void ScriptFolder::watchScripts()
{
    std::lock_guard lock(mutex_);
    std::set<std::string> problems;
    try {
        scan(problems);
    } catch (const std::exception& e) {
        report(fmt::format("ScriptFolder::watchScripts: {}", e.what()), problems);
    }
    reported_ = std::move(problems);
}

void ScriptFolder::scan(std::set<std::string>& problems)
{
    std::vector<std::string> skipped;
    const auto listed = listInto(directory_, skipped);
    for (const auto& name : skipped)
        report(skippedText(directory_, name), problems);

    for (const fs::directory_entry& file : listed) {
        fs::file_time_type time;
        try {
            time = lastWriteTime(file);
        } catch (const std::exception& e) {
            report(fmt::format("ScriptFolder::watchScripts: {}", e.what()), problems);
            continue;
        }
        for (ScriptEntry& entry : files_) {
            if (helper::to_path(entry.path) != file.path() || entry.lastWriteTime == time)
                continue;
            entry.lastWriteTime = time;
            for (ScriptManager* manager : managers_) {
                try {
                    manager->reloadScript(file);
                } catch (const std::exception& e) {
                    report(fmt::format("ScriptFolder::watchScripts: reloading '{}' failed. what(): {}",
                                       helper::path_utf8(file.path()), e.what()),
                           problems);
                }
            }
        }
    }
}

void ScriptFolder::report(const std::string& message, std::set<std::string>& round)
{
    if (round.insert(message).second && reported_.count(message) == 0)
        log_.report(message);
}

namespace app::test_seams {

void reset_script_folder()
{
    std::shared_ptr<ScriptFolder> old;
    std::lock_guard lock(g_instance_mutex);
    old = std::move(g_instance);
    g_watching = true;
}

void set_script_watch_interval(int64_t milliseconds)
{
    g_watch_interval_ms = milliseconds > 0 ? milliseconds : default_watch_interval_ms;
}

} // namespace app::test_seams
