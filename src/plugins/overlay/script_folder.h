#pragma once

#include "helper/polling_thread.h"
#include "plugins/overlay/host/script_error_log.h"
#include "plugins/overlay/host/script_file_state.h"
#include "plugins/overlay/script_entry.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ScriptManager;

// The overlay scripts of this process: the ".lua" files of the settings directory's "scripts"
// folder as they were when the folder was first used, and the watcher thread that notices when
// one of them is saved again and has every device's script manager reload it. Files added later
// are neither listed nor watched until the next start. A folder of more than MaxListedFiles script
// files lists the first MaxListedFiles of them by name (in listing order), and says so once.
//
// Created with the first script manager. When the folder does not exist yet it is made and
// filled with the ".lua" files lying directly in the data directory; an existing folder, even
// an empty one, is left as it is.
//
// A scan lists the folder and asks the file system about the files without the folder's mutex,
// which the window's thread takes to attach and detach managers: it is held only to read and
// renew the list's times and the managers. The reloads run without it too; a manager that
// detaches meanwhile waits only for a reload of its own under way.
//
// Lock order: the scan's mutex, then the folder's mutex, or a manager's mutex (a scan reloads
// scripts while it holds its own). A manager never takes the folder's mutex while it holds its
// own.
class ScriptFolder {
public:
    // The most script files listed: each is a row of the Overlay dock and a file the watcher
    // asks about every second.
    static constexpr size_t MaxListedFiles = 1000;

    // The process's folder, made on first use. Throws std::filesystem::filesystem_error when the
    // folder cannot be made, filled or listed ("exists", "create_directory", "copy",
    // "directory_iterator::directory_iterator", "directory_iterator::operator++"); the next call
    // tries again. A script entry whose write time cannot be read (a link that leads nowhere) is
    // left out with a warning naming it.
    static std::shared_ptr<ScriptFolder> instance();

    // The entries directly in the directory whose extension is ".lua" in any letter case, in
    // listing order. A name that is not UTF-8 is skipped and logged. Throws filesystem_error
    // "directory_iterator::directory_iterator" when the directory cannot be opened and
    // "directory_iterator::operator++" when the listing fails part-way.
    static std::vector<std::filesystem::directory_entry> listScripts(const std::filesystem::path& directory);

    // The end of the program's scripts, before the logger goes: stops the watcher of the
    // process's folder, waiting for a scan under way, and no folder of this process watches from
    // then on. The folder itself stays for the managers that hold it. Left to the static
    // objects' end, the watcher would go on scanning, and logging, after the logger is gone.
    // From the thread that ends the program, never from a scan.
    static void stopWatching();

    // Stops the watcher (waiting for a scan under way) before anything else goes.
    ~ScriptFolder();
    ScriptFolder(const ScriptFolder&) = delete;
    ScriptFolder& operator=(const ScriptFolder&) = delete;

    const std::filesystem::path& directory() const { return directory_; }

    // A manager joins the list of those whose scripts are reloaded and gets a copy of the files.
    std::vector<ScriptEntry> attach(ScriptManager* manager);
    // Once this returns, no scan reaches the manager any more.
    void detach(ScriptManager* manager);

    // One round of the watcher: every listed file that is no longer the one seen before (another
    // write time, size or file, or other bytes: ScriptFileState) is reloaded by every manager, in
    // the order they attached, the files in listing order. The watcher thread runs it once a
    // second; tests call it directly. Never throws: a problem is logged once, until a round passes
    // without it.
    void watchScripts();

private:
    // A listed file that changed, found by a scan.
    struct Change {
        size_t position; // in files_
        std::filesystem::directory_entry file;
        std::filesystem::file_time_type time;
    };

    // Starts the watcher unless the process has stopped watching.
    explicit ScriptFolder(bool watch);
    // Lists the folder again and, when asked, starts the watcher.
    void startWatcher(bool watch);
    void scan(std::set<std::string>& problems);
    // The position in files_ of the file of that name; none when it is not listed.
    std::optional<size_t> positionOf(const std::filesystem::path& fileName) const;
    // Has every attached manager reload the file, in the order they attached.
    void reloadEverywhere(const std::filesystem::directory_entry& file, std::set<std::string>& problems);
    // Logs a problem of the watcher unless the previous round had it too.
    void report(const std::string& message, std::set<std::string>& round);

    const std::filesystem::path directory_;
    // What the scans find wrong with the folder's files (names that are not UTF-8, files that
    // cannot be read or loaded), bounded as a script's errors are: the files are the scripts',
    // and a script may make any number of them.
    app::ScriptErrorLog log_;
    // One scan at a time; guards states_ and reported_. Never taken by a manager.
    std::mutex scanMutex_;
    std::vector<app::ScriptFileState> states_; // of files_, by position
    std::set<std::string> reported_;
    // Guards files_' times, managers_ and reloading_; held briefly, never across a scan's work.
    std::mutex mutex_;
    std::condition_variable reloadDone_;
    std::vector<ScriptEntry> files_;
    // The file names of files_ in name order, with their positions; fixed once listed.
    std::vector<std::pair<std::string, size_t>> byName_;
    std::vector<ScriptManager*> managers_; // not owned; each leaves before it is destroyed
    ScriptManager* reloading_ = nullptr;   // the manager a scan is reloading a script of
    helper::polling_thread watcher_;
};

namespace app::test_seams {
// Forgets the process's script folder, so that the next manager makes a new one (from the
// settings and data directories of the moment) that watches again, as in a new process. The old
// folder lives on while managers hold it.
void reset_script_folder();
// The watcher's period for folders made from now on, so that a test can step the watcher itself
// without the thread's rounds coming in between; 0 puts back the second.
void set_script_watch_interval(int64_t milliseconds);
} // namespace app::test_seams
