// The property lists the camera source builds for the simulated cameras, values of every kind
// through them, the categories the source keeps, and reads from the user-interface thread and
// the re-read threads while the list is rebuilt (run under ThreadSanitizer too).

#include "imagesource/oq_imagesource.h"
#include "imagesource/oq_property_interfaces.h"
#include "imagesource/property_model.h"

#include "support/fixtures.h"
#include "vcaplib/property_guids.h"
#include "vcaplib/test_api.h"

#include "camera_source_fixture.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using namespace cvn_imagesource;
namespace TestApi = VcapLib::TestApi;
namespace sim = VcapLib::sim;

namespace {

using namespace camera_tests;


class CameraProperties : public camera_tests::CameraSourceTest {
protected:

    static std::shared_ptr<oq_imagesource> open(const std::wstring& name)
    {
        auto source = oq_imagesource::create();
        source->open(name);
        source->refresh_properties();
        return source;
    }
};

// "Category|id Name|id Name:kinds ..." for each item, in list order.
std::vector<std::string> outline(const std::vector<std::shared_ptr<property_item>>& items)
{
    std::vector<std::string> lines;
    for (const auto& item : items) {
        std::string line = item->category + "|" + std::to_string(item->id) + " " + item->name;
        for (const auto& element : item->elements) {
            line += "|" + std::to_string(element->id) + " " + element->name + ":";
            for (const auto& object : element->interfaces)
                line += std::to_string(object->interface_id);
        }
        lines.push_back(line);
    }
    return lines;
}

TEST_F(CameraProperties, ListsOfTheSimulatedCameras)
{
    struct Case {
        std::wstring camera;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {colour,
         {
             "Image|23 Brightness|2 Value:5", // listed in Color and Image: the last name wins
             "Image|25 Contrast|2 Value:5",
             "Exposure|27 Exposure|2 Value:6|0 Auto:7",
             "Exposure|26 Gain|2 Value:5|0 Auto:7",
             "Color|22 White Balance|1 One Push:9|108 Red:5|109 Green:5|110 Blue:5", // no Temperature
             "Image|56 Tone Mapping|123 Intensity:6", // no Auto, no ToneMappingA
             "Special|47 Trigger|2 Value:7|83 Software Trigger:9",
             "Special|44 Strobe|86 Mode:8|87 Polarity:7",
             // AutoRoi and the Debug item are left out
             "Special|0 Sensor Cooling|137 Target Temperature:5", // the interface of unknown kind too
         }},
        {mono,
         {
             "Image|23 Brightness|2 Value:5",
             "Exposure|27 Exposure|2 Value:6|0 Auto:7",
             "Exposure|26 Gain|2 Value:5|0 Auto:7",
             "Special|47 Trigger|91 Mode:8|83 Software Trigger:9",
             "Special|44 Strobe|86 Mode:8|87 Polarity:7",
         }},
        {analog,
         {"Image|23 Brightness|2 Value:5", "Image|25 Contrast|2 Value:5", "Image|21 Saturation|2 Value:5",
          "Image|20 Hue|2 Value:5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera.begin(), c.camera.end()));
        const auto source = open(c.camera);
        EXPECT_EQ(outline(source->property_items), c.items);
    }

    // The exposure in seconds as the device model finds it, and the trigger in both forms.
    const auto source = open(colour);
    const auto exposure = find_property<property_abs>(source->property_items, 27, 2, abs_kind);
    ASSERT_TRUE(exposure);
    EXPECT_EQ(exposure->get_value(), static_cast<float>(1.0 / 30));
    EXPECT_EQ(exposure->get_min(), 0.0001f);
    EXPECT_EQ(exposure->get_max(), 1.0f);
    EXPECT_EQ(exposure->scale_flag, 0) << "seconds are laid out logarithmically";
    EXPECT_TRUE(find_property<property_switch>(source->property_items, 27, 0, switch_kind)->get_default());
    const auto trigger_switch = find_property<property_switch>(source->property_items, 47, 2, switch_kind);
    ASSERT_TRUE(trigger_switch);
    EXPECT_FALSE(trigger_switch->get_value());
    EXPECT_FALSE(trigger_switch->get_default());
    source->close();

    const auto grey = open(mono);
    const auto trigger_list = find_property<property_list>(grey->property_items, 47, 91, list_kind);
    ASSERT_TRUE(trigger_list);
    EXPECT_EQ(trigger_list->get_values(), (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(trigger_list->get_value(), "Off");
    EXPECT_EQ(trigger_list->get_default(), "Off");
}

TEST_F(CameraProperties, ValuesOfEveryKindReachTheCamera)
{
    auto source = open(colour);
    const auto& items = source->property_items;
    find_property<property_range>(items, 26, 2, range_kind)->set_value(300);
    find_property<property_abs>(items, 27, 2, abs_kind)->set_value(0.5f);
    find_property<property_list>(items, 44, 86, list_kind)->set_value("Exposure");
    find_property<property_switch>(items, 44, 87, switch_kind)->set_value(true);
    find_property<property_push>(items, 22, 1, push_kind)->push();
    // The one-push balance is read back at once.
    EXPECT_EQ(find_property<property_range>(items, 22, 108, range_kind)->get_value(), 80);
    EXPECT_EQ(find_property<property_range>(items, 22, 110, range_kind)->get_value(), 101);

    // A fresh list reads what the camera holds.
    source->refresh_properties();
    EXPECT_EQ(find_property<property_range>(items, 26, 2, range_kind)->get_value(), 300);
    EXPECT_EQ(find_property<property_abs>(items, 27, 2, abs_kind)->get_value(), 0.5f);
    EXPECT_EQ(find_property<property_list>(items, 44, 86, list_kind)->get_value(), "Exposure");
    EXPECT_TRUE(find_property<property_switch>(items, 44, 87, switch_kind)->get_value());
    EXPECT_EQ(find_property<property_range>(items, 22, 109, range_kind)->get_value(), 64);

    // An automatic switch takes its value out of the user's hands.
    const auto gain = find_property<property_range>(items, 26, 2, range_kind);
    find_property<property_switch>(items, 26, 0, switch_kind)->set_value(true);
    EXPECT_FALSE(gain->is_available());
    gain->set_value(10);
    EXPECT_EQ(gain->get_value(), 300);

    // A camera fault on writing: reported, and the cache keeps the camera's value.
    ASSERT_TRUE(TestApi::set_fault(colour, sim::Fault::property_writes));
    const auto contrast = find_property<property_range>(items, 25, 2, range_kind);
    testsupport::CaptureFd out(1);
    contrast->set_value(99);
    EXPECT_EQ(out.finish(), "Error setting property.\n");
    EXPECT_EQ(contrast->get_value(), 50);
}

// Which categories the source keeps: exact names, the last one in name order, "Miscellaneous"
// for an item in none.
TEST_F(CameraProperties, CategoriesDecideWhatIsShown)
{
    sim::CameraModel model = sim::qz7_camera();
    model.friendly_name = L"Categories";
    model.base_name = L"SimCam Categories";
    const auto item = [](uint32_t n, std::vector<std::string> categories) {
        sim::PropertyInterfaceModel value;
        value.kind = VcapLib::PropertyInterfaceKind::range;
        value.max = 10;
        return sim::PropertyItemModel{
            VcapLib::GUID{0xCA7E0000 + n, 0, 0, {}}, "Item " + std::to_string(n), std::move(categories),
            {{VcapLib::PropertyElementGuid::Value, "Value", {value}}}};
    };
    model.properties = {
        item(1, {}),
        item(2, {"Debug"}),
        item(3, {"debug"}),
        item(4, {"Diagnostics"}),
        item(5, {"Spotcure Debug"}),
        item(6, {"Beta", "Alpha"}),
        item(7, {"Debug", "Zeta"}),
        item(8, {"Alpha", "Debug"}),
    };
    TestApi::plug(model);
    const auto source = open(L"Categories");
    std::vector<std::string> shown;
    for (const auto& i : source->property_items)
        shown.push_back(i->name + ": " + i->category);
    EXPECT_EQ(shown, (std::vector<std::string>{"Item 1: Miscellaneous", "Item 3: debug", "Item 6: Beta",
                                               "Item 7: Zeta"}));
    EXPECT_EQ(source->property_items[0]->id, 0);

    const auto closed = oq_imagesource::create();
    closed->refresh_properties();
    EXPECT_TRUE(closed->property_items.empty());
}

// The user-interface thread rebuilds the list, reads and writes values and pushes buttons while
// re-read threads run; another holder keeps reading an item it holds. Nothing may race.
TEST_F(CameraProperties, ReadsWhileTheListIsRebuiltAndReReadsRun)
{
    const auto source = open(colour);
    source->set_property_reread_interval(1ms);
    std::atomic<bool> done{false};
    auto held = source->property_items.front();
    std::atomic<int> reads{0};
    std::thread holder([&, held] {
        const auto value = std::dynamic_pointer_cast<property_range>(held->elements[0]->interfaces[0]);
        while (!done) {
            value->get_value();
            value->get_min();
            ++reads;
        }
    });
    for (int round = 0; round < 60; ++round) {
        const auto& items = source->property_items;
        find_property<property_push>(items, 22, 1, push_kind)->push();
        find_property<property_push>(items, 22, 1, push_kind)->push(); // restarts the series under way
        find_property<property_switch>(items, 26, 0, switch_kind)->set_value(round % 2 == 0);
        find_property<property_range>(items, 22, 108, range_kind)->set_value(round);
        for (const auto& item : items)
            for (const auto& element : item->elements)
                for (const auto& object : element->interfaces)
                    if (auto range = std::dynamic_pointer_cast<property_range>(object))
                        range->get_value();
        std::this_thread::sleep_for(1ms);
        if (round % 3 == 0)
            source->refresh_properties();
    }
    done = true;
    holder.join();
    EXPECT_GT(reads, 0);
    const auto push = find_property<oq_push_interface>(source->property_items, 22, 1, push_kind);
    for (int i = 0; i < 2000 && push->reread_count() < 5; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(push->reread_count(), 5);
}

} // namespace
