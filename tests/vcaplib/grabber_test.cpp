// The grabber's devices, formats, settings and live-mode states on the simulated cameras.

#include "vcaplib_support.h"

#include "vcaplib/grabber.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace vcaptest;
using VcapLib::Grabber;
using VcapLib::SIZE;
namespace TestApi = VcapLib::TestApi;

namespace {

using GrabberTest = SimulatedCameras;

// Asks for the list anew on each call, so a camera plugged in or out between two calls shows up in
// the result.
std::vector<std::wstring> friendly_names(const Grabber& g)
{
    std::vector<std::wstring> names;
    const auto devices = g.getAvailableVideoCaptureDevices_(); // the list must outlive the loop
    for (const auto& d : *devices)
        names.push_back(d.getFriendlyName_());
    return names;
}

// Compares whole strings, so a name with another size or suffix is not a match.
bool contains(const std::vector<std::string>& list, const std::string& s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

TEST_F(GrabberTest, SimulatedCamerasAreListedLastWithDistinctNames)
{
    Grabber g;
    const auto devices = g.getAvailableVideoCaptureDevices_();
    ASSERT_GE(devices->size(), 3u);
    // Counting from the end leaves room for other devices that the machine lists first. The size
    // check above keeps this iterator inside the list.
    const auto last = devices->end() - 3;
    EXPECT_EQ(last[0].getFriendlyName_(), colour);
    EXPECT_EQ(last[1].getFriendlyName_(), mono);
    EXPECT_EQ(last[2].getFriendlyName_(), analog);
    int64_t serial = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(last[i].getFriendlyName_(), last[i].getBaseName_());
    EXPECT_TRUE(last[0].getSerialNumber(serial));
    EXPECT_FALSE(last[1].getSerialNumber(serial)) << "the mono camera's serial number cannot be read";

    TestApi::plug(VcapLib::sim::negative_serial_camera());
    // The list fetched earlier is a snapshot: its size is still the count from before the
    // plugging, which the next check relies on.
    const auto after = g.getAvailableVideoCaptureDevices_();
    ASSERT_EQ(after->size(), devices->size() + 1);
    ASSERT_TRUE(after->back().getSerialNumber(serial));
    // A serial number may be negative, so only the return value tells whether it was read, and
    // never the sign of the number.
    EXPECT_EQ(serial, -2);
    ASSERT_TRUE(TestApi::unplug(L"Dodadar Sim Signed"));
    // With the extra camera gone the analog one is last again, and the count is back to what it
    // was at the start.
    EXPECT_EQ(friendly_names(g).back(), analog);
    EXPECT_EQ(g.getAvailableVideoCaptureDevices_()->size(), devices->size());
}

TEST_F(GrabberTest, OpensOnlyByAListedFriendlyNameOrItem)
{
    Grabber g;
    struct Case {
        std::wstring name;
        bool opens;
    };
    const Case cases[] = {
        {colour, true},
        {L"SimCam C2592", false},        // a base name is not a friendly name
        {L"/dev/video0", false},         // never a path
        {L"./Dodadar Sim Colour", false},
        {L"", false},
    };
    // One grabber goes through all the cases, so the second case begins with the colour camera
    // still open from the first. It expects no device afterwards: a refused open also closes what
    // was open before.
    for (const auto& c : cases) {
        // Copying character by character into a narrow string works here because the names are
        // plain ASCII.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(g.openDev(c.name), c.opens);
        EXPECT_EQ(g.isDevOpen(), c.opens);
        EXPECT_EQ(g.isDevValid(), c.opens);
        if (c.opens)
            EXPECT_EQ(g.getDev().getBaseName_(), L"SimCam C2592");
        else
            EXPECT_FALSE(g.getDev().isValid());
    }

    const auto devices = g.getAvailableVideoCaptureDevices_();
    // The simulated cameras end the list as colour, mono, analog, so the mono one is second from
    // the end. The reference points into the list, which devices keeps alive.
    const auto& mono_item = (*devices)[devices->size() - 2];
    ASSERT_TRUE(g.openDev(mono_item));
    EXPECT_EQ(g.getDev().getFriendlyName_(), mono);

    // One grabber at a time has a device open.
    Grabber other;
    // The mono camera is still held by the first grabber. The same call succeeds below, once that
    // grabber has closed it.
    EXPECT_FALSE(other.openDev(mono));
    ASSERT_TRUE(g.closeDev());
    EXPECT_TRUE(other.openDev(mono));

    // An item of a device that has gone does not open anything.
    TestApi::plug(VcapLib::sim::qz7_camera());
    // The item is copied out, since the returned list is only a temporary in this statement. The
    // copy outlives the unplugging, which is the state the test needs.
    const auto item = g.getAvailableVideoCaptureDevices_()->back();
    ASSERT_TRUE(TestApi::unplug(L"Dodadar Sim Service"));
    EXPECT_FALSE(g.openDev(item));
    EXPECT_FALSE(g.isDevOpen());
}

TEST_F(GrabberTest, FormatNamesAreUniqueAndStable)
{
    struct Case {
        std::wstring camera;
        std::vector<std::string> expected;
    };
    // The expected names are a selection and not the full lists, so each is looked up by itself
    // and the count is not checked.
    const Case cases[] = {
        {colour,
         {"RGB32 (640x480)", "RGB32 (1280x960)", "RGB24 (1920x1080)", "RGB64 (2592x1944)", "RGB32 (1296x972) [Binning 2x2]",
          "RGB32 (648x486) [Binning 4x4]", "RGB32 (1296x972) [Skipping 2x2]"}},
        {mono, {"Y800 (640x480)", "Y16 (640x480)", "Y16 (1280x960)"}},
        {analog, {"RGB24 (768x576)", "Y800 (384x288)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera.begin(), c.camera.end()));
        Grabber g;
        ASSERT_TRUE(g.openDev(c.camera));
        const auto names = format_names(g);
        // A set drops repeats, so it is as large as the vector only when each name occurs once.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "names repeat";
        // A second query must give the same names in the same order, because comparing vectors
        // compares positions too.
        EXPECT_EQ(format_names(g), names);
        for (const auto& e : c.expected) {
            EXPECT_TRUE(contains(names, e)) << e;
            // Each name makes the round trip: it is listed, selects a format, and the selected
            // format gives the same text back in both its narrow and its wide form.
            ASSERT_TRUE(g.setVideoFormat(e)) << e;
            EXPECT_EQ(g.getVideoFormat().toString(), e);
            EXPECT_EQ(g.getVideoFormat().toString_(), std::wstring(e.begin(), e.end()));
        }
        // Most of these are near misses: a width of 2600 where the colour camera ends at 2592, a
        // width one above 640, a trailing space, and an unknown binning factor. All are refused
        // rather than rounded to a neighbouring format.
        for (const char* bad : {"RGB32 (2600x1944)", "RGB32 (641x480)", "Y800 (640x480) ", "RGB32 (640x480) [Binning 3x3]", "junk"})
            EXPECT_FALSE(g.setVideoFormat(bad)) << bad;
    }
}

TEST_F(GrabberTest, DescriptionsCarryFactorsAndCreateNamedFormats)
{
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    const auto descs = g.getAvailableVideoFormatDescs_();
    ASSERT_TRUE(descs);
    ASSERT_EQ(descs->size(), 6u);
    // The descriptions are picked by position: index 4 is the 4x4 binning and index 5 the 2x2
    // skipping. Reordering the colour camera's descriptions breaks the checks that follow.
    const auto& binned4 = (*descs)[4];
    EXPECT_EQ(binned4.getBinningFactorHorizontal(), 4);
    EXPECT_EQ(binned4.getBinningFactorVertical(), 4);
    EXPECT_EQ(binned4.getSkippingFactorHorizontal(), 1);
    // Binning divides the full picture: 2592 / 4 = 648 and 1944 / 4 = 486.
    EXPECT_EQ(binned4.getMaxSize(), (SIZE{648, 486}));
    EXPECT_TRUE(binned4.isValidSize({320, 240}));
    // The height is allowed, but 652 is wider than the maximum of 648, so the size as a whole is
    // not valid.
    EXPECT_FALSE(binned4.isValidSize({652, 486}));
    EXPECT_EQ(binned4.createVideoFormat({320, 240}).toString(), "RGB32 (320x240) [Binning 4x4]");
    EXPECT_EQ((*descs)[5].getSkippingFactorVertical(), 2);
    // The standard sizes up to the maximum are valid in the full-size descriptions.
    for (const SIZE s : {SIZE{1032, 768}, SIZE{1284, 960}, SIZE{2568, 1440}, SIZE{2592, 1944}})
        EXPECT_TRUE((*descs)[0].isValidSize(s)) << s.cx << "x" << s.cy;
    // The height of 1440 would fit, but 3444 is wider than the 2592 pixels of the full picture.
    EXPECT_FALSE((*descs)[0].isValidSize({3444, 1440}));

    ASSERT_TRUE(TestApi::set_fault(colour, TestApi::Fault::no_descriptions));
    // A failed query gives a null pointer and not an empty list, so callers have to test the
    // pointer before they use it.
    EXPECT_EQ(g.getAvailableVideoFormatDescs_(), nullptr);
}

TEST_F(GrabberTest, FrameRatesAcceptAValueThatWentThroughAFloat)
{
    struct Case {
        std::wstring camera;
        std::string norm;
        double listed;
    };
    const Case cases[] = {
        {colour, "", 59.94}, {colour, "", 3.75}, {analog, "NTSC_M", 29.97}, {analog, "NTSC_M", 14.985}, {mono, "", 120.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed);
        Grabber g;
        ASSERT_TRUE(g.openDev(c.camera));
        // The norm is set before the rates are read. The grabber opens in PAL_B, and the two
        // analog rates in the table are looked up under NTSC_M.
        if (!c.norm.empty()) {
            ASSERT_TRUE(g.setVideoNorm(c.norm));
        }
        const auto rates = g.getAvailableFPS_(g.getVideoFormat());
        ASSERT_TRUE(rates);
        // The listed value must be exactly this double, as std::find compares with ==.
        EXPECT_NE(std::find(rates->begin(), rates->end(), c.listed), rates->end());
        // 59.94 becomes about 59.9399986 as a float and no longer equals the listed double. 3.75
        // and 120.0 pass through a float unchanged.
        const float through_float = static_cast<float>(c.listed);
        ASSERT_TRUE(g.setFPS(through_float));
        // The exact comparison proves that the grabber stores the rate from its list and not the
        // rounded one passed in.
        EXPECT_EQ(g.getFPS(), c.listed) << "the listed rate itself is set";
        // The tolerance must stay below a thousandth: 59.94 * 1.001 is about 60.0 and is refused,
        // while the float's error of about 0.0000014 is accepted.
        EXPECT_FALSE(g.setFPS(c.listed * 1.001));
    }
    Grabber g;
    // With no device open and an empty format item there is nothing to list rates for, and the
    // result is null.
    EXPECT_EQ(g.getAvailableFPS_(VcapLib::VideoFormatItem()), nullptr);
}

TEST_F(GrabberTest, NormsAndInputChannelsOfTheAnalogGrabber)
{
    Grabber g;
    ASSERT_TRUE(g.openDev(analog));
    ASSERT_TRUE(g.isVideoNormAvailableWithCurDev());
    ASSERT_TRUE(g.isInputChannelAvailableWithCurDev());
    const auto norms = g.getAvailableVideoNorms_();
    ASSERT_EQ(norms->size(), 2u);
    EXPECT_STREQ((*norms)[0].c_str(), "PAL_B");
    EXPECT_STREQ(g.getVideoNorm().c_str(), "PAL_B");
    // This is the format that comes with PAL_B. It is checked first so that the change after the
    // switch of norm can be seen.
    EXPECT_EQ(g.getVideoFormat().toString(), "RGB24 (768x576)");

    ASSERT_TRUE(g.setVideoNorm("NTSC_M"));
    EXPECT_STREQ(g.getVideoNorm().c_str(), "NTSC_M");
    EXPECT_EQ(g.getVideoFormat().toString(), "RGB24 (640x480)") << "the format follows the norm";
    // The whole list is compared, order included, so the PAL sizes 768x576 and 384x288 must be
    // gone after the switch.
    EXPECT_EQ(format_names(g), (std::vector<std::string>{"RGB24 (320x240)", "RGB24 (640x480)", "Y800 (320x240)", "Y800 (640x480)"}));
    EXPECT_EQ(g.getFPS(), 29.97);
    // A norm that the device does not list is refused.
    EXPECT_FALSE(g.setVideoNorm("SECAM"));

    const auto channels = g.getAvailableInputChannels_();
    ASSERT_EQ(channels->size(), 2u);
    EXPECT_EQ((*channels)[1].toString_(), L"S-Video");
    ASSERT_TRUE(g.setInputChannel("S-Video"));
    EXPECT_EQ(g.getInputChannel().toString_(), L"S-Video");
    EXPECT_FALSE(g.setInputChannel("Tuner"));

    Grabber c;
    ASSERT_TRUE(c.openDev(colour));
    EXPECT_FALSE(c.isVideoNormAvailableWithCurDev());
    EXPECT_FALSE(c.isInputChannelAvailableWithCurDev());
    // A device without norms gives an empty list here and not null, unlike the queries for
    // descriptions and rates, so it can be dereferenced.
    EXPECT_TRUE(c.getAvailableVideoNorms_()->empty());
}

TEST_F(GrabberTest, DeviceStateRestoresNormChannelFormatAndRate)
{
    Grabber g;
    ASSERT_TRUE(g.openDev(analog));
    // The norm comes first because the settings below depend on it: the 320x240 format is in the
    // NTSC_M list, and changing the norm also changes the format.
    ASSERT_TRUE(g.setVideoNorm("NTSC_M"));
    ASSERT_TRUE(g.setInputChannel("S-Video"));
    ASSERT_TRUE(g.setVideoFormat("Y800 (320x240)"));
    ASSERT_TRUE(g.setFPS(14.985));
    const std::wstring state = g.saveDeviceState_(true, true, true);
    ASSERT_FALSE(state.empty());

    ASSERT_TRUE(g.openDev(analog)); // opens in its standard settings again
    // Makes sure that reopening has reset the device. If NTSC_M were still set, the checks after
    // loading would pass without anything having been restored.
    ASSERT_STREQ(g.getVideoNorm().c_str(), "PAL_B");
    // The state is saved as wide text but loaded here from a narrow string, so it is copied
    // character by character.
    ASSERT_TRUE(g.loadDeviceState(std::string(state.begin(), state.end()), true));
    EXPECT_STREQ(g.getVideoNorm().c_str(), "NTSC_M");
    EXPECT_EQ(g.getInputChannel().toString_(), L"S-Video");
    EXPECT_EQ(g.getVideoFormat().toString(), "Y800 (320x240)");
    EXPECT_EQ(g.getFPS(), 14.985);

    EXPECT_FALSE(g.loadDeviceState("not a device state", true));
    ASSERT_TRUE(g.openDev(colour));
    // The same text loaded into the analog grabber above, so the refusal comes from the device and
    // not from the text.
    EXPECT_FALSE(g.loadDeviceState(std::string(state.begin(), state.end()), true)) << "the colour camera has no norms";
    Grabber closed;
    // Without an open device there is no state to save, and the result is an empty string.
    EXPECT_TRUE(closed.saveDeviceState_().empty());
}

TEST_F(GrabberTest, StoppingOrChangingSinkOrFilterClearsThePreparedState)
{
    RecordingFilter filter;
    Grabber g;
    ASSERT_TRUE(g.openDev(colour));
    ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
    // Each entry is one call that must drop the prepared state. The lambdas hold references to the
    // grabber and the filter, so they act on the objects declared above.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"stop", [&] { g.stopLive(); }},
        {"sink", [&] { g.setSinkType(); }},
        {"filter", [&] { g.setDeviceFrameFilters(&filter); }},
        {"no filter", [&] { g.setDeviceFrameFilters(nullptr); }},
        {"format", [&] { g.setVideoFormat("RGB24 (640x480)"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Each round prepares anew, since the change in the round before has cleared the state.
        ASSERT_TRUE(g.prepareLive(false));
        EXPECT_TRUE(g.isLivePrepared());
        change();
        EXPECT_FALSE(g.isLivePrepared());
        EXPECT_FALSE(g.isLive());
        // Puts the filter back after the round that removed it, so that each round prepares under
        // the same conditions.
        g.setDeviceFrameFilters(&filter);
    }
    // Preparing alone must not deliver a frame, and this grabber was never started.
    EXPECT_EQ(filter.frames, 0);
}

TEST_F(GrabberTest, LiveModeStatesAndRefusals)
{
    RecordingFilter filter;
    Grabber g;
    EXPECT_FALSE(g.startLive(false)) << "no device";
    EXPECT_FALSE(g.setPauseLive(true));
    ASSERT_TRUE(g.openDev(colour));
    // With frame steps the number of frames depends on the calls below and not on time, so the
    // counts can be compared exactly.
    ASSERT_TRUE(TestApi::set_frame_step(colour));
    ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
    ASSERT_TRUE(g.startLive(false));
    EXPECT_TRUE(g.isLive());
    // A live grabber also counts as prepared, so isLivePrepared does not tell the two states
    // apart.
    EXPECT_TRUE(g.isLivePrepared());
    EXPECT_TRUE(g.startLive(false)) << "starting a live grabber succeeds and does nothing";
    EXPECT_FALSE(g.setVideoFormat("RGB24 (640x480)"));
    EXPECT_FALSE(g.setFPS(15.0));
    // The refused call must leave the rate at 30, the one the camera opened with.
    EXPECT_EQ(g.getFPS(), 30.0);

    ASSERT_TRUE(g.setPauseLive(true));
    EXPECT_TRUE(g.getPauseLive());
    // The steps succeed although the grabber is paused, so a true result here does not mean that
    // the filter received a frame.
    ASSERT_TRUE(TestApi::step_frames(colour, 3));
    EXPECT_EQ(filter.frames, 0) << "paused frames are dropped";
    ASSERT_TRUE(g.setPauseLive(false));
    ASSERT_TRUE(TestApi::step_frames(colour, 2));
    // Only the two new frames arrive. The three stepped during the pause are lost and not
    // delivered late.
    EXPECT_EQ(filter.frames, 2);
    ASSERT_TRUE(g.stopLive());
    EXPECT_FALSE(g.isLive());
    EXPECT_FALSE(g.getPauseLive());
    // The call is expected to fail, so it gets a limit of 50 ms to keep the test short.
    EXPECT_FALSE(TestApi::step_frames(colour, 1, std::chrono::milliseconds(50))) << "no stream after stop";
}

TEST_F(GrabberTest, InjectedFaultsFailTheirOperation)
{
    using Fault = TestApi::Fault;
    RecordingFilter filter;
    Grabber g;

    // A fault can be set while no grabber has the camera open, which is what lets the opening
    // itself fail.
    ASSERT_TRUE(TestApi::set_fault(colour, Fault::open));
    EXPECT_FALSE(g.openDev(colour));
    EXPECT_FALSE(g.isDevOpen());
    // Passing false takes the fault away again. Each block does this so that its fault does not
    // reach the next one.
    ASSERT_TRUE(TestApi::set_fault(colour, Fault::open, false));
    ASSERT_TRUE(g.openDev(colour));
    ASSERT_TRUE(g.setDeviceFrameFilters(&filter));

    ASSERT_TRUE(TestApi::set_fault(colour, Fault::prepare));
    EXPECT_FALSE(g.prepareLive(false));
    // Starting fails as well, because a grabber that is not yet prepared has to get through
    // preparing first.
    EXPECT_FALSE(g.startLive(false));
    EXPECT_FALSE(g.isLivePrepared());
    ASSERT_TRUE(TestApi::set_fault(colour, Fault::prepare, false));

    ASSERT_TRUE(TestApi::set_fault(colour, Fault::start));
    // Preparing succeeds under this fault, which shows that the failure below belongs to the start
    // alone.
    EXPECT_TRUE(g.prepareLive(false));
    EXPECT_FALSE(g.startLive(false));
    EXPECT_FALSE(g.isLive());
    ASSERT_TRUE(TestApi::set_fault(colour, Fault::start, false));

    ASSERT_TRUE(TestApi::set_fault(colour, Fault::setters));
    EXPECT_FALSE(g.setVideoFormat("RGB24 (640x480)"));
    EXPECT_FALSE(g.setFPS(15.0));
    // A setter that fails must leave the format as it was and not half changed.
    EXPECT_EQ(g.getVideoFormat().toString(), "RGB32 (640x480)");
    ASSERT_TRUE(TestApi::set_fault(colour, Fault::setters, false));

    // A format the filter does not take cannot be prepared.
    filter.accepted = {VcapLib::FrameTypeInfo(VcapLib::MediaSubtype::Y800)};
    // The grabber holds a pointer to the filter, so the changed list takes effect without setting
    // the filter again. The camera delivers RGB32, which is not in it.
    EXPECT_FALSE(g.prepareLive(false));
    filter.accepted = {VcapLib::FrameTypeInfo(VcapLib::MediaSubtype::RGB32, {640, 480})};
    EXPECT_TRUE(g.prepareLive(false)) << "a type with a size accepts that size";

    RecordingFilter five; // outlives the grabber that holds it
    Grabber u;
    TestApi::plug(VcapLib::sim::unaccepted_format_camera());
    ASSERT_TRUE(u.openDev(L"Dodadar Sim UYVY"));
    ASSERT_TRUE(u.setDeviceFrameFilters(&five));
    // Opening the camera and reading its format both work. The mismatch with the filter comes up
    // only when the stream is to start.
    EXPECT_EQ(u.getVideoFormat().toString(), "UYVY (640x480)");
    EXPECT_FALSE(u.startLive(false));
}

} // namespace
