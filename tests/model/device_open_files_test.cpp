// Opening a device never costs the user's settings files: an open the camera refuses writes
// nothing, opening a device that is open already closes the open one first with its files
// saved, a prefix in the sequence file that cannot begin a file name is not taken over, and a
// named pipe in place of one of a device's files neither blocks the open nor goes unreported.

#include "model/main_model.h"

#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "model/device_instance.h"
#include "model/image_sequence.h"
#include "model/video_device_controller.h"
#include "vcaplib/test_api.h"

#include "main_model_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace model_test;
using cvn_imagesource::DeviceID;

using FolderContents = std::map<std::string, std::string>;

// Every file of the folder with its bytes.
FolderContents folder_contents(const fs::path& folder)
{
    FolderContents contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] = testsupport::read_file_bytes(entry.path());
    return contents;
}

// The names of the files that were added, removed or changed.
Lines changed_files(const FolderContents& before, const FolderContents& after)
{
    Lines changed;
    for (const auto& [name, bytes] : after) {
        const auto it = before.find(name);
        if (it == before.end() || it->second != bytes)
            changed.push_back(name);
    }
    for (const auto& [name, bytes] : before) {
        if (!after.count(name))
            changed.push_back(name);
    }
    return changed;
}

void enable_filter(app::VideoDeviceController& controller, const std::wstring& name)
{
    for (const auto& filter : controller.filters().getFilters()) {
        if (filter->name == name)
            filter->setBoolParameter(L"Enabled", true);
    }
}

bool filter_enabled(app::VideoDeviceController& controller, const std::wstring& name)
{
    for (const auto& filter : controller.filters().getFilters()) {
        if (filter->name == name)
            return filter->isEnabled();
    }
    return false;
}

// --- An open the device refuses ---

TEST_F(ModelCameras, ACameraThatRefusesItsOpenLeavesTheSettingsFolderAsItWas)
{
    struct Case {
        std::wstring camera;
        std::wstring friendly;
        bool held_elsewhere; // else the camera is made to fail its open
    };
    const Case cases[] = {
        {sim_colour, sim_colour_friendly, true},
        {sim_colour, sim_colour_friendly, false},
        {sim_mono, sim_mono_friendly, true}, // its serial cannot be read: "(0)" whether open or not
        {sim_mono, sim_mono_friendly, false},
    };
    for (const auto& c : cases) {
        const std::string name = helper::wide_to_utf8(c.camera) + (c.held_elsewhere ? " held" : " failing");
        ASSERT_TRUE(model.open_device(c.camera, false)) << name;
        enable_filter(*model.selected_device(), L"Invert");
        model.remove_device(model.selected_device(), true, true);
        const auto before = folder_contents(settings_dir());

        const auto holder = oq_imagesource::create();
        if (c.held_elsewhere) {
            holder->open(c.camera);
            ASSERT_TRUE(holder->is_valid()) << name;
        } else {
            ASSERT_TRUE(VcapLib::TestApi::set_fault(c.friendly, VcapLib::TestApi::Fault::open)) << name;
        }
        EXPECT_FALSE(model.open_device(c.camera, true)) << name;
        EXPECT_TRUE(model.devices().empty()) << name;
        EXPECT_EQ(changed_files(before, folder_contents(settings_dir())), Lines{}) << name;

        holder->close();
        VcapLib::TestApi::set_fault(c.friendly, VcapLib::TestApi::Fault::open, false);
        ASSERT_TRUE(model.open_device(c.camera, false)) << name;
        EXPECT_TRUE(filter_enabled(*model.selected_device(), L"Invert")) << name;
        model.remove_device(model.selected_device(), true, true);
        events();
    }
}

class OpenFiles : public ModelTest {};

TEST_F(OpenFiles, AControllerWhoseDeviceOpenedInvalidWritesNoFilterFiles)
{
    auto fake = std::make_shared<FakeSource>();
    fake->valid_after_open = false;
    app::VideoDeviceController controller(fake, true);
    EXPECT_FALSE(controller.open(L"Busy"));
    EXPECT_FALSE(controller.open(L"Busy")); // the reopen closes the first open
    controller.close();
    EXPECT_EQ(fake->count_calls("close"), 2u);
    EXPECT_TRUE(settings_files().empty());
}

// --- Opening what is open already ---

class ModelReopen : public ModelFixture {};

TEST_F(ModelReopen, ImportingAnOpenPictureAgainClosesTheOpenOneWithItsFilesFirst)
{
    const fs::path picture = home_ / "picture.png";
    write_test_png(picture, 32, 24);
    const std::wstring path = helper::from_path(picture);
    ASSERT_TRUE(model.open_device(path, true));
    const std::string shown = picture.string();
    EXPECT_EQ(events(), (Lines{"device_opened " + shown, "device_selected " + shown}));

    const auto first = model.selected_instance();
    enable_filter(*first->controller(), L"Invert");
    auto settings = first->sequence.getSettings();
    settings.filenamePrefix = L"Run";
    first->sequence.setSettings(settings);
    first->histogram()->setChannels(L"G");
    write_test_png(picture, 48, 40); // the picture changed on disk meanwhile

    ASSERT_TRUE(model.open_device(path, true));
    // An ordinary close of the open one (its view goes with device_closed), then the new open.
    EXPECT_EQ(events(), (Lines{"device_closed " + shown, "device_selected (none)", "device_opened " + shown,
                               "device_selected " + shown}));
    EXPECT_FALSE(first->controller()->is_valid());
    ASSERT_EQ(model.devices().size(), 1u);
    const auto second = model.selected_instance();
    ASSERT_NE(second, first);
    EXPECT_TRUE(filter_enabled(*second->controller(), L"Invert"));
    EXPECT_EQ(second->sequence.getSettings().filenamePrefix, L"Run");
    EXPECT_EQ(second->histogram()->getChannels(), L"G");
    EXPECT_EQ(second->controller()->get_videoformat().width, 48);
    EXPECT_EQ(second->controller()->get_videoformat().height, 40);
}

// --- The sequence prefix read from the file ---

TEST_F(OpenFiles, ASequencePrefixFromTheFileThatCannotBeginAFileNameBecomesTheDefault)
{
    struct Case {
        std::wstring prefix;
        std::wstring read_as;
    };
    const Case cases[] = {
        {L"Run 1", L"Run 1"}, {L"a/b", L"Image"}, {L"../up", L"Image"}, {L"..", L"Image"},
        {L"", L"Image"},      {L"a\\b", L"Image"}, {L"CON", L"Image"},  {L"tab\there", L"Image"},
    };
    auto fake = std::make_shared<FakeSource>();
    auto controller = std::make_shared<app::VideoDeviceController>(fake, true);
    ASSERT_TRUE(controller->open(L"Cam"));
    const fs::path file = settings_dir() / "Cam (1)_sequence.json";
    for (const auto& c : cases) {
        const std::string name = helper::wide_to_utf8(c.prefix);
        app::ImageSequence stored;
        auto data = stored.getSettings();
        data.filenamePrefix = c.prefix;
        data.index = 7;
        stored.setSettings(data);
        testsupport::write_file_bytes(file, stored.serialize());
        log_.clear();

        app::DeviceInstance instance(controller);
        const auto read = instance.sequence.getSettings();
        EXPECT_EQ(read.filenamePrefix, c.read_as) << name;
        EXPECT_EQ(read.index, 7) << name; // the rest of the file still counts
        EXPECT_NO_THROW(instance.sequence.nextFileName()) << name;
        const bool replaced = c.read_as != c.prefix;
        EXPECT_EQ(log_.count(spdlog::level::warn), replaced ? 1u : 0u) << name;
        if (replaced) {
            EXPECT_TRUE(log_.contains(file.string())) << name;
        }
    }
}

// --- A named pipe in place of a device's file ---

TEST_F(ModelCameras, ANamedPipeInPlaceOfADevicesFileNeitherBlocksTheOpenNorGoesUnreported)
{
    const std::string base = helper::wide_to_utf8(sim_colour);
    for (const std::string suffix : {".json", "_histogram.json", "_sequence.json", "_Invert_.json"}) {
        const fs::path pipe = settings_dir() / (base + suffix);
        fs::remove(pipe); // written at the last close
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << suffix;
        log_.clear();

        auto opened = std::async(std::launch::async, [&] { return model.open_device(sim_colour, false); });
        if (opened.wait_for(60s) != std::future_status::ready) {
            // Lets a reader that waits for a writer go on, so the test fails instead of hanging.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            ADD_FAILURE() << suffix << ": the open waited on the pipe";
        }
        EXPECT_TRUE(opened.get()) << suffix;
        EXPECT_TRUE(log_.contains(pipe.string())) << suffix;
        EXPECT_GE(log_.count(spdlog::level::err), 1u) << suffix;

        model.close_all_devices();
        events();
    }
}

} // namespace
