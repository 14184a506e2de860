// The camera source's formats, norms, input channels, binning and skipping modes, frame rates
// and device state on the simulated cameras, with every refusal and its text.

#include "imagesource/oq_imagesource.h"

#include "imagesource/property_model.h"
#include "support/fixtures.h"
#include "vcaplib/test_api.h"

#include "camera_source_fixture.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <functional>

using namespace std::chrono_literals;
using namespace cvn_imagesource;
namespace TestApi = VcapLib::TestApi;
namespace sim = VcapLib::sim;
using VcapLib::SIZE;

namespace {

using namespace camera_tests;


// Shared helpers for the tests below. The base fixture resets the simulated cameras before and
// after each test, so a camera plugged in, lost or given a fault by one test does not reach the
// next.
class CameraFormats : public camera_tests::CameraSourceTest {
protected:

    // A camera that fails to become valid is recorded as a failure, but the source is returned all
    // the same and the test goes on. ASSERT_TRUE cannot be used here, since it returns without a
    // value.
    std::shared_ptr<oq_imagesource> open(const std::wstring& name)
    {
        auto source = oq_imagesource::create();
        source->open(name);
        EXPECT_TRUE(source->is_valid());
        return source;
    }

    // Starts delivery without writing the source's start line into the test's output.
    static void start(oq_imagesource& source)
    {
        // Has to be in place before start() runs, as the line is written during that call; the
        // capture lasts only to the end of this function.
        testsupport::CaptureFd quiet(1);
        source.start();
    }
};

// Turns the outcome of a call into text, so that a refusal and its exact wording are checked in
// one comparison. Only std::runtime_error and types derived from it are caught; another exception
// leaves the function and fails the test.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // Differs from the refusal texts expected below, so a call that wrongly succeeds shows up as a
    // readable mismatch.
    return "(no error)";
}

// Describes a format by a range of sizes: from min to max in increments of step, with the listed
// sizes given beside the range. The two need not agree: a test may list two sizes while the range
// admits thousands.
VcapLib::backend::FormatDesc stepwise(const VcapLib::GUID& subtype, int bits, SIZE min, SIZE step, SIZE max,
                                      std::vector<SIZE> listed)
{
    VcapLib::backend::FormatDesc d;
    d.subtype = subtype;
    d.bits_per_pixel = bits;
    d.stepwise = true;
    d.min_size = min;
    d.step = step;
    d.max_size = max;
    d.sizes = std::move(listed);
    return d;
}

// Describes a format by its listed sizes alone; the stepwise flag and the range keep the defaults
// of FormatDesc.
VcapLib::backend::FormatDesc discrete(const VcapLib::GUID& subtype, int bits, std::vector<SIZE> sizes)
{
    VcapLib::backend::FormatDesc d;
    d.subtype = subtype;
    d.bits_per_pixel = bits;
    d.sizes = std::move(sizes);
    return d;
}

// Builds a camera to hand to TestApi::plug. The serial is the same for each model made here, so
// cameras plugged in together would differ by name only.
sim::CameraModel camera(const wchar_t* name, std::vector<VcapLib::backend::FormatDesc> descs, SIZE opens_in)
{
    sim::CameraModel c;
    c.friendly_name = name;
    c.base_name = name;
    c.serial = 0x77;
    // One norm with an empty name carries all the descriptions and the single rate, which the
    // default rate below has to match.
    c.norms = {sim::NormModel{"", std::move(descs), {30.0}}};
    c.default_size = opens_in;
    c.default_rate = 30.0;
    return c;
}

// Keeps order and repeats, so comparing the result with a list also checks the sorting and that no
// format appears twice.
std::vector<std::string> names(const std::vector<video_format_info>& formats)
{
    std::vector<std::string> list;
    for (const auto& f : formats)
        list.push_back(f.name);
    return list;
}

// Spells the expected names, for example "RGB32 (1296x972) [Binning 2x2]" from RGB32, {1296, 972}
// and the tag. The tag is appended as it is and has to bring its own leading space.
std::vector<std::string> rgb_names(const char* subtype, std::vector<SIZE> sizes, const std::string& tag = "")
{
    std::vector<std::string> list;
    for (const auto s : sizes)
        list.push_back(std::string(subtype) + " (" + std::to_string(s.cx) + "x" + std::to_string(s.cy) + ")" + tag);
    return list;
}

// One description that takes every size up to 2592 x 1944, whose library formats are that size
// and 744 x 480: own sizes above 1024 wide and the standard sizes, by area, each once.
TEST_F(CameraFormats, FormatListOfADescriptionWithAnySizeUpToItsMaximum)
{
    TestApi::plug(camera(L"Any Size",
                         {stepwise(VcapLib::MediaSubtype::RGB32, 32, {1, 1}, {1, 1}, {2592, 1944},
                                   {{744, 480}, {2592, 1944}})},
                         {744, 480}));
    const auto source = open(L"Any Size");
    const auto formats = source->get_videoformats();
    // The order is by area, not width: 2568x1440 has 3,697,920 pixels and so precedes 2560x1920
    // with 4,915,200. The listed 744x480 is absent, being neither wider than 1024 nor a standard
    // size.
    EXPECT_EQ(names(formats), rgb_names("RGB32", {{640, 480},
                                                  {1024, 768},
                                                  {1032, 768},
                                                  {1280, 720},
                                                  {1284, 720},
                                                  {1280, 960},
                                                  {1284, 960},
                                                  {1600, 1200},
                                                  {1608, 1200},
                                                  {1920, 1080},
                                                  {2048, 1536},
                                                  {2052, 1536},
                                                  {2568, 1440},
                                                  {2560, 1920},
                                                  {2568, 1920},
                                                  {2592, 1944}}));
    // Stops the test here on an empty list, where formats[0] below would be out of bounds.
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats[0], (video_format_info{640, 480, 4, RGB32, "RGB32 (640x480)"}));
}

// A maximum size that neither the device's nor the standard list holds comes last; a
// description of a type the source cannot deliver gives nothing; descriptions keep their order.
TEST_F(CameraFormats, MaximumSizeIsAddedAndUndeliverableTypesAreLeftOut)
{
    // The steps count from the minimum: 1032 is 16 + 127 * 8 and is offered, while 1284 would need
    // 158.5 steps, so the 1284-wide sizes of the test above are missing. The maximum lies on the
    // grid: 2000 is 16 + 248 * 8 and 1500 is 8 + 373 * 4.
    TestApi::plug(camera(L"Odd Maximum",
                         {stepwise(VcapLib::MediaSubtype::RGB24, 24, {16, 8}, {8, 4}, {2000, 1500}, {{640, 480}}),
                          discrete(VcapLib::MediaSubtype::UYVY, 16, {{640, 480}}),
                          discrete(VcapLib::MediaSubtype::Y16, 16, {{320, 240}})},
                         {640, 480}));
    const auto source = open(L"Odd Maximum");
    auto expected = rgb_names("RGB24", {{640, 480},
                                        {1024, 768},
                                        {1032, 768},
                                        {1280, 720},
                                        {1280, 960},
                                        {1600, 1200},
                                        {1608, 1200},
                                        {1920, 1080},
                                        {2000, 1500}});
    // Sorting by area stays within one description: the small Y16 size follows 2000x1500 because
    // its description comes later. It is offered as the largest size of that description.
    expected.push_back("Y16 (320x240)");
    const auto formats = source->get_videoformats();
    EXPECT_EQ(names(formats), expected);
    EXPECT_EQ(formats.back(), (video_format_info{320, 240, 2, MONO16, "Y16 (320x240)"}));
}

// Walks through the reductions of the colour camera, checking that each one replaces the format
// list, that a refused mode changes nothing, and that going back to 1x1 brings the full list back.
TEST_F(CameraFormats, BinningModesNarrowTheFormatList)
{
    const auto source = open(colour);
    EXPECT_TRUE(source->has_binning_modes());
    // The third value tells binning (1) from skipping (0), so the two 2x2 modes are separate
    // entries although their factors are equal.
    EXPECT_EQ(source->get_binning_modes(),
              (std::vector<binning_mode>{{1, 1, 1}, {2, 2, 0}, {2, 2, 1}, {4, 4, 1}}));
    EXPECT_EQ(source->get_binning_mode(), (binning_mode{1, 1, 1}));
    for (const auto& f : source->get_videoformats())
        EXPECT_EQ(f.name.find('['), std::string::npos) << f.name << " is reduced";

    struct Case {
        binning_mode mode;
        std::vector<std::string> formats;
    };
    // The largest size shrinks with the factor: 2592x1944 becomes 1296x972 at 2x2 and 648x486 at
    // 4x4, and larger standard sizes drop out. The skipping case has to stay last, because the
    // refusals after the loop expect its mode to be still set.
    const Case cases[] = {
        {{2, 2, 1},
         rgb_names("RGB32",
                   {{640, 480}, {1024, 768}, {1032, 768}, {1280, 720}, {1284, 720}, {1280, 960}, {1284, 960}, {1296, 972}},
                   " [Binning 2x2]")},
        {{4, 4, 1}, rgb_names("RGB32", {{640, 480}, {648, 486}}, " [Binning 4x4]")},
        {{2, 2, 0},
         rgb_names("RGB32",
                   {{640, 480}, {1024, 768}, {1032, 768}, {1280, 720}, {1284, 720}, {1280, 960}, {1284, 960}, {1296, 972}},
                   " [Skipping 2x2]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.mode.horizontal, c.mode.vertical, c.mode.binning}));
        // Each mode is set straight over the previous one, without passing through 1x1, so the
        // lists must not narrow cumulatively.
        source->set_binning_mode(c.mode);
        EXPECT_EQ(source->get_binning_mode(), c.mode);
        EXPECT_EQ(names(source->get_videoformats()), c.formats);
    }

    // {258, 1, binning} has the key of {2, 2, binning}; only the mode itself is accepted.
    for (const binning_mode refused : {binning_mode{3, 3, 1}, binning_mode{258, 1, 1}, binning_mode{2, 2, 7}}) {
        // {2, 2, 7} shows that the flag counts when there is a reduction: it must match a listed
        // mode exactly, unlike the 1x1 case below.
        EXPECT_EQ(error_of([&] { source->set_binning_mode(refused); }), "not available");
        EXPECT_EQ(source->get_binning_mode(), (binning_mode{2, 2, 0}));
    }
    source->set_binning_mode({1, 1, 0}); // no reduction, whatever the flag
    // The mode reads back as it was given, not changed to the listed {1, 1, 1}.
    EXPECT_EQ(source->get_binning_mode(), (binning_mode{1, 1, 0}));
    // Three types of 17 sizes each make 51 formats, so nothing of the earlier narrowing is left.
    EXPECT_EQ(source->get_videoformats().size(), 3u * 17u) << "RGB32, RGB24 and RGB64 up to 2592 x 1944";

    // A camera without reductions still reports the 1x1 mode, so callers have to ask
    // has_binning_modes() rather than test the list for being empty.
    const auto plain = open(mono);
    EXPECT_FALSE(plain->has_binning_modes());
    EXPECT_EQ(plain->get_binning_modes(), (std::vector<binning_mode>{{1, 1, 1}}));
}

TEST_F(CameraFormats, GreyImageTypeNamesSelectTheLibrarysGreyFormats)
{
    const auto source = open(mono);
    struct Case {
        const char* asked;
        video_format_info current;
    };
    // The format reads back under the library's name, not the one asked for: MONO8 becomes Y800
    // and MONO16 becomes Y16. The last case leaves Y800 (640x480) set, which the check after the
    // refusals relies on.
    const Case cases[] = {
        {"MONO8 (1280x960)", {1280, 960, 1, MONO8, "Y800 (1280x960)"}},
        {"MONO16 (640x480)", {640, 480, 2, MONO16, "Y16 (640x480)"}},
        {"Y800 (640x480)", {640, 480, 1, MONO8, "Y800 (640x480)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        source->set_videoformat(c.asked);
        EXPECT_EQ(source->get_videoformat(), c.current);
    }
    // A grey name with a size that is not offered and a type this camera lacks are refused with
    // the same text.
    EXPECT_EQ(error_of([&] { source->set_videoformat("MONO8 (7x7)"); }), "Videoformat: Value is not available.");
    EXPECT_EQ(error_of([&] { source->set_videoformat("RGB32 (640x480)"); }), "Videoformat: Value is not available.");
    EXPECT_EQ(source->get_videoformat().name, "Y800 (640x480)");

    // The fault is set while the source is open. The list is then refused with an exception,
    // whereas a source without a valid device returns an empty list.
    ASSERT_TRUE(TestApi::set_fault(mono, sim::Fault::no_descriptions));
    EXPECT_EQ(error_of([&] { source->get_videoformats(); }), "Videoformat: Option is not available.");
}

TEST_F(CameraFormats, SettersAreRefusedWhileLive)
{
    const auto source = open(colour);
    const auto grabber = open(analog);
    start(*source);
    start(*grabber);
    // Read while live, so that the case below asks for the rate already in use: even a change to
    // the same value is refused.
    const float rate = source->get_framerate();
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* error;
    };
    // The values for binning, norm and channel are accepted by stopped sources in other tests, so
    // being live is what gets them refused. For the camera without norms, the missing norms are
    // reported ahead of the live state.
    const Case cases[] = {
        {"format", [&] { source->set_videoformat("RGB24 (640x480)"); }, "Videoformat: Option is not available in live mode"},
        {"binning", [&] { source->set_binning_mode({2, 2, 1}); }, "Not available in live mode"},
        {"the current rate", [&] { source->set_framerate(rate); }, "Not available in live mode"},
        {"norm of a camera without norms", [&] { source->set_videonorm("PAL_B"); }, "Videonorms not available."},
        {"norm", [&] { grabber->set_videonorm("NTSC_M"); }, "set_videonorm: Option is not available in live mode"},
        {"channel", [&] { grabber->set_inputchannel("S-Video"); },
         "set_inputchannel: Option is not available in live mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_of(c.call), c.error);
    }
    // A refusal must leave the settings as they were, not only report an error.
    EXPECT_EQ(source->get_videoformat().name, "RGB32 (640x480)");
    EXPECT_EQ(source->get_binning_mode(), (binning_mode{1, 1, 1}));
    EXPECT_EQ(grabber->get_videonorm(), "PAL_B");
    EXPECT_EQ(grabber->get_inputchannel(), "Composite");
    // Placed after the checks, since it takes over standard output, where their failure messages
    // would go.
    testsupport::CaptureFd quiet(1);
    source->stop();
    grabber->stop();
}

TEST_F(CameraFormats, NormsAndInputChannels)
{
    const auto source = open(colour);
    EXPECT_FALSE(source->has_videonorms());
    EXPECT_FALSE(source->has_inputchannels());
    // The texts are compared exactly, and the getters of the current value have their own:
    // "videonorm not available." against "Videonorms not available." for the list and the setter.
    const std::pair<std::function<void()>, const char*> refusals[] = {
        {[&] { source->get_videonorms(); }, "Videonorms not available."},
        {[&] { source->set_videonorm("PAL_B"); }, "Videonorms not available."},
        {[&] { source->get_videonorm(); }, "videonorm not available."},
        {[&] { source->get_inputchannels(); }, "InputChannel not available."},
        {[&] { source->set_inputchannel("Composite"); }, "InputChannel not available."},
        {[&] { source->get_inputchannel(); }, "inputchannel not available."},
    };
    for (const auto& [call, error] : refusals)
        EXPECT_EQ(error_of(call), error);

    const auto grabber = open(analog);
    EXPECT_TRUE(grabber->has_videonorms());
    EXPECT_EQ(grabber->get_videonorms(), (std::vector<std::string>{"PAL_B", "NTSC_M"}));
    EXPECT_EQ(grabber->get_videonorm(), "PAL_B");
    // Sizes of 1024 or less that are not standard sizes are not offered; the largest always is.
    EXPECT_EQ(names(grabber->get_videoformats()), (std::vector<std::string>{"RGB24 (768x576)", "Y800 (768x576)"}));
    EXPECT_EQ(error_of([&] { grabber->set_videonorm("SECAM_L"); }), "set_videonorm: Value not available");
    // The formats and rates checked next depend on this change: the size goes from 768x576 to
    // 640x480.
    grabber->set_videonorm("NTSC_M");
    EXPECT_EQ(grabber->get_videonorm(), "NTSC_M");
    EXPECT_EQ(names(grabber->get_videoformats()), (std::vector<std::string>{"RGB24 (640x480)", "Y800 (640x480)"}))
        << "the formats follow the norm";
    EXPECT_EQ(grabber->get_framerates(), (std::vector<float>{29.97f, 14.985f}));

    EXPECT_EQ(grabber->get_inputchannels(), (std::vector<std::string>{"Composite", "S-Video"}));
    EXPECT_EQ(error_of([&] { grabber->set_inputchannel("Tuner"); }), "set_inputchannel: Value not available");
    grabber->set_inputchannel("S-Video");
    EXPECT_EQ(grabber->get_inputchannel(), "S-Video");
}

TEST_F(CameraFormats, FrameRatesAreSetAsListedAndOthersRefused)
{
    const auto source = open(colour);
    EXPECT_EQ(source->get_framerates(), (std::vector<float>{59.94f, 30.0f, 15.0f, 7.5f, 3.75f}));
    // 59.94 has no exact binary form, so its float and double values differ. A lookup comparing
    // the two directly would refuse a rate taken from the source's own list.
    source->set_framerate(59.94f); // a listed rate that went through a float
    EXPECT_EQ(source->get_framerate(), 59.94f);
    // A rate that is not listed is not rounded to a neighbour such as 30, and the current one
    // stays.
    EXPECT_EQ(error_of([&] { source->set_framerate(42.0f); }), "not available");
    EXPECT_EQ(source->get_framerate(), 59.94f);
}

TEST_F(CameraFormats, GuardedOperationsNeedAValidDevice)
{
    const auto source = oq_imagesource::create();
    // The calls hold the source by reference, so the same list runs twice on one object: before a
    // device is opened, and after the opened device is lost.
    const std::function<void()> guarded[] = {
        [&] { source->get_videoformat(); },          [&] { source->set_videoformat("RGB32 (640x480)"); },
        [&] { source->has_videonorms(); },           [&] { source->get_videonorms(); },
        [&] { source->set_videonorm("PAL_B"); },     [&] { source->get_videonorm(); },
        [&] { source->has_inputchannels(); },        [&] { source->get_inputchannels(); },
        [&] { source->set_inputchannel("S-Video"); }, [&] { source->get_inputchannel(); },
        [&] { source->set_binning_mode({1, 1, 1}); }, [&] { source->get_framerates(); },
        [&] { source->get_framerate(); },            [&] { source->set_framerate(30.0f); },
    };
    for (const auto& call : guarded)
        EXPECT_EQ(error_of(call), "no device open.");
    // These two queries are not guarded: without a device they answer empty and false instead of
    // throwing.
    EXPECT_TRUE(source->get_videoformats().empty());
    EXPECT_FALSE(source->has_binning_modes());

    source->open(analog);
    // Takes the camera away under the open source. The source still counts as having a device,
    // hence the different text in the loop below.
    ASSERT_TRUE(TestApi::lose(analog));
    for (const auto& call : guarded)
        EXPECT_EQ(error_of(call), "device not valid.");
    EXPECT_TRUE(source->get_videoformats().empty());
}

// A device state saved, changed and restored, including a binned format and a property; text
// that is damaged or partly stale.
TEST_F(CameraFormats, DeviceStateIsSavedAndRestored)
{
    const auto source = open(colour);
    // The mode goes first, as the tagged format set next is in the list of this mode; the 1x1 list
    // has no tagged names.
    source->set_binning_mode({2, 2, 1});
    source->set_videoformat("RGB32 (1296x972) [Binning 2x2]");
    source->set_framerate(15.0f);
    source->refresh_properties();
    const auto gain = find_property<property_range>(source->property_items, 26, 2, range_kind);
    // The lookup gives a null pointer when nothing matches, so the test has to stop before using
    // it.
    ASSERT_TRUE(gain);
    gain->set_value(120);
    const std::string state = oq_imagesource::save_device_state(source.get());
    ASSERT_FALSE(state.empty());
    source->close(); // a camera opens in one source at a time

    const auto restored = open(colour);
    // The new source starts unreduced, so the 2x2 mode found after loading can only come from the
    // saved text.
    ASSERT_EQ(restored->get_binning_mode(), (binning_mode{1, 1, 1}));
    oq_imagesource::load_device_state(state, restored.get());
    EXPECT_EQ(restored->get_videoformat().name, "RGB32 (1296x972) [Binning 2x2]");
    EXPECT_EQ(restored->get_binning_mode(), (binning_mode{2, 2, 1})) << "the binning table follows the format";
    EXPECT_EQ(restored->get_framerate(), 15.0f);
    // The items belong to this source, so they are refreshed here before the lookup.
    restored->refresh_properties();
    EXPECT_EQ(find_property<property_range>(restored->property_items, 26, 2, range_kind)->get_value(), 120);
    restored->close();

    const auto other = open(colour);
    // The text breaks off inside the format name. Loading it must neither throw nor change the
    // format or the rate.
    oq_imagesource::load_device_state("{\"vcaplib-device-state\": 1, \"videoformat\": \"RGB24 (640x4", other.get());
    EXPECT_EQ(other->get_videoformat().name, "RGB32 (640x480)");
    EXPECT_EQ(other->get_framerate(), 30.0f);
    // A state of the mono camera: its format is not this camera's, its rate is.
    const auto grey = open(mono);
    // The colour camera lists 15 too, and it differs from the 30 that camera is running at, so
    // taking over the rate is visible.
    grey->set_framerate(15.0f);
    // The parts of a state are applied one by one: a format that is not offered is passed over
    // without stopping the rate from being set.
    oq_imagesource::load_device_state(oq_imagesource::save_device_state(grey.get()), other.get());
    EXPECT_EQ(other->get_videoformat().name, "RGB32 (640x480)");
    EXPECT_EQ(other->get_framerate(), 15.0f);

    EXPECT_EQ(oq_imagesource::save_device_state(nullptr), "");
    // The state itself was loaded successfully above, so the null source is the only unusual thing
    // about this call.
    EXPECT_NO_THROW(oq_imagesource::load_device_state(state, nullptr));
}

} // namespace
