/*
 * Holds the process's one list of script files and tells the attached managers when a file
 * changes. The constructor fills a missing folder from the data directory, lists the scripts and
 * starts a watcher thread. Each round of that thread scans the folder, renews the write times and
 * has every attached manager reload the changed files. scanMutex_ covers a whole scan and is taken
 * before mutex_, which guards the file and manager lists and is released while a manager reloads.
 * A manager has to detach before it is destroyed, since the folder keeps plain pointers.
 */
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
#include <optional>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int64_t default_watch_interval_ms = 1000;
// Read when a watcher starts, so a new value does not reach one already running.
std::atomic<int64_t> g_watch_interval_ms{default_watch_interval_ms};

std::mutex g_instance_mutex;
std::shared_ptr<ScriptFolder> g_instance; // under g_instance_mutex
bool g_watching = true;                   // under g_instance_mutex; false once the program ends

bool hasScriptExtension(const fs::path& name)
{
    const std::string extension = name.extension().string();
    // std::equal compares only as many characters as the extension has, so without this test a
    // file with no extension, or with ".lu", would match. The case is ignored: "B.LUA" is a script
    // too.
    if (extension.size() != 4)
        return false;
    return std::equal(extension.begin(), extension.end(), ".lua",
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A name as a log line can show it: bytes that are not printable ASCII as \xNN.
std::string escaped(const std::string& bytes)
{
    std::string out;
    // unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes \xE9 instead of a
    // sign-extended number.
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
                // Called only for its exception, which marks a name that is not UTF-8; the result
                // is not needed.
                helper::from_path(name);
                entries.push_back(entry);
            } catch (const std::range_error&) {
                skipped.push_back(name.string());
            }
        }
        // A failed increment turns the iterator into the end iterator, so without the check of ec
        // a broken-off listing would pass for a complete one.
        it.increment(ec);
        if (ec)
            throw fs::filesystem_error("directory_iterator::operator++", directory, ec);
    }
    return entries;
}

// The first MaxListedFiles entries by file name, in listing order; the count of all in total.
std::vector<fs::directory_entry> firstByName(std::vector<fs::directory_entry> entries, size_t& total)
{
    total = entries.size();
    if (entries.size() <= ScriptFolder::MaxListedFiles)
        return entries;
    // Positions are sorted instead of entries, so that the listing order can be restored. If the
    // limit were 2 and the names b, c, a, the selection would keep positions 2 and 0, and sorting
    // them would give b, a.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto nth = order.begin() + std::ptrdiff_t(ScriptFolder::MaxListedFiles);
    std::nth_element(order.begin(), nth, order.end(), [&](size_t a, size_t b) {
        return entries[a].path().filename().native() < entries[b].path().filename().native();
    });
    order.erase(nth, order.end());
    std::sort(order.begin(), order.end());
    std::vector<fs::directory_entry> kept;
    kept.reserve(order.size());
    for (const size_t i : order)
        kept.push_back(std::move(entries[i]));
    return kept;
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
    // The folder is built under the lock, so its constructor must not call instance(). If the
    // constructor throws, g_instance stays empty and the next call tries again.
    if (!g_instance)
        g_instance = std::shared_ptr<ScriptFolder>(new ScriptFolder(g_watching));
    return g_instance;
}

void ScriptFolder::stopWatching()
{
    std::shared_ptr<ScriptFolder> folder;
    {
        std::lock_guard lock(g_instance_mutex);
        // Set along with taking the pointer, so a folder created later starts without a watcher.
        // The shared pointer keeps the folder alive while its thread is being stopped.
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
    // Scripts are copied in only when the folder itself is missing. An existing folder is left as
    // it is, even an empty one, so scripts the user deleted do not come back.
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
    // Never wait for the thread while holding a mutex: each of its scans takes them.
    watcher_.stop();
    // Everything is gathered in locals and published at the end under both mutexes. files_,
    // states_ and the positions in byName_ share one index, so an entry has to enter both lists or
    // neither.
    std::vector<ScriptEntry> files;
    std::vector<app::ScriptFileState> states;
    std::vector<std::string> skipped;
    size_t total = 0;
    const auto listed = firstByName(listInto(directory_, skipped), total);
    for (const auto& name : skipped)
        log_.report(skippedText(directory_, name), app::ScriptErrorLog::Level::Warning);
    if (total > listed.size())
        log_.report(fmt::format("ScriptFolder: '{}' holds {} script files; only the first {} by name are listed.",
                                helper::path_utf8(directory_), total, listed.size()),
                    app::ScriptErrorLog::Level::Warning);
    for (const fs::directory_entry& entry : listed) {
        // One entry that cannot be asked for its time (a link that leads nowhere) must not hide
        // the others: it is left out of the list, and said so.
        try {
            // Nothing is appended when take throws, which keeps states in step with files after
            // the continue.
            states.push_back(app::ScriptFileState::take(entry.path()));
        } catch (const fs::filesystem_error& e) {
            log_.report(fmt::format("ScriptFolder: skipped '{}' in '{}': {}", helper::path_utf8(entry.path().filename()),
                                    helper::path_utf8(directory_), e.code().message()),
                        app::ScriptErrorLog::Level::Warning);
            continue;
        }
        ScriptEntry file;
        file.path = helper::from_path(entry.path());
        file.lastWriteTime = states.back().lastWriteTime();
        files.push_back(std::move(file));
    }
    std::vector<std::pair<std::string, size_t>> byName;
    byName.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        byName.emplace_back(helper::to_path(files[i].path).filename().native(), i);
    // positionOf does a binary search on this order.
    std::sort(byName.begin(), byName.end());
    {
        std::lock_guard scanLock(scanMutex_);
        std::lock_guard lock(mutex_);
        files_ = std::move(files);
        byName_ = std::move(byName);
        states_ = std::move(states);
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

// Registering and copying happen under one lock. A change found meanwhile reaches the new manager
// through the copied write time, through a reload, or both.
std::vector<ScriptEntry> ScriptFolder::attach(ScriptManager* manager)
{
    std::lock_guard lock(mutex_);
    managers_.push_back(manager);
    return files_;
}

// Once this returns, the watcher no longer uses the pointer. It must not be called from within
// that manager's own reload, which it would wait for forever, nor with a lock held that the reload
// needs.
void ScriptFolder::detach(ScriptManager* manager)
{
    std::unique_lock lock(mutex_);
    managers_.erase(std::remove(managers_.begin(), managers_.end(), manager), managers_.end());
    // A reload of this manager's script may be under way; no later one reaches it.
    reloadDone_.wait(lock, [&] { return reloading_ != manager; });
}

void ScriptFolder::watchScripts()
{
    std::lock_guard lock(scanMutex_);
    std::set<std::string> problems;
    try {
        scan(problems);
    } catch (const std::exception& e) {
        report(fmt::format("ScriptFolder::watchScripts: {}", e.what()), problems);
    }
    // Only the last round's problems are remembered. One seen in rounds 1 to 3, gone in round 4
    // and back in round 5 is handed to the log in rounds 1 and 5.
    reported_ = std::move(problems);
}

std::optional<size_t> ScriptFolder::positionOf(const fs::path& fileName) const
{
    // byName_ does not change once listed: read without the folder's mutex.
    const auto it = std::lower_bound(byName_.begin(), byName_.end(), fileName.native(),
                                     [](const auto& known, const std::string& name) { return known.first < name; });
    if (it == byName_.end() || it->first != fileName.native())
        return std::nullopt;
    return it->second;
}

void ScriptFolder::scan(std::set<std::string>& problems)
{
    std::vector<std::string> skipped;
    const auto listed = listInto(directory_, skipped);
    for (const auto& name : skipped)
        report(skippedText(directory_, name), problems);

    std::vector<Change> changes;
    for (const fs::directory_entry& file : listed) {
        // Files that were not listed at the start have no position and are passed over.
        const std::optional<size_t> position = positionOf(file.path().filename());
        if (!position)
            continue;
        app::ScriptFileState& state = states_[*position];
        try {
            if (state.changed(file.path()))
                changes.push_back({*position, file, state.lastWriteTime()});
        } catch (const std::exception& e) {
            report(fmt::format("ScriptFolder::watchScripts: {}", e.what()), problems);
        }
    }
    {
        // The write times are renewed before the first reload, so a manager attaching during the
        // reloads copies the new ones.
        std::lock_guard lock(mutex_);
        for (const Change& change : changes)
            files_[change.position].lastWriteTime = change.time;
    }
    for (const Change& change : changes)
        reloadEverywhere(change.file, problems);
}

void ScriptFolder::reloadEverywhere(const fs::directory_entry& file, std::set<std::string>& problems)
{
    std::vector<ScriptManager*> managers;
    {
        std::lock_guard lock(mutex_);
        // A copy, because managers may attach or detach while mutex_ is free during a reload.
        managers = managers_;
    }
    for (ScriptManager* manager : managers) {
        {
            std::lock_guard lock(mutex_);
            // Detached meanwhile: it may be gone.
            if (std::find(managers_.begin(), managers_.end(), manager) == managers_.end())
                continue;
            // Set under the same lock as the check above: detach either removes the manager before
            // the check or sees this mark and waits.
            reloading_ = manager;
        }
        // An exception must not escape here, or reloading_ would stay set and that manager's
        // detach would never return.
        try {
            manager->reloadScript(file);
        } catch (const std::exception& e) {
            report(fmt::format("ScriptFolder::watchScripts: reloading '{}' failed. what(): {}",
                               helper::path_utf8(file.path()), e.what()),
                   problems);
        }
        {
            std::lock_guard lock(mutex_);
            reloading_ = nullptr;
        }
        reloadDone_.notify_all();
    }
}

void ScriptFolder::report(const std::string& message, std::set<std::string>& round)
{
    // The insert drops duplicates within a round, and reported_ still holds the previous round's
    // messages.
    if (round.insert(message).second && reported_.count(message) == 0)
        log_.report(message);
}

namespace app::test_seams {

void reset_script_folder()
{
    // Declared before the lock and so destroyed after it: if this is the last owner, the
    // destructor stops the watcher with the mutex already free.
    std::shared_ptr<ScriptFolder> old;
    std::lock_guard lock(g_instance_mutex);
    old = std::move(g_instance);
    g_watching = true;
}

void set_script_watch_interval(int64_t milliseconds)
{
    // Zero or a negative value restores the default of 1000 ms.
    g_watch_interval_ms = milliseconds > 0 ? milliseconds : default_watch_interval_ms;
}

} // namespace app::test_seams
