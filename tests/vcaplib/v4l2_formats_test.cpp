// What a V4L2 camera offers through the library: format descriptions (one per camera format
// and size), their names and order, frame rates, norms and inputs, and when the device takes
// the chosen format and rate.

#include "v4l2_fake.h"

#include "vcaplib/failure_reason.h"
#include "vcaplib/grabber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VcapLib::Grabber;
using VcapLib::SIZE;
using v4l2fake::Camera;
using vcaptest::RecordingFilter;

namespace {

using V4l2Formats = v4l2fake::LibraryWithFakeCameras;
using vcaptest::format_names;

// Reads the rates for whatever format is current, so a test has to choose the format first. A null
// list becomes an empty vector, which makes a comparison fail with a readable difference instead
// of dereferencing null.
std::vector<double> rates(const Grabber& g)
{
    const auto list = g.getAvailableFPS_(g.getVideoFormat());
    return list ? *list : std::vector<double>{};
}

TEST_F(V4l2Formats, OneDescriptionPerCameraFormatAndSizeFastestFirst)
{
    fake->attach(v4l2fake::webcam());
    Grabber g;
    ASSERT_TRUE(g.openDev(v4l2fake::webcam_name));
    // YUYV and MJPG both arrive as RGB32; the H.264 format is not offered. Of two camera formats
    // of one size the faster comes first; at equal rates the driver's order stays.
    EXPECT_EQ(format_names(g), (std::vector<std::string>{
                                   "RGB32 (640x480) [YUYV]", "RGB32 (640x480) [MJPG]", "RGB32 (1280x720) [MJPG]",
                                   "RGB32 (1280x720) [YUYV]", "RGB32 (1920x1080) [MJPG]", "RGB32 (1920x1080) [YUYV]"}));
    const auto descs = g.getAvailableVideoFormatDescs_();
    ASSERT_EQ(descs->size(), 6u);
    // Both camera formats are described by what is delivered, so a YUYV entry and an MJPG entry
    // differ only in the bracketed part of their names, not in subtype or bit depth.
    for (const auto& d : *descs) {
        EXPECT_EQ(d.getSubtype(), VcapLib::MediaSubtype::RGB32);
        EXPECT_EQ(d.createVideoFormat(d.getMaxSize()).getBitsPerPixel(), 32);
        EXPECT_EQ(d.getBinningFactorHorizontal(), 1);
    }
    EXPECT_TRUE((*descs)[2].isValidSize({1280, 720}));
    EXPECT_FALSE((*descs)[2].isValidSize({1920, 1080})) << "a discrete description holds its one size";

    // It opens in the format and rate it was left in.
    EXPECT_EQ(g.getVideoFormat().toString(), "RGB32 (1280x720) [MJPG]");
    EXPECT_DOUBLE_EQ(g.getFPS(), 30.0);
    // The slower 1280x720 default is left for YUYV at 640x480 because rates() answers only for the
    // current format.
    ASSERT_TRUE(g.setVideoFormat("RGB32 (640x480) [YUYV]"));
    EXPECT_EQ(rates(g), (std::vector<double>{30.0, 15.0}));
    EXPECT_FALSE(g.isVideoNormAvailableWithCurDev());
    EXPECT_FALSE(g.isInputChannelAvailableWithCurDev()) << "a single input is no choice";
    EXPECT_FALSE(g.setVideoFormat("RGB32 (1920x1080) [H264]"));
}

TEST_F(V4l2Formats, ACameraLeftInAFormatNotOfferedOpensInItsLargestFastest)
{
    Camera cam = v4l2fake::webcam();
    // H.264 at 800x600 matches no offered description, so there is no current format to keep. The
    // fallback is not the first list entry, which would be 640x480: the largest size wins, and at
    // 1920x1080 MJPG stands before YUYV because it is faster.
    cam.fourcc = V4L2_PIX_FMT_H264;
    cam.width = 800;
    cam.height = 600;
    fake->attach(cam);
    Grabber g;
    ASSERT_TRUE(g.openDev(v4l2fake::webcam_name));
    EXPECT_EQ(g.getVideoFormat().toString(), "RGB32 (1920x1080) [MJPG]");
    EXPECT_DOUBLE_EQ(g.getFPS(), 30.0);
}

TEST_F(V4l2Formats, GreyFormatsOverASizeRange)
{
    fake->attach(v4l2fake::mono_camera());
    Grabber g;
    ASSERT_TRUE(g.openDev(v4l2fake::mono_name));
    const auto descs = g.getAvailableVideoFormatDescs_();
    ASSERT_EQ(descs->size(), 3u);
    // The last two entries share subtype, size and bit depth. Only the camera format in brackets
    // tells them apart, so the name has to carry it for a user to be able to choose Y10 rather
    // than Y16.
    const struct {
        VcapLib::GUID subtype;
        int bits;
        const char* name;
    } expected[] = {
        {VcapLib::MediaSubtype::Y800, 8, "Y800 (2448x2048) [GREY]"},
        {VcapLib::MediaSubtype::Y16, 16, "Y16 (2448x2048) [Y16]"},
        {VcapLib::MediaSubtype::Y16, 16, "Y16 (2448x2048) [Y10]"},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        const auto& d = (*descs)[i];
        EXPECT_EQ(d.getSubtype(), expected[i].subtype);
        EXPECT_EQ(d.getMaxSize(), (SIZE{2448, 2048}));
        const auto f = d.createVideoFormat(d.getMaxSize());
        EXPECT_EQ(f.getBitsPerPixel(), expected[i].bits);
        EXPECT_EQ(f.toString(), expected[i].name);
        EXPECT_TRUE(d.isValidSize({640, 480}));
        EXPECT_FALSE(d.isValidSize({641, 480})) << "off the width step";
        EXPECT_FALSE(d.isValidSize({2464, 2048})) << "beyond the range";
    }
    EXPECT_EQ(g.getVideoFormat().toString(), "Y800 (2448x2048) [GREY]");
    EXPECT_DOUBLE_EQ(g.getFPS(), 15.0);

    // Any size of the range can be chosen; the camera takes it when live mode is prepared.
    ASSERT_TRUE(g.setVideoFormat("Y16 (1024x768) [Y10]"));
    // At 1024x768 the camera reaches 60 frames a second, while at full size it opened at 15. The
    // rates therefore have to be asked for again after each change of size.
    EXPECT_EQ(rates(g), (std::vector<double>{60.0, 30.0, 15.0}));
    ASSERT_TRUE(g.setFPS(static_cast<float>(60.0)));
    EXPECT_EQ(fake->count_calls("/dev/video2", "S_"), 0) << "nothing reaches the camera before live mode";
    ASSERT_TRUE(g.prepareLive());
    // The order matters: a V4L2 driver may refuse a new format with EBUSY once buffers are
    // allocated, so S_FMT has to come before REQBUFS. S_PARM takes an interval rather than a rate,
    // hence 1/60 of a second for 60 frames a second.
    EXPECT_EQ(fake->calls("/dev/video2"), (std::vector<std::string>{"S_FMT Y10 1024x768", "S_PARM 1/60", "REQBUFS 4"}));
    g.closeDev();
    EXPECT_EQ(fake->calls("/dev/video2").back(), "REQBUFS 0") << "closing gives the buffers back";
    EXPECT_EQ(fake->open_descriptors(), 0);
    EXPECT_EQ(fake->mapped_buffers(), 0);
}

TEST_F(V4l2Formats, NormsInputsAndRatesOfAnAnalogGrabber)
{
    fake->attach(v4l2fake::analog_grabber());
    Grabber g;
    ASSERT_TRUE(g.openDev(v4l2fake::analog_name));
    ASSERT_TRUE(g.isVideoNormAvailableWithCurDev());
    const auto norms = g.getAvailableVideoNorms_();
    ASSERT_EQ(norms->size(), 2u);
    EXPECT_STREQ((*norms)[0].c_str(), "PAL");
    EXPECT_STREQ((*norms)[1].c_str(), "NTSC");
    EXPECT_STREQ(g.getVideoNorm().c_str(), "PAL");
    ASSERT_TRUE(g.isInputChannelAvailableWithCurDev());
    const auto inputs = g.getAvailableInputChannels_();
    ASSERT_EQ(inputs->size(), 2u);
    EXPECT_EQ((*inputs)[1].toString_(), L"S-Video");
    EXPECT_EQ(g.getInputChannel().toString_(), L"Composite0");

    // The driver enumerates no sizes: the range is what it makes of the smallest and largest
    // requests. Nor does it list frame intervals: the norm's frame rate stands in.
    EXPECT_EQ(format_names(g), (std::vector<std::string>{"RGB24 (768x576) [BGR3]"}));
    const auto desc = g.getAvailableVideoFormatDescs_()->front();
    EXPECT_TRUE(desc.isValidSize({640, 480}));
    EXPECT_TRUE(desc.isValidSize({48, 32}));
    EXPECT_FALSE(desc.isValidSize({800, 600}));
    EXPECT_EQ(rates(g), (std::vector<double>{25.0}));
    // The single rate offered follows the norm: 25 under PAL becomes 30000/1001, about 29.97,
    // under NTSC, without a call to setFPS.
    ASSERT_TRUE(g.setVideoNorm("NTSC"));
    EXPECT_STREQ(g.getVideoNorm().c_str(), "NTSC");
    EXPECT_NEAR(g.getFPS(), 29.97, 0.001);
    EXPECT_EQ(g.getVideoFormat().toString(), "RGB24 (768x576) [BGR3]") << "the format stays across the norm change";
    ASSERT_TRUE(g.setInputChannel("S-Video"));
    EXPECT_EQ(g.getInputChannel().toString_(), L"S-Video");
    EXPECT_FALSE(g.setVideoNorm("SECAM"));
    // Comparing the whole list proves two things. SECAM, which the camera does not list, was
    // refused without reaching the device, and the norm and input are set at once, whereas a
    // format waits until live mode is prepared.
    EXPECT_EQ(fake->calls("/dev/video3"), (std::vector<std::string>{"S_STD NTSC", "S_INPUT S-Video"}));
}

TEST_F(V4l2Formats, AnIntervalRangeOffersItsEndsAndTheCommonRatesBetween)
{
    Camera cam = v4l2fake::webcam();
    // The fields are the shortest interval, the longest and the step. Rates are their reciprocals,
    // so 1/60 s gives the top rate of 60 and 2/1 s the bottom rate of 0.5. The discrete interval
    // list stays empty, leaving the range as the only source of rates.
    cam.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480, {}, v4l2_frmival_stepwise{{1, 60}, {2, 1}, {1, 1000}}}}, {}, {}}};
    cam.fourcc = V4L2_PIX_FMT_YUYV;
    cam.width = 640;
    cam.height = 480;
    cam.interval = {1, 25};
    fake->attach(cam);
    RecordingFilter filter; // outlives the grabber that holds it
    Grabber g;
    ASSERT_TRUE(g.openDev(v4l2fake::webcam_name));
    EXPECT_EQ(rates(g), (std::vector<double>{60, 50, 30, 25, 20, 15, 10, 7.5, 5, 2, 1, 0.5}));
    EXPECT_DOUBLE_EQ(g.getFPS(), 25.0) << "the rate the camera was left at";
    ASSERT_TRUE(g.setFPS(7.5));
    ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
    ASSERT_TRUE(g.prepareLive());
    // 7.5 has no whole-number interval of the form 1/n, so numerator and denominator are both
    // scaled by 1000: 1000/7500 s is 0.1333 s, exactly one frame at 7.5 a second.
    EXPECT_EQ(fake->count_calls("/dev/video0", "S_PARM 1000/7500"), 1);
}

TEST_F(V4l2Formats, ACameraOfferingNoTakenFormatDoesNotOpenAndSaysWhy)
{
    Camera h264_only = v4l2fake::webcam();
    h264_only.formats = {{V4L2_PIX_FMT_H264, {{1920, 1080, {{1, 30}}}}, {}, {}}};
    fake->attach(h264_only);
    Grabber g;
    // Declared ahead of openDev so that it is already in place when the failure happens; its text
    // is read afterwards.
    VcapLib::FailureReason reason;
    EXPECT_FALSE(g.openDev(v4l2fake::webcam_name));
    EXPECT_EQ(reason.text(), "the camera offers no format this program takes (it offers: H264)");
    EXPECT_EQ(fake->open_descriptors(), 0);
}

} // namespace
