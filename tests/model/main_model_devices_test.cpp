// The main model's devices: lookups, opening, selecting, removing and closing, the per-device
// files and the list of devices that can still be opened.

#include "model/main_model.h"

#include "helper/device_file_name.h"
#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "vcaplib/test_api.h"

#include "main_model_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

namespace {

using namespace model_test;
using cvn_imagesource::DeviceID;

// Drives the main model through opening, selecting, removing and closing devices, and checks the
// result through its lookups, its log, the raised events and the names of the files it writes. In
// the first group, next_camera() supplies the scripted source that the following open uses, so it
// has to be called before that open. Reading events() also empties the record, which is why
// several tests call it once after their setup and then compare only what the tested step raised.
// The last tests do the same with simulated cameras, where a state file per camera also comes into
// play.
class ModelDevices : public ModelFixture {};

// With nothing open, lookups give null or an empty list, and the operations return normally with a
// log line instead of throwing.
TEST_F(ModelDevices, AnEmptyModelFindsNothingAndRefusesWhatNeedsADevice)
{
    const DeviceID id{L"Fake A", L"1"};
    EXPECT_EQ(model.selected_device(), nullptr);
    EXPECT_EQ(model.selected_instance(), nullptr);
    EXPECT_EQ(model.find_device(id), nullptr);
    EXPECT_EQ(model.find_device_instance(id), nullptr);
    EXPECT_EQ(model.find_histogram(id), nullptr);
    EXPECT_TRUE(model.devices().empty());

    // A snap without a device still yields an image object whose descriptor can be read, with an
    // unknown type, zero sizes and no data.
    const auto snap = model.snap_image().descriptor();
    EXPECT_EQ(snap.type, cvn_imagesource::UNKNOWN);
    EXPECT_EQ(snap.width, 0);
    EXPECT_EQ(snap.height, 0);
    EXPECT_EQ(snap.stride, 0);
    EXPECT_EQ(snap.data, nullptr);

    // These four calls report nothing to the caller, so the log checked below is the evidence that
    // they were refused.
    model.start();
    model.stop();
    model.set_framerate(30);
    model.set_videoformat(L"RGB32 (640x480)");
    // The name given here is that of the replacement for the selected device. With nothing to
    // replace, the call returns false and Fake B is not opened.
    EXPECT_FALSE(model.close_device(L"Fake B"));
    for (const char* text : {"MainModel::snap_image() failed: No device selected.",
                             "MainModel::start() failed: No device selected.",
                             "MainModel::stop() failed: No device selected.",
                             "MainModel::set_framerate() failed: No device selected.",
                             "MainModel::set_videoformat() failed: No device selected.",
                             "MainModel::close_device() failed: No device selected."})
        EXPECT_TRUE(log_.contains(text)) << text;
    EXPECT_TRUE(events().empty());
}

// The second argument decides whether device_opened is raised; device_selected comes either way.
// Opening B also takes the selection away from A, without an event about A.
TEST_F(ModelDevices, OpeningSelectsTheDeviceAndAppliesItsDefaultsWithoutStartingIt)
{
    auto a = open_fake(L"Fake A", false);
    EXPECT_EQ(events(), (Lines{"device_selected Fake A (1)"}));
    auto b = open_fake(L"Fake B", true);
    EXPECT_EQ(events(), (Lines{"device_opened Fake B (1)", "device_selected Fake B (1)"}));

    EXPECT_EQ(name_of(model.selected_device().get()), "Fake B (1)");
    EXPECT_EQ(model.selected_instance()->display_name(), L"Fake B (1)");
    EXPECT_EQ(model.find_device({L"Fake A", L"1"})->device_id().display_name(), L"Fake A (1)");
    // Both lookups must lead to the same histogram object, so a change made through one is visible
    // through the other.
    EXPECT_EQ(model.find_histogram({L"Fake A", L"1"}), model.find_device_instance({L"Fake A", L"1"})->histogram());
    EXPECT_EQ(model.find_device({L"Fake A", L"2"}), nullptr); // name and serial both count
    EXPECT_FALSE(model.selected_device()->is_live());
    EXPECT_EQ(b->count_calls("start"), 0u);
    EXPECT_EQ(b->current_format_name(), "RGB32 (640x480)");
    EXPECT_EQ(b->current_rate(), 15.0f); // the first usual rate of the list
    // One entry per open: false for a camera name, true for a path that exists on disk, as the
    // folder test further down shows.
    EXPECT_EQ(factory_calls(), (std::vector<bool>{false, false}));
}

// Opened as cam, then Cam, but listed the other way round: 'C' (0x43) sorts before 'c' (0x63). A
// comparison that ignored case would merge the two into one entry.
TEST_F(ModelDevices, NamesThatDifferOnlyInCaseAreTwoDevicesInCodeUnitOrder)
{
    open_fake(L"cam");
    open_fake(L"Cam");
    const auto devices = model.devices();
    // Stops the test here if an entry is lacking, because the lines below dereference the first
    // and second one.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices.begin()->first.display_name(), L"Cam (1)");
    EXPECT_EQ(std::next(devices.begin())->first.display_name(), L"cam (1)");
}

// Format and rate are set after the source has been opened, so a failure there has to undo the
// open: the source is closed, the model stays empty and the caller gets false.
TEST_F(ModelDevices, ADeviceWhoseDefaultsCannotBeAppliedIsClosedAgain)
{
    struct Case {
        const char* name;
        std::function<void(FakeSource&)> script;
    };
    const Case cases[] = {
        {"no formats", [](FakeSource& f) { f.formats.clear(); }},
        {"format refused", [](FakeSource& f) { f.fail("set_videoformat", "format refused"); }},
        {"rate refused", [](FakeSource& f) { f.fail("set_framerate", "rate refused"); }},
    };
    for (const auto& c : cases) {
        // Each case needs a source of its own, scripted before open_device picks it up.
        auto fake = next_camera();
        c.script(*fake);
        EXPECT_FALSE(model.open_device(L"Fake A", true)) << c.name;
        EXPECT_TRUE(model.devices().empty()) << c.name;
        EXPECT_EQ(model.selected_device(), nullptr) << c.name;
        EXPECT_EQ(fake->calls().back(), "close") << c.name;
        EXPECT_FALSE(fake->is_open()) << c.name;
        EXPECT_TRUE(log_.contains("MainModel::open_device: ")) << c.name;
        // Notification was asked for, so an empty list shows that listeners hear of a device only
        // after its defaults were accepted.
        EXPECT_TRUE(events().empty()) << c.name;
        // Otherwise the message logged by one case would satisfy the check of the next.
        log_.clear();
    }
}

// An empty rate list is no error, unlike an empty format list: the rate is left alone, while the
// default format is still applied.
TEST_F(ModelDevices, ADeviceWithoutFrameRatesKeepsItsOwnRate)
{
    auto fake = next_camera();
    fake->rates.clear();
    ASSERT_TRUE(model.open_device(L"Fake A", false));
    EXPECT_EQ(fake->count_calls("set_framerate"), 0u);
    EXPECT_EQ(fake->current_format_name(), "RGB32 (640x480)");
}

// Covers two ways to fail: the source refuses to open, or it opens but then reports itself as
// invalid. In the second case the model has to close it again.
TEST_F(ModelDevices, ADeviceThatDoesNotOpenChangesNothing)
{
    open_fake(L"Fake A");
    // Drops the events of opening Fake A, so that the final check sees only what the failed opens
    // raised.
    events();
    auto broken = next_camera();
    broken->fail("open", "no such camera");
    EXPECT_FALSE(model.open_device(L"Fake B", true));
    auto invalid = next_camera();
    invalid->valid_after_open = false;
    EXPECT_FALSE(model.open_device(L"Fake C", true));
    EXPECT_FALSE(invalid->is_open()); // not left open behind the failed open

    EXPECT_EQ(model.devices().size(), 1u);
    EXPECT_EQ(name_of(model.selected_device().get()), "Fake A (1)");
    EXPECT_TRUE(events().empty());
}

TEST_F(ModelDevices, ANameThatExistsInTheFileSystemIsOpenedAsAnImageEvenAFolder)
{
    testsupport::TempDir folder("dodadar-folder");
    EXPECT_FALSE(model.open_device(helper::from_path(folder.path()), true)); // no picture in a folder
    // A single true means that an image source was asked for and that no second attempt as a
    // camera followed its failure.
    EXPECT_EQ(factory_calls(), (std::vector<bool>{true}));
    EXPECT_TRUE(model.devices().empty());
    EXPECT_TRUE(events().empty());

    const auto picture = folder / "picture.png";
    write_test_png(picture, 32, 24);
    ASSERT_TRUE(model.open_device(helper::from_path(picture), true));
    const auto controller = model.selected_device();
    // An image is identified by its full path with an empty serial, whereas a camera has a name
    // and a serial.
    EXPECT_FALSE(controller->is_camera);
    EXPECT_EQ(controller->device_id().name, helper::from_path(picture));
    EXPECT_EQ(controller->device_id().serial, L"");
}

TEST_F(ModelDevices, RemovingADeviceFollowsTheSelectionRules)
{
    struct Case {
        const char* name;
        std::vector<std::wstring> open;       // in this order; the last is selected
        std::wstring remove;                  // "" for a controller the model does not hold
        bool select_next, notify;
        Lines events;
        // What device_closed's listeners find selected ("-": not raised): the device selected
        // next is chosen before they hear of the close.
        std::wstring selected_when_closed;
    };
    // With A, B and C open and C removed, the selection goes to A, not to B, which was opened just
    // before C. Without select-next the selection becomes empty and no device_selected follows;
    // only removing the last device with select-next on announces "(none)".
    const Case cases[] = {
        {"not selected", {L"A", L"B"}, L"A", true, true, {"device_closed A (1)"}, L"B (1)"},
        {"selected, others left",
         {L"A", L"B", L"C"},
         L"C",
         true,
         true,
         {"device_closed C (1)", "device_selected A (1)"},
         L"A (1)"},
        {"the last one, selected", {L"A"}, L"A", true, true, {"device_closed A (1)", "device_selected (none)"}, L""},
        {"selected, no select-next", {L"A", L"B"}, L"B", false, true, {"device_closed B (1)"}, L""},
        {"quietly", {L"A", L"B"}, L"B", false, false, {}, L"-"},
        {"not in the model", {L"A"}, L"", true, true, {}, L"-"},
    };
    std::wstring selected_when_closed;
    // Records the selection at the moment of the close event, which a check after remove_device
    // could not tell apart from a later change. An empty string means nothing was selected, while
    // "-" stays if the event was not raised.
    model.device_closed += [&](app::IViewBase*, const cvn_imagesource::DeviceID&) {
        const auto selected = model.selected_device();
        selected_when_closed = selected ? selected->device_id().display_name() : L"";
    };
    for (const auto& c : cases) {
        // Neither a next selection nor events are asked for, so this clearing up does not choose
        // devices in between.
        for (const auto& [id, instance] : model.devices()) // what the case before left
            model.remove_device(instance->controller(), false, false);
        for (const auto& name : c.open)
            open_fake(name);
        // The opens above and the clearing before them must not count as events of the removal, so
        // the record is emptied and the marker reset right before the tested call.
        events();
        selected_when_closed = L"-";
        std::shared_ptr<app::VideoDeviceController> controller;
        if (c.remove.empty()) {
            // This controller has the identity "A (1)" too, so a removal that went by identity
            // would take out the model's own A. It must be matched as an object.
            auto stranger = std::make_shared<FakeSource>();
            controller = std::make_shared<app::VideoDeviceController>(stranger, true);
            controller->open(L"A"); // the same identity as the open A, another controller
        } else {
            controller = model.find_device({c.remove, L"1"});
        }
        // Earlier cases have already left files in the folder, so "nothing written" can only be
        // judged against a list taken just before the removal.
        const auto files_before = settings_files();
        model.remove_device(controller, c.select_next, c.notify);
        EXPECT_EQ(events(), c.events) << c.name;
        EXPECT_EQ(selected_when_closed, c.selected_when_closed) << c.name;
        if (c.remove.empty()) {
            EXPECT_EQ(model.devices().size(), c.open.size()) << c.name;
            EXPECT_EQ(settings_files(), files_before) << c.name; // nothing written
            // The model ignored this controller, so the test has to close it itself.
            controller->close();
        } else {
            EXPECT_EQ(model.find_device({c.remove, L"1"}), nullptr) << c.name;
            // The shared pointer taken before the removal keeps the controller alive, so its state
            // can still be asked for after the model let go of it.
            EXPECT_FALSE(controller->is_valid()) << c.name; // closed
            // Files are named after the display name: removing C has to leave "C
            // (1)_histogram.json" and "C (1)_sequence.json".
            const std::string base = helper::wide_to_utf8(c.remove) + " (1)";
            const auto files = settings_files();
            EXPECT_NE(std::find(files.begin(), files.end(), base + "_histogram.json"), files.end()) << c.name;
            EXPECT_NE(std::find(files.begin(), files.end(), base + "_sequence.json"), files.end()) << c.name;
        }
    }
}

// B is selected after the two opens, so the first call is a real change, the repeat is silent, and
// the unknown serial is logged and leaves A selected. Hence one event for three calls.
TEST_F(ModelDevices, SelectingTakesOnlyOpenDevices)
{
    open_fake(L"A");
    open_fake(L"B");
    events();
    model.select_device({L"A", L"1"});
    model.select_device({L"A", L"1"}); // already selected: nothing
    model.select_device({L"A", L"2"});
    EXPECT_EQ(events(), (Lines{"device_selected A (1)"}));
    EXPECT_TRUE(log_.contains("MainModel::select_device() failed: Device 'A (2)' is not availabale."));
    EXPECT_EQ(name_of(model.selected_device().get()), "A (1)");
}

// The old device is given up only if its replacement opens: after the failed attempt with "Gone",
// Old is still selected.
TEST_F(ModelDevices, CloseDeviceReplacesTheSelectedDeviceAndTellsThePlugins)
{
    ScopedPlugins stand_in;
    open_fake(L"Old");
    events();

    auto refused = next_camera();
    refused->fail("open", "gone");
    EXPECT_FALSE(model.close_device(L"Gone"));
    EXPECT_EQ(name_of(model.selected_device().get()), "Old (1)");

    auto fresh = next_camera();
    EXPECT_TRUE(model.close_device(L"New"));
    EXPECT_EQ(events(), (Lines{"device_selected New (1)"})); // no device_closed
    // Exactly one call, so the failed attempt before it told the plugins nothing.
    EXPECT_EQ(stand_in.plugins->calls(), (Lines{"onDeviceClosed Old (1)"}));
    EXPECT_EQ(model.devices().size(), 1u);
    EXPECT_EQ(name_of(model.selected_device().get()), "New (1)");
    EXPECT_FALSE(model.selected_device()->is_live());
    // Being replaced saves the old device's settings just as a removal does.
    const auto files = settings_files();
    EXPECT_NE(std::find(files.begin(), files.end(), "Old (1)_sequence.json"), files.end());
}

// The settings directory's "configuration.json", parsed.
nlohmann::json read_configuration(const std::filesystem::path& dir)
{
    // Throws on malformed JSON, so a half-written configuration fails the test that reads it.
    return nlohmann::json::parse(testsupport::read_file_bytes(dir / "configuration.json"));
}

// With no devices the list is written as an empty array rather than null or left out, and the
// image directory falls back to the pictures folder, both in the file and in the model.
TEST_F(ModelDevices, CloseAllWithNoDeviceStillWritesTheConfiguration)
{
    model.close_all_devices();
    EXPECT_EQ(settings_files(), (Lines{"configuration.json"}));
    const auto doc = read_configuration(settings_dir());
    EXPECT_EQ(doc["application-settings"]["devices"], nlohmann::json::array());
    EXPECT_EQ(doc["application-settings"]["image_directory"],
              helper::wide_to_utf8(helper::known_folder_path(helper::folder_pictures)));
    EXPECT_EQ(model.image_directory, helper::known_folder_path(helper::folder_pictures));
    EXPECT_TRUE(events().empty());
}

// The colon in "Cam:1" becomes an underscore, giving "Cam_1 (1a2b)". The picture's base name comes
// from its cleaned path and has no serial in brackets.
TEST_F(ModelDevices, CloseAllSavesEveryDevicesFilesUnderItsCleanedName)
{
    open_fake(L"Cam:1", false, "1a2b");
    const auto picture = home_ / "picture.png";
    write_test_png(picture, 16, 16);
    ASSERT_TRUE(model.open_device(helper::from_path(picture), false));
    events();
    model.device_order = {{L"Cam:1", L"1a2b"}};

    model.close_all_devices();
    const std::string image = helper::wide_to_utf8(helper::clean_file_base(helper::from_path(picture)));
    Lines expected = {"configuration.json"};
    // c_str() gives both list elements the same type, without which the loop's list could not be
    // deduced.
    for (const std::string base : {"Cam_1 (1a2b)", image.c_str()}) {
        expected.push_back(base + "_histogram.json");
        expected.push_back(base + "_sequence.json");
        // Five filter files plus histogram and sequence make seven per device, so two devices and
        // the configuration come to 15 files. A filter added to the model has to be added here as
        // well.
        for (const char* filter : {"BrightnessContrast", "Invert", "Perspective Correction", "Sobel", "Vignetting"})
            expected.push_back(base + "_" + filter + "_.json");
    }
    // The vectors are compared element by element, so the order counts as well as the names.
    std::sort(expected.begin(), expected.end());
    // No device state file: the fake keeps no library state, and an image has none.
    EXPECT_EQ(settings_files(), expected);
    EXPECT_TRUE(model.devices().empty());
    EXPECT_EQ(model.selected_device(), nullptr);
    // Both devices were opened without notification, yet each close is announced. The check leaves
    // the order of the two open, but a device_selected event among them would fail it.
    const Lines closed = events();
    EXPECT_EQ(closed.size(), 2u);
    EXPECT_TRUE(std::all_of(closed.begin(), closed.end(), [](const std::string& e) { return e.rfind("device_closed ", 0) == 0; }));
}

// --- With the simulated cameras of the capture library ---

TEST_F(ModelCameras, AStateFileThatCannotBeReadFallsBackToTheDefaultFormatAndRate)
{
    // A link to itself: asking for the file's status fails with a loop of links.
    const auto state = settings_dir() / (helper::wide_to_utf8(sim_colour) + ".json");
    std::filesystem::create_symlink(state, state);
    // The failed read is logged and goes no further: the open succeeds with both events, and the
    // defaults take the place of the stored state.
    ASSERT_TRUE(model.open_device(sim_colour, true));
    EXPECT_TRUE(log_.contains("Exception at VideoDeviceController::load_device_state: "));
    EXPECT_EQ(events(), (Lines{"device_opened SimCam C2592 (1a2b3c4d)", "device_selected SimCam C2592 (1a2b3c4d)"}));
    const auto controller = model.selected_device();
    EXPECT_EQ(controller->get_videoformat_name(), controller->get_default_videoformat());
    EXPECT_EQ(controller->get_framerate(), controller->get_default_framerate());
}

// Here the file can be read but its content cannot be parsed. That must not block the open, and
// closing has to overwrite the bad content with a state that the next open can use.
TEST_F(ModelCameras, ACorruptStateFileStillOpensTheDeviceAndIsReplacedAtClose)
{
    const auto state = settings_dir() / (helper::wide_to_utf8(sim_colour) + ".json");
    testsupport::write_file_bytes(state, "{ not a state");
    ASSERT_TRUE(model.open_device(sim_colour, true));
    EXPECT_EQ(events(), (Lines{"device_opened SimCam C2592 (1a2b3c4d)", "device_selected SimCam C2592 (1a2b3c4d)"}));
    const auto controller = model.selected_device();
    ASSERT_TRUE(controller->is_valid());

    // Gives the second open a chosen format to bring back, which proves that the rewritten file is
    // read and not merely different.
    controller->set_videoformat(L"RGB24 (640x480)");
    model.close_all_devices();
    EXPECT_NE(testsupport::read_file_bytes(state), "{ not a state");
    ASSERT_TRUE(model.open_device(sim_colour, false));
    EXPECT_EQ(model.selected_device()->get_videoformat_name(), L"RGB24 (640x480)");
}

// The two mono cameras share the serial "0" and differ in name. Hiding by serial alone would also
// drop the second one when the first is opened.
TEST_F(ModelCameras, TheDeviceListHidesOpenCamerasByTheirWholeIdentity)
{
    // The first list entry is translated text, so the language has to be fixed before it is
    // compared with "Import image".
    Localization::loadLanguageFile(L"en-US");
    // A second camera whose serial cannot be read: both report "0".
    auto spec = VcapLib::sim::mono_camera();
    spec.friendly_name = L"Dodadar Sim Mono Two";
    spec.base_name = L"SimCam M640";
    VcapLib::TestApi::plug(spec);
    const std::wstring second = L"SimCam M640 (0)";
    auto list = list_with(second);
    // Both cameras must be listed before the opens; otherwise a name absent later would prove
    // nothing.
    ASSERT_EQ(list.front(), L"Import image");
    ASSERT_NE(std::find(list.begin(), list.end(), sim_mono), list.end());

    ASSERT_TRUE(model.open_device(sim_mono, false));
    ASSERT_TRUE(model.open_device(sim_colour, false));
    list = model.get_device_list();
    EXPECT_EQ(list.front(), L"Import image");
    EXPECT_EQ(std::find(list.begin(), list.end(), sim_mono), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), sim_colour), list.end());
    // The second mono camera and the analog one were not opened, so they have to stay on offer.
    EXPECT_NE(std::find(list.begin(), list.end(), second), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), sim_analog), list.end());
}

// The state file is the display name plus ".json", without a suffix. An image gets the histogram
// and sequence files but not this one.
TEST_F(ModelCameras, ACameraWritesItsStateFileAnImageDoesNot)
{
    ASSERT_TRUE(model.open_device(sim_colour, false));
    const auto picture = home_ / "picture.png";
    write_test_png(picture, 16, 16);
    ASSERT_TRUE(model.open_device(helper::from_path(picture), false));
    model.close_all_devices();
    const auto files = settings_files();
    const auto has = [&](const std::string& name) { return std::find(files.begin(), files.end(), name) != files.end(); };
    EXPECT_TRUE(has("SimCam C2592 (1a2b3c4d).json"));
    const std::string image = helper::wide_to_utf8(helper::clean_file_base(helper::from_path(picture)));
    EXPECT_FALSE(has(image + ".json"));
    EXPECT_TRUE(has(image + "_histogram.json"));
    EXPECT_TRUE(has(image + "_sequence.json"));
}

} // namespace
