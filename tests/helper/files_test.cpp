#include "helper/files.h"

#include "helper/utf8.h"

#include "support/fixtures.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::wstring wide(const fs::path& p)
{
    return helper::from_path(p);
}

size_t entries(const fs::path& dir)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

// Removes the write fault however the test ends.
struct WriteFault {
    explicit WriteFault(helper::test_seams::write_fault f) { helper::test_seams::set_write_fault(f); }
    ~WriteFault() { helper::test_seams::set_write_fault(nullptr); }
};

TEST(Files, WrittenAndReadBackInAFolderWithANonAsciiName)
{
    testsupport::TempDir tmp;
    const std::wstring folder = wide(tmp.path()) + L"/Mikroskop \u00C4\u00DF \u65E5\u672C \U0001F52C";
    fs::create_directory(helper::to_path(folder));
    const std::wstring file = folder + L"/measure-config-Kamera \u00B5m.json";
    const std::string text = "{\n  \"unit\": \"\xC2\xB5m\"\n}\n";

    helper::write_file(file, text);
    EXPECT_EQ(load_text_file(file), text);
    EXPECT_EQ(testsupport::read_file_bytes(helper::to_path(file)), text); // LF stays LF on disk
    EXPECT_EQ(entries(helper::to_path(folder)), 1u);     // no temporary file left behind
}

TEST(Files, LoadReadsCrLfAsLf)
{
    testsupport::TempDir tmp;
    const fs::path p = tmp / "style.txt";
    testsupport::write_file_bytes(p, "a\r\nb\r\n\r\nc\rd\r\n");
    const std::string text = load_text_file(wide(p));
    EXPECT_EQ(text, "a\nb\n\nc\rd\n"); // a lone CR is kept
    EXPECT_LT(text.size(), fs::file_size(p));
}

TEST(Files, LoadOfAMissingFileIsEmptyAndLogged)
{
    testsupport::TempDir tmp;
    testsupport::LogCapture log;
    const fs::path missing = tmp / "window_settings.json";
    EXPECT_EQ(load_text_file(wide(missing)), "");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, spdlog::level::info);
    EXPECT_EQ(log.lines()[0].text, "Failed to load file '" + missing.string() + "'");
}

TEST(Files, WriteReplacesTheWholeFileAndKeepsItsPermissions)
{
    testsupport::TempDir tmp;
    const fs::path p = tmp / "configuration.json";
    testsupport::write_file_bytes(p, std::string(1000, 'x'));
    ::chmod(p.c_str(), 0600);

    helper::write_file(wide(p), "short");
    EXPECT_EQ(testsupport::read_file_bytes(p), "short");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(tmp.path()), 1u);

    helper::write_file(wide(p), "");
    EXPECT_EQ(testsupport::read_file_bytes(p), "");
}

TEST(Files, WriteThroughASymbolicLinkReplacesTheFileBehindIt)
{
    testsupport::TempDir tmp;
    fs::create_directory(tmp / "dotfiles");
    const fs::path real = tmp / "dotfiles" / "window_settings.json";
    testsupport::write_file_bytes(real, "old");
    const fs::path link = tmp / "window_settings.json";
    fs::create_symlink("dotfiles/window_settings.json", link);

    helper::write_file(wide(link), "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testsupport::read_file_bytes(real), "new");
    EXPECT_EQ(entries(tmp.path()), 2u);
    EXPECT_EQ(entries(tmp / "dotfiles"), 1u);
}

// A link to what is no regular file (a device, a named pipe, a folder) is replaced itself: written
// through, the temporary file would be renamed over the device node. The pipe stands in for a
// device here, which a test must never risk.
TEST(Files, WriteOverALinkToWhatIsNoRegularFileReplacesTheLink)
{
    testsupport::TempDir tmp;
    fs::create_directory(tmp / "devices");
    const fs::path pipe = tmp / "devices" / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(tmp / "devices" / "folder");
    for (const char* target : {"pipe", "folder"}) {
        SCOPED_TRACE(target);
        const fs::path link = tmp / "window_settings.json";
        fs::create_symlink(tmp / "devices" / target, link);

        helper::write_file(wide(link), "new");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
        EXPECT_EQ(testsupport::read_file_bytes(link), "new");
        fs::remove(link);
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tmp / "devices" / "folder")));
    EXPECT_EQ(entries(tmp / "devices"), 2u);
    EXPECT_EQ(entries(tmp / "devices" / "folder"), 0u);
}

TEST(Files, FailedWriteLeavesTheOldFileIntact)
{
    testsupport::TempDir tmp;
    const fs::path p = tmp / "Kamera_histogram.json";
    const std::string old = "{\"paramaters\": {\"old\": 1}}\n";
    testsupport::write_file_bytes(p, old);

    WriteFault fault([](const fs::path&) { return true; });
    try {
        helper::write_file(wide(p), "{\"paramaters\": {\"new\": 2}}\n");
        ADD_FAILURE() << "the write reported success";
    } catch (const std::runtime_error& e) {
        // The system's reason: the fault stands for a short write, as a full disk gives.
        EXPECT_EQ(std::string(e.what()), "Failed to write to : " + p.string() + ": No space left on device");
    }
    EXPECT_EQ(testsupport::read_file_bytes(p), old);
    EXPECT_EQ(entries(tmp.path()), 1u); // the temporary file is gone too

    // A new file that fails is not created at all.
    const fs::path fresh = tmp / "fresh.json";
    EXPECT_THROW(helper::write_file(wide(fresh), "x"), std::runtime_error);
    EXPECT_FALSE(fs::exists(fresh));
}

TEST(Files, ReadOnlyFileIsNotReplaced)
{
    testsupport::TempDir tmp;
    ::chmod(tmp.path().c_str(), 0777); // the folder itself would let anyone replace the file
    const fs::path p = tmp / "protected.json";
    const std::string old = "{\"keep\": true}\n";
    testsupport::write_file_bytes(p, old);
    ::chmod(p.c_str(), 0444);

    // 0: written, 1: refused with the open error, 2: another error.
    const auto attempt = [&]() -> int {
        try {
            helper::write_file(wide(p), "{}");
            return 0;
        } catch (const std::runtime_error& e) {
            return std::string(e.what()) == "Failed to open for write : " + p.string() + ": Permission denied" ? 1 : 2;
        }
    };
    int outcome = -1;
    if (::geteuid() != 0) {
        outcome = attempt();
    } else {
        // Root may write any file; the user the program normally runs as may not.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? attempt() : 3);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        outcome = WEXITSTATUS(status);
    }
    EXPECT_EQ(outcome, 1);
    EXPECT_EQ(testsupport::read_file_bytes(p), old);
    EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(Files, WriteIntoAMissingFolderCannotOpen)
{
    testsupport::TempDir tmp;
    const fs::path p = tmp / "missing" / "a.json";
    try {
        helper::write_file(wide(p), "x");
        ADD_FAILURE() << "the write reported success";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open for write : " + p.string() + ": No such file or directory");
    }
}

// A program that ends in the middle of a write (a crash, a power loss) leaves its temporary
// file; the next start removes it, and only what is surely such a file of an earlier run.
TEST(Files, TemporariesOfAnEarlierRunAreRemovedAtStart)
{
    testsupport::TempDir tmp;
    testsupport::write_file_bytes(tmp / "settings.json", "old");
    // A child process that ends as soon as its temporary file exists.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        helper::test_seams::set_write_fault([](const fs::path&) -> bool { ::_exit(0); });
        helper::write_file(wide(tmp / "settings.json"), "new");
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(entries(tmp.path()), 2u) << "the ended write left its temporary file";

    const auto start = fs::file_time_type::clock::now();
    const auto earlier = start - std::chrono::hours(1);
    for (const auto& e : fs::directory_iterator(tmp.path()))
        fs::last_write_time(e.path(), earlier);
    struct Kept {
        std::string name;
        bool earlier;
    };
    const Kept kept[] = {
        {"window.json.tmp-00000000abcd", false}, // written since this start: another run's write under way
        {"notes.tmp-12345", true},               // not the form of a temporary file
        {"a.json.tmp-0123456789AB", true},
        {"a.json.tmp-0123456789abc", true},
        {".tmp-0123456789ab", true},
    };
    for (const auto& k : kept) {
        testsupport::write_file_bytes(tmp / k.name, "x");
        // Set either way: the file system's clock is coarser than the one start was read from.
        fs::last_write_time(tmp / k.name, k.earlier ? earlier : start + std::chrono::seconds(1));
    }
    fs::create_directory(tmp / "folder.tmp-0123456789ab");
    fs::last_write_time(tmp / "folder.tmp-0123456789ab", earlier);
    fs::create_symlink(tmp / "settings.json", tmp / "link.tmp-0123456789ab");

    testsupport::LogCapture log;
    EXPECT_EQ(helper::remove_stale_temporaries(wide(tmp.path()), start), 1u);
    EXPECT_EQ(log.count(spdlog::level::info), 1u);
    EXPECT_EQ(testsupport::read_file_bytes(tmp / "settings.json"), "old");
    for (const auto& k : kept)
        EXPECT_TRUE(fs::exists(tmp / k.name)) << k.name;
    EXPECT_TRUE(fs::exists(tmp / "folder.tmp-0123456789ab"));
    EXPECT_TRUE(fs::is_symlink(tmp / "link.tmp-0123456789ab"));
    EXPECT_EQ(entries(tmp.path()), 1u + std::size(kept) + 2u);

    // A folder that is not there is no error.
    EXPECT_EQ(helper::remove_stale_temporaries(wide(tmp / "missing"), start), 0u);
}

TEST(Files, RemoveFileSaysWhetherOneWasRemoved)
{
    testsupport::TempDir tmp;
    const fs::path p = tmp / "a.oqmo";
    testsupport::write_file_bytes(p, "x");
    EXPECT_TRUE(helper::remove_file(wide(p)));
    EXPECT_FALSE(fs::exists(p));
    EXPECT_FALSE(helper::remove_file(wide(p)));

    fs::create_directories(tmp / "full" / "inside");
    try {
        helper::remove_file(wide(tmp / "full"));
        ADD_FAILURE() << "a folder with content was removed";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("remove"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), tmp / "full");
    }
}

} // namespace
