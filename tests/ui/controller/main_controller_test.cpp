// The main controller with the fake main window, the real model and the simulated cameras:
// opening, the frame path, notices, the Device tab, replacing a device, keys, saving and the
// shut-down.
#include "main_controller_support.h"

#include "helper/utf8.h"
#include "imageutil/image_util.h"
#include "liveview/live_view_controller.h"
#include "model/video_device_controller.h"
#include "ui/controller/command_rules.h"
#include "ui/controller/controller_support.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace uitest;
using model_test::sim_analog;
using model_test::sim_colour;
using model_test::sim_colour_friendly;
using model_test::sim_mono;
namespace fs = std::filesystem;

using Strings = std::vector<std::wstring>;

// Only the construction test walks these keys. Pause is looked up as a button and the others as
// lists in the tests below.
const char* const deviceItems[] = {"Menu/Items/SelectDevice", "Menu/Items/Pause",         "Menu/Items/Pixelformat",
                                   "Menu/Items/Resolution",   "Menu/Items/Framerate",     "Menu/Items/Videonorms",
                                   "Menu/Items/InputChannels", "Menu/Items/BinningFactor"};

// Nothing is opened here, so every check sees the state that the constructor alone leaves behind.
TEST_F(ControllerTest, ConstructionPlacesTheWindowAndBuildsAnEmptyDeviceTab)
{
    build();
    EXPECT_EQ(view->title, L"OQ Dodadar 3.0.0.521");
    EXPECT_EQ(view->position, (cvngx::Vec2i{64, 64}));
    EXPECT_EQ(view->size, (cvngx::Vec2i{960, 704}));
    EXPECT_EQ(plugin->lines(), (std::vector<std::string>{"initialize"}));
    // Each key is looked up both as a list and as a button. A lookup of one kind alone would miss
    // an item that was built as the other.
    for (const char* key : deviceItems) {
        EXPECT_EQ(list(key), nullptr) << key;
        EXPECT_EQ(button(key), nullptr) << key;
    }
    EXPECT_FALSE(view->captureEnabled);
    EXPECT_FALSE(view->viewEnabled);
    EXPECT_FALSE(view->deviceEnabled);
    // No device: empty texts and white.
    EXPECT_EQ(view->statusBar.deviceName, L"");
    // The sum is 765 only if all three channels stand at 255, as long as none goes above that.
    EXPECT_EQ(view->statusBar.red + view->statusBar.green + view->statusBar.blue, 3 * 255);
}

TEST_F(ControllerTest, SnapModeMakesNoPlugInAndCreatesTheSnapFolderWithItsParents)
{
    // Neither of the two folder levels exists yet, so creating only the last one would fail.
    const fs::path folder = home_.path() / "snaps" / "today";
    build(true, helper::from_path(folder));
    EXPECT_EQ(plugin, nullptr);
    EXPECT_TRUE(fs::is_directory(folder));
}

// The load has two stages: the event itself only prints its line, and the device opens at the tick
// after it. The checks on both sides of tick() hold the two apart.
TEST_F(ControllerTest, LoadedReadsTheConfigurationAtTheNextTick)
{
    fs::create_directories(settings_dir());
    // The stream is a temporary that closes at the end of the statement, so the whole text is on
    // disk before the controller is built.
    std::ofstream(settings_dir() / "configuration.json")
        << R"j({"application-settings": {"image_directory": "", "devices": [{"name": "SimCam C2592 (1a2b3c4d)",
              "scrollZoom": {"zoom": 2.0, "rotation": 90, "horizontal_flip": false, "vertical_flip": true}}]}})j";
    build();
    // Descriptor 1 is standard output. finish() ends the capture and returns what was printed,
    // here exactly one line.
    testsupport::CaptureFd out(1);
    view->loaded.raise(view.get());
    EXPECT_EQ(out.finish(), "mainview_on_load\n");
    EXPECT_TRUE(model->devices().empty());
    tick();
    ASSERT_EQ(view->liveViews.size(), 1u);
    const auto live = controller->find_live_view_controller(view->liveViews[0]->device);
    ASSERT_NE(live, nullptr);
    // The saved view is restored without telling the plug-ins.
    EXPECT_EQ(live->rotation(), 90.0f);
    EXPECT_FLOAT_EQ(live->zoom(), 2.0f);
    EXPECT_TRUE(live->isVerticalFlip());
    // Restoring must not look like a user's command, so the plug-ins get no transform line
    // although zoom, rotation and flip all differ from the defaults.
    EXPECT_TRUE(plugin->linesStartingWith("transform").empty());
    // The status bar shows it all the same.
    EXPECT_EQ(controller->viewState().getStringParameter(L"Zoom"), L"200%");
    EXPECT_EQ(controller->viewState().getStringParameter(L"Angle"), L"90");
    EXPECT_TRUE(model->selected_device()->is_live());
}

// This follows one camera from the dialog to its frames: the live view, its controller, the
// plug-in notice, the device order and the ribbon items must all agree on the same device.
TEST_F(ControllerTest, OpeningTheColourCameraStreamsIntoItsLiveView)
{
    build();
    view->open_device_clicked.raise(view.get(), L"");
    ASSERT_NE(view->openDeviceDialog, nullptr);
    EXPECT_EQ(view->openDeviceDialog->devices, (Strings{L"Import image", sim_colour, sim_mono, sim_analog}));
    ASSERT_TRUE(view->chooseDevice(sim_colour));

    ASSERT_EQ(view->liveViews.size(), 1u);
    EXPECT_EQ(view->liveViews[0]->device.display_name(), sim_colour);
    const auto live = controller->find_live_view_controller(view->liveViews[0]->device);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(controller->currentLiveViewController(), live);
    EXPECT_EQ(plugin->linesStartingWith("opened"), (std::vector<std::string>{"opened SimCam C2592 (1a2b3c4d)"}));
    EXPECT_EQ(model->device_order, view->liveViewDevices());
    // Frames arrive while the ticks run, so the count is read through load(). Three images show a
    // running stream and not just a first frame.
    EXPECT_TRUE(tickUntil([&] { return plugin->images.load() >= 3; }));

    // The colour camera's items; it has no video norms or input channels.
    for (const char* key : {"Menu/Items/SelectDevice", "Menu/Items/Pixelformat", "Menu/Items/Resolution",
                            "Menu/Items/Framerate", "Menu/Items/BinningFactor"})
        EXPECT_NE(list(key), nullptr) << key;
    EXPECT_EQ(list("Menu/Items/Videonorms"), nullptr);
    EXPECT_EQ(list("Menu/Items/InputChannels"), nullptr);
    ASSERT_NE(button("Menu/Items/Pause"), nullptr);
    // The button carries the action it would perform, so a running camera shows Stop.
    EXPECT_EQ(button("Menu/Items/Pause")->text, L"Stop");
    EXPECT_TRUE(view->captureEnabled && view->viewEnabled && view->deviceEnabled);
    EXPECT_EQ(view->statusBar.deviceName, sim_colour);

    // The list refreshes once a second while the dialog shows, and ends with it.
    view->open_device_clicked.raise(view.get(), L"");
    view->dismissOpenDeviceDialog();
}

TEST_F(ControllerTest, PresenceTableFollowsTheSelectedDevice)
{
    build();
    openThroughDialog(sim_analog);
    EXPECT_NE(list("Menu/Items/Videonorms"), nullptr);
    EXPECT_NE(list("Menu/Items/InputChannels"), nullptr);
    // Exactly one norm is checked: none would leave the current one unknown, and two would
    // contradict each other.
    EXPECT_EQ(list("Menu/Items/Videonorms")->checkedItems().size(), 1u);

    // A still image: no Pause, and its own name closes the device list.
    const fs::path png = home_.path() / "still.png";
    model_test::write_test_png(png, 64, 48);
    openThroughDialog(helper::from_path(png));
    EXPECT_EQ(button("Menu/Items/Pause"), nullptr);
    const Strings names = controller->selectable_device_names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), helper::from_path(png));

    // Two refreshes leave one listener per item: a choice is carried out once.
    controller->update_ribbon();
    controller->update_ribbon();
    int raised = 0;
    list("Menu/Items/SelectDevice")->selected_index_changed += [&](app::IViewBase*, std::wstring, int) { ++raised; };
    controller->update_ribbon();
    // Zero means that the refresh did not raise a choice of its own on this item. Such a choice
    // would be carried out as if the user had switched devices.
    EXPECT_EQ(raised, 0);

    // The grabber's live view shows the camera already open: the list of the still image does not
    // offer it again.
    EXPECT_EQ(std::count(names.begin(), names.end(), sim_analog), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), L"Import image"), 1);
}

TEST_F(ControllerTest, ALostDeviceGivesOneBoxThenItsViewGoes)
{
    build();
    openThroughDialog(sim_colour);
    ASSERT_EQ(view->liveViews.size(), 1u);
    // The simulated camera is addressed by its friendly name here, while the dialog and the
    // message box use the display name.
    ASSERT_TRUE(VcapLib::TestApi::lose(sim_colour_friendly));
    ASSERT_TRUE(tickUntil([&] { return view->liveViews.empty(); }));
    // The view is already gone. Three further ticks give a second box the chance to appear before
    // the boxes are counted.
    tick(3);
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, L"Error");
    EXPECT_NE(view->messageBoxes[0].text.find(sim_colour), std::wstring::npos);
    EXPECT_EQ(controller->currentLiveView(), nullptr);
    EXPECT_EQ(plugin->linesStartingWith("closed"), (std::vector<std::string>{"closed SimCam C2592 (1a2b3c4d)"}));
}

TEST_F(ControllerTest, AWriterErrorGivesOneBoxAtTheNextTickNamingTheFileAndTheReason)
{
    build();
    // The error is raised on another thread, as a writer would do it. The join makes sure that the
    // handler has returned, so the empty box list below proves that it only left the notice for
    // the tick.
    std::thread writer([&] {
        // The failure carries the file, the short reason and a longer text. The box is built from
        // the first two, and the third must not appear in it.
        model->save_error.raise(nullptr, app::SaveFailure{L"/media/card/Snap_1.png", L"No space left on device",
                                                          L"failed to save image: ...\n"});
    });
    writer.join();
    EXPECT_TRUE(view->messageBoxes.empty());
    tick();
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].text,
              L"The image /media/card/Snap_1.png could not be saved: No space left on device");
    // A second tick without a new error must add no box, so the notice has to be taken out when it
    // is shown.
    tick();
    EXPECT_EQ(view->messageBoxes.size(), 1u);
}

TEST_F(ControllerTest, StartFailureRejectedClosesTheDevice)
{
    build();
    // The fault has to be set before the device opens, because opening also starts the stream.
    ASSERT_TRUE(VcapLib::TestApi::set_fault(sim_colour_friendly, VcapLib::TestApi::Fault::start));
    openThroughDialog(sim_colour);
    // The box names the device without its serial; closing it opens the format dialog.
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, L"SimCam C2592");
    ASSERT_EQ(view->formatDialogs.size(), 1u);
    EXPECT_FALSE(view->formatDialogs[0]->offeredPixelformats.empty());
    // Passing false rejects the dialog. The device that never started is then closed and its view
    // removed, yet its settings file still exists.
    view->formatDialogs[0]->confirm(false);
    EXPECT_TRUE(model->devices().empty());
    EXPECT_TRUE(view->liveViews.empty());
    EXPECT_TRUE(fs::exists(settings_dir() / "SimCam C2592 (1a2b3c4d).json"));
}

TEST_F(ControllerTest, StartFailureAcceptedAppliesTheChosenFormat)
{
    build();
    ASSERT_TRUE(VcapLib::TestApi::set_fault(sim_colour_friendly, VcapLib::TestApi::Fault::start));
    openThroughDialog(sim_colour);
    ASSERT_EQ(view->formatDialogs.size(), 1u);
    // The fault is lifted before the dialog is confirmed. Accepting starts the device again, and
    // with the fault still set that start would fail too.
    ASSERT_TRUE(VcapLib::TestApi::set_fault(sim_colour_friendly, VcapLib::TestApi::Fault::start, false));
    auto& dialog = *view->formatDialogs[0];
    // The fake dialog holds the user's choice in plain fields. They must be filled before
    // confirm(true), which applies them at once.
    dialog.chosenPixelformat = L"RGB32";
    dialog.chosenResolution = L"640x480";
    dialog.chosenFramerate = 15.0f;
    dialog.confirm(true);
    const auto device = model->selected_device();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->is_live());
    EXPECT_EQ(device->get_videoformat().width, 640);
    EXPECT_FLOAT_EQ(device->get_framerate(), 15.0f);
    EXPECT_TRUE(tickUntil([&] { return plugin->images.load() >= 2; }));
}

TEST_F(ControllerTest, CancellingTheImportDialogDoesNothing)
{
    build();
    // No answer is queued for the file dialog, which stands for the user cancelling it. The
    // recorded title below proves that it was asked for exactly once.
    openThroughDialog(L"Import image");
    EXPECT_TRUE(view->messageBoxes.empty());
    EXPECT_TRUE(model->devices().empty());
    EXPECT_EQ(context->dialogs(), (Strings{L"open_file_dialog: Import image"}));

    // The same in the device list of an open camera: no plug-in hears of a change.
    openThroughDialog(sim_colour);
    // The lines from opening the camera are dropped, so a line found afterwards can only come from
    // the cancelled import.
    plugin->clear();
    ASSERT_TRUE(list("Menu/Items/SelectDevice")->choose(L"Import image"));
    EXPECT_TRUE(view->messageBoxes.empty());
    EXPECT_TRUE(plugin->linesStartingWith("changing").empty());
    EXPECT_EQ(model->selected_device()->device_id().display_name(), sim_colour);
}

// A change whose new device does not open (it fails, or asking for the file fails) ends for
// the plug-ins as well: they heard it start.
TEST_F(ControllerTest, AChangeWhoseNewDeviceDoesNotOpenEndsAsFailed)
{
    build();
    openThroughDialog(sim_colour);
    const fs::path broken = home_.path() / "broken.png";
    // The name promises a picture but the content is plain text, so the file is found and then
    // fails to open as an image.
    std::ofstream(broken) << "not a picture";
    const fs::path loop = home_.path() / "loop.png";
    // A link that points to itself cannot be resolved, so a query that follows it ends in a system
    // error instead of a plain yes or no.
    fs::create_symlink(loop, loop);
    // Both files are tried on the same open camera, so the second pass also shows that the first
    // failure left the device list usable.
    for (const fs::path& file : {broken, loop}) {
        SCOPED_TRACE(file.string());
        plugin->clear();
        context->queueDialogAnswer(helper::from_path(file));
        ASSERT_TRUE(list("Menu/Items/SelectDevice")->choose(L"Import image"));
        // The short prefix matches "changing", "changed" and "change failed" alike, so a success
        // reported by mistake would make the comparison fail as well.
        EXPECT_EQ(plugin->linesStartingWith("chang"), (std::vector<std::string>{"changing", "change failed"}));
        EXPECT_TRUE(plugin->linesStartingWith("closed").empty());
        EXPECT_EQ(model->selected_device()->device_id().display_name(), sim_colour);
    }
}

TEST_F(ControllerTest, AFailedOpenShowsTheFixedBox)
{
    build();
    // The name belongs to no device, and the call goes past the dialog, which would never offer
    // it.
    controller->open_device_by_name(L"No Such Camera (99)");
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, L"Error");
    EXPECT_EQ(view->messageBoxes[0].text,
              L"Failed to open device: No Such Camera (99). Check log file for more detrails.");
}

TEST_F(ControllerTest, UpdateDeviceReplacesACameraByAnImageInTheSameView)
{
    build();
    openThroughDialog(sim_colour);
    ASSERT_EQ(view->liveViews.size(), 1u);
    // The view and its controller are kept here so that the checks after the change can compare
    // the objects themselves and not only their contents.
    const auto liveView = view->liveViews[0];
    const auto live = controller->find_live_view_controller(liveView->device);
    const fs::path png = home_.path() / "still.png";
    model_test::write_test_png(png, 64, 48);
    // The answer is queued now because choosing "Import image" below asks for the file at once.
    context->queueDialogAnswer(helper::from_path(png));
    view->rotate_right_clicked.raise(view.get());
    view->flip_horizontal_clicked.raise(view.get());
    plugin->clear();

    ASSERT_TRUE(list("Menu/Items/SelectDevice")->choose(L"Import image"));

    // An image is identified by its path as the name and an empty serial.
    const cvn_imagesource::DeviceID image{helper::from_path(png), L""};
    ASSERT_EQ(view->liveViews.size(), 1u);
    // The same view and the same controller now answer to the image's ID, and the camera's ID
    // finds nothing. A lookup still keyed by the old device would fail one of these checks.
    EXPECT_EQ(view->liveViews[0], liveView);
    EXPECT_EQ(liveView->device, image);
    EXPECT_EQ(controller->find_live_view_controller(image), live);
    EXPECT_EQ(controller->find_live_view_controller({L"SimCam C2592", L"1a2b3c4d"}), nullptr);
    EXPECT_EQ(model->devices().size(), 1u);
    // The prefix "c" catches every changing, closed and changed line, and the comparison fixes
    // their order: the camera's close falls between the start and the end of the change.
    EXPECT_EQ(plugin->linesStartingWith("c"),
              (std::vector<std::string>{"changing", "closed SimCam C2592 (1a2b3c4d)", "changed " + png.string()}));
    EXPECT_EQ(button("Menu/Items/Pause"), nullptr);
    EXPECT_EQ(model->device_order, (std::vector<cvn_imagesource::DeviceID>{image}));
    EXPECT_TRUE(model->selected_device()->is_live());
    // The kept view shows the image turned and mirrored as before: the image's view settings,
    // which recordings and saved images turn by, say the same.
    const app::ViewSettings settings = model->selected_device()->view_settings();
    // One turn to the right from 0 gives 90 and one horizontal flip gives true. The vertical flip
    // was not touched and must stay false.
    EXPECT_EQ(settings.rotation, 90.0f);
    EXPECT_TRUE(settings.horizontal_flip);
    EXPECT_FALSE(settings.vertical_flip);
}

TEST_F(ControllerTest, APixelFormatChangeKeepsTheNearestSize)
{
    build();
    openThroughDialog(sim_colour);
    auto* formats = list("Menu/Items/Pixelformat");
    ASSERT_NE(formats, nullptr);
    const auto device = model->selected_device();
    const auto before = device->get_videoformat();
    // An index outside the list changes nothing.
    formats->selected_index_changed.raise(formats, L"?", 99);
    EXPECT_EQ(device->get_videoformat(), before);

    const std::vector<int> types = device->get_pixelformats();
    ASSERT_GE(types.size(), 2u);
    // A type other than the current one is picked: index 1 if the first type is in use, otherwise
    // index 0. The ribbon list has the same order as get_pixelformats(), so the index serves for
    // both.
    const size_t other = types[0] == before.type ? 1 : 0;
    formats->choose(static_cast<int>(other));
    const auto after = device->get_videoformat();
    EXPECT_EQ(after.type, types[other]);
    // The expected size is searched among the sizes of the new type, measured against the size
    // from before the change.
    const auto expected = app::nearest_resolution(device->get_resolutions(types[other]), before.width, before.height);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(std::make_pair(after.width, after.height), *expected);
    EXPECT_TRUE(device->is_live());
}

// The frame path keeps the device's format between frames of one capture thread: each change of
// the pixel type or of the size alone must still reach the live view. The camera is stopped, so
// this thread is its frame thread, before and after every change.
TEST_F(ControllerTest, TheLiveViewFollowsEveryFormatChange)
{
    build();
    openThroughDialog(sim_colour);
    const auto device = model->selected_device();
    ASSERT_NE(device, nullptr);
    const auto live = controller->find_live_view_controller(device->device_id());
    ASSERT_NE(live, nullptr);
    const std::vector<int> types = device->get_pixelformats();
    ASSERT_GE(types.size(), 2u);
    const auto sizes = device->get_resolutions(types[0]);
    ASSERT_GE(sizes.size(), 2u);
    struct Format {
        int type;
        std::pair<int, int> size;
    };
    // The type alone, the size alone, then both back.
    const Format steps[] = {{types[0], sizes[0]}, {types[1], sizes[0]}, {types[0], sizes[0]}, {types[0], sizes[1]},
                            {types[1], sizes[0]}};
    for (const Format& step : steps) {
        const auto [width, height] = step.size;
        SCOPED_TRACE(std::to_string(step.type) + " " + std::to_string(width) + "x" + std::to_string(height));
        device->stop();
        model->set_videoformat(step.type, width, height);
        // The format change may start the camera again. Without this second stop its capture
        // thread would hand in frames beside this one, and the cached format would no longer be
        // tested from a single thread.
        device->stop();
        ASSERT_EQ(device->get_videoformat().width, width);
        const auto type = static_cast<cvn_imagesource::image_type>(step.type);
        // Rows are packed without padding: 640 pixels of four bytes give a stride of 2560.
        const int stride = width * cvn_imagesource::bytes_per_pixel(type);
        std::vector<uint8_t> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height), 0x80);
        // The descriptor only points at the pixels, so the vector has to outlive every call that
        // uses the frame. Both live until the end of the step.
        const cvn_imagesource::image_descriptor frame{type, width, height, stride, false, pixels.data()};
        // Handed until the display throttle takes one, then taken as the paint does.
        EXPECT_TRUE(tickUntil([&] {
            controller->on_new_frame(device.get(), frame);
            // It stays false when no frame was taken, and also when the buffer still has an old
            // size or format. Either way the next try hands the frame in again.
            bool shown = false;
            live->uploadNewestFrame([&](const std::shared_ptr<cvngx::IImageBuffer>& buffer) {
                shown = buffer->width() == width && buffer->height() == height &&
                        buffer->format() == ImageUtil::toPixelFormat(type);
            });
            return shown;
        }));
    }
}

TEST_F(ControllerTest, ViewCommandsStoreTheirResultInTheViewSettings)
{
    build();
    openThroughDialog(sim_colour);
    const auto device = model->selected_device();
    auto* liveView = static_cast<FakeLiveView*>(view->liveViews[0].get());
    // A margin of 8 is taken off each side length, leaving 992 by 640. For a 640x480 format the
    // ratios would be 1.55 and 1.33: fit takes the smaller so that all is visible, fill the larger
    // so that no border stays.
    liveView->size = {1000.0f, 648.0f};
    const auto format = device->get_videoformat();

    view->zoom_fit_clicked.raise(view.get());
    EXPECT_FLOAT_EQ(controller->currentLiveViewController()->zoom(), 640.0f / static_cast<float>(format.height));
    view->zoom_fill_clicked.raise(view.get());
    EXPECT_FLOAT_EQ(controller->currentLiveViewController()->zoom(), 992.0f / static_cast<float>(format.width));
    // A view no larger than its margin keeps the zoom.
    liveView->size = {6.0f, 6.0f};
    view->zoom_fit_clicked.raise(view.get());
    EXPECT_FLOAT_EQ(controller->currentLiveViewController()->zoom(), 992.0f / static_cast<float>(format.width));

    view->zoom_selected.raise(view.get(), 1.25f);
    EXPECT_EQ(controller->viewState().getStringParameter(L"Zoom"), L"125%");
    EXPECT_FLOAT_EQ(device->view_settings().zoom, 1.25f);

    // The fourth turn has to wrap from 270 to 0 and not reach 360.
    for (const float expected : {90.0f, 180.0f, 270.0f, 0.0f}) {
        view->rotate_right_clicked.raise(view.get());
        EXPECT_EQ(device->view_settings().rotation, expected);
    }
    view->flip_horizontal_clicked.raise(view.get());
    EXPECT_TRUE(device->view_settings().horizontal_flip);
    EXPECT_TRUE(view->flipHorizontal);
    view->flip_vertical_clicked.raise(view.get());
    EXPECT_TRUE(device->view_settings().vertical_flip);
}

TEST_F(ControllerTest, SpaceGivesOneSequenceImageAndEnterNone)
{
    build();
    const fs::path folder = home_.path() / "sequence";
    fs::create_directories(folder);
    openThroughDialog(sim_colour);
    model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
    model->start();
    auto instance = model->selected_instance();
    // The settings are read, changed in two fields and written back whole, so the default hotkey
    // and the other values stay as they were.
    app::SequenceViewData data = instance->sequence.getSettings();
    data.targetDirectory = helper::from_path(folder);
    data.imageFiletype = L"PNG";
    instance->sequence.setSettings(data);
    ASSERT_EQ(instance->sequence.getSettings().hotkey, L"Space");

    // Enter comes first, so an image it caused would be counted together with the one from Space
    // and make the total 2.
    view->key_pressed.raise(view.get(), cvngx::KEY_ENTER);
    view->key_pressed.raise(view.get(), cvngx::KEY_SPACE);
    const auto live = controller->currentLiveViewController();
    const auto files = [&] {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    };
    // The file may appear before it is fully written, so the wait for the writer follows the first
    // sighting.
    ASSERT_TRUE(tickUntil([&] { return files() > 0 && model->wait_images_written(std::chrono::seconds(1)); }));
    // Ten more ticks leave room for an unwanted second image before the files are counted.
    tick(10);
    EXPECT_EQ(files(), 1u);
    EXPECT_EQ(live->messages().size(), 1u);
    // A reverse search limited to position 0 is a test for the beginning of the text. The rest,
    // after the line break, is left open.
    EXPECT_EQ(live->messages()[0].text.rfind(L"Saved to sequence:\n", 0), 0u);
    // The key reached the current live view's keyboard state.
    view->key_released.raise(view.get(), cvngx::KEY_SPACE);
}

// A view turns the keys recorded on it into key events when it paints, and it is painted only
// when asked: a key asks.
TEST_F(ControllerTest, AKeyAsksTheCurrentLiveViewForAPaint)
{
    build();
    openThroughDialog(sim_colour);
    // Every new frame could ask for a paint as well, so the stream is stopped and the key remains
    // the only cause.
    model->stop();
    app::ILiveView* live = controller->currentLiveView();
    ASSERT_NE(live, nullptr);
    tick(3);
    // Taking the request also clears it. Requests left over from opening and from the last frames
    // are used up here, so the next true belongs to the key.
    live->takePaintRequest();
    view->key_pressed.raise(view.get(), cvngx::KEY_A);
    EXPECT_TRUE(live->graphicsContext()->isKeyDown(cvngx::KEY_A));
    EXPECT_TRUE(live->takePaintRequest());
    view->key_released.raise(view.get(), cvngx::KEY_A);
    EXPECT_TRUE(live->takePaintRequest());
}

TEST_F(ControllerTest, SnapModeSavesUnderTheTimeAndATimedOutSnapIsReported)
{
    const fs::path folder = home_.path() / "snaps";
    build(true, helper::from_path(folder));
    openThroughDialog(sim_colour);
    model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
    model->start();
    // Snap mode has no plug-in whose images could be counted, so a measured frame rate above zero
    // serves as the sign that frames arrive.
    ASSERT_TRUE(tickUntil([&] { return model->selected_device()->current_fps.load() > 0.0f; }));
    view->save_image_clicked.raise(view.get());
    // The two saves follow so closely that both may fall into the same millisecond. Two files in
    // the folder prove that the second did not take the name of the first.
    view->save_image_clicked.raise(view.get());
    ASSERT_TRUE(model->wait_images_written(std::chrono::minutes(1)));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 2u) << testing::PrintToString(log_.texts());
    for (const auto& name : names)
        EXPECT_TRUE(fs::path(name).extension() == ".jpg") << name;
    EXPECT_TRUE(view->messageBoxes.empty());

    // A paused stream that never delivered would time out; a device that stops delivering does.
    // Once the one frame let through is delivered, none comes: the snap waits in vain.
    ASSERT_TRUE(VcapLib::TestApi::set_frame_step(sim_colour_friendly));
    ASSERT_TRUE(VcapLib::TestApi::step_frames(sim_colour_friendly, 1, std::chrono::minutes(1)));
    // The short limit keeps the test quick. The snap waits inside the click itself, so its box is
    // there without a tick.
    model->selected_device()->snap_timeout = std::chrono::milliseconds(50);
    view->save_image_clicked.raise(view.get());
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].text, L"The image could not be saved.\nno image arrived within the time limit");
}

// The chosen folder is gone by the time the image is written: the box names the file and the
// system's reason.
TEST_F(ControllerTest, ASaveThatCannotBeWrittenNamesTheFileAndTheReason)
{
    build();
    openThroughDialog(sim_colour);
    model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
    model->start();
    ASSERT_TRUE(tickUntil([&] { return plugin->images.load() >= 2; }));
    // The folder "gone" is never created, so opening the file for writing fails whatever the image
    // holds.
    const fs::path file = home_.path() / "gone" / "shot.png";
    context->queueDialogAnswer(helper::from_path(file));
    view->save_image_clicked.raise(view.get());
    // The writer first has to fail in its own time. Only the tick after it turns the reported
    // failure into a box.
    ASSERT_TRUE(model->wait_images_written(std::chrono::minutes(1)));
    tick();
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, L"Error");
    EXPECT_EQ(view->messageBoxes[0].text,
              L"The image " + helper::from_path(file) + L" could not be saved: No such file or directory");
}

TEST_F(ControllerTest, SavingThroughTheDialogAsksBeforeReplacing)
{
    build();
    openThroughDialog(sim_colour);
    model->set_videoformat(cvn_imagesource::RGB32, 640, 480);
    model->start();
    ASSERT_TRUE(tickUntil([&] { return plugin->images.load() >= 2; }));
    const fs::path file = home_.path() / "shot.png";
    std::ofstream(file) << "old";
    context->queueDialogAnswer(helper::from_path(file));
    // The question is asked and answered within the click, so the answer must be ready before it,
    // just like the path.
    view->answerYesNo(false);
    view->save_image_clicked.raise(view.get());
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].text, L"The file shot.png already exists. Do you want to replace it?");
    // The old content has 3 bytes, so the unchanged size shows that nothing was written after the
    // refusal.
    EXPECT_EQ(fs::file_size(file), 3u);

    context->queueDialogAnswer(helper::from_path(file));
    view->answerYesNo(true);
    view->save_image_clicked.raise(view.get());
    ASSERT_TRUE(model->wait_images_written(std::chrono::minutes(1)));
    // Every PNG is longer than 3 bytes, as its signature alone takes 8.
    EXPECT_GT(fs::file_size(file), 3u);
}

TEST_F(ControllerTest, ClosingTwoDevicesTellsThePlugInsBeforeShutdown)
{
    build();
    openThroughDialog(sim_colour);
    openThroughDialog(sim_mono);
    ASSERT_EQ(view->liveViews.size(), 2u);
    plugin->clear();
    view->closing.raise(view.get());
    const auto lines = plugin->lines();
    // Three lines are two closes and one shutdown. The shutdown must be last, since a plug-in that
    // is already shut down should hear of no device any more.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "shutdown");
    EXPECT_EQ(plugin->linesStartingWith("closed").size(), 2u);
    EXPECT_TRUE(view->liveViews.empty());
    for (const char* file : {"configuration.json", "window_settings.json", "SimCam C2592 (1a2b3c4d).json",
                             "SimCam C2592 (1a2b3c4d)_histogram.json", "SimCam M1280 (0)_sequence.json"})
        EXPECT_TRUE(fs::exists(settings_dir() / file)) << file;
    std::ifstream in(settings_dir() / "configuration.json");
    const std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Both cameras are listed although their views are gone by now. The device list has to be
    // taken before the devices close, or nothing would be reopened at the next start.
    EXPECT_NE(config.find("SimCam C2592 (1a2b3c4d)"), std::string::npos);
    EXPECT_NE(config.find("SimCam M1280 (0)"), std::string::npos);
}

// One thread looks up the camera's controller without pause while this one opens and closes its
// view three times, so the lookup must cope with entries that come and go.
TEST_F(ControllerTest, LiveViewLookupsWhileViewsOpenAndClose)
{
    build();
    std::atomic<bool> done{false};
    std::atomic<int> found{0};
    const cvn_imagesource::DeviceID colour{L"SimCam C2592", L"1a2b3c4d"};
    std::thread reader([&] {
        while (!done.load()) {
            // The hits are counted but not checked, because how many lookups fall into an open
            // phase depends on timing.
            if (controller->find_live_view_controller(colour))
                ++found;
        }
    });
    for (int i = 0; i < 3; ++i) {
        openThroughDialog(sim_colour);
        tick(2);
        view->close_device_clicked.raise(view.get());
    }
    // The flag has to be set before the join, or the reader would never leave its loop.
    done = true;
    reader.join();
    EXPECT_TRUE(view->liveViews.empty());
    EXPECT_EQ(controller->find_live_view_controller(colour), nullptr);
}

// --- The pure rules ---

// A controller dropped while its camera streams, without the window closing first: the model
// lives on with the controller's listeners, and the frames that follow must not reach it.
TEST_F(ControllerTest, FramesAfterTheControllerIsGoneDoNotReachIt)
{
    build();
    // Listeners are added before any frame is raised.
    std::atomic<int> frames{0};
    model->new_frame += [&](app::IViewBase*, app::VideoDeviceController*, cvn_imagesource::image_descriptor) {
        ++frames;
    };
    openThroughDialog(sim_colour);
    ASSERT_TRUE(tickUntil([&] { return plugin->images.load() >= 2; }));
    // The count is read before the controller goes. One more frame may slip through between this
    // line and the reset, hence the allowance of one at the end.
    const int heard = plugin->images.load();
    controller.reset();
    const int after = frames.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Five more frames from the model prove that the camera really streams on without the
    // controller. The deadline ends the loop if they never come.
    while (frames.load() < after + 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GE(frames.load(), after + 5);
    // The plug-ins hear frames only through the controller.
    EXPECT_LE(plugin->images.load(), heard + 1);
    // The listener above refers to a local counter, so the stream has to end before this function
    // returns.
    model->close_all_devices();
}

TEST(CommandRules, FrameRatesNearestSizesAndFileNames)
{
    EXPECT_EQ(app::format_framerate(30.0f), "30.00");
    EXPECT_EQ(app::format_framerate(7.5f), "7.50");
    // The nearer area, compared without overflow; always an existing pair.
    EXPECT_EQ(app::nearest_resolution({{640, 480}, {1280, 1024}}, 1280, 960), (std::make_pair(1280, 1024)));
    // 46341 squared is 2,147,488,281, just above the largest 32-bit int. In int arithmetic the
    // area would overflow and the match would be lost.
    EXPECT_EQ(app::nearest_resolution({{46341, 46341}, {640, 480}}, 46341, 46340), (std::make_pair(46341, 46341)));
    // A single entry is taken however far off it is. Only an empty list gives no result.
    EXPECT_EQ(app::nearest_resolution({{10000, 10000}}, 1, 1), (std::make_pair(10000, 10000)));
    EXPECT_FALSE(app::nearest_resolution({}, 640, 480).has_value());
    EXPECT_EQ(::file_name_of(L"/home/u/Pictures/Image_12.bmp"), L"Image_12.bmp");
    // Only the forward slash separates folders here, as a backslash is an ordinary character in a
    // Linux file name. A path that ends in a slash has an empty file name.
    EXPECT_EQ(::file_name_of(L"a\\b.png"), L"a\\b.png");
    EXPECT_EQ(::file_name_of(L"/tmp/"), L"");
}

TEST(CommandRules, SnapNamesNeverRepeat)
{
    testsupport::TempDir dir("snap-names");
    // The name is the time in milliseconds with nothing added, because the folder is still empty
    // and no previous name is given.
    const fs::path first = app::snap_file_path(dir.path(), 1700000000123);
    EXPECT_EQ(first, dir.path() / "1700000000123.jpg");
    // The previous name may still wait for the writer; an existing file is not replaced.
    const fs::path second = app::snap_file_path(dir.path(), 1700000000123, first);
    EXPECT_EQ(second, dir.path() / "1700000000123_1.jpg");
    std::ofstream(second) << "x";
    // The plain name is blocked as the previous one and "_1" now exists on disk, so the count goes
    // on to "_2".
    EXPECT_EQ(app::snap_file_path(dir.path(), 1700000000123, first), dir.path() / "1700000000123_2.jpg");
}

} // namespace

namespace {

using namespace uitest;

// The click must open exactly one file and show no box. The document has to exist in the build
// output, or the file check fails.
TEST_F(ControllerTest, HelpOpensTheDocumentBesideTheExecutable)
{
    build();
    view->help_clicked.raise(view.get());
    const auto opened = context->openedFiles();
    ASSERT_EQ(opened.size(), 1u);
    // Exactly the document beside the running program, the one the build copies there.
    EXPECT_EQ(helper::to_path(opened[0]), testsupport::bin_directory() / "doc" / "OQ Dodadar 3.0 Help.html");
    EXPECT_TRUE(std::filesystem::is_regular_file(helper::to_path(opened[0])));
    EXPECT_TRUE(view->messageBoxes.empty());
}

// A translated text reaches the formatter as it is, so a wrong pattern must cost only the inserted
// name and not end in an exception.
TEST(ControllerTexts, AnInvalidTranslationIsShownUnformatted)
{
    EXPECT_EQ(app::controller::format_text(L"Das Ger\u00e4t {} ging verloren.", L"X (1)"),
              L"Das Ger\u00e4t X (1) ging verloren.");
    // A translator's unmatched brace: the text as it stands, no failure.
    EXPECT_EQ(app::controller::format_text(L"Ger\u00e4t { verloren", L"X (1)"), L"Ger\u00e4t { verloren");
    // Two placeholders with one argument cannot be filled. The whole text comes back untouched,
    // not filled halfway as "X und {}".
    EXPECT_EQ(app::controller::format_text(L"{} und {}", L"X"), L"{} und {}");
}

} // namespace
