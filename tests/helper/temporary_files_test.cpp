// The sweeps of temporary files leave a file that a writer is still writing: another instance
// of the program (or the old one after a restart, finishing its queue of pictures) may have
// begun it before this process started.

#include "helper/files.h"
#include "helper/utf8.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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

} // namespace
