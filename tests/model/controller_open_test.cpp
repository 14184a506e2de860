// The device controller: opening and closing, the filter files, and the format, rate, norm,
// input-channel and binning operations, on a scripted source and on the still-image source.

#include "model/video_device_controller.h"

#include "helper/utf8.h"
#include "model/device_file_base.h"

#include "model_test_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace model_test;
using namespace cvn_imagesource;

// The order matters as well as the spelling: the tests reach filters by index, and index 0 is
// Invert, 1 is Sobel and 4 is Vignetting. Spaces go into the file names unchanged.
const std::vector<std::string> filter_names = {"Invert", "Sobel", "BrightnessContrast", "Perspective Correction",
                                               "Vignetting"};

// A controller on a scripted source that records its calls, so a test can check both what the
// controller answers and what it asked of the source.
class Controller : public ModelTest {
protected:
    Controller()
    {
        // RGB32 allows filters and RGGB8 does not, so switching between them changes the
        // availability.
        fake->formats = {rgb32(640, 480), rgb32(1280, 960), format(RGGB8, 640, 480)};
        fake->rates = {30.0f, 15.0f};
        controller.filter_availability_callback = [this](app::VideoDeviceController&) { ++availability_changes; };
    }

    // The files a close is expected to write for one device: with base "Cam" the Sobel entry is
    // "Cam_Sobel_.json".
    std::vector<std::string> filter_files(const std::string& base) const
    {
        std::vector<std::string> files;
        for (const auto& f : filter_names)
            files.push_back(base + "_" + f + "_.json");
        // The result is compared as a whole list, so it needs a fixed order. Sorting puts
        // "Perspective Correction" before "Sobel", unlike the list above.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Must stay declared before the controller: members are initialised in declaration order, and
    // the controller's initialiser takes this pointer.
    FakeSource::Ptr fake = std::make_shared<FakeSource>();
    app::VideoDeviceController controller{fake, true};
    int availability_changes = 0;
};

// Opening a second device without an explicit close must do the full close of the first, filter
// files included, before the source is asked to open again.
TEST_F(Controller, OpensWithTheSourcesNameAndSerialAndClosesThePreviousDeviceFirst)
{
    fake->reported_name = L"Fake Cam";
    fake->reported_serial = "1a2b";
    EXPECT_TRUE(controller.open(L"Fake Cam (1a2b)"));
    EXPECT_TRUE(controller.is_valid());
    EXPECT_EQ(controller.name, L"Fake Cam");
    EXPECT_EQ(controller.serial, L"1a2b");

    // Drops the calls of the first open, so the positions compared below belong to the second one.
    fake->clear_calls();
    fake->reported_name = L"Other";
    fake->reported_serial = "ff";
    EXPECT_TRUE(controller.open(L"Other (ff)"));
    const auto calls = fake->calls();
    const auto close = std::find(calls.begin(), calls.end(), "close");
    const auto open = std::find(calls.begin(), calls.end(), "open Other (ff)");
    // Both must be found before their order means anything: a missing open would be end(), and the
    // comparison below would still pass.
    ASSERT_NE(close, calls.end());
    ASSERT_NE(open, calls.end());
    EXPECT_LT(close, open);
    EXPECT_EQ(app::device_file_base(controller.device_id()), L"Other (ff)");
    // The first device's filters were saved when it was closed.
    EXPECT_TRUE(fs::exists(settings_dir() / "Fake Cam (1a2b)_Sobel_.json"));
}

// The previous device is closed before the new one is tried, so a failed open does not fall back
// to it.
TEST_F(Controller, AnOpenThatThrowsIsLoggedAndLeavesNothingOpen)
{
    ASSERT_TRUE(controller.open(L"First"));
    fake->fail("open", "Device does not exist.");
    EXPECT_FALSE(controller.open(L"Second"));
    EXPECT_TRUE(log_.contains("Failed to open device. what(): Device does not exist."));
    EXPECT_FALSE(controller.is_valid());
    // This one close belongs to "First"; "Second" never opened and so is not closed.
    EXPECT_EQ(fake->count_calls("close"), 1u);
    // Closing again has nothing to close.
    controller.close();
    EXPECT_EQ(fake->count_calls("close"), 1u);
}

// Open and valid are separate states. The open call returns false for an invalid source, yet the
// source stays open and still needs its close.
TEST_F(Controller, ASourceThatOpensInvalidIsOpenButNotValid)
{
    fake->valid_after_open = false;
    EXPECT_FALSE(controller.open(L"Broken"));
    EXPECT_FALSE(controller.is_valid());
    controller.close();
    EXPECT_EQ(fake->count_calls("close"), 1u); // it was open, so close closes it
}

// A round trip through the settings directory. Slash and colon both become underscores and the
// serial follows in brackets, so "Lab/Scope:2" with serial "7" gives the base "Lab_Scope_2 (7)".
TEST_F(Controller, FilterFilesAreReadAtOpenAndWrittenAtCloseUnderTheCleanedName)
{
    fake->reported_serial = "7";
    ASSERT_TRUE(controller.open(L"Lab/Scope:2"));
    EXPECT_EQ(log_.count(spdlog::level::err), 0u); // no files yet, and that is no error
    for (const auto& f : controller.filters().getFilters())
        EXPECT_FALSE(f->isEnabled());
    // Only one filter is changed, so the second controller can show that each file goes back to
    // its own filter.
    controller.filters().getFilters()[1]->setBoolParameter(L"Enabled", true);
    controller.close();
    EXPECT_EQ(settings_files(), filter_files("Lab_Scope_2 (7)"));
    EXPECT_EQ(log_.count(spdlog::level::err), 0u);

    // A new source and a new controller share no memory with the first pair, so the enabled state
    // can only come from the files.
    auto again = std::make_shared<FakeSource>();
    again->reported_serial = "7";
    app::VideoDeviceController second(again, true);
    ASSERT_TRUE(second.open(L"Lab/Scope:2"));
    EXPECT_FALSE(second.filters().getFilters()[0]->isEnabled());
    EXPECT_TRUE(second.filters().getFilters()[1]->isEnabled());
    second.close();
}

TEST_F(Controller, AFilterFileThatCannotBeWrittenIsLoggedAndTheOthersAreStillWritten)
{
    // With an empty serial the file base is the bare name, without brackets.
    fake->reported_serial = "";
    ASSERT_TRUE(controller.open(L"Cam"));
    // A directory standing where the Sobel file belongs makes that write fail. The entry inside
    // keeps it from being empty, so a plain remove or a rename over it fails too.
    fs::create_directories(settings_dir() / "Cam_Sobel_.json" / "inside");
    controller.close();
    // Exactly one error: the failure is caught per filter, and the loop below shows that the other
    // four files were written.
    EXPECT_EQ(log_.count(spdlog::level::err), 1u);
    EXPECT_TRUE(log_.contains("Failed  VideoDeviceController::saveFilters(...). what(): "));
    for (const auto& f : filter_names) {
        if (f != "Sobel") {
            EXPECT_TRUE(fs::is_regular_file(settings_dir() / ("Cam_" + f + "_.json"))) << f;
        }
    }
}

// Two files fail in different ways, one by its content and one by its path, and the last filter
// must still get its setting.
TEST_F(Controller, AnUnreadableFilterFileIsLoggedAndTheOthersAreStillRead)
{
    fake->reported_serial = "";
    testsupport::write_file_bytes(settings_dir() / "Cam_Invert_.json", "{ not json");
    // The outer key must be spelt just as it is here, since that is the spelling under which the
    // setting is found.
    testsupport::write_file_bytes(settings_dir() / "Cam_Vignetting_.json",
                                  R"({"paramaters": {"Enabled": {"type": "BOOL", "value": true}}})");
    // A loop of links cannot be asked about: that must not count as "no file".
    fs::create_symlink(settings_dir() / "Cam_Sobel_loop", settings_dir() / "Cam_Sobel_.json");
    // Each link names the other, so following either one never reaches a file and the file system
    // answers with an error.
    fs::create_symlink(settings_dir() / "Cam_Sobel_.json", settings_dir() / "Cam_Sobel_loop");
    ASSERT_TRUE(controller.open(L"Cam"));
    EXPECT_TRUE(log_.contains("Failed  VideoDeviceController::loadFilters(...). what(): "));
    EXPECT_TRUE(controller.filters().getFilters()[4]->isEnabled());
    EXPECT_FALSE(controller.filters().getFilters()[0]->isEnabled());
}

// An image has its full path as its name, so its slashes must be replaced before the name can
// serve as a file name in the settings directory.
TEST_F(Controller, AnImageFilesFilterFilesLieInTheSettingsDirectoryNotBesideThePicture)
{
    // A directory of its own, so that its entries can be counted at the end.
    testsupport::TempDir pictures("dodadar-pictures");
    const fs::path picture = pictures / "probe.png";
    write_test_png(picture, 8, 6);
    app::VideoDeviceController still(true);
    ASSERT_TRUE(still.open(helper::from_path(picture)));
    EXPECT_EQ(still.name, helper::from_path(picture));
    // Without a serial the display name is the path alone, with no brackets after it.
    EXPECT_EQ(still.serial, L"");
    EXPECT_EQ(still.device_id().display_name(), helper::from_path(picture));
    EXPECT_FALSE(still.is_camera);
    still.close();

    // For example "/tmp/a/probe.png" becomes "_tmp_a_probe.png", and the filter name follows.
    std::string base = picture.string();
    std::replace(base.begin(), base.end(), '/', '_');
    EXPECT_EQ(settings_files(), filter_files(base));
    // The one entry is the picture itself; a filter file saved beside it would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures.path()), fs::directory_iterator()), 1);
}

// Callers may ask a closed controller nearly anything and get an empty, zero or false answer. The
// exceptions are the two queries that throw.
TEST_F(Controller, QueriesOfAClosedDeviceAnswerEmpty)
{
    EXPECT_EQ(controller.get_videoformat(), video_format_info{});
    EXPECT_TRUE(controller.get_pixelformats().empty());
    EXPECT_TRUE(controller.get_resolutions(RGB32).empty());
    EXPECT_TRUE(controller.get_preferred_videoformats().empty());
    EXPECT_TRUE(controller.get_framerates().empty());
    EXPECT_FALSE(controller.has_framerates());
    EXPECT_EQ(controller.get_default_framerate(), 0.0f);
    EXPECT_FALSE(controller.has_videonorms());
    EXPECT_TRUE(controller.get_videonorms().empty());
    EXPECT_EQ(controller.get_videonorm(), "");
    EXPECT_FALSE(controller.has_inputchannels());
    EXPECT_TRUE(controller.get_inputchannels().empty());
    EXPECT_EQ(controller.get_inputchannel(), "");
    EXPECT_FALSE(controller.has_BinningModes());
    EXPECT_EQ(controller.get_BinningMode(), "");
    EXPECT_TRUE(controller.get_BinningModes().empty());
    // There is no format to choose a default from, and this query reports that by throwing, not by
    // an empty name.
    EXPECT_THROW(controller.get_default_videoformat(), std::runtime_error);
    EXPECT_THROW(controller.get_videoformat_name(), std::runtime_error); // the source's own error
    // Setters of a closed device do nothing.
    controller.set_videoformat(L"RGB32 (640x480)");
    controller.set_videoformat(RGB32, 640, 480);
    controller.set_framerate(15.0f);
    controller.set_videonorm("PAL_B");
    controller.set_inputchannel("S-Video");
    controller.set_BinningMode("Binning 2x");
    // The prefix covers every recorded setter, so one check proves that none of the six calls
    // above reached the source.
    EXPECT_EQ(fake->count_calls("set_"), 0u);
}

// The list holds two types and one exact duplicate, to show which queries merge entries and which
// hand them on.
TEST_F(Controller, FormatQueriesReadTheSourcesList)
{
    fake->formats = {rgb32(640, 480), format(RGB24, 640, 480), rgb32(1280, 960), rgb32(640, 480)};
    ASSERT_TRUE(controller.open(L"Cam"));
    // Types are listed once each, in the order they first appear; the resolutions below keep the
    // duplicate and the source's order.
    EXPECT_EQ(controller.get_pixelformats(), (std::vector<int>{RGB32, RGB24}));
    EXPECT_EQ(controller.get_resolutions(RGB32), (std::vector<std::pair<int, int>>{{640, 480}, {1280, 960}, {640, 480}}));
    // The default is the largest format here, not the first. The current format stays 640x480, so
    // opening did not switch to the default.
    EXPECT_EQ(controller.get_default_videoformat(), L"RGB32 (1280x960)");
    EXPECT_EQ(controller.get_videoformat_name(), L"RGB32 (640x480)");
    EXPECT_TRUE(controller.has_framerates());
    EXPECT_EQ(controller.get_default_framerate(), 30.0f);
}

TEST_F(Controller, SettingAFormatKeepsTheNearestRateAndTellsWhetherFiltersApply)
{
    // Both lists hold the same two rates, each 5 away from the 30 in use, but in opposite order.
    fake->rates_by_format = {{"RGB32 (1280x960)", {35.0f, 25.0f}}, {"RGGB8 (640x480)", {25.0f, 35.0f}}};
    ASSERT_TRUE(controller.open(L"Cam"));
    EXPECT_EQ(fake->current_rate(), 30.0f);

    controller.set_videoformat(L"RGB32 (1280x960)");
    EXPECT_EQ(fake->current_format_name(), "RGB32 (1280x960)");
    EXPECT_EQ(fake->current_rate(), 35.0f); // equal distances: the first in the list
    EXPECT_TRUE(controller.filters_allowed());
    EXPECT_TRUE(controller.filters().filtersAllowed);
    EXPECT_EQ(availability_changes, 1);

    controller.set_videoformat(RGGB8, 640, 480);
    EXPECT_EQ(fake->current_format_name(), "RGGB8 (640x480)");
    // The rate in use is now 35, so the exact match wins although 25 comes first in this list.
    // Order decides only between equal distances.
    EXPECT_EQ(fake->current_rate(), 35.0f);
    EXPECT_FALSE(controller.filters_allowed());
    EXPECT_FALSE(controller.filters().filtersAllowed);
    // The second notice comes with the answer turning from true to false. A change of format that
    // leaves the answer as it was gives none, as the 4x binning test checks.
    EXPECT_EQ(availability_changes, 2);

    // No such format: nothing happens.
    fake->clear_calls();
    controller.set_videoformat(RGB32, 800, 600);
    EXPECT_EQ(fake->count_calls("set_"), 0u);
}

// A rate of zero can come from a device that reports none or from a caller; neither may be passed
// on.
TEST_F(Controller, NoFrameRateOfZeroReachesTheSource)
{
    fake->rates = {};
    ASSERT_TRUE(controller.open(L"Cam"));
    ASSERT_EQ(fake->current_rate(), 0.0f); // the device reports no rate
    // The change tries to keep the rate in use, which is 0 here, so the rate must be left alone.
    controller.set_videoformat(L"RGB32 (1280x960)");
    EXPECT_EQ(fake->count_calls("set_framerate"), 0u);
    // NaN is in the list because every ordered comparison with it is false: a check written as
    // "rate <= 0" would let it through.
    for (const float bad : {0.0f, -5.0f, std::nanf("")})
        controller.set_framerate(bad);
    EXPECT_EQ(fake->count_calls("set_framerate"), 0u);
    // One warning for each bad value. The format change above skipped the rate without a warning,
    // or there would be four.
    EXPECT_EQ(log_.count(spdlog::level::warn), 3u);

    // With no rates the rate from before the change stays.
    fake->set_framerate(12.5f);
    // Forgets the direct call just made, so the 12.5 counted below was sent by the controller.
    fake->clear_calls();
    controller.set_videoformat(L"RGB32 (640x480)");
    // The format is read back from the source as the last step, after the rate has been set.
    EXPECT_EQ(fake->calls().back(), "get_videoformat");
    EXPECT_EQ(fake->count_calls("set_framerate 12.5"), 1u);
}

TEST_F(Controller, SettingTheRateStopsLiveAndDoesNotRestartIt)
{
    ASSERT_TRUE(controller.open(L"Cam"));
    controller.start();
    ASSERT_TRUE(controller.is_live());
    controller.set_framerate(15.0f);
    EXPECT_FALSE(controller.is_live());
    // The source is asked as well, so a controller that merely changed its own flag would be
    // caught.
    EXPECT_FALSE(fake->is_live());
    EXPECT_EQ(fake->current_rate(), 15.0f);
}

// Norms and channels go to the source and come back unchanged, in the source's order.
TEST_F(Controller, NormsAndChannelsPassThrough)
{
    fake->norms = {"PAL_B", "NTSC_M"};
    fake->channels = {"Composite", "S-Video"};
    ASSERT_TRUE(controller.open(L"Grabber"));
    EXPECT_TRUE(controller.has_videonorms());
    EXPECT_EQ(controller.get_videonorms(), fake->norms);
    controller.set_videonorm("NTSC_M");
    EXPECT_EQ(controller.get_videonorm(), "NTSC_M");
    EXPECT_TRUE(controller.has_inputchannels());
    EXPECT_EQ(controller.get_inputchannels(), fake->channels);
    controller.set_inputchannel("S-Video");
    EXPECT_EQ(controller.get_inputchannel(), "S-Video");
}

// A source whose format list depends on the binning mode, so a change of mode forces the
// controller to choose a new format and rate.
class Binning : public Controller {
protected:
    Binning()
    {
        // The third field tells binning (1) from skipping (0); the last mode is therefore labelled
        // "Skipping 2x Horizontal".
        fake->binning_modes = {{1, 1, 1}, {2, 2, 1}, {4, 4, 1}, {2, 1, 0}};
        fake->formats = {rgb32(640, 480), rgb32(1280, 960)};
        // The RGB24 entry is a trap: it has exactly the size looked for at 2x, but not the type in
        // use.
        fake->formats_by_binning = {
            {{2, 2}, {rgb32(320, 240), rgb32(648, 486), format(RGB24, 640, 480)}},
            {{4, 4}, {format(MONO8, 160, 120), format(MONO8, 320, 240)}},
        };
        // The highest rate stands in the middle, so taking the first or the last as the default
        // would show.
        fake->rates = {7.5f, 25.0f, 12.5f};
    }
};

TEST_F(Binning, ModesAreListedAndSetByLabel)
{
    ASSERT_TRUE(controller.open(L"Cam"));
    // Halving 1280x960 gives 640x480, the size the new format should come close to.
    controller.set_videoformat(L"RGB32 (1280x960)");
    EXPECT_TRUE(controller.has_BinningModes());
    EXPECT_EQ(controller.get_BinningModes(), (std::vector<std::string>{"Binning Disabled", "Binning 2x", "Binning 4x",
                                                                        "Skipping 2x Horizontal"}));
    EXPECT_EQ(controller.get_BinningMode(), "Binning Disabled");

    controller.set_BinningMode("Binning 2x");
    EXPECT_EQ(controller.get_BinningMode(), "Binning 2x");
    // 648x486 is off by only 8 and 6, while 320x240 is off by 320 and 240. RGB24 fits exactly but
    // loses, because type goes before size.
    EXPECT_EQ(fake->current_format_name(), "RGB32 (648x486)"); // nearest 640x480 of the old type
    EXPECT_EQ(fake->current_rate(), 25.0f);                     // the default rate

    fake->clear_calls();
    // No mode has this label, so the request is dropped without an error.
    controller.set_BinningMode("Binning 3x");
    EXPECT_EQ(fake->count_calls("set_"), 0u);
}

// At 4x only MONO8 is offered. 1280x960 divided by 4 is 320x240, which the second entry meets
// exactly.
TEST_F(Binning, WithNoFormatOfTheOldTypeLeftTheNearestOfAllIsTaken)
{
    ASSERT_TRUE(controller.open(L"Cam"));
    controller.set_videoformat(L"RGB32 (1280x960)");
    // Taken after the first format change, so only notices from the mode change count.
    const int before = availability_changes;
    controller.set_BinningMode("Binning 4x");
    EXPECT_EQ(fake->current_format_name(), "MONO8 (320x240)");
    // One call is the explicit RGB32 change above, the other the choice made for the new mode.
    EXPECT_EQ(fake->count_calls("set_videoformat "), 2u); // never an empty name
    EXPECT_TRUE(controller.filters_allowed());            // MONO8 can be filtered too
    EXPECT_EQ(availability_changes, before);
}

TEST_F(Binning, ARefusedModeIsUndoneAndItsErrorThrown)
{
    ASSERT_TRUE(controller.open(L"Cam"));
    controller.set_videoformat(L"RGB32 (1280x960)");
    // This failure stays in force, so the attempt to restore the old mode fails as well.
    fake->fail("set_binning_mode", "Not available in live mode");
    fake->clear_calls();
    try {
        controller.set_BinningMode("Binning 2x");
        FAIL() << "expected the source's error";
    } catch (const std::runtime_error& e) {
        // The caller gets the source's own text; the failed undo goes only to the log.
        EXPECT_STREQ(e.what(), "Not available in live mode");
    }
    EXPECT_EQ(fake->count_calls("set_binning_mode 2x2b"), 1u);
    EXPECT_EQ(fake->count_calls("set_binning_mode 1x1b"), 1u); // put back (the fake refuses that too)
    // The mode is refused first, so format and rate were never touched and need no restoring.
    EXPECT_EQ(fake->count_calls("set_videoformat"), 0u);
    EXPECT_EQ(fake->count_calls("set_framerate"), 0u);
    EXPECT_TRUE(log_.contains("the old mode could not be set back"));
}

TEST_F(Binning, AFormatOrRateRefusedAfterTheModePutsTheOldModeFormatAndRateBack)
{
    // The camera takes the new mode, then refuses the format (or the rate) that goes with it,
    // once: the user's mode, format and rate come back and the error is thrown.
    for (const std::string refused : {"set_videoformat", "set_framerate"}) {
        SCOPED_TRACE(refused);
        fake->clear_failures();
        ASSERT_TRUE(controller.open(L"Cam"));
        controller.set_videoformat(L"RGB32 (1280x960)");
        // Neither the default 25 nor the first entry 7.5, so finding 12.5 again proves that the
        // old rate was restored.
        controller.set_framerate(12.5f);
        // Scripted only now, because the setup above makes the same calls and would fail itself.
        fake->fail(refused, "Not available now");
        // Lifts the refusal once it has struck, so the restoring calls of the same kind go
        // through. The recorded text has arguments after the name, hence the prefix test.
        fake->on_call = [&](const std::string& call) {
            if (call.rfind(refused, 0) == 0)
                fake->clear_failures();
        };
        try {
            controller.set_BinningMode("Binning 2x");
            // Does not leave the function as FAIL would, so the second case still runs.
            ADD_FAILURE() << "expected the source's error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Not available now");
        }
        // The hook refers to this round's loop variable and must be gone before the round ends.
        fake->on_call = nullptr;
        EXPECT_EQ(controller.get_BinningMode(), "Binning Disabled");
        EXPECT_EQ(fake->current_format_name(), "RGB32 (1280x960)");
        EXPECT_EQ(fake->current_rate(), 12.5f);
        EXPECT_EQ(controller.get_videoformat().name, "RGB32 (1280x960)");
        EXPECT_TRUE(controller.filters_allowed());
    }
}

} // namespace
