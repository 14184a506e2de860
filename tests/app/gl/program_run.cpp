/*
 * Runs the tested program in a temporary home folder and finds its processes again through /proc.
 * The starting methods all end in launch, which makes that folder both HOME and the working
 * directory; processesIn matches on that working directory, so restarted instances that are not
 * children of the test are found too. Output goes to files in the folder, which the text helpers
 * read back. The destructor kills leftovers and reports them while the folder still exists.
 */
#include "program_run.h"

#include "helper/product.h"
#include "helper/static_tables.h"

#include <QtCore/QProcessEnvironment>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace programrun {

namespace fs = std::filesystem;

// Yields an empty string when the file cannot be opened, so a caller cannot tell a missing file
// from an empty one.
std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts without overlap, as the search resumes behind each match: "aa" occurs once in "aaa". The
// part must not be empty, or the search would never advance.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string lastValueAfter(const std::string& text, const std::string& part)
{
    const size_t at = text.rfind(part);
    if (at == std::string::npos)
        return {};
    const size_t start = at + part.size();
    // On a last line without a newline, find gives npos; the length is then still huge and substr
    // cuts it at the end of the text.
    return text.substr(start, text.find('\n', start) - start);
}

int freeDisplayNumber()
{
    // Starting from the process id spreads parallel test processes over 600 to 899; id 1234 starts
    // at 634. Nothing is reserved, so the number is only free at the time of the check.
    for (int n = 600 + static_cast<int>(::getpid() % 300);; ++n) {
        if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            return n;
    }
}

std::vector<long> processesIn(const fs::path& folder)
{
    std::vector<long> pids;
    // The cwd links in /proc hold resolved paths, so a folder reached through a symlink would
    // never compare equal without this. It throws when the folder does not exist.
    const fs::path wanted = fs::canonical(folder);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // A process may end during the scan or belong to another user; its link is then unreadable
        // and it is passed over.
        std::error_code ignored;
        const fs::path cwd = fs::read_symlink(entry.path() / "cwd", ignored);
        if (!ignored && cwd == wanted)
            pids.push_back(std::stol(name));
    }
    return pids;
}

std::vector<long> instancesIn(const fs::path& folder)
{
    std::vector<long> pids = processesIn(folder);
    std::erase_if(pids, [](long pid) {
        std::error_code ignored;
        const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
        // rfind from position 0 tests for a prefix, so a name with something after it still
        // matches.
        return ignored || exe.filename().string().rfind("dodadar", 0) != 0;
    });
    return pids;
}

// settings_ is built from dir_, which must therefore stay declared before it.
ProgramRun::ProgramRun(fs::path program)
    : program_(std::move(program)), settings_(dir_.path() / "config" / helper::product_version_string())
{
}

ProgramRun::~ProgramRun()
{
    // Whatever is left of the run (a test that gave up waiting) ends with it, by its process id.
    const std::vector<long> left = instancesIn(dir_.path());
    for (const long pid : left)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    if (!left.empty())
        ADD_FAILURE() << left.size() << " instance(s) of the program still ran at the end of the test and were "
                      << "ended; the run wrote:\n"
                      << seen();
    if (first_.state() != QProcess::NotRunning)
        first_.waitForFinished(10000);
    for (const auto& other : others_) {
        if (other->state() != QProcess::NotRunning)
            other->waitForFinished(10000);
    }
}

std::string ProgramRun::seen() const
{
    // The ends, where a run that hangs stopped.
    const auto end = [](const std::string& text) {
        // A text of 7000 bytes is shown as the mark and its last 6000, from offset 1000 on.
        constexpr size_t most = 6000;
        return text.size() <= most ? text : "[...]" + text.substr(text.size() - most);
    };
    std::string text;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        if (entry.path().extension() == ".txt")
            text += "--- " + entry.path().filename().string() + ":\n" + end(readText(entry.path())) + "\n";
    }
    return text + "--- log.txt:\n" + end(readText(settings_ / "log.txt"));
}

long ProgramRun::launch(QProcess& process, const std::string& outputName, const std::string& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(dir_.path().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir_.path() / "config").string()));
    // Without a display given, the child keeps the DISPLAY of the test process.
    if (!display.empty())
        environment.insert("DISPLAY", QString::fromStdString(display));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QString::fromStdString((dir_.path() / outputName).string()));
    process.start(QString::fromStdString(program_.string()), QStringList());
    if (!process.waitForStarted(10000))
        return 0;
    return static_cast<long>(process.processId());
}

void OwnGroupProcess::setupChildProcess()
{
    // Between fork and exec: only what a signal handler may call.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::signal(signal, SIG_DFL);
    // Comes after the defaults, so that a signal in both lists ends up ignored; an ignored signal
    // stays ignored across exec.
    for (const int signal : ignoredSignals)
        ::signal(signal, SIG_IGN);
    if (ownGroup)
        ::setpgid(0, 0);
}

long ProgramRun::start(const std::string& display)
{
    return launch(first_, "output.txt", display);
}

long ProgramRun::startInOwnGroup(const std::string& display)
{
    // Must be set before launch, because the child reads it from its copy of the object at the
    // fork.
    first_.ownGroup = true;
    return launch(first_, "output.txt", display);
}

long ProgramRun::startIgnoring(const std::string& display, const std::vector<int>& ignoredSignals, bool ownGroup)
{
    first_.ownGroup = ownGroup;
    first_.ignoredSignals = ignoredSignals;
    return launch(first_, "output.txt", display);
}

// -1000 lies outside the 0 to 255 of a real exit code. The end can be collected once:
// waitForFinished returns false for a process that is no longer running.
int ProgramRun::firstExitCode(std::chrono::milliseconds patience)
{
    if (!first_.waitForFinished(static_cast<int>(patience.count())))
        return -1000;
    return first_.exitStatus() == QProcess::NormalExit ? first_.exitCode() : -1000;
}

ProcessEnd ProgramRun::firstEnd(std::chrono::milliseconds patience)
{
    if (!first_.waitForFinished(static_cast<int>(patience.count())))
        return {};
    // A process a signal ended counts as crashed; its code is the signal's number then.
    if (first_.exitStatus() == QProcess::CrashExit)
        return {true, first_.exitCode(), 0};
    // An exit with code 3 gives {true, 0, 3}, an end by SIGTERM {true, 15, 0} above.
    return {true, 0, first_.exitCode()};
}

long ProgramRun::startAnother(const std::string& outputName)
{
    others_.push_back(std::make_unique<QProcess>());
    return launch(*others_.back(), outputName, {});
}

int ProgramRun::anotherExitCode(std::chrono::milliseconds patience)
{
    if (others_.empty() || !others_.back()->waitForFinished(static_cast<int>(patience.count())))
        return -1000;
    return others_.back()->exitStatus() == QProcess::NormalExit ? others_.back()->exitCode() : -1000;
}

// The ASSERT macros return from this function only, so the caller goes on after a failure unless
// it checks for one.
void chooseLanguage(const xclient::Session& x, long pid, xclient::WindowId window, const std::wstring& language)
{
    const auto found = LanguageCodes.find(language);
    ASSERT_NE(found, LanguageCodes.end());
    const int index = static_cast<int>(std::distance(LanguageCodes.begin(), found));
    const int count = static_cast<int>(LanguageCodes.size());
    // The language button is the first one of the title bar, right of the program's icon.
    x.click(window, 55, 16);
    const xclient::WindowId menu = x.waitForPopup(pid);
    ASSERT_NE(menu, 0u) << "the language list did not open";
    // The list's items share its height evenly.
    const xclient::Geometry list = x.geometry(menu);
    // Clicks the middle of the item, multiplying first to keep integer precision: index 2 of 5 in
    // a height of 200 gives 200 * 5 / 10 = 100, the centre of 80 to 120. This relies on the list
    // showing the languages in the order of LanguageCodes.
    x.click(menu, list.width / 2, list.height * (2 * index + 1) / (2 * count));
}

} // namespace programrun
