// The device controller on the simulated cameras of the capture library: opening with the
// default format and rate, the device state, the trigger of the colour (switch) and mono (list)
// cameras, and device loss.

#include "model/video_device_controller.h"

#include "helper/utf8.h"
#include "vcaplib/test_api.h"

#include "model_test_kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace model_test;
using namespace cvn_imagesource;
namespace TestApi = VcapLib::TestApi;

// Each test opens its own controller. The constructor argument picks the kind of source: false for
// a simulated camera, true for the image file.
class CameraController : public SimCameraTest {
protected:
    // Polls a state another thread sets (the library's notification thread).
    static bool eventually(const std::function<bool()>& done)
    {
        // 500 tries with 10 ms between them: a state that never comes fails the test after about 5
        // seconds instead of hanging it.
        for (int i = 0; i < 500; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        // The state may have been set during the last sleep, so it is looked at once more before
        // giving up.
        return done();
    }
};

TEST_F(CameraController, OpensTheColourCameraInItsDefaultFormatAndRate)
{
    app::VideoDeviceController controller(false);
    EXPECT_TRUE(controller.is_camera);
    ASSERT_TRUE(controller.open(sim_colour));
    EXPECT_EQ(controller.name, L"SimCam C2592");
    EXPECT_EQ(controller.serial, L"1a2b3c4d");
    EXPECT_EQ(controller.get_default_videoformat(), L"RGB32 (2560x1920)");
    EXPECT_EQ(controller.get_default_framerate(), 30.0f);
    // The defaults go back in through the setters, which also checks that the name the getter
    // gives is one that set_videoformat accepts.
    controller.set_videoformat(controller.get_default_videoformat());
    controller.set_framerate(controller.get_default_framerate());
    EXPECT_EQ(controller.get_videoformat_name(), L"RGB32 (2560x1920)");
    EXPECT_EQ(controller.get_framerate(), 30.0f);
    EXPECT_TRUE(controller.filters_allowed());

    // Attached before start, so that the first frames are counted too.
    HandedOn handed(controller);
    controller.start();
    EXPECT_TRUE(handed.wait_for(3));
    EXPECT_EQ(handed.last().width, 2560);
    controller.close();
    EXPECT_FALSE(controller.is_valid());
}

TEST_F(CameraController, TheDeviceStateIsWrittenAndAppliedAgain)
{
    const fs::path state = settings_dir() / "SimCam C2592 (1a2b3c4d).json";
    {
        // The block ends the first controller before the second opens the same camera. RGB24
        // (1280x960) at 15 differs from the defaults, RGB32 (2560x1920) at 30, so the checks after
        // loading cannot be met by the defaults.
        app::VideoDeviceController controller(false);
        ASSERT_TRUE(controller.open(sim_colour));
        controller.set_videoformat(L"RGB24 (1280x960)");
        controller.set_framerate(15.0f);
        controller.save_device_state(helper::from_path(state));
        controller.close();
    }
    ASSERT_TRUE(fs::is_regular_file(state));
    EXPECT_GT(fs::file_size(state), 0u);

    app::VideoDeviceController controller(false);
    int availability = 0;
    // Set before open, so the count covers opening and loading together: exactly one call is
    // expected from both.
    controller.filter_availability_callback = [&](app::VideoDeviceController&) { ++availability; };
    ASSERT_TRUE(controller.open(sim_colour));
    controller.load_device_state(helper::from_path(state));
    EXPECT_EQ(controller.get_videoformat_name(), L"RGB24 (1280x960)");
    EXPECT_EQ(controller.get_framerate(), 15.0f);
    EXPECT_EQ(availability, 1); // RGB24 can be filtered: the availability was read again
    EXPECT_TRUE(controller.filters_allowed());

    // A missing or empty file changes nothing.
    controller.set_videoformat(L"RGB32 (640x480)");
    // The format set just before differs from the saved RGB24 (1280x960), so a load that fell back
    // on the earlier state would show.
    testsupport::write_file_bytes(settings_dir() / "empty.json", "");
    controller.load_device_state(helper::from_path(settings_dir() / "empty.json"));
    controller.load_device_state(helper::from_path(settings_dir() / "missing.json"));
    EXPECT_EQ(controller.get_videoformat_name(), L"RGB32 (640x480)");
    controller.close();
}

TEST_F(CameraController, AnImageFileHasNoDeviceState)
{
    testsupport::TempDir pictures("dodadar-pictures");
    write_test_png(pictures / "p.png", 8, 8);
    const fs::path state = settings_dir() / "image.json";
    // Text that is no valid state: loading must leave it alone for an image file, not fail on it.
    testsupport::write_file_bytes(state, "not a device state");
    app::VideoDeviceController controller(true);
    ASSERT_TRUE(controller.open(helper::from_path(pictures / "p.png")));
    EXPECT_NO_THROW(controller.load_device_state(helper::from_path(state)));
    // Saving is silently skipped, so no file may appear.
    controller.save_device_state(helper::from_path(settings_dir() / "written.json"));
    EXPECT_FALSE(fs::exists(settings_dir() / "written.json"));
    // Without a camera behind it, the controller answers these queries with zero and false.
    EXPECT_EQ(controller.get_exposure(), 0.0f);
    EXPECT_FALSE(controller.is_trigger_enabled());
    controller.close();
}

TEST_F(CameraController, TheColourCamerasTriggerSwitch)
{
    app::VideoDeviceController controller(false);
    ASSERT_TRUE(controller.open(sim_colour));
    // The two cameras offer the trigger under different ids and kinds: here a switch at (47, 2),
    // on the mono camera a list at (47, 91). Each test also checks that the other camera's form is
    // not found.
    const auto trigger = controller.find_switch_interface(47, 2);
    ASSERT_TRUE(trigger);
    EXPECT_FALSE(controller.find_list_interface(47, 91));
    EXPECT_GT(controller.get_exposure(), 0.0f);

    HandedOn handed(controller);
    // Nothing has called start in this test, so whatever makes the camera live below is the switch
    // alone.
    trigger->set_value(true);
    EXPECT_TRUE(controller.is_trigger_enabled());
    EXPECT_FALSE(controller.is_live()); // switching it on does not start the camera
    trigger->set_value(false);
    EXPECT_TRUE(controller.is_live()); // switching it off does
    EXPECT_TRUE(handed.wait_for(2));
    controller.close();
}

TEST_F(CameraController, TheMonoCamerasTriggerList)
{
    app::VideoDeviceController controller(false);
    ASSERT_TRUE(controller.open(sim_mono));
    EXPECT_EQ(controller.serial, L"0");
    const auto trigger = controller.find_list_interface(47, 91);
    ASSERT_TRUE(trigger);
    EXPECT_FALSE(controller.find_switch_interface(47, 2));
    // Unlike in the switch test, the camera already runs when the trigger goes on, and it must
    // stay live.
    controller.start();
    trigger->set_value("On");
    EXPECT_TRUE(controller.is_trigger_enabled());
    EXPECT_TRUE(controller.is_live());
    EXPECT_FALSE(controller.check_stalled());

    // Back off: the camera is restarted and delivers again.
    HandedOn handed(controller);
    // The counter was attached only after the trigger went on, so frames from the first run cannot
    // satisfy the wait below.
    trigger->set_value("Off");
    EXPECT_FALSE(controller.is_trigger_enabled());
    EXPECT_TRUE(controller.is_live());
    EXPECT_TRUE(handed.wait_for(2));
    controller.close();
}

TEST_F(CameraController, ALostCameraIsMarkedAndClosesWithoutStopping)
{
    app::VideoDeviceController controller(false);
    ASSERT_TRUE(controller.open(sim_colour));
    controller.start();
    ASSERT_TRUE(TestApi::lose(sim_colour_friendly));
    // The loss is reported on another thread. Closing before the flag is set could take the
    // ordinary path, which does stop the source.
    EXPECT_TRUE(eventually([&] { return controller.device_lost.load(); }));
    // Capturing starts only now, so that the output holds what closing asks of the source and
    // nothing from open or start.
    testsupport::CaptureFd out(1); // the camera source says on standard output what it is asked
    controller.close();
    EXPECT_EQ(out.finish().find("oq_imagesource::stop()"), std::string::npos);
    EXPECT_FALSE(controller.is_live());
    EXPECT_FALSE(controller.is_valid());
}

} // namespace
