// The lock one instance holds on its settings folder: another open of the file finds it in use,
// waits for it only while told to, and a program started while it is held does not keep it.

#include "helper/file_lock.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = helper::file_lock::outcome;

TEST(FileLock, OneHolderAtATime)
{
    testsupport::TempDir tmp;
    const fs::path file = tmp / "instance.lock";
    helper::file_lock first;
    helper::file_lock second;
    EXPECT_EQ(first.take(file), Outcome::held);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(second.take(file), Outcome::in_use);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_TRUE(fs::exists(file)) << "the file stays for the next";
    EXPECT_EQ(second.take(file), Outcome::held);
}

TEST(FileLock, WaitsOnlyWhileToldTo)
{
    testsupport::TempDir tmp;
    const fs::path file = tmp / "instance.lock";
    helper::file_lock first;
    ASSERT_EQ(first.take(file), Outcome::held);
    std::thread releaser([&] {
        std::this_thread::sleep_for(300ms);
        first.release();
    });
    helper::file_lock second;
    int asked = 0;
    EXPECT_EQ(second.take(file, [&] { return ++asked < 1000; }, 10ms), Outcome::held);
    EXPECT_GT(asked, 1);
    releaser.join();

    helper::file_lock third;
    asked = 0;
    EXPECT_EQ(third.take(file, [&] { return ++asked < 3; }, 10ms), Outcome::in_use);
    EXPECT_EQ(asked, 3);
}

TEST(FileLock, AFileThatCannotBeMadeSaysWhy)
{
    testsupport::TempDir tmp;
    helper::file_lock lock;
    EXPECT_EQ(lock.take(tmp / "missing" / "instance.lock"), Outcome::failed);
    EXPECT_EQ(lock.problem(), "No such file or directory");
    EXPECT_FALSE(lock.held());
}

// A program started while the lock is held (the new instance of a restart, a viewer the user
// opens a file with) must not hold it after this process lets it go.
TEST(FileLock, AStartedProgramDoesNotKeepIt)
{
    testsupport::TempDir tmp;
    const fs::path file = tmp / "instance.lock";
    helper::file_lock lock;
    ASSERT_EQ(lock.take(file), Outcome::held);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execlp("sleep", "sleep", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(300ms); // the program runs
    lock.release();
    helper::file_lock next;
    EXPECT_EQ(next.take(file), Outcome::held);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace
