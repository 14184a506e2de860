// The camera source's property wrappers over library objects made in the test: GUID tables,
// the item build (what is left out), the switch defaults, availability, writes and their
// failures, the re-read series after a push or switch change, and the change callbacks.

#include "imagesource/oq_imagesource.h"
#include "imagesource/oq_property_guids.h"
#include "imagesource/oq_property_interfaces.h"
#include "imagesource/oq_property_item.h"

#include "support/fixtures.h"
#include "vcaplib/property_guids.h"
#include "vcaplib/property_objects.h"

#include "camera_source_fixture.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using namespace cvn_imagesource;
using namespace VcapLib;
namespace item_guid = PropertyItemGuid;
namespace element_guid = PropertyElementGuid;

namespace {

// A control of the test's device: one value of any kind, with counters and switchable failures.
struct Control {
    mutable std::mutex m;
    double number = 0, min = 0, max = 100, def = 0;
    std::wstring text;
    std::vector<std::wstring> entries;
    int32_t scale = PropertyScale::linear;
    vbool available = vtrue;
    Status write_status = status::ok;
    Status read_status = status::ok;
    Status min_status = status::ok;
    std::atomic<int> updates{0}, writes{0}, pushes{0};

    template <class F>
    Status read(F&& f) const
    {
        std::lock_guard lock(m);
        if (failed(read_status))
            return read_status;
        f();
        return status::ok;
    }
    template <class F>
    Status write(F&& f)
    {
        std::lock_guard lock(m);
        ++writes;
        if (failed(write_status))
            return write_status;
        f();
        return status::ok;
    }
    void set(double v)
    {
        std::lock_guard lock(m);
        number = v;
    }
    template <class Functions>
    void common(Functions& f)
    {
        f.available = [this](vbool& v) {
            std::lock_guard lock(m);
            v = available;
            return status::ok;
        };
        f.update = [this] {
            ++updates;
            return status::ok;
        };
    }
};

std::shared_ptr<IDevicePropertyInterface> range_of(Control& c)
{
    RangePropertyFunctions f;
    c.common(f);
    f.get = [&c](int32_t& v) { return c.read([&] { v = static_cast<int32_t>(c.number); }); };
    f.set = [&c](int32_t v) { return c.write([&] { c.number = v; }); };
    f.min = [&c](int32_t& v) { return failed(c.min_status) ? c.min_status : c.read([&] { v = static_cast<int32_t>(c.min); }); };
    f.max = [&c](int32_t& v) { return c.read([&] { v = static_cast<int32_t>(c.max); }); };
    f.def = [&c](int32_t& v) { return c.read([&] { v = static_cast<int32_t>(c.def); }); };
    return create_range_property(std::move(f));
}

std::shared_ptr<IDevicePropertyInterface> abs_of(Control& c, bool scale_readable = true)
{
    AbsValuePropertyFunctions f;
    c.common(f);
    f.get = [&c](double& v) { return c.read([&] { v = c.number; }); };
    f.set = [&c](double v) { return c.write([&] { c.number = v; }); };
    f.min = [&c](double& v) { return c.read([&] { v = c.min; }); };
    f.max = [&c](double& v) { return c.read([&] { v = c.max; }); };
    f.def = [&c](double& v) { return c.read([&] { v = c.def; }); };
    if (scale_readable)
        f.scale = [&c](int32_t& s) { return c.read([&] { s = c.scale; }); };
    return create_abs_value_property(std::move(f));
}

std::shared_ptr<IDevicePropertyInterface> switch_of(Control& c)
{
    SwitchPropertyFunctions f;
    c.common(f);
    f.get = [&c](vbool& v) { return c.read([&] { v = c.number != 0 ? vtrue : vfalse; }); };
    f.set = [&c](vbool v) { return c.write([&] { c.number = v == vtrue ? 1 : 0; }); };
    return create_switch_property(std::move(f));
}

std::shared_ptr<IDevicePropertyInterface> list_of(Control& c)
{
    MapStringsPropertyFunctions f;
    c.common(f);
    f.strings = [&c](std::vector<std::wstring>& s) { return c.read([&] { s = c.entries; }); };
    f.get = [&c](std::wstring& v) { return c.read([&] { v = c.text; }); };
    f.set = [&c](const std::wstring& v) { return c.write([&] { c.text = v; }); };
    f.def = [&c](int32_t& i) { return c.read([&] { i = static_cast<int32_t>(c.def); }); };
    return create_map_strings_property(std::move(f));
}

std::shared_ptr<IDevicePropertyInterface> button_of(Control& c)
{
    ButtonPropertyFunctions f;
    c.common(f);
    f.push = [&c] { return c.write([&] { ++c.pushes; }); };
    return create_button_property(std::move(f));
}

std::shared_ptr<IDevicePropertyElement> element(const GUID& guid, const wchar_t* name,
                                                std::vector<std::shared_ptr<IDevicePropertyInterface>> interfaces)
{
    return create_property_element(guid, name, std::move(interfaces));
}

class PropertyWrappers : public camera_tests::CameraSourceTest {
protected:

    std::shared_ptr<oq_imagesource> source = oq_imagesource::create();

    // Builds one item on the source and returns it.
    std::shared_ptr<property_item> build(const GUID& guid, std::vector<std::shared_ptr<IDevicePropertyElement>> elements,
                                         const wchar_t* name = L"Test Item")
    {
        make_property_item(*source, create_property_item(guid, name, std::move(elements)), "Test");
        return source->property_items.back();
    }

    template <class T>
    static std::shared_ptr<T> first(const std::shared_ptr<property_item>& item, size_t element = 0, size_t index = 0)
    {
        return std::dynamic_pointer_cast<T>(item->elements.at(element)->interfaces.at(index));
    }
};

TEST(PropertyGuids, MapTheLibrarysGuidsToIds)
{
    const std::pair<const char*, int32_t> items[] = {
        {"{90D5702E-E43B-4366-AAEB-7A7A10B448B4}", 27}, {"{90D57031-E43B-4366-AAEB-7A7A10B448B4}", 47},
        {"{3D505AC4-1A28-428B-83E5-85AA8EB441C1}", 56}, {"{124922E5-81C7-4587-867D-7BA16AF79079}", 2},
        {"{11111111-2222-3333-4444-555555555555}", 0},
    };
    for (const auto& [text, id] : items)
        EXPECT_EQ(item_id_from_guid(guid_from_string(text)), id) << text;
    const std::pair<const char*, int32_t> elements[] = {
        {"{B57D3000-0AC6-4819-A609-272A33140ACA}", 2},   {"{B57D3001-0AC6-4819-A609-272A33140ACA}", 0},
        {"{BCB294CC-6FEF-401C-ADED-F37BD8E55FE4}", 0},   {"{B57D3002-0AC6-4819-A609-272A33140ACA}", 1},
        {"{6519038E-1AD8-4E91-9021-66D64090CC85}", 91},  {"{630B1F3E-4A0A-4963-89B1-86BA8FDA3091}", 62},
        {"{88143B6D-A1C5-45D6-BF7F-95F6447AB1BE}", 116}, {"{D229F342-4743-4DBA-A623-0E111D9254E7}", 116},
        {"{11111111-2222-3333-4444-555555555555}", 137},
    };
    for (const auto& [text, id] : elements)
        EXPECT_EQ(element_id_from_guid(guid_from_string(text)), id) << text;
    // The GUIDs the library defines for both sides land on their ids.
    EXPECT_EQ(item_id_from_guid(item_guid::Gain), 26);
    EXPECT_EQ(item_id_from_guid(item_guid::ColorMatrix), 59);
    EXPECT_EQ(element_id_from_guid(element_guid::SoftwareTrigger), 83);
    EXPECT_EQ(element_id_from_guid(element_guid::ColorMatrixBB), 133);
    EXPECT_EQ(element_id_from_guid(element_guid::ResetValue), 62) << "shares its GUID with an earlier row";
    try {
        guid_from_string("{B57D3000-0AC6-4819-A609-272A33140AC}");
        ADD_FAILURE() << "a bad GUID text was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bad GUID string...");
    }
}

TEST(PropertyCategories, AreMappedByNameInByteOrder)
{
    class Categories final : public IDevicePropertyCategories {
    public:
        Status getCategoryNames(std::vector<std::wstring>& names) const override
        {
            names = {L"beta", L"Alpha", L"\u00c4rger", L"Broken", L"Never"};
            return status::ok;
        }
        Status getItemGUIDs(const std::wstring& name, std::vector<std::wstring>& guids) const override
        {
            if (name == L"Broken")
                return status::fail;
            guids = {guid_text(item_guid::Gain), L"not a GUID"};
            return status::ok;
        }
    };
    class Items final : public IDevicePropertyItems {
    public:
        Status getCount(int32_t& n) const override { return n = 0, status::ok; }
        Status getItem(int32_t, std::shared_ptr<IDevicePropertyItem>&) const override { return status::fail; }
        Status getCategories(std::shared_ptr<IDevicePropertyCategories>& c) const override
        {
            c = std::make_shared<Categories>();
            return status::ok;
        }
    };
    const auto map = build_category_map(Items());
    std::vector<std::string> names;
    for (const auto& [name, guids] : map) {
        names.push_back(name);
        EXPECT_EQ(guids, (std::vector<GUID>{item_guid::Gain, GUID{}})) << name;
    }
    // The failing lookup ends the map: what came before it stays.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "\xc3\x84rger"}));
}

TEST_F(PropertyWrappers, ItemsLeaveOutWhatTheCameraSourceNeverShows)
{
    Control c;
    const GUID unknown_element{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    const auto tone = build(item_guid::ToneMapping,
                            {element(element_guid::Auto, L"Auto", {switch_of(c)}),
                             element(element_guid::Auto2, L"Auto too", {switch_of(c)}),
                             element(element_guid::ToneMappingA, L"A", {abs_of(c)}),
                             element(element_guid::Temperature, L"Temperature", {range_of(c)}),
                             element(unknown_element, L"Knee",
                                     {create_untyped_property(PropertyInterfaceKind::range),
                                      create_untyped_property(GUID{0x99B44940, 0xBFE1, 0x4083,
                                                                   {0xAD, 0xA1, 0xBE, 0x70, 0x3F, 0x4B, 0x8E, 0x07}}),
                                      abs_of(c)})},
                            L"Tone \u00e9");
    EXPECT_EQ(tone->id, 56);
    EXPECT_EQ(tone->name, "Tone \xc3\xa9");
    EXPECT_EQ(tone->category, "Test");
    ASSERT_EQ(tone->elements.size(), 2u);
    EXPECT_EQ(tone->elements[0]->id, 0) << "the second Auto GUID is kept";
    EXPECT_EQ(tone->elements[1]->id, 137);
    EXPECT_EQ(tone->elements[1]->name, "Knee");
    ASSERT_EQ(tone->elements[1]->interfaces.size(), 1u) << "unknown and untyped interfaces are left out";
    EXPECT_EQ(tone->elements[1]->interfaces[0]->interface_id, abs_kind);
    EXPECT_EQ(tone->elements[1]->parent, tone.get());
    EXPECT_EQ(tone->elements[1]->interfaces[0]->parent, tone->elements[1].get());

    const auto gain = build(item_guid::Gain, {element(element_guid::Auto, L"Auto", {switch_of(c)})});
    ASSERT_EQ(gain->elements.size(), 1u) << "only tone mapping drops its Auto";

    // A build that fails leaves the items made before it.
    class Nameless final : public IDevicePropertyItem {
    public:
        Status getGUID(GUID& g) const override { return g = item_guid::Gain, status::ok; }
        Status getName(std::wstring&) const override { return status::fail; }
        Status getElementCount(int32_t& n) const override { return n = 0, status::ok; }
        Status getElement(int32_t, std::shared_ptr<IDevicePropertyElement>&) const override { return status::fail; }
    };
    try {
        make_property_item(*source, std::make_shared<Nameless>(), "Test");
        ADD_FAILURE() << "built an item without a name";
    } catch (const oq_property_error& e) {
        EXPECT_EQ(e.status(), status::fail);
    }
    EXPECT_EQ(source->property_items.size(), 2u);
}

TEST_F(PropertyWrappers, SwitchDefaultsFollowTheFixedRule)
{
    struct Case {
        GUID item;
        GUID element;
        bool expected;
    };
    const Case cases[] = {
        {item_guid::Exposure, element_guid::Auto, true},
        {item_guid::Gain, element_guid::Auto2, true},
        {item_guid::Gain, element_guid::AutoMaxValueAuto, true},
        {item_guid::Highlightreduction, element_guid::Value, true},
        {item_guid::IRCutFilter, element_guid::Value, true},
        {item_guid::PartialScanOffset, element_guid::PartialScanAutoCenter, true},
        {item_guid::ColorEnable, element_guid::Value, false},
        {item_guid::TriggerMode, element_guid::Value, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_string(c.item) + " " + to_string(c.element));
        Control device;
        const auto item = build(c.item, {element(c.element, L"Switch", {switch_of(device)})});
        EXPECT_EQ(first<property_switch>(item)->get_default(), c.expected);
    }
}

// Only the library's true (all bits set) means available; otherwise nothing is written and no
// callback runs.
TEST_F(PropertyWrappers, OnlyTheLibrarysTrueMeansAvailable)
{
    int callbacks = 0;
    source->property_changing = [&](property_interface&) { ++callbacks; };
    source->property_changed = [&](property_interface&) { ++callbacks; };
    Control value, toggle, button;
    const auto item = build(item_guid::Gain, {element(element_guid::Value, L"Value", {range_of(value)}),
                                              element(element_guid::Auto, L"Auto", {switch_of(toggle)}),
                                              element(element_guid::OnePush, L"Push", {button_of(button)})});
    for (Control* c : {&value, &toggle, &button})
        c->available = 1;
    const auto range = first<property_range>(item, 0);
    EXPECT_FALSE(range->is_available());
    range->set_value(50);
    first<property_switch>(item, 1)->set_value(true);
    first<property_push>(item, 2)->push();
    EXPECT_EQ(value.writes + toggle.writes + button.writes, 0);
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(range->get_value(), 0);

    value.available = vtrue;
    range->set_value(50);
    EXPECT_EQ(value.writes, 1);
    EXPECT_EQ(callbacks, 2);
}

TEST_F(PropertyWrappers, OnlyChangesAreWrittenAndANaNAlways)
{
    Control value, exposure;
    value.number = 7;
    const auto item = build(item_guid::Exposure, {element(element_guid::Value, L"Value", {range_of(value), abs_of(exposure)})});
    std::vector<std::string> seen;
    const auto range = first<property_range>(item, 0, 0);
    source->property_changing = [&](property_interface& i) {
        seen.push_back("changing " + std::to_string(static_cast<property_range&>(i).get_value()) + " device " +
                       std::to_string(static_cast<int>(value.number)));
    };
    source->property_changed = [&](property_interface& i) {
        seen.push_back("changed " + std::to_string(static_cast<property_range&>(i).get_value()) + " device " +
                       std::to_string(static_cast<int>(value.number)));
    };
    range->set_value(7);
    EXPECT_EQ(value.writes, 0);
    EXPECT_TRUE(seen.empty());
    range->set_value(9);
    EXPECT_EQ(seen, (std::vector<std::string>{"changing 7 device 7", "changed 9 device 9"}));

    source->property_changing = nullptr;
    source->property_changed = nullptr;
    const auto abs = first<property_abs>(item, 0, 1);
    abs->set_value(NAN);
    abs->set_value(NAN);
    EXPECT_EQ(exposure.writes, 2);
    EXPECT_TRUE(std::isnan(abs->get_value()));
}

TEST_F(PropertyWrappers, AbsoluteValuesAreFloatsWithTheirScale)
{
    struct Case {
        int32_t scale;
        bool readable;
        int32_t flag;
    };
    for (const auto& c : {Case{PropertyScale::logarithmic, true, 0}, Case{PropertyScale::linear, true, 1},
                          Case{7, true, 1}, Case{PropertyScale::logarithmic, false, 1}}) {
        SCOPED_TRACE(c.scale);
        Control device;
        device.number = 0.1;
        device.max = 1e-7;
        device.scale = c.scale;
        const auto abs = first<property_abs>(
            build(item_guid::Exposure, {element(element_guid::Value, L"Value", {abs_of(device, c.readable)})}));
        EXPECT_EQ(abs->scale_flag, c.flag);
        EXPECT_EQ(abs->get_value(), 0.1f);
        EXPECT_EQ(abs->get_max(), 1e-7f);
        EXPECT_EQ(abs->get_step(), 1.0f);
    }
}

TEST_F(PropertyWrappers, RefreshKeepsWhatWasReadBeforeAFailure)
{
    Control value, list;
    value.number = 5;
    value.min = 1;
    value.max = 9;
    value.def = 3;
    value.min_status = status::fail;
    list.entries = {L"Off", L"On"};
    list.text = L"On";
    list.def = 5; // outside the list
    const auto item = build(item_guid::Strobe, {element(element_guid::Value, L"Value", {range_of(value)}),
                                                element(element_guid::StrobeMode, L"Mode", {list_of(list)})});
    const auto range = first<property_range>(item, 0);
    EXPECT_EQ(range->get_value(), 5);
    EXPECT_EQ(range->get_min(), 0);
    EXPECT_EQ(range->get_max(), 0);
    EXPECT_EQ(range->get_default(), 0);
    value.min_status = status::ok;
    range->refresh();
    EXPECT_EQ(range->get_min(), 1);
    EXPECT_EQ(range->get_max(), 9);
    EXPECT_EQ(range->get_default(), 3);
    EXPECT_EQ(range->get_step(), 1);

    const auto mode = first<property_list>(item, 1);
    EXPECT_EQ(mode->get_values(), (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(mode->get_value(), "On");
    EXPECT_EQ(mode->get_default(), "") << "a default index outside the list is not taken";
    list.def = 0;
    list.available = vfalse;
    list.text = L"Off";
    mode->refresh();
    EXPECT_EQ(mode->get_value(), "On") << "an unavailable list reads nothing";
    list.available = vtrue;
    mode->refresh();
    EXPECT_EQ(mode->get_value(), "Off");
    EXPECT_EQ(mode->get_default(), "Off");
}

// A failed write says so once, calls no after-change callback, and leaves the cache holding
// what the device holds (or, when that cannot be read either, what it held before).
TEST_F(PropertyWrappers, AFailedWriteIsReportedAndTheCacheTellsTheTruth)
{
    struct Case {
        const char* kind;
        std::function<std::shared_ptr<IDevicePropertyInterface>(Control&)> make;
        std::function<void(property_interface&)> write_one;
        std::function<std::string(property_interface&)> value;
    };
    const Case cases[] = {
        {"range", range_of, [](property_interface& i) { static_cast<property_range&>(i).set_value(1); },
         [](property_interface& i) { return std::to_string(static_cast<property_range&>(i).get_value()); }},
        {"absolute", [](Control& c) { return abs_of(c); },
         [](property_interface& i) { static_cast<property_abs&>(i).set_value(1); },
         [](property_interface& i) { return std::to_string(static_cast<property_abs&>(i).get_value()); }},
        {"switch", switch_of, [](property_interface& i) { static_cast<property_switch&>(i).set_value(true); },
         [](property_interface& i) { return std::to_string(static_cast<property_switch&>(i).get_value()); }},
        {"list", list_of, [](property_interface& i) { static_cast<property_list&>(i).set_value("1"); },
         [](property_interface& i) { return static_cast<property_list&>(i).get_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Control device;
        device.entries = {L"0", L"1"};
        device.text = L"0";
        const auto item = build(item_guid::Gain, {element(element_guid::Value, L"Value", {c.make(device)})});
        property_interface& object = *item->elements[0]->interfaces[0];
        int changed = 0;
        source->property_changed = [&](property_interface&) { ++changed; };
        const std::string before = c.value(object);

        device.write_status = status::fail;
        testsupport::LogCapture log;
        testsupport::CaptureFd out(1);
        c.write_one(object);
        EXPECT_EQ(out.finish(), "Error setting property.\n");
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(c.value(object), before) << "read back from the device";
        EXPECT_EQ(log.count(spdlog::level::warn), 1u);

        // The device took the value after all but cannot be read: the old cache comes back.
        device.write_status = status::ok;
        device.read_status = status::fail;
        source->property_changed = [](property_interface&) { throw std::runtime_error("handler broke"); };
        testsupport::CaptureFd again(1);
        c.write_one(object);
        EXPECT_EQ(again.finish(), "Error setting property.\n");
        EXPECT_EQ(c.value(object), before);

        // And it can be retried.
        device.read_status = status::ok;
        source->property_changed = [&](property_interface&) { ++changed; };
        c.write_one(object);
        EXPECT_EQ(changed, 1);
        EXPECT_NE(c.value(object), before);
    }

    Control button;
    button.write_status = status::fail;
    const auto item = build(item_guid::WhiteBalance, {element(element_guid::OnePush, L"Push", {button_of(button)})});
    testsupport::CaptureFd out(1);
    first<property_push>(item)->push();
    EXPECT_EQ(out.finish(), "Error pushing property.\n");
}

// A device string that no text can hold is a read-back that failed too: the cache goes back to
// the value it had, rather than keeping the one the camera refused.
TEST_F(PropertyWrappers, AnUnreadableValueAfterAFailedWriteRestoresTheCache)
{
    Control device;
    device.entries = {L"0", L"1"};
    device.text = L"0";
    const auto item = build(item_guid::Strobe, {element(element_guid::StrobeMode, L"Mode", {list_of(device)})});
    auto& list = static_cast<property_list&>(*item->elements[0]->interfaces[0]);
    ASSERT_EQ(list.get_value(), "0");

    device.write_status = status::fail;
    device.text = std::wstring(1, static_cast<wchar_t>(0xD800)); // a lone surrogate
    testsupport::LogCapture log;
    testsupport::CaptureFd out(1);
    list.set_value("1");
    EXPECT_EQ(out.finish(), "Error setting property.\n");
    EXPECT_EQ(list.get_value(), "0");
}

// Waits until the interface's series has made n re-reads (false after a generous while).
template <class Interface>
bool wait_rereads(const Interface& object, int n)
{
    for (int i = 0; i < 10000 && object->reread_count() < n; ++i)
        std::this_thread::sleep_for(1ms);
    return object->reread_count() >= n;
}

// Lets the series' next n re-reads come and waits until they have.
template <class Interface>
bool run_rereads(const Interface& object, int n)
{
    const int before = object->reread_count();
    for (int i = 0; i < n; ++i)
        object->advance_rereads();
    return wait_rereads(object, before + n);
}

// A push re-reads its whole item at once and five more times, an interval apart; a switch
// change does the same, and setting a switch to its value does nothing. The interval is an
// hour and the test lets each re-read come, so no stalled thread adds or skips one.
TEST_F(PropertyWrappers, APushOrSwitchChangeRereadsTheItem)
{
    source->set_property_reread_interval(1h);
    Control button, toggle, value;
    const auto item = build(item_guid::WhiteBalance, {element(element_guid::OnePush, L"Push", {button_of(button)}),
                                                      element(element_guid::Auto, L"Auto", {switch_of(toggle)}),
                                                      element(element_guid::WhiteBalanceRed, L"Red", {range_of(value)})});
    const auto push = first<oq_push_interface>(item, 0);
    const auto automatic = first<oq_switch_interface>(item, 1);
    const auto red = first<property_range>(item, 2);

    const int start = value.updates;
    value.set(42); // the button changes the value on the device
    push->push();
    EXPECT_EQ(value.updates, start + 1) << "read at once";
    EXPECT_EQ(red->get_value(), 42);
    EXPECT_EQ(push->reread_count(), 0) << "the series waits its interval";
    ASSERT_TRUE(run_rereads(push, 4));
    EXPECT_EQ(value.updates, start + 5);
    ASSERT_TRUE(run_rereads(push, 1));
    EXPECT_EQ(value.updates, start + 6);
    EXPECT_EQ(toggle.updates, start + 6) << "every interface of the item";
    EXPECT_EQ(button.updates, 0) << "a button has nothing to read";

    automatic->set_value(true);
    EXPECT_EQ(value.updates, start + 7);
    EXPECT_EQ(automatic->reread_count(), 0);
    ASSERT_TRUE(run_rereads(automatic, 5));
    EXPECT_EQ(value.updates, start + 12);
    automatic->set_value(true);
    EXPECT_EQ(value.updates, start + 12) << "no change, no re-read";
    EXPECT_EQ(automatic->reread_count(), 5) << "and no new series";
    EXPECT_EQ(toggle.writes, 1);
}

TEST_F(PropertyWrappers, PushingAgainRestartsTheRereadSeries)
{
    source->set_property_reread_interval(1h);
    Control button, value;
    const auto item = build(item_guid::WhiteBalance, {element(element_guid::OnePush, L"Push", {button_of(button)}),
                                                      element(element_guid::WhiteBalanceRed, L"Red", {range_of(value)})});
    const auto push = first<oq_push_interface>(item, 0);
    push->push();
    ASSERT_TRUE(run_rereads(push, 2));
    push->push();
    EXPECT_EQ(push->reread_count(), 0) << "the new series starts from the beginning";
    ASSERT_TRUE(run_rereads(push, 5));
    EXPECT_EQ(push->reread_count(), 5);
}

// The change callbacks reach the source only while it lives; the interfaces may be kept longer.
TEST_F(PropertyWrappers, ChangeCallbacksEndWithTheSource)
{
    Control value;
    int calls = 0;
    source->property_changing = [&](property_interface&) { ++calls; };
    source->property_changed = [&](property_interface&) { ++calls; };
    const auto item = build(item_guid::Gain, {element(element_guid::Value, L"Value", {range_of(value)})});
    const auto range = first<property_range>(item);
    range->set_value(1);
    EXPECT_EQ(calls, 2);
    source.reset();
    range->set_value(2);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(value.number, 2) << "the write still reaches the device";
}

TEST_F(PropertyWrappers, ReleasingAnItemEndsItsRereadSeries)
{
    source->set_property_reread_interval(10ms);
    Control button, value;
    auto item = build(item_guid::WhiteBalance, {element(element_guid::OnePush, L"Push", {button_of(button)}),
                                                element(element_guid::WhiteBalanceRed, L"Red", {range_of(value)})});
    first<property_push>(item)->push();
    source->property_items.clear();
    item.reset();
    const int after = value.updates;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(value.updates, after);
}

} // namespace
