/*
 * Composes plain descriptions of simulated cameras; nothing here streams frames or holds live
 * property values. Small helpers each fill in one property interface, item or format, and the
 * camera functions at the end combine them into a CameraModel returned by value. Links inside a
 * model are indexes, roles and flags, not pointers. SimProperties later builds working objects
 * from the property part, and no helper checks its arguments, so defaults, limits and list entries
 * have to agree here.
 */
#include "vcaplib/sim/camera.h"

#include "vcaplib/property_guids.h"

namespace VcapLib::sim {

namespace {

namespace item = PropertyItemGuid;
namespace element = PropertyElementGuid;
namespace kind = PropertyInterfaceKind;

PropertyInterfaceModel of_kind(const GUID& k, double min = 0, double max = 0, double def = 0)
{
    PropertyInterfaceModel s;
    s.kind = k;
    s.min = min;
    s.max = max;
    s.def = def;
    return s;
}

// SimProperties accepts both limits as valid values. The model holds doubles, but a range is read
// and written as int32_t, so limits and default should be whole numbers.
PropertyInterfaceModel range(double min, double max, double def, bool gated = false)
{
    PropertyInterfaceModel s = of_kind(kind::range, min, max, def);
    s.gated_by_auto = gated;
    return s;
}

// Unlike a range, the value stays a double throughout, so fractions such as 0.0001 survive. The
// scale is only reported and does not affect how a value is stored or checked.
PropertyInterfaceModel absolute(double min, double max, double def, int32_t scale, bool gated = false)
{
    PropertyInterfaceModel s = of_kind(kind::abs_value, min, max, def);
    s.scale = scale;
    s.gated_by_auto = gated;
    return s;
}

PropertyInterfaceModel toggle(bool def, PropertyRole role = PropertyRole::plain)
{
    PropertyInterfaceModel s = of_kind(kind::switch_);
    s.def = def ? 1 : 0;
    s.role = role;
    return s;
}

// def is an index into entries, kept in the model's one double default. With {"Off", "On"} and 0
// the list starts as "Off"; an index past the end would start it as an empty text.
PropertyInterfaceModel list(std::vector<std::string> entries, size_t def, PropertyRole role = PropertyRole::plain)
{
    PropertyInterfaceModel s = of_kind(kind::map_strings);
    s.entries = std::move(entries);
    s.def = static_cast<double>(def);
    s.role = role;
    return s;
}

// A button holds no value, so its role alone decides what a push does; a plain one accepts the
// push and changes nothing.
PropertyInterfaceModel button(PropertyRole role)
{
    PropertyInterfaceModel s = of_kind(kind::button);
    s.role = role;
    return s;
}

// A one-push stores its number without a range check, so one_push must lie within 0 to 255.
PropertyInterfaceModel balance(double one_push)
{
    PropertyInterfaceModel s = range(0, 255, 64);
    s.one_push_value = one_push;
    return s;
}

PropertyItemModel value_item(const GUID& guid, std::string name, std::vector<std::string> categories,
                            PropertyInterfaceModel value)
{
    return {guid, std::move(name), std::move(categories), {{element::Value, "Value", {std::move(value)}}}};
}

// Exposure in seconds and gain, each with an automatic switch that owns the value while on.
std::vector<PropertyItemModel> exposure_and_gain(double max_gain)
{
    // The automatic switch is looked up per item, so each gated value needs an Auto element beside
    // it, and turning on Exposure's switch leaves Gain writable. Both switches start off, so both
    // values can be written right after opening.
    return {
        {item::Exposure, "Exposure", {"Exposure"},
         {{element::Value, "Value", {absolute(0.0001, 1.0, 1.0 / 30, PropertyScale::logarithmic, true)}},
          {element::Auto, "Auto", {toggle(false)}}}},
        {item::Gain, "Gain", {"Exposure"},
         {{element::Value, "Value", {range(0, max_gain, 0, true)}}, {element::Auto, "Auto", {toggle(false)}}}},
    };
}

PropertyItemModel strobe()
{
    return {item::Strobe, "Strobe", {"Special"},
            {{element::StrobeMode, "Mode", {list({"Off", "Fixed duration", "Exposure"}, 0)}},
             {element::StrobePolarity, "Polarity", {toggle(false)}}}};
}

// Listed sizes should fit the grid as well as max. 648 x 486 does: 648 - 16 is 158 steps of 4, and
// 486 - 8 is 239 steps of 2. One bin and one skip factor serve both directions.
backend::FormatDesc stepwise(const GUID& subtype, int bits, SIZE max, std::vector<SIZE> listed, int bin = 1, int skip = 1)
{
    backend::FormatDesc d;
    d.subtype = subtype;
    d.bits_per_pixel = bits;
    d.binning_h = d.binning_v = bin;
    d.skipping_h = d.skipping_v = skip;
    d.sizes = std::move(listed);
    d.stepwise = true;
    d.min_size = {16, 8};
    d.max_size = max;
    d.step = {4, 2};
    return d;
}

backend::FormatDesc discrete(const GUID& subtype, int bits, std::vector<SIZE> sizes)
{
    backend::FormatDesc d;
    d.subtype = subtype;
    d.bits_per_pixel = bits;
    d.sizes = std::move(sizes);
    return d;
}

// The single norm has an empty name, which makes has_norms() false. default_norm and default_desc
// stay 0 and select the one format, whose only size and rate are repeated as the opening defaults.
CameraModel single_format(std::wstring friendly, std::wstring base, std::optional<int64_t> serial, const GUID& subtype,
                         int bits)
{
    CameraModel c;
    c.friendly_name = std::move(friendly);
    c.base_name = std::move(base);
    c.serial = serial;
    c.norms = {NormModel{"", {discrete(subtype, bits, {{640, 480}})}, {30.0}}};
    c.default_size = {640, 480};
    c.default_rate = 30.0;
    return c;
}

} // namespace

CameraModel colour_camera()
{
    const SIZE full{2592, 1944}, half{1296, 972}, quarter{648, 486};
    const std::vector<SIZE> sizes = {{640, 480}, {1024, 768}, {1280, 960}, {1920, 1080}, full};
    CameraModel c;
    c.friendly_name = L"Dodadar Sim Colour";
    c.base_name = L"SimCam C2592";
    c.serial = 0x1a2b3c4d;
    // The camera opens in the first format because default_desc stays 0; putting another ahead of
    // it changes that. The last three formats bin by 2, bin by 4 and skip by 2, with the maximum
    // size divided by the same factor.
    c.norms = {NormModel{"",
                        {
                            stepwise(MediaSubtype::RGB32, 32, full, sizes),
                            stepwise(MediaSubtype::RGB24, 24, full, sizes),
                            stepwise(MediaSubtype::RGB64, 64, full, sizes),
                            stepwise(MediaSubtype::RGB32, 32, half, {{640, 480}, half}, 2),
                            stepwise(MediaSubtype::RGB32, 32, quarter, {{320, 240}, quarter}, 4),
                            stepwise(MediaSubtype::RGB32, 32, half, {{640, 480}, half}, 1, 2),
                        },
                        {59.94, 30.0, 15.0, 7.5, 3.75}}};
    c.properties = {
        // Listed in two categories: it belongs to the one whose name sorts last.
        {item::Brightness, "Brightness", {"Image", "Color"}, {{element::Value, "Value", {range(0, 255, 128)}}}},
        value_item(item::Contrast, "Contrast", {"Image"}, range(0, 100, 50)),
    };
    for (auto& i : exposure_and_gain(480))
        c.properties.push_back(std::move(i));
    // A one-push sets Red to 80, Green to 64 and Blue to 101, and leaves Temperature alone because
    // it has no one-push value. Tone Mapping also has an Auto switch, but its values are not gated
    // and stay writable while it is on.
    const std::vector<PropertyItemModel> more = {
        {item::WhiteBalance, "White Balance", {"Color"},
         {{element::OnePush, "One Push", {button(PropertyRole::one_push)}},
          {element::WhiteBalanceRed, "Red", {balance(80)}},
          {element::WhiteBalanceGreen, "Green", {balance(64)}},
          {element::WhiteBalanceBlue, "Blue", {balance(101)}},
          {element::Temperature, "Temperature", {range(2500, 10000, 6500)}}}},
        {item::ToneMapping, "Tone Mapping", {"Image"},
         {{element::Auto, "Auto", {toggle(false)}},
          {element::ToneMappingA, "A", {absolute(0, 1, 0.5, PropertyScale::linear)}},
          {element::ToneMappingIntensity, "Intensity", {absolute(0, 1, 0.5, PropertyScale::linear)}}}},
        {item::TriggerMode, "Trigger", {"Special"},
         {{element::Value, "Value", {toggle(false, PropertyRole::trigger_mode)}},
          {element::SoftwareTrigger, "Software Trigger", {button(PropertyRole::software_trigger)}}}},
        strobe(),
        {item::AutoRoi, "Auto ROI", {"Special"}, {{element::AutoRoiEnable, "Enable", {toggle(false)}}}},
        value_item(item::DebugOverlay, "Debug Overlay", {"Debug"}, toggle(false)),
        // A property of this camera alone: its GUIDs are its own, and one interface is of a
        // kind nobody knows.
        {GUID{0xD0DA5E45, 0x0001, 0x4000, {0x80, 0x00, 0x5E, 0x45, 0x00, 0x00, 0x00, 0x01}},
         "Sensor Cooling",
         {"Special"},
         {{GUID{0xD0DA5E45, 0x0002, 0x4000, {0x80, 0x00, 0x5E, 0x45, 0x00, 0x00, 0x00, 0x02}},
           "Target Temperature",
           {range(-10, 25, 15),
            of_kind(GUID{0x99B44940, 0xBFE1, 0x4083, {0xAD, 0xA1, 0xBE, 0x70, 0x3F, 0x4B, 0x8E, 0x07}})}}}},
    };
    for (const auto& i : more)
        c.properties.push_back(i);
    c.default_size = {640, 480};
    c.default_rate = 30.0;
    return c;
}

CameraModel mono_camera()
{
    const SIZE full{1280, 960};
    CameraModel c;
    c.friendly_name = L"Dodadar Sim Mono";
    c.base_name = L"SimCam M1280";
    c.norms = {NormModel{"",
                        {
                            stepwise(MediaSubtype::Y800, 8, full, {{640, 480}, full}),
                            stepwise(MediaSubtype::Y16, 16, full, {{640, 480}, full}),
                        },
                        {120.0, 60.0, 30.0, 15.0}}};
    c.properties = {value_item(item::Brightness, "Brightness", {"Image"}, range(0, 255, 128))};
    for (auto& i : exposure_and_gain(240))
        c.properties.push_back(std::move(i));
    // The list sits in a TriggerMode element, while the colour camera has a switch in a Value
    // element, so trigger mode is found by role. The entry must read exactly "On" to count as on.
    c.properties.push_back({item::TriggerMode, "Trigger", {"Special"},
                            {{element::TriggerMode, "Mode", {list({"Off", "On"}, 0, PropertyRole::trigger_mode)}},
                             {element::SoftwareTrigger, "Software Trigger", {button(PropertyRole::software_trigger)}}}});
    c.properties.push_back(strobe());
    c.default_size = {640, 480};
    c.default_rate = 30.0;
    return c;
}

CameraModel analog_grabber()
{
    const std::vector<SIZE> pal = {{384, 288}, {768, 576}};
    const std::vector<SIZE> ntsc = {{320, 240}, {640, 480}};
    CameraModel c;
    c.friendly_name = L"Dodadar Sim Analog";
    c.base_name = L"SimGrabber A2";
    c.serial = 0x2f00;
    // default_norm stays 0, so the opening size and rate below must come from PAL_B; NTSC_M offers
    // neither 768 x 576 nor 25.0.
    c.norms = {
        NormModel{"PAL_B", {discrete(MediaSubtype::RGB24, 24, pal), discrete(MediaSubtype::Y800, 8, pal)}, {25.0, 12.5}},
        NormModel{"NTSC_M", {discrete(MediaSubtype::RGB24, 24, ntsc), discrete(MediaSubtype::Y800, 8, ntsc)},
                 {29.97, 14.985}},
    };
    c.input_channels = {"Composite", "S-Video"};
    c.properties = {
        value_item(item::Brightness, "Brightness", {"Image"}, range(0, 255, 128)),
        value_item(item::Contrast, "Contrast", {"Image"}, range(0, 255, 128)),
        value_item(item::Saturation, "Saturation", {"Image"}, range(0, 255, 128)),
        value_item(item::Hue, "Hue", {"Image"}, range(-180, 180, 0)),
    };
    c.default_size = {768, 576};
    c.default_rate = 25.0;
    return c;
}

CameraModel qz7_camera()
{
    return single_format(L"Dodadar Sim Service", L"SimCam QZ7 Service", 0x7e57, MediaSubtype::RGB32, 32);
}

CameraModel unaccepted_format_camera()
{
    return single_format(L"Dodadar Sim UYVY", L"SimCam U640", 0x640, MediaSubtype::UYVY, 16);
}

CameraModel negative_serial_camera()
{
    // The serial number is an optional signed value, so -2 is a real number and distinct from an
    // empty one.
    return single_format(L"Dodadar Sim Signed", L"SimCam S640", -2, MediaSubtype::RGB24, 24);
}

} // namespace VcapLib::sim
