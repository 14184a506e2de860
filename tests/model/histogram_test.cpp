// The live histogram: the counts of every pixel type, the 100 ms gate, the hand-over of
// results, the settings file and the drawing.

#include "model/histogram.h"

#include "gx/graphics.h"
#include "gx/qt/memory_graphics.h"
#include "helper/utf8.h"

#include "model_test_kit.h"

#include "support/gui_application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace {

using namespace model_test;
using namespace cvn_imagesource;

// The result is one flat run of floats, 256 levels per channel, so channel 2 covers the entries
// 512 to 767. The float start value keeps the sum in float, which is exact for the whole counts
// used here.
float sum(const app::HistogramResult& r, int channel)
{
    return std::accumulate(r.begin() + channel * 256, r.begin() + (channel + 1) * 256, 0.0f);
}

// Both indices are widened before the multiplication. No range check is made here, so callers keep
// the channel below 4 and the level below 256.
float at(const app::HistogramResult& r, int channel, int level)
{
    return r[size_t(channel) * 256 + size_t(level)];
}

// Levels with a count, as "level:count" in level order.
std::string levels(const app::HistogramResult& r, int channel)
{
    // Empty levels are left out, so comparing the text with an expected one also proves that no
    // other level was counted. A channel without counts gives an empty string.
    std::string out;
    for (int level = 0; level < 256; ++level) {
        if (at(r, channel, level) != 0.0f)
            out += (out.empty() ? "" : " ") + std::to_string(level) + ":" + std::to_string(int(at(r, channel, level)));
    }
    return out;
}

TEST(GetHistogram, SamplesAbout128By128PixelsWhateverTheSize)
{
    struct Case {
        int width, height;
        float samples;
    };
    // The step is the side divided by 128, rounded down, and at least 1. For 4096 x 3000 that is
    // 32 and 23, and 3000 rows at a step of 23 give 131 samples, so a side can yield more than
    // 128.
    const Case cases[] = {
        {100, 50, 5000},          // every pixel
        {1920, 1080, 128 * 135},  // every 15th column, every 8th row
        {4096, 3000, 128 * 131},  // every 32nd column, every 23rd row
        {101, 3, 303},            // an odd number of samples in each row
        {1, 1, 1},
    };
    for (const auto& c : cases) {
        OwnedFrame frame(RGB24, c.width, c.height, false, 0, 77);
        const auto r = app::get_histogram(frame.descriptor);
        // Each sample of a colour picture adds one count to each of red, green, blue and grey, so
        // all four channels have the same total.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_EQ(sum(*r, channel), c.samples) << c.width << "x" << c.height << " channel " << channel;
    }
}

TEST(GetHistogram, ReadsTheLevelsOfEachPixelType)
{
    // Blue, green, red stored in that order; grey = (79 R + 150 G + 27 B) / 256.
    OwnedFrame rgb24(RGB24, 8, 4);
    // The fourth byte is set to 99 below, a level that no expected text contains, so reading it as
    // a colour would show.
    OwnedFrame rgb32(RGB32, 8, 4);
    OwnedFrame rgb64(RGB64, 8, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = rgb24.at(x, y);
            p[0] = 10, p[1] = 20, p[2] = 30;
            p = rgb32.at(x, y);
            p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 99;
            p = rgb64.at(x, y); // the high byte of each 16-bit sample counts
            // The low bytes are 0xFF, so a reader that took the wrong half of a sample would
            // report level 255 instead of 10, 20 and 30.
            p[0] = 0xFF, p[1] = 10, p[2] = 0xFF, p[3] = 20, p[4] = 0xFF, p[5] = 30, p[6] = 1, p[7] = 2;
        }
    }
    OwnedFrame mono8(MONO8, 8, 4, false, 0, 200);
    OwnedFrame mono16(MONO16, 8, 4);
    // The low byte comes first in memory. Level 1 is the high byte of 0x0180; the low byte would
    // give 128.
    for (size_t i = 0; i < mono16.pixels.size(); i += 2)
        mono16.pixels[i] = 0x80, mono16.pixels[i + 1] = 0x01; // 0x0180

    struct Case {
        const char* name;
        // A reference, so the frames above must outlive the table.
        const image_descriptor& frame;
        std::string red, green, blue, grey;
    };
    // All 8 x 4 = 32 pixels are sampled. Grey of the colour frames is (79 * 30 + 150 * 20 + 27 *
    // 10) / 256 = 5640 / 256, cut to 22. MONO8 fills the grey channel alone, while MONO16 puts its
    // level into all four.
    const Case cases[] = {
        {"RGB24", rgb24.descriptor, "30:32", "20:32", "10:32", "22:32"},
        {"RGB32", rgb32.descriptor, "30:32", "20:32", "10:32", "22:32"},
        {"RGB64", rgb64.descriptor, "30:32", "20:32", "10:32", "22:32"},
        {"MONO8", mono8.descriptor, "", "", "", "200:32"},
        {"MONO16", mono16.descriptor, "1:32", "1:32", "1:32", "1:32"},
    };
    for (const auto& c : cases) {
        const auto r = app::get_histogram(c.frame);
        EXPECT_EQ(levels(*r, app::histogram_red), c.red) << c.name;
        EXPECT_EQ(levels(*r, app::histogram_green), c.green) << c.name;
        EXPECT_EQ(levels(*r, app::histogram_blue), c.blue) << c.name;
        EXPECT_EQ(levels(*r, app::histogram_grey), c.grey) << c.name;
    }
}

// A mosaic whose every cell holds red 200, green 100 (both greens) and blue 50 in the pattern's
// places. At 256 x 256 every sample falls on a cell's corner (every second row and column).
OwnedFrame bayer_frame(image_type type, int bytes)
{
    OwnedFrame frame(type, 256, 256);
    // The pattern is dereferenced unchecked, so the type must be one that has a Bayer pattern.
    const auto cell = *bayer_pattern(type);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const bayer_color c = cell.at(size_t(x), size_t(y));
            const uint8_t level = c == bayer_color::red ? 200 : c == bayer_color::green ? 100 : 50;
            uint8_t* p = frame.at(x, y);
            // The level goes into the last byte of the sample: p[0] for 8-bit types and p[1], the
            // high byte, for 16-bit types.
            p[bytes - 1] = level;
            if (bytes == 2)
                p[0] = 0x7F; // the low byte does not count
        }
    }
    return frame;
}

TEST(GetHistogram, ReadsEachBayerPatternFromItsCell)
{
    const image_type types[] = {RGGB8, GRBG8, GBRG8, BGGR8, RGGB16, GRBG16, GBRG16, BGGR16};
    for (const image_type type : types) {
        // This relies on the order of the enum: of the types listed, the 16-bit ones must not sort
        // below MONO16 and the 8-bit ones must.
        const OwnedFrame frame = bayer_frame(type, type >= MONO16 ? 2 : 1);
        const auto r = app::get_histogram(frame.descriptor);
        // A side of 256 gives a step of 2, hence 128 samples each way and 16384 in all.
        const std::string n = std::to_string(128 * 128);
        EXPECT_EQ(levels(*r, app::histogram_red), "200:" + n) << image_type_to_string(type);
        EXPECT_EQ(levels(*r, app::histogram_green), "100:" + n) << image_type_to_string(type);
        EXPECT_EQ(levels(*r, app::histogram_blue), "50:" + n) << image_type_to_string(type);
        EXPECT_EQ(levels(*r, app::histogram_grey), "125:" + n) << image_type_to_string(type); // 32150 / 256
    }
}

TEST(GetHistogram, SkipsBayerCellsThatReachPastTheEdge)
{
    // 3 x 3: samples at every pixel, but only those in the first two rows and columns have a
    // whole cell.
    OwnedFrame frame(RGGB8, 3, 3, false, 0, 9);
    // Of the nine samples, the five in the last row or column lack a right or lower neighbour and
    // are dropped, which leaves 2 x 2 = 4.
    const auto r = app::get_histogram(frame.descriptor);
    EXPECT_EQ(levels(*r, app::histogram_red), "9:4");
}

TEST(GetHistogram, ConvertsPackedYuvWithTheLimitedRangeCoefficients)
{
    struct Case {
        // The fields stand in memory order: two pixels share four bytes, each with its own Y and
        // both with the same U and V.
        uint8_t y0, u, y1, v;
        std::string red, green, blue; // of the two pixels
    };
    // Y counts from 16, and U and V are neutral at 128. In the red case Y alone gives 1.164 * (81
    // - 16) = 75.7, so it is V, 112 above neutral, that lifts red to 254. Results are cut, not
    // rounded: 254.9 counts as 254.
    const Case cases[] = {
        {16, 128, 16, 128, "0:2", "0:2", "0:2"},              // black
        {235, 128, 235, 128, "254:2", "254:2", "254:2"},      // white: 1.164 * 219 = 254.9
        {81, 90, 81, 240, "254:2", "0:2", "0:2"},             // red; green and blue below 0
        {16, 128, 235, 128, "0:1 254:1", "0:1 254:1", "0:1 254:1"}, // the odd pixel reads Y1
        {255, 255, 255, 255, "255:2", "125:2", "255:2"},     // red and blue clamped to 255
    };
    for (const auto& c : cases) {
        OwnedFrame frame(YUY2, 2, 1);
        frame.pixels = {c.y0, c.u, c.y1, c.v};
        // The assignment can leave the pixels in another buffer, so the descriptor is pointed at
        // them again.
        frame.descriptor.data = frame.pixels.data();
        const auto r = app::get_histogram(frame.descriptor);
        // The bytes are turned into int for the message because a uint8_t would be printed as a
        // character.
        EXPECT_EQ(levels(*r, app::histogram_red), c.red) << int(c.y0) << " " << int(c.u) << " " << int(c.v);
        EXPECT_EQ(levels(*r, app::histogram_green), c.green) << int(c.y0) << " " << int(c.u) << " " << int(c.v);
        EXPECT_EQ(levels(*r, app::histogram_blue), c.blue) << int(c.y0) << " " << int(c.u) << " " << int(c.v);
    }
}

TEST(GetHistogram, RowOrderDoesNotChangeTheCounts)
{
    OwnedFrame top_down(RGB32, 64, 48);
    OwnedFrame bottom_up(RGB32, 64, 48, true);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The largest values are 189, 235 and 63, so nothing wraps within a byte.
            const uint8_t bgr[3] = {uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y)};
            std::copy(bgr, bgr + 3, top_down.at(x, y));
            // Row y of the picture lies in row 47 - y of this buffer, so both frames show the same
            // picture.
            std::copy(bgr, bgr + 3, bottom_up.at(x, 47 - y));
        }
    }
    EXPECT_EQ(*app::get_histogram(top_down.descriptor), *app::get_histogram(bottom_up.descriptor));
}

TEST(GetHistogram, RefusesTypesItDoesNotKnow)
{
    for (const int32_t type : {0, 15, -1}) {
        OwnedFrame frame(RGB32, 4, 4);
        // The frame is built with a valid type and changed afterwards, so the type is the one
        // thing wrong with it.
        frame.descriptor.type = image_type(type);
        try {
            app::get_histogram(frame.descriptor);
            ADD_FAILURE() << "type " << type << " was counted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unknown image_type in get_histogram.");
        }
    }
}

TEST(HistogramDisplay, LogarithmicScaleShowsCountsAboveOneInStepsOfTenPercent)
{
    // The scale is the logarithm to base 1.1: ln 11 / ln 1.1 = 2.398 / 0.0953 = 25.16. The
    // logarithm of 1 would be 0 and that of 0 has no finite value, so counts up to 1 are expected
    // back unchanged.
    EXPECT_NEAR(app::histogram_display_value(11.0f, true), 25.16f, 0.005f);
    EXPECT_EQ(app::histogram_display_value(1.0f, true), 1.0f);
    EXPECT_EQ(app::histogram_display_value(0.0f, true), 0.0f);
    EXPECT_EQ(app::histogram_display_value(11.0f, false), 11.0f);
}

class HistogramTest : public ModelTest {
protected:
    app::Histogram histogram;
};

TEST_F(HistogramTest, IsDueAtMostEvery100Milliseconds)
{
    ManualClock clock;
    // isDue takes its time from this function, so the test steps through the gate without waiting.
    histogram.clock = clock.function();
    // The first call is due at once. A call that answers true starts a new wait, while a refused
    // one does not: the refusal at 99 ms leaves the call at 100 ms due.
    EXPECT_TRUE(histogram.isDue());
    clock.advance(99);
    EXPECT_FALSE(histogram.isDue());
    clock.advance(1);
    EXPECT_TRUE(histogram.isDue());
    clock.advance(150);
    EXPECT_TRUE(histogram.isDue());
    EXPECT_FALSE(histogram.isDue());
}

TEST_F(HistogramTest, AScriptReadBeforeAnyResultGetsZerosAndAsksForOne)
{
    // takeRequest clears the request it reports, so one read by a script leads to one true answer.
    EXPECT_FALSE(histogram.takeRequest());
    const auto zeros = histogram.channel(app::histogram_grey);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(histogram.takeRequest());
    EXPECT_FALSE(histogram.takeRequest());

    OwnedFrame frame(MONO8, 10, 10, false, 0, 42);
    histogram.update(frame.descriptor);
    EXPECT_EQ(histogram.channel(app::histogram_grey)[42], 100.0f);
    // A channel number beyond the four reads as zeros and does not throw.
    EXPECT_EQ(histogram.channel(7)[42], 0.0f);
}

TEST_F(HistogramTest, ALaterResultReplacesOneNotYetTakenOver)
{
    OwnedFrame first(MONO8, 10, 10, false, 0, 1);
    OwnedFrame second(MONO8, 10, 10, false, 0, 2);
    // Nothing reads between the two updates, so the first result is still pending when the second
    // arrives. It must be replaced, not added to.
    histogram.update(first.descriptor);
    histogram.update(second.descriptor);
    const auto grey = histogram.channel(app::histogram_grey);
    EXPECT_EQ(grey[1], 0.0f);
    EXPECT_EQ(grey[2], 100.0f);
}

TEST_F(HistogramTest, SettingsAcceptOnlyTheirListsAndSurviveTheFile)
{
    EXPECT_EQ(histogram.getChannels(), L"RGB");
    EXPECT_EQ(histogram.getDisplayMode(), L"Linear");
    EXPECT_FALSE(histogram.getShowZeros());

    // A valid value other than the default goes in first, so that a refused entry which reset the
    // setting to RGB would be noticed. Entries must match exactly, letter case included.
    histogram.setChannels(L"B");
    histogram.setChannels(L"Blue"); // not an entry
    histogram.setDisplayMode(L"Logarithmic");
    histogram.setDisplayMode(L"logarithmic");
    histogram.setShowZeros(true);
    const std::wstring path = helper::from_path(home_ / "h_histogram.json");
    histogram.save(path);

    // A fresh object, so values other than the defaults can come from the file alone.
    app::Histogram loaded;
    loaded.load(path);
    EXPECT_EQ(loaded.getChannels(), L"B");
    EXPECT_EQ(loaded.getDisplayMode(), L"Logarithmic");
    EXPECT_TRUE(loaded.getShowZeros());

    app::Histogram untouched;
    untouched.load(helper::from_path(home_ / "missing_histogram.json"));
    // A missing file and an empty one are both accepted without an exception and leave the
    // settings as they were.
    testsupport::write_file_bytes(home_ / "empty_histogram.json", "");
    untouched.load(helper::from_path(home_ / "empty_histogram.json"));
    EXPECT_EQ(untouched.getChannels(), L"RGB");
}

TEST_F(HistogramTest, ResultsPassBetweenAFrameThreadAndTheReaders)
{
    // The frame thread keeps replacing the pending result while the panel and a script take it
    // over; every result read is one whole computation.
    OwnedFrame a(MONO8, 32, 32, false, 0, 10);
    OwnedFrame b(MONO8, 32, 32, false, 0, 20);
    std::atomic<bool> done{false};
    std::thread frames([&] {
        for (int i = 0; i < 2000; ++i)
            histogram.update((i & 1 ? a : b).descriptor);
        done = true;
    });
    while (!done) {
        const auto grey = histogram.channel(app::histogram_grey);
        const float total = std::accumulate(grey.begin(), grey.end(), 0.0f);
        // The total is 0 until the first result arrives and 32 * 32 = 1024 afterwards. The total
        // alone would not reveal a mixture, such as 512 counts at each level, so one level must
        // hold all 1024.
        ASSERT_TRUE(total == 0.0f || (total == 1024.0f && (grey[10] == 1024.0f || grey[20] == 1024.0f)));
    }
    frames.join();
}

// --- Drawing, off screen through the QPainter back-end ---

class HistogramDrawing : public HistogramTest {
protected:
    // One column for each of the 256 levels, so the tests can use a level as an x coordinate.
    static constexpr int width = 256;
    static constexpr int height = 50;

    static void SetUpTestSuite()
    {
        // This function hides the one of the base class, so the base's set-up has to be called by
        // hand.
        HistogramTest::SetUpTestSuite();
        testsupport::ensureGuiApplication();
    }

    // Draws into a black picture of width x (3 plots + gaps), bytes red, green, blue, alpha.
    void draw()
    {
        pixels.assign(size_t(width) * image_height * 4, 0);
        for (size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 255;
        // The graphics object draws straight into the vector's memory, so the vector must not be
        // resized while it exists. It is gone when draw returns, before a test reads a pixel.
        auto g = app::QtView::createMemoryGraphics(pixels.data(), width, image_height, width * 4,
                                                   cvngx::PixelFormat_RGB32, false);
        // The height passed is that of one plot, not of the picture; in the RGB view the further
        // plots follow below, each 50 + 16 = 66 rows after the one before.
        histogram.draw(*g, 0, 0, width, height);
    }

    cvngx::Color pixel(int x, int y) const
    {
        const uint8_t* p = pixels.data() + (size_t(y) * width + size_t(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    bool untouched() const
    {
        // Alpha is left out of the test because draw sets it to 255 everywhere.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            if (pixels[i] || pixels[i + 1] || pixels[i + 2])
                return false;
        }
        return true;
    }

    // 3 * 50 + 2 * 16 + 1 = 183 rows. The extra row holds the base line of the third plot, at 2 *
    // 66 + 50 = 182.
    static constexpr int image_height = 3 * height + 2 * 16 + 1;
    std::vector<uint8_t> pixels;
};

TEST_F(HistogramDrawing, NothingIsDrawnBeforeAResultOrForAChannelWithoutCounts)
{
    draw();
    EXPECT_TRUE(untouched());

    OwnedFrame grey(MONO8, 64, 64, false, 0, 100);
    histogram.update(grey.descriptor);
    draw();
    EXPECT_EQ(histogram.getChannels(), L"Grayscale"); // switched once for a grey picture
    EXPECT_FALSE(untouched());

    // Red of a grey picture has no counts: a maximum of 0 draws nothing.
    for (const wchar_t* channels : {L"R", L"RGB"}) {
        // The frame type stays the same from here on, so the user's choice must survive the next
        // draw, even though it shows nothing for this picture.
        histogram.setChannels(channels);
        draw();
        EXPECT_TRUE(untouched()) << helper::wide_to_utf8(channels);
        EXPECT_EQ(histogram.getChannels(), channels); // the switch happens only when the type changes
    }
}

TEST_F(HistogramDrawing, TheRgbViewStacksThreePlotsInTheirColours)
{
    OwnedFrame frame(RGB24, 64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = frame.at(x, y);
            // Three different levels, so a mix-up of channels would move a peak to another column.
            p[0] = 50, p[1] = 100, p[2] = 200; // blue, green, red
        }
    }
    histogram.update(frame.descriptor);
    draw();
    // Column = level at this width. Each plot's peak reaches its top; its bottom row is the line.
    EXPECT_EQ(pixel(200, 0), cvngx::Color(200, 0, 0, 255));
    // The second plot begins at row 66 and the third at row 132.
    EXPECT_EQ(pixel(100, height + 16), cvngx::Color(0, 160, 0, 255));
    EXPECT_EQ(pixel(50, 2 * (height + 16)), cvngx::Color(16, 64, 224, 255));
    EXPECT_EQ(pixel(10, height), cvngx::Color(200, 0, 0, 255));       // the base line
    EXPECT_EQ(pixel(10, height / 2), cvngx::Color(0, 0, 0, 255));     // nothing above an empty level
}

TEST_F(HistogramDrawing, ShowZerosMarksEmptyLevelsTopToBottomInYellow)
{
    OwnedFrame frame(MONO8, 64, 64, false, 0, 100);
    histogram.update(frame.descriptor);
    histogram.setShowZeros(true);
    // The channels still stand at RGB here; drawing the first grey picture switches them to
    // Grayscale, so a single plot is checked below.
    draw(); // grey after the switch
    const cvngx::Color yellow(196, 196, 64, 255);
    // Rows 0, 25 and 49 span the plot; row 50 is left out, as it belongs to the base line.
    for (int y : {0, height / 2, height - 1})
        EXPECT_EQ(pixel(30, y), yellow) << y;
    // Level 100 holds all the counts, so its column keeps the plot's grey up to the top and gets
    // no mark.
    EXPECT_NE(pixel(100, height / 2), yellow);
    EXPECT_EQ(pixel(100, 0), cvngx::Color(128, 128, 128, 255));
}

} // namespace
