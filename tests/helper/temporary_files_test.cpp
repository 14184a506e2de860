// The sweeps of temporary files leave a file that a writer is still writing: another instance
// of the program (or the old one after a restart, finishing its queue of pictures) may have
// begun it before this process started.

#include "helper/files.h"
#include "helper/utf8.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long before the sweep's moment, as a file another process began before this one started.
void age(const fs::path& file)
{
    fs::last_write_time(file, fs::file_time_type::clock::now() - 1h);
}

size_t sweep(const fs::path& folder)
{
    return helper::remove_stale_temporaries(helper::from_path(folder), fs::file_time_type::clock::now());
}

TEST(TemporaryFiles, OneThisProcessIsWritingStaysUntilItIsClosed)
{
    testsupport::TempDir tmp;
    fs::path temp;
    const int fd = helper::open_temporary(tmp / "shot.png", temp);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a started program would keep the file";
    ASSERT_EQ(::write(fd, "part", 4), 4);
    age(temp);

    testsupport::LogCapture log;
    EXPECT_EQ(sweep(tmp.path()), 0u);
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_TRUE(log.contains("is still being written"));
    // Its writer goes on and finishes.
    ASSERT_EQ(::rename(temp.c_str(), (tmp / "shot.png").c_str()), 0);
    ::close(fd);
    EXPECT_EQ(testsupport::read_file_bytes(tmp / "shot.png"), "part");

    // Left by a writer that is gone: removed.
    const int dropped = helper::open_temporary(tmp / "other.png", temp);
    ASSERT_GE(dropped, 0);
    ::close(dropped);
    age(temp);
    EXPECT_EQ(sweep(tmp.path()), 1u);
    EXPECT_FALSE(fs::exists(temp));
}

TEST(TemporaryFiles, OneAnotherProcessIsWritingStaysUntilThatProcessEnds)
{
    testsupport::TempDir tmp;
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(finish[1]);
        // A picture being written, slowly; the process then dies without renaming it.
        fs::path temp;
        const int fd = helper::open_temporary(tmp / "big.png", temp);
        const std::string name = temp.filename().string();
        [[maybe_unused]] const auto told = ::write(ready[1], name.data(), fd >= 0 ? name.size() : 0);
        ::close(ready[1]);
        char c;
        [[maybe_unused]] const auto heard = ::read(finish[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(finish[0]);
    char buffer[300];
    const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
    ::close(ready[0]);
    ASSERT_GT(n, 0) << "the writer made no temporary file";
    const fs::path temp = tmp / std::string(buffer, static_cast<size_t>(n));
    age(temp);

    EXPECT_EQ(sweep(tmp.path()), 0u);
    EXPECT_TRUE(fs::exists(temp));

    ::close(finish[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(sweep(tmp.path()), 1u);
    EXPECT_FALSE(fs::exists(temp));
}

// The temporary files in the folder, by name.
std::set<std::string> temporaries_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            names.insert(entry.path().filename().string());
    return names;
}

// Children of one process that are killed while they save (here: each ends once its temporary
// file is made, as a kill before the rename leaves it) each take a name of their own, and leave
// their parent, whose names they would have copied, names to save with.
TEST(TemporaryFiles, KilledChildrenLeaveTheirParentNamesToSaveWith)
{
    testsupport::TempDir tmp;
    const fs::path target = tmp / "settings.json";
    // The parent has saved before: its generator of names is under way when it forks.
    helper::write_file(helper::from_path(target), "0");
    constexpr int children = 40;
    for (int i = 0; i < children; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            fs::path temp;
            ::_exit(helper::open_temporary(target, temp) >= 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << i << " found no name";
    }
    EXPECT_EQ(temporaries_in(tmp.path()).size(), size_t(children));

    EXPECT_NO_THROW(helper::write_file(helper::from_path(target), "1"));
    EXPECT_EQ(testsupport::read_file_bytes(target), "1");
}

// After many crashes, every name a save would try in turn may be taken by a leftover of a process
// that tried the same ones: the save still finds a name, and the leftovers stay for the sweep.
TEST(TemporaryFiles, ASaveFindsANameWhenTheNamesItWouldTryAreTaken)
{
    testsupport::TempDir tmp;
    const fs::path target = tmp / "settings.json";
    constexpr int leftovers = 100;
    helper::test_seams::seed_temporary_names(79);
    for (int i = 0; i < leftovers; ++i) {
        fs::path temp;
        const int fd = helper::open_temporary(target, temp);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const std::set<std::string> taken = temporaries_in(tmp.path());
    ASSERT_EQ(taken.size(), size_t(leftovers));

    // The same generator again, as a process that copied it would have it.
    helper::test_seams::seed_temporary_names(79);
    EXPECT_NO_THROW(helper::write_file(helper::from_path(target), "saved"));
    EXPECT_EQ(testsupport::read_file_bytes(target), "saved");
    EXPECT_EQ(temporaries_in(tmp.path()), taken);
}

} // namespace
