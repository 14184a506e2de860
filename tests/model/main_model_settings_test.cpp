// "configuration.json": what closing writes, and what reading reopens.

#include "model/main_model.h"

#include "filter/worker_pool.h"
#include "helper/utf8.h"

#include "main_model_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace model_test;
using nlohmann::json;

// Uses two picture files as devices, so that these tests need no camera. A picture's path is its
// device name, and the second part of its id stays empty. The helpers build the settings file by
// hand, so that a test can put in it what closing a model would not write.
class Configuration : public ModelFixture {
protected:
    // The paths declared below are already set here, because member initialisers run before the
    // constructor's body.
    Configuration()
    {
        write_test_png(first, 16, 12);
        write_test_png(second, 20, 10);
    }

    std::string path_of(const std::filesystem::path& p) const { return p.string(); }
    std::wstring wide(const std::filesystem::path& p) const { return helper::from_path(p); }

    // The extra keys are merged in beside "devices". An extra key that is itself called "devices"
    // would replace the list.
    void write_configuration(const json& devices, const json& extra = json::object())
    {
        json doc = {{"application-settings", {{"devices", devices}}}};
        doc["application-settings"].update(extra);
        testsupport::write_file_bytes(settings_dir() / "configuration.json", doc.dump(4));
    }

    // Zoom and rotation are json rather than float, so that a test can pass an integer, a boolean
    // or a number out of range. Here the horizontal flip comes before the vertical one; the brace
    // lists for ViewSettings in the tests have them the other way round.
    static json entry(const std::string& name, json zoom = 1.0, json rotation = 0.0, bool hflip = false,
                      bool vflip = false)
    {
        return {{"name", name},
                {"scrollZoom", {{"zoom", zoom}, {"rotation", rotation}, {"horizontal_flip", hflip}, {"vertical_flip", vflip}}}};
    }

    // The open devices' display names, in map order.
    std::vector<std::string> open_names() const
    {
        std::vector<std::string> names;
        for (const auto& [id, instance] : model.devices())
            names.push_back(helper::wide_to_utf8(id.display_name()));
        return names;
    }

    // A picture whose name needs more than ASCII.
    const std::filesystem::path first = home_ / "Bild \xC3\xBC 1.png";
    const std::filesystem::path second = home_ / "second.png";
};

// Compares the raw text first, for layout and encoding, and then the parsed document, for the
// values.
TEST_F(Configuration, ClosingWritesTheDevicesInTheOrderOfTheirViewsSortedAndIndented)
{
    ASSERT_TRUE(model.open_device(wide(first), false));
    ASSERT_TRUE(model.open_device(wide(second), false));
    // The third value is the vertical flip and the fourth the horizontal one, so this line has to
    // come back as horizontal_flip false and vertical_flip true.
    model.find_device({wide(first), L""})->set_view_settings({2.5f, 90.0f, true, false});
    model.find_device({wide(second), L""})->set_view_settings({0.1f, 33.3f, false, true});
    // The reverse of the order of opening, so that a file written in opening order would fail the
    // checks on devices[0] and devices[1].
    model.device_order = {{wide(second), L""}, {wide(first), L""}};
    model.image_directory = L"/pictures/\u00FC";

    model.close_all_devices();
    const std::string text = testsupport::read_file_bytes(settings_dir() / "configuration.json");
    // Pins the four-space indentation, the sorted keys (horizontal_flip before rotation) and 33.3f
    // written out as the double it widens to. The path is pasted in unescaped, which matches only
    // while it holds no character that JSON escapes, such as a quote or a backslash.
    const std::string second_entry = "        \"devices\": [\n            {\n                \"name\": \"" + path_of(second) +
                                     "\",\n                \"scrollZoom\": {\n                    \"horizontal_flip\": "
                                     "true,\n                    \"rotation\": 33.29999923706055,\n";
    EXPECT_NE(text.find(second_entry), std::string::npos) << text;
    EXPECT_NE(text.find("\"image_directory\": \"/pictures/\xC3\xBC\""), std::string::npos) << text; // not escaped
    EXPECT_NE(text.find(path_of(first)), std::string::npos) << text;

    const json doc = json::parse(text);
    const json& devices = doc["application-settings"]["devices"];
    ASSERT_EQ(devices.size(), 2u);
    // 2.5 and 90 are exact in a float, so the whole entry can be compared with double literals.
    // 0.1 is not, hence the cast in the next check.
    EXPECT_EQ(devices[1], entry(path_of(first), 2.5, 90.0, false, true));
    EXPECT_EQ(devices[0]["scrollZoom"]["zoom"].get<double>(), double(0.1f)); // the float widened
}

TEST_F(Configuration, ReadingReopensStartsAndRestoresEachDevice)
{
    // The integer 90 and the boolean zoom are deliberate: both are still read as numbers.
    write_configuration(json::array({entry(path_of(first), 2.0, 90, true, false), entry(path_of(second), true, -90, false, true)}),
                        {{"image_directory", "/somewhere/else"}});
    model.load_application_settings();
    EXPECT_EQ(model.image_directory, L"/somewhere/else");
    ASSERT_EQ(model.devices().size(), 2u);

    struct Case {
        std::filesystem::path picture;
        app::ViewSettings view;
    };
    const Case cases[] = {
        {first, {2.0f, 90.0f, false, true}},   // an integer rotation reads as 90.0
        {second, {1.0f, 270.0f, true, false}}, // true reads as a zoom of 1; -90 turns as 270 does
    };
    for (const auto& c : cases) {
        const auto controller = model.find_device({wide(c.picture), L""});
        ASSERT_NE(controller, nullptr) << c.picture;
        const app::ViewSettings view = controller->view_settings();
        EXPECT_EQ(view.zoom, c.view.zoom) << c.picture;
        EXPECT_EQ(view.rotation, c.view.rotation) << c.picture;
        EXPECT_EQ(view.vertical_flip, c.view.vertical_flip) << c.picture;
        EXPECT_EQ(view.horizontal_flip, c.view.horizontal_flip) << c.picture;
        EXPECT_TRUE(controller->is_live()) << c.picture;
    }
    // Each device is selected as it opens, so the last one in the file stays selected.
    EXPECT_EQ(name_of(model.selected_device().get()), path_of(second));
    // The lists must match exactly: the first device is selected, opened and started before the
    // second is touched, and no event tells of the first one stopping.
    const Lines expected = {"device_selected " + path_of(first), "device_opened " + path_of(first),
                            "live_starting " + path_of(first), "device_selected " + path_of(second),
                            "device_opened " + path_of(second), "live_starting " + path_of(second)};
    EXPECT_EQ(events(), expected);
}

// Zoom and rotation are judged separately: a zoom that is zero or negative becomes 1, while the
// rotation beside it is still used, brought into the range from 0 up to 360.
TEST_F(Configuration, ViewStatesThatAreNoUsableNumbersReadAsTheNeutralView)
{
    struct Case {
        json zoom, rotation;
        float want_zoom, want_rotation;
    };
    // 450 - 360 = 90; -720 is two whole turns and so 0; -0.5 + 360 = 359.5. A zoom of false reads
    // as 0 and falls back to 1 as well.
    const Case cases[] = {
        {0.0, 450.0, 1.0f, 90.0f},
        {-2.0, -720.0, 1.0f, 0.0f},
        {false, -0.5, 1.0f, 359.5f},
    };
    for (const auto& c : cases) {
        // Takes away the device of the round before, so that the view checked below comes from
        // this round's file.
        for (const auto& [id, instance] : model.devices())
            model.remove_device(instance->controller(), false, false);
        write_configuration(json::array({entry(path_of(first), c.zoom, c.rotation)}));
        model.load_application_settings();
        const auto controller = model.find_device({wide(first), L""});
        ASSERT_NE(controller, nullptr) << c.zoom << " " << c.rotation;
        EXPECT_EQ(controller->view_settings().zoom, c.want_zoom) << c.zoom;
        EXPECT_EQ(controller->view_settings().rotation, c.want_rotation) << c.rotation;
    }
}

// A device that is not there is passed over without a warning and the next entry is read. An entry
// of the wrong shape logs an error and ends the reading, but devices opened before it stay open.
TEST_F(Configuration, WhatCannotBeFoundIsSkippedAndWhatIsBrokenEndsTheReading)
{
    struct Case {
        const char* name;
        json devices;
        std::vector<std::string> open; // afterwards
        bool live;                     // the device opened last
        bool warned;
    };
    // Without scrollZoom the first picture is opened but not started, and the second is not
    // reached. A single entry in place of the list is walked value by value, and the first value
    // is the name, a string and not an entry. Null has nothing to walk, so it is no error.
    const Case cases[] = {
        {"a camera that is not attached", json::array({entry("No Such Cam (1)"), entry(path_of(first))}),
         {path_of(first)}, true, false},
        {"no scrollZoom", json::array({{{"name", path_of(first)}}, entry(path_of(second))}), {path_of(first)}, false, true},
        {"a name that is no string", json::array({{{"name", 7}}, entry(path_of(first))}), {}, false, true},
        {"one object instead of a list", entry(path_of(second)), {}, false, true},
        {"devices as an object, values in key order", {{"b", entry(path_of(second))}, {"a", entry(path_of(first))}},
         {path_of(first), path_of(second)}, true, false},
        {"no devices", nullptr, {}, false, false},
    };
    for (const auto& c : cases) {
        for (const auto& [id, instance] : model.devices())
            model.remove_device(instance->controller(), false, false);
        // The log gathers over the rounds; without this an earlier round's error would count for
        // this one.
        log_.clear();
        write_configuration(c.devices);
        model.load_application_settings();
        // The cases list the devices in the order of opening, but open_names() follows the map, so
        // the expected names are sorted first.
        auto expected = c.open;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(open_names(), expected) << c.name;
        EXPECT_EQ(log_.contains("load_application_settings error: "), c.warned) << c.name;
        if (!c.open.empty()) {
            EXPECT_EQ(model.selected_device()->is_live(), c.live) << c.name;
        }
    }
}

// A number does not convert to a boolean, although a boolean zoom converts to a number. The device
// is opened before its view is read and started only after that, so the error leaves it open and
// stopped, and the second entry is not reached.
TEST_F(Configuration, AFlipOfTheWrongTypeEndsTheReadingWithTheDeviceOpenButStopped)
{
    json bad = entry(path_of(first));
    bad["scrollZoom"]["vertical_flip"] = 1;
    write_configuration(json::array({bad, entry(path_of(second))}));
    model.load_application_settings();
    EXPECT_EQ(open_names(), (std::vector<std::string>{path_of(first)}));
    EXPECT_FALSE(model.selected_device()->is_live());
    EXPECT_TRUE(log_.contains("load_application_settings error: "));
}

// A missing file is a normal start and logs nothing; a file that cannot be parsed logs an error.
// Neither opens a device.
TEST_F(Configuration, AMissingOrMalformedFileOpensNothing)
{
    model.load_application_settings();
    EXPECT_TRUE(model.devices().empty());
    EXPECT_FALSE(log_.contains("load_application_settings error"));

    testsupport::write_file_bytes(settings_dir() / "configuration.json", "{\"application-settings\": {");
    model.load_application_settings();
    EXPECT_TRUE(model.devices().empty());
    EXPECT_TRUE(log_.contains("load_application_settings error: "));
}

// Whole numbers from 0 to maximumHelperCount are taken. Other values count as no setting: the pool
// gets the default size, and closing leaves the key out.
TEST_F(Configuration, TheWorkerThreadSettingSizesThePoolOfTheDevicesItOpensAndIsWrittenBack)
{
    // The setting is static and outlives the model. The destructor clears it even when a failed
    // ASSERT leaves the test early.
    struct Restore {
        ~Restore() { filter::WorkerPool::setHelperCountSetting(std::nullopt); }
    } restore;
    const int fallback = filter::WorkerPool::defaultHelperCount();
    struct Case {
        const char* name;
        json value; // discarded: no key
        int threads;
        bool written;
    };
    // Nothing is converted here: 2.5 is not cut to 2, "3" is not parsed and true is not 1, unlike
    // a zoom. uint64_t(-1) is 2^64 - 1, which must not wrap round to a small number.
    const Case cases[] = {
        {"two", 2, 2, true},
        {"none: all on the frame thread", 0, 0, true},
        {"the most", filter::WorkerPool::maximumHelperCount, filter::WorkerPool::maximumHelperCount, true},
        {"no key", json::value_t::discarded, fallback, false},
        {"negative", -1, fallback, false},
        {"too many", filter::WorkerPool::maximumHelperCount + 1, fallback, false},
        {"beyond 64 bits signed", uint64_t(-1), fallback, false},
        {"fraction", 2.5, fallback, false},
        {"text", "3", fallback, false},
        {"boolean", true, fallback, false},
        {"null", nullptr, fallback, false},
    };
    for (const auto& c : cases) {
        json extra = json::object();
        // A discarded value would be dumped as text that is not JSON, so the key is left out
        // instead.
        if (!c.value.is_discarded())
            extra["filter_worker_threads"] = c.value;
        write_configuration(json::array({entry(path_of(first))}), extra);
        model.load_application_settings();
        const auto controller = model.find_device({wide(first), L""});
        ASSERT_NE(controller, nullptr) << c.name;
        EXPECT_EQ(controller->filters().getWorkerThreads(), c.threads) << c.name;

        // Closing writes the devices by this order, so the open one is named before the close.
        model.device_order = {{wide(first), L""}};
        model.close_all_devices();
        const json doc = json::parse(testsupport::read_file_bytes(settings_dir() / "configuration.json"));
        const json& settings = doc["application-settings"];
        EXPECT_EQ(settings.contains("filter_worker_threads"), c.written) << c.name;
        if (c.written) {
            EXPECT_EQ(settings["filter_worker_threads"], c.threads) << c.name;
        }
        EXPECT_EQ(settings["devices"].size(), 1u) << c.name;
    }
}

// The second entry for the same camera is no error and does not stop the camera the first one
// started.
TEST_F(ModelCameras, ACameraListedTwiceIsReopenedOnce)
{
    json doc = {{"application-settings",
                 {{"devices", json::array()}, {"image_directory", ""}}}};
    for (int i = 0; i < 2; ++i)
        doc["application-settings"]["devices"].push_back(
            {{"name", helper::wide_to_utf8(sim_colour)},
             {"scrollZoom", {{"zoom", 1.5}, {"rotation", 180}, {"horizontal_flip", false}, {"vertical_flip", false}}}});
    testsupport::write_file_bytes(settings_dir() / "configuration.json", doc.dump());
    model.load_application_settings();
    ASSERT_EQ(model.devices().size(), 1u);
    const auto controller = model.selected_device();
    EXPECT_TRUE(controller->is_live());
    EXPECT_EQ(controller->view_settings().rotation, 180.0f);
    EXPECT_FALSE(log_.contains("load_application_settings error"));
}

} // namespace
