#pragma once

// The program itself, started as a user starts it, in a home folder of its own: its instances
// (the restarted ones too) are told apart from other programs on the same X server by their
// process and working folder, and their standard output is kept in files of that folder.

#include "x_client.h"

#include "support/fixtures.h"

#include <QtCore/QProcess>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace programrun {

using namespace std::chrono_literals;

inline const char* const window_title = "OQ Dodadar";

std::string readText(const std::filesystem::path& file);
size_t occurrences(const std::string& text, const std::string& part);
// The rest of the line after the last occurrence of the text; empty when there is none.
std::string lastValueAfter(const std::string& text, const std::string& part);

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A display number that no X server of this machine uses now, for a server started later; a
// server started at once picks its own with -displayfd.
int freeDisplayNumber();

// Every running process whose working folder is the folder: a run's instances and the commands
// their scripts started.
std::vector<long> processesIn(const std::filesystem::path& folder);

// The running programs (not the ended ones waiting to be reaped) whose working folder is the
// folder: every instance a run started, the restarted ones included.
std::vector<long> instancesIn(const std::filesystem::path& folder);

// A child started with the signal actions a shell gives a program: SIGINT, SIGTERM and SIGHUP at
// their default, whatever this test process was started with, but for those the case ignores (as
// nohup ignores SIGHUP, and a shell without job control SIGINT in its background jobs). With
// ownGroup it leads a process group of its own, as a shell starts a job: the terminal's Ctrl-C goes
// to that group, and reaches the program and what it left in its group.
class OwnGroupProcess : public QProcess {
public:
    bool ownGroup = false;
    std::vector<int> ignoredSignals;

protected:
    void setupChildProcess() override;
};

// How a process ended: the signal that ended it, or its exit code.
struct ProcessEnd {
    bool ended = false; // false when it did not end in time
    int signal = 0;     // 0 when it exited
    int code = 0;       // the exit code when it exited
};

// One run of the program: a home folder of its own, the first instance started from it with its
// standard output (and that of every instance it starts) in "output.txt" of the folder. Each
// wait of a test has a deadline of its own; a test that gives up on one ends with the run, and
// an instance still running then is ended by its process id and fails the test with what the
// run wrote.
class ProgramRun {
public:
    explicit ProgramRun(std::filesystem::path program = testsupport::bin_directory() / "dodadar");
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    const std::filesystem::path& folder() const { return dir_.path(); }
    const std::filesystem::path& settings() const { return settings_; }
    std::string output() const { return readText(dir_.path() / "output.txt"); }
    // What the run has written so far, for a failure: the ends of the standard output of every
    // instance and of the log file.
    std::string seen() const;

    // The first instance; its process id, 0 when it did not start.
    long start(const std::string& display = {});
    // The same, the instance leading a process group of its own (whose id is its process id).
    long startInOwnGroup(const std::string& display);
    // The first instance started with these signals ignored, as a shell's nohup or its background
    // job starts it; in a process group of its own when ownGroup.
    long startIgnoring(const std::string& display, const std::vector<int>& ignoredSignals, bool ownGroup);
    // The first instance's end: its exit code, or -1000 when it did not end in time or crashed.
    int firstExitCode(std::chrono::milliseconds patience = 60s);
    // The first instance's end, a signal's included.
    ProcessEnd firstEnd(std::chrono::milliseconds patience = 60s);

    // One more instance on the same home folder, as the user starts the program a second time,
    // its output in the file of that name in the folder; its process id, 0 when it did not start.
    long startAnother(const std::string& outputName);
    std::string outputOf(const std::string& outputName) const { return readText(dir_.path() / outputName); }
    // The last instance startAnother started: its exit code as firstExitCode tells it.
    int anotherExitCode(std::chrono::milliseconds patience = 60s);

private:
    long launch(QProcess& process, const std::string& outputName, const std::string& display);

    testsupport::TempDir dir_{"dodadar-run"};
    std::filesystem::path program_;
    std::filesystem::path settings_;
    OwnGroupProcess first_;
    std::vector<std::unique_ptr<QProcess>> others_;
};

// Chooses a language in the title bar's language list, as the user does with the mouse.
void chooseLanguage(const xclient::Session& x, long pid, xclient::WindowId window, const std::wstring& language);

} // namespace programrun
