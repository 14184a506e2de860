/*
 * Sets up a process for fuzzing apart from the user's own settings, carries inputs and results
 * through files, and ends the process when a check fails. A target calls quiet_logging and
 * use_scratch_home once while initializing; inputs then reach the code under test through
 * write_input, and read_back fetches what that code left behind. The folder path is a single
 * static inside scratch(), so its callers share one folder. Failed checks and failed input writes
 * end in fail(), which does not return.
 */
#include "fuzz_support.h"

#include "helper/directories.h"
#include "helper/parameter.h"
#include "helper/parameter_container.h"
#include "helper/utf8.h"

#include <QtGui/QGuiApplication>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace fuzzsupport {

namespace {

// In memory where there is such a folder: the settings writes flush every file to the disk,
// which on a busy disk would cost more than the reading they follow.
std::string scratch_parent()
{
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        return tmp;
    if (::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return "/tmp";
}

fs::path make_scratch()
{
    // mkdtemp overwrites the six X's in this buffer, so after success the string itself is the
    // folder's name: TMPDIR=/data gives /data/dodadar-fuzz- plus six characters.
    std::string pattern = scratch_parent() + "/dodadar-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the scratch folder " + pattern);
    return pattern;
}

void remove_scratch()
{
    std::error_code ec;
    fs::remove_all(scratch(), ec);
}

} // namespace

const fs::path& scratch()
{
    // If make_scratch throws, the static stays uninitialized and the next call tries again.
    static const fs::path path = [] {
        fs::path p = make_scratch();
        std::atexit(remove_scratch);
        return p;
    }();
    return path;
}

fs::path use_scratch_home()
{
    const fs::path home = scratch() / "home";
    const fs::path config = home / ".config";
    fs::create_directories(config);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Asked for only after both variables are set, so a lookup through them lands in the scratch
    // folder.
    return helper::to_path(settings_directory());
}

void quiet_logging()
{
    auto logger = std::make_shared<spdlog::logger>("fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
    // spdlog skips formatting for messages below the logger's level, so the lowest level is needed
    // for trace lines to be formatted too.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(std::move(logger));
}

void write_input(const fs::path& file, const uint8_t* data, size_t size)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        fail("cannot write the input file " + file.string());
}

std::optional<std::string> read_back(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // An existing empty file gives an empty string, not nullopt; the overlay target relies on
    // nullopt to tell that no backup was made.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void clear_folder_but(const fs::path& folder, const fs::path& keep)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Compared with the last path component, so keep must be a bare name such as "scripts"; a
        // full path would match nothing and its entry would be deleted.
        if (entry.path().filename() == keep)
            continue;
        std::error_code ec;
        fs::remove_all(entry.path(), ec);
    }
}

void check_values_in_range(const helper::ParameterContainer& c, const std::string& which)
{
    for (const auto& p : c.parameterList()) {
        switch (p->type) {
        case helper::ParameterType::INT: {
            const auto& i = static_cast<const helper::IntParameter&>(*p);
            if (i.value() < i.min || i.value() > i.max)
                fail(which + ": an integer read lies outside its range");
            break;
        }
        case helper::ParameterType::FLOAT: {
            const auto& f = static_cast<const helper::floatParameter&>(*p);
            // Written as a negated "inside" test so that NaN fails: its comparisons are all false,
            // and "below min or above max" would let it pass.
            if (!(f.value() >= f.min && f.value() <= f.max))
                fail(which + ": a number read lies outside its range");
            break;
        }
        case helper::ParameterType::LIST: {
            const auto& l = static_cast<const helper::listParameter&>(*p);
            if (!l.isEntry(l.value()))
                fail(which + ": a list holds a value that is none of its entries");
            break;
        }
        default:
            break;
        }
    }
}

void qt_application()
{
    // Never destroyed: the application object must outlive every static that holds Qt objects.
    static QGuiApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QGuiApplication keeps references to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "dodadar-fuzz";
        static char* argv[] = {name, nullptr};
        auto* a = new QGuiApplication(argc, argv);
        // Numbers are read and written under the C rules, as the program sets up right after
        // creating its application object.
        std::setlocale(LC_NUMERIC, "C");
        return a;
    }();
    static_cast<void>(app);
}

void fail(std::string_view what)
{
    // Straight to the descriptor: a target may have pointed the C streams elsewhere.
    const std::string line = "fuzz target: " + std::string(what) + "\n";
    [[maybe_unused]] const auto written = ::write(2, line.data(), line.size());
    // Abort runs no atexit handlers, so the scratch folder stays on disk after a failure.
    std::abort();
}

} // namespace fuzzsupport
