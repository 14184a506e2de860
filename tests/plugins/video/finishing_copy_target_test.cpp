// An H.264 recording is copied into an ordinary MP4 when it is finished, and the copy takes the
// recording's name. It replaces only the file the recording wrote: a file that the user puts
// under that name while the copy runs (renamed onto it, or copied onto it as cp does, into the
// recording itself) stays as it is, the copy is kept beside it under a name of its own, and the
// box says so. A recording made through a link is finished behind it, and the link stays.

#include "plugins/video/plugin_avi.h"

#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagetypes/image_types.h"
#include "plugins/video/avi_workspace.h"
#include "plugins/video/plain_mp4.h"
#include "ui/controller/controller_support.h"

#include "avi_test_kit.h"
#include "support/fixtures.h"
#include "video_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace finishing_copy_target_test {

namespace fs = std::filesystem;
using namespace avitest;
using app::PluginAvi;

const std::string others = "the user's other video, byte for byte";

// Where the seams put the user's file, and how (they take no context).
fs::path g_target;
bool g_copiedOnto = false;

// What the user does to the recording's name: renames another file onto it, or copies one onto
// it as cp does (the same file, emptied and written anew).
void intrude(const fs::path&)
{
    if (g_copiedOnto) {
        const int fd = ::open(g_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, others.data(), others.size()), ssize_t(others.size()));
        ::close(fd);
        return;
    }
    const fs::path other = g_target.parent_path() / "other.mp4";
    testsupport::write_file_bytes(other, others);
    fs::rename(other, g_target);
}

struct Intrusion {
    const char* name;
    bool copiedOnto;
    bool beforeTheSwap; // once the copy is done, rather than while it runs
    const char* boxKey;
};

class FinishingCopyTarget : public AviTest, protected ProgramStandIns {
protected:
    void SetUp() override
    {
        AviTest::SetUp();
        plugin->initialize();
        camera = open_colour_camera(*this, *plugin);
    }
    void TearDown() override
    {
        MedFoundVideo::test_seams::set_copy_begun(nullptr);
        MedFoundVideo::test_seams::set_copy_done(nullptr);
        camera.reset();
        plugin.reset();
        AviTest::TearDown();
    }

    // Records `frames` frames into the file, stops, and waits until it is finished and any box
    // has come.
    void record(const fs::path& file, unsigned frames)
    {
        plugin->selectedWorkspace()->setFileName(helper::from_path(file));
        plugin->startRecording();
        camera->step(frames);
        plugin->stopRecording();
        plugin->waitForFiles();
        plugin->update();
    }

    // An ordinary MP4 (not fragmented) that plays all of its frames.
    static void expectFinished(const fs::path& file, int frames)
    {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(testsupport::read_file_bytes(file).find("moof"), std::string::npos) << "still fragmented";
        EXPECT_EQ(videotest::probe(file).at("nb_read_frames"), std::to_string(frames));
        EXPECT_EQ(videotest::decode_errors(file), "");
    }

    std::shared_ptr<PluginAvi> plugin = std::make_shared<PluginAvi>(nullptr, host);
    std::unique_ptr<SimDevice> camera;
};

class FinishingCopyIntruded : public FinishingCopyTarget, public testing::WithParamInterface<Intrusion> {};

TEST_P(FinishingCopyIntruded, TheUsersFileStaysAndTheCopyIsKeptBesideIt)
{
    const Intrusion c = GetParam();
    const fs::path file = documents() / "take.mp4";
    g_target = file;
    g_copiedOnto = c.copiedOnto;
    if (c.beforeTheSwap)
        MedFoundVideo::test_seams::set_copy_done(intrude);
    else
        MedFoundVideo::test_seams::set_copy_begun(intrude);
    // Small enough that the copy has read the whole recording by the time it begins to write:
    // what cp writes into it then takes nothing from the copy.
    record(file, 5);

    EXPECT_EQ(testsupport::read_file_bytes(file), others);
    const fs::path kept = documents() / "take (1).mp4";
    expectFinished(kept, 5);
    // No temporary file is left, nor anything else.
    EXPECT_EQ(files_in(documents()), (std::vector<std::string>{"take (1).mp4", "take.mp4"}));
    EXPECT_EQ(host->messages(),
              std::vector<std::wstring>{Localization::getString("Messages/ErrorMessageTitle") + L": " +
                                        app::controller::formatted(c.boxKey, helper::from_path(file),
                                                                   L"take (1).mp4")});
    EXPECT_TRUE(log_.contains("the recording was kept as '" + kept.string() + "'"));
    EXPECT_FALSE(log_.contains("plays as it is"));

    // Again (the user lets the recording write over the file, and puts theirs back the same way):
    // the next free name.
    record(file, 3);
    EXPECT_EQ(testsupport::read_file_bytes(file), others);
    expectFinished(documents() / "take (2).mp4", 3);
    expectFinished(kept, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FinishingCopyIntruded,
    testing::Values(Intrusion{"RenamedOntoDuringTheCopy", false, false, "AviCapture/FileReplacedCopyKept"},
                    Intrusion{"RenamedOntoJustBeforeTheSwap", false, true, "AviCapture/FileReplacedCopyKept"},
                    Intrusion{"CopiedOntoDuringTheCopy", true, false, "AviCapture/FileOverwrittenCopyKept"}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is a link to the file in another folder: the file is recorded and finished there,
// and the link still leads to it.
TEST_F(FinishingCopyTarget, ARecordingThroughALinkIsFinishedBehindIt)
{
    const fs::path store = home_.path() / "store";
    fs::create_directories(store);
    fs::create_directories(documents());
    const fs::path real = store / "real.mp4";
    testsupport::write_file_bytes(real, "an earlier take");
    const fs::path link = documents() / "take.mp4";
    fs::create_symlink(real, link);
    record(link, 4);

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), real);
    expectFinished(real, 4);
    EXPECT_EQ(files_in(store), std::vector<std::string>{"real.mp4"});
    EXPECT_EQ(files_in(documents()), std::vector<std::string>{"take.mp4"});
    EXPECT_TRUE(host->messages().empty());
}

} // namespace finishing_copy_target_test
