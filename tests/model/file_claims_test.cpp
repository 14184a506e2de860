// The claims other instances of the program see on a video file being recorded: taken on a file
// open for writing, seen through any name of the file, held through the copy the claim keeps
// after the writer's own descriptor is closed, and gone with its process however it ends.

#include "model/file_claims.h"

#include "support/fixtures.h"
#include "support/other_instance.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class RecordingFileClaimTest : public ::testing::Test {
protected:
    int openForWriting(const fs::path& file)
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        return fd;
    }

    testsupport::TempDir dir{"dodadar-claims"};
};

TEST_F(RecordingFileClaimTest, IsSeenThroughEveryNameOfTheFileUntilItIsLetGo)
{
    const fs::path file = dir.path() / "video.mp4";
    EXPECT_FALSE(app::RecordingFileClaim::claimed(file)); // no file
    const int fd = openForWriting(file);
    EXPECT_FALSE(app::RecordingFileClaim::claimed(file)); // written, not claimed

    app::RecordingFileClaim claim;
    ASSERT_EQ(claim.take(fd, file.string()), app::RecordingFileClaim::outcome::held);
    EXPECT_TRUE(claim.held());
    fs::create_symlink(file, dir.path() / "link.mp4");
    fs::create_hard_link(file, dir.path() / "hard.mp4");
    for (const fs::path& name : {file, dir.path() / "link.mp4", dir.path() / "hard.mp4"})
        EXPECT_TRUE(app::RecordingFileClaim::claimed(name)) << name;

    // A second recording of the file, from another open, is refused.
    const int second = openForWriting(file);
    app::RecordingFileClaim other;
    EXPECT_EQ(other.take(second, file.string()), app::RecordingFileClaim::outcome::in_use);
    EXPECT_FALSE(other.held());
    ::close(second);

    // The writer closes its descriptor; the claim holds while the file is finished.
    ::close(fd);
    EXPECT_TRUE(app::RecordingFileClaim::claimed(file));
    claim.release();
    EXPECT_FALSE(app::RecordingFileClaim::claimed(file));
    EXPECT_FALSE(app::RecordingFileClaim::claimed(dir.path())); // a folder is no recording
}

// Another instance of the program records the file (a process of its own that records as the
// program does): its claim is seen here, and goes with the process when it is killed.
TEST_F(RecordingFileClaimTest, AnotherInstancesClaimIsSeenAndEndsWithItsProcess)
{
    const fs::path file = dir.path() / "video.mp4";
    {
        testsupport::OtherInstance other({"record", file.string(), "H264"});
        ASSERT_EQ(other.line(), "recording");
        EXPECT_TRUE(app::RecordingFileClaim::claimed(file));
        EXPECT_EQ(other.end(), "finished");
        EXPECT_EQ(other.exitCode(), 0);
    }
    EXPECT_FALSE(app::RecordingFileClaim::claimed(file));
    {
        testsupport::OtherInstance other({"record", file.string(), "RGB32"});
        ASSERT_EQ(other.line(), "recording");
        EXPECT_TRUE(app::RecordingFileClaim::claimed(dir.path() / "video.avi"));
        other.kill();
    }
    EXPECT_FALSE(app::RecordingFileClaim::claimed(dir.path() / "video.avi"));
}

} // namespace
