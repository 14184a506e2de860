// The simulated cameras' pattern and its reader: the reader must tell a correct frame from one
// with reversed rows, swapped red and blue or swapped bytes, and read the frame counter back.

#include "vcaplib/sim/test_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pattern = VcapLib::pattern;
namespace MediaSubtype = VcapLib::MediaSubtype;

namespace {

struct Frame {
    std::vector<uint8_t> bytes;
    pattern::View view;
};

Frame render(const VcapLib::GUID& subtype, int bpp, uint32_t counter, int w = 320, int h = 240)
{
    pattern::Renderer r(subtype, w, h, bpp);
    Frame f;
    f.bytes.resize(r.frame_size());
    r.render(counter, f.bytes.data());
    f.view = {f.bytes.data(), w, h, w * bpp, pattern::stored_bottom_up(subtype), pattern::layout_of(subtype)};
    return f;
}

TEST(TestPattern, EveryLayoutReadsBackWithItsCounter)
{
    struct Case {
        VcapLib::GUID subtype;
        int bpp;
        bool bottom_up;
    };
    const Case cases[] = {
        {MediaSubtype::RGB32, 4, true}, {MediaSubtype::RGB24, 3, true}, {MediaSubtype::RGB64, 8, true},
        {MediaSubtype::Y800, 1, false}, {MediaSubtype::Y16, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(VcapLib::subtype_name(c.subtype));
        EXPECT_EQ(pattern::stored_bottom_up(c.subtype), c.bottom_up);
        for (uint32_t counter : {0u, 1u, 0x80000001u, 0xffffffffu, 12345u}) {
            const Frame f = render(c.subtype, c.bpp, counter);
            const auto report = pattern::read(f.view);
            EXPECT_TRUE(report.ok) << report.problem;
            EXPECT_EQ(report.counter, counter);
        }
    }
}

TEST(TestPattern, PicturesOfBottomUpFramesLieTheRightWayUp)
{
    // Row 0 of the picture is the last stored row of a bottom-up frame: the marker's top row
    // (four white cells) is stored at the end of the buffer.
    const Frame f = render(MediaSubtype::RGB32, 4, 0);
    const uint8_t* last_row = f.bytes.data() + (f.view.height - 1) * f.view.stride;
    EXPECT_EQ(last_row[2], 0xF0) << "red of the marker's top-left cell";
    EXPECT_EQ(f.bytes[4 + 2], 0x00) << "the first stored row is the picture's bottom row (ramp at its darkest)";
    const auto expected = pattern::expected_colour(0, 0, 320, 240, 0);
    EXPECT_EQ(expected.r, 0xF0C8);
}

TEST(TestPattern, ReaderCatchesWrongRowOrderSwappedChannelsAndBytes)
{
    {
        Frame f = render(MediaSubtype::RGB24, 3, 7);
        f.view.bottom_up = false; // read as if stored top-down
        const auto report = pattern::read(f.view);
        EXPECT_FALSE(report.ok);
        EXPECT_NE(report.problem.find("wrong order"), std::string::npos) << report.problem;
    }
    {
        Frame f = render(MediaSubtype::RGB32, 4, 7);
        for (size_t i = 0; i + 3 < f.bytes.size(); i += 4)
            std::swap(f.bytes[i], f.bytes[i + 2]);
        const auto report = pattern::read(f.view);
        EXPECT_FALSE(report.ok);
        EXPECT_EQ(report.problem, "red and blue are swapped");
    }
    {
        Frame f = render(MediaSubtype::Y16, 2, 7);
        for (size_t i = 0; i + 1 < f.bytes.size(); i += 2)
            std::swap(f.bytes[i], f.bytes[i + 1]);
        EXPECT_FALSE(pattern::read(f.view).ok) << "big-endian samples";
    }
    {
        Frame f = render(MediaSubtype::RGB32, 4, 7);
        f.view.layout = pattern::Layout::bgr24; // a wrong stride and pixel size
        f.view.stride = f.view.width * 3;
        EXPECT_FALSE(pattern::read(f.view).ok);
    }
    {
        // A frame of a later counter has the line elsewhere: the counter and the line agree.
        Frame f = render(MediaSubtype::RGB32, 4, 3);
        Frame g = render(MediaSubtype::RGB32, 4, 4);
        std::copy(g.bytes.begin(), g.bytes.begin() + g.view.stride * g.view.height / 2, f.bytes.begin()); // bottom half of frame 4
        EXPECT_FALSE(pattern::read(f.view).ok);
    }
}

TEST(TestPattern, TooSmallOrUndrawnFramesAreReported)
{
    const Frame small = render(MediaSubtype::RGB32, 4, 0, 100, 40);
    EXPECT_FALSE(pattern::read(small.view).ok);
    const Frame uyvy = render(MediaSubtype::UYVY, 2, 0);
    EXPECT_TRUE(std::all_of(uyvy.bytes.begin(), uyvy.bytes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(pattern::read(uyvy.view).ok);
}

} // namespace
