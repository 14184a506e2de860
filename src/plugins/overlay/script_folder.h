#pragma once

#include "helper/polling_thread.h"
#include "plugins/overlay/host/script_error_log.h"
#include "plugins/overlay/script_entry.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ScriptManager;

// The overlay scripts of this process: the ".lua" files of the settings directory's "scripts"
// folder as they were when the folder was first used, and the watcher thread that notices when
// one of them is saved again and has every device's script manager reload it. Files added later
// are neither listed nor watched until the next start.
//
// Created with the first script manager. When the folder does not exist yet it is made and
// filled with the ".lua" files lying directly in the data directory; an existing folder, even
// an empty one, is left as it is.
//
// Lock order: the folder's mutex, then a manager's mutex (a scan reloads scripts while it holds
// its own). A manager never takes the folder's mutex while it holds its own.
class ScriptFolder {
public:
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

    // One round of the watcher: every listed file whose write time changed is reloaded by every
    // manager, in the order they attached. The watcher thread runs it once a second; tests call
    // it directly. Never throws: a problem is logged once, until a round passes without it.
    void watchScripts();

private:
    // Starts the watcher unless the process has stopped watching.
    explicit ScriptFolder(bool watch);
    // Lists the folder again and, when asked, starts the watcher.
    void startWatcher(bool watch);
    void scan(std::set<std::string>& problems);
    // Logs a problem of the watcher unless the previous round had it too.
    void report(const std::string& message, std::set<std::string>& round);

    const std::filesystem::path directory_;
    // What the scans find wrong with the folder's files (names that are not UTF-8, files that
    // cannot be read or loaded), bounded as a script's errors are: the files are the scripts',
    // and a script may make any number of them.
    app::ScriptErrorLog log_;
    std::mutex mutex_; // guards files_, managers_, reported_; held for each whole scan and listing
    std::vector<ScriptEntry> files_;
    std::vector<ScriptManager*> managers_; // not owned; each leaves before it is destroyed
    std::set<std::string> reported_;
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
