#include "imageutil/image_util.h"

#include "filter/cpu_features.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using cvn_imagesource::image_descriptor;
using cvn_imagesource::image_type;
using ImageUtil::ImagePtr;

// A frame that owns its bytes, filled with a fixed pseudo-random pattern so that no two pixels
// are likely to agree and every misplaced pixel shows.
struct Frame {
    std::vector<uint8_t> bytes;
    image_descriptor d{};

    Frame(image_type type, int width, int height, bool bottom_up, int padding = 0, uint32_t seed = 1)
    {
        d.type = type;
        d.width = width;
        d.height = height;
        d.stride = width * ImageUtil::bytesPerPixel(type) + padding;
        d.bottom_up = bottom_up;
        bytes.resize(size_t(d.stride) * height);
        std::mt19937 rng(seed);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(rng());
        d.data = bytes.empty() ? nullptr : bytes.data();
    }
    // Bytes of the pixel at column sx of picture row sy (counted from the top).
    const uint8_t* pixel(int sx, int sy) const
    {
        const int stored = d.bottom_up ? d.height - 1 - sy : sy;
        return bytes.data() + size_t(stored) * d.stride + size_t(sx) * ImageUtil::bytesPerPixel(d.type);
    }
};

// The expected output bytes of source pixel (sx, sy), written from the byte table of the
// converters rather than from their code.
std::array<uint8_t, 4> expected_pixel(const Frame& f, int sx, int sy, bool rgba)
{
    const int t = f.d.type;
    if (t == image_type::YUY2) {
        const uint8_t* row = f.pixel(0, sy);
        const uint8_t* g = row + (sx / 2) * 4;
        const uint8_t y = (sx % 2) ? g[2] : g[0];
        std::array<uint8_t, 4> rgb{};
        const bool unpaired = (f.d.width % 2) == 1 && sx == f.d.width - 1;
        if (unpaired)
            rgb = {y, y, y, 255};
        else
            ImageUtil::yuvToRgba(y, g[1], g[3], rgb.data());
        return rgba ? rgb : std::array<uint8_t, 4>{rgb[2], rgb[1], rgb[0], 255};
    }
    const uint8_t* s = f.pixel(sx, sy);
    switch (t) {
    case image_type::RGB24:
    case image_type::RGB32:
        return rgba ? std::array<uint8_t, 4>{s[2], s[1], s[0], 255} : std::array<uint8_t, 4>{s[0], s[1], s[2], 255};
    case image_type::RGB64:
        return rgba ? std::array<uint8_t, 4>{s[5], s[3], s[1], 255} : std::array<uint8_t, 4>{s[1], s[3], s[5], 255};
    default:
        if (t >= image_type::MONO16)
            return {s[1], s[1], s[1], 255};
        return {s[0], s[0], s[0], 255};
    }
}

struct Orientation {
    int rotation;
    bool vflip;
    bool hflip;
    // (sx, sy) of output pixel (x, y) for a W x H source
    std::function<std::pair<int, int>(int x, int y, int W, int H)> source;
};

// The sixteen combinations as a table of where each output pixel comes from.
const std::vector<Orientation>& orientations()
{
    static const std::vector<Orientation> table = {
        {0, false, false, [](int x, int y, int, int) { return std::pair{x, y}; }},
        {0, false, true, [](int x, int y, int W, int) { return std::pair{W - 1 - x, y}; }},
        {0, true, false, [](int x, int y, int, int H) { return std::pair{x, H - 1 - y}; }},
        {0, true, true, [](int x, int y, int W, int H) { return std::pair{W - 1 - x, H - 1 - y}; }},
        {90, false, false, [](int x, int y, int, int H) { return std::pair{y, H - 1 - x}; }},
        {90, false, true, [](int x, int y, int W, int H) { return std::pair{W - 1 - y, H - 1 - x}; }},
        {90, true, false, [](int x, int y, int, int) { return std::pair{y, x}; }},
        {90, true, true, [](int x, int y, int W, int) { return std::pair{W - 1 - y, x}; }},
        {180, false, false, [](int x, int y, int W, int H) { return std::pair{W - 1 - x, H - 1 - y}; }},
        {180, false, true, [](int x, int y, int, int H) { return std::pair{x, H - 1 - y}; }},
        {180, true, false, [](int x, int y, int W, int) { return std::pair{W - 1 - x, y}; }},
        {180, true, true, [](int x, int y, int, int) { return std::pair{x, y}; }},
        {270, false, false, [](int x, int y, int W, int) { return std::pair{W - 1 - y, x}; }},
        {270, false, true, [](int x, int y, int, int) { return std::pair{y, x}; }},
        {270, true, false, [](int x, int y, int W, int H) { return std::pair{W - 1 - y, H - 1 - x}; }},
        {270, true, true, [](int x, int y, int, int H) { return std::pair{y, H - 1 - x}; }},
    };
    return table;
}

ImagePtr convert(const Frame& f, int angle, bool vflip, bool hflip, bool rgba, ImagePtr& slot)
{
    return rgba ? ImageUtil::convertOrientedRgba(f.d, angle, vflip, hflip, slot)
                : ImageUtil::convertOrientedBgra(f.d, angle, vflip, hflip, slot);
}

// Checks every combination and both forms on one frame against the table.
void expect_all_orientations(const Frame& f)
{
    const int W = f.d.width;
    const int H = f.d.height;
    for (const bool rgba : {true, false}) {
        for (const auto& o : orientations()) {
            SCOPED_TRACE(testing::Message() << "rotation " << o.rotation << " vflip " << o.vflip << " hflip "
                                            << o.hflip << (rgba ? " RGBA" : " BGRA"));
            ImagePtr slot;
            const ImagePtr p = convert(f, o.rotation, o.vflip, o.hflip, rgba, slot);
            ASSERT_TRUE(p);
            const bool turned = o.rotation == 90 || o.rotation == 270;
            ASSERT_EQ(p->width, turned ? H : W);
            ASSERT_EQ(p->height, turned ? W : H);
            ASSERT_EQ(p->stride, p->width * 4);
            ASSERT_EQ(p->type, image_type::RGB32);
            for (int y = 0; y < p->height; ++y) {
                for (int x = 0; x < p->width; ++x) {
                    const auto [sx, sy] = o.source(x, y, W, H);
                    const auto want = expected_pixel(f, sx, sy, rgba);
                    const uint8_t* got = p->data.data() + size_t(y) * p->stride + size_t(x) * 4;
                    ASSERT_EQ(0, std::memcmp(got, want.data(), 4)) << "output pixel (" << x << ", " << y << ")";
                }
            }
        }
    }
}

struct TypeCase {
    image_type type;
    const char* name;
    friend void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
};

class EveryType : public testing::TestWithParam<TypeCase> {};

TEST_P(EveryType, SixteenOrientationsOnAnAsymmetricFrame)
{
    for (const bool bottom_up : {false, true}) {
        for (const auto& [w, h] : {std::pair{5, 3}, std::pair{4, 7}, std::pair{6, 6}, std::pair{1, 2}}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h << (bottom_up ? " bottom-up" : " top-down"));
            expect_all_orientations(Frame(GetParam().type, w, h, bottom_up, /*padding*/ 3));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, EveryType,
    testing::Values(TypeCase{image_type::RGB24, "RGB24"}, TypeCase{image_type::RGB32, "RGB32"},
        TypeCase{image_type::RGB64, "RGB64"}, TypeCase{image_type::MONO8, "MONO8"},
        TypeCase{image_type::BGGR8, "BGGR8"}, TypeCase{image_type::MONO16, "MONO16"},
        TypeCase{image_type::GBRG16, "GBRG16"}, TypeCase{image_type::YUY2, "YUY2"}),
    [](const auto& info) { return std::string(info.param.name); });

// RGB32 goes four pixels at a time (and four by four when turned); every width and height left
// over by those steps has to come out as the pixel rule says.
TEST(Orientation, Rgb32VectorStepsAndTheirRemaindersMatchThePixelRule)
{
    for (int w = 4; w <= 35; ++w) {
        for (const int h : {4, 5, 6, 7, 21}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            expect_all_orientations(Frame(image_type::RGB32, w, h, (w + h) % 2 == 0, 0, uint32_t(w * 100 + h)));
        }
    }
    SCOPED_TRACE("large odd width");
    expect_all_orientations(Frame(image_type::RGB32, 641, 83, false, 12, 7));
    expect_all_orientations(Frame(image_type::RGB32, 83, 641, true, 0, 8));
}

// The same on each processor path: the SSE2 steps alone (which every x86-64 processor has) and
// the AVX2 ones, over widths around their sixteen-pixel steps and heights with a middle row, and
// heights past the tiles of a quarter turn. Rows of 2048 and 4096 bytes are turned in tiles of
// another shape, so they are there too, past those tiles' edges.
TEST(Orientation, Rgb32PathsMatchThePixelRule)
{
    for (const uint32_t mask : {0u, filter::detectedCpuFeatureMask()}) {
        filter::ScopedCpuFeatureMask forced(mask);
        for (const int w : {1, 3, 4, 8, 15, 16, 17, 31, 32, 33, 47, 70}) {
            for (const int h : {1, 2, 3, 6, 16, 23, 32, 37}) {
                SCOPED_TRACE(testing::Message() << "features " << mask << ", " << w << " x " << h);
                expect_all_orientations(Frame(image_type::RGB32, w, h, (w + h) % 2 == 1, 4, uint32_t(w * 10 + h)));
            }
        }
        for (const auto& [w, h] : {std::pair{512, 37}, std::pair{1024, 19}, std::pair{510, 70}}) {
            SCOPED_TRACE(testing::Message() << "features " << mask << ", " << w << " x " << h << ", 2 KiB rows");
            expect_all_orientations(Frame(image_type::RGB32, w, h, h % 2 == 1, 2048 * ((w * 4 + 2047) / 2048) - w * 4, 9));
        }
    }
}

TEST(Orientation, AnglesOtherThanQuarterTurnsMeanNoTurn)
{
    const Frame f(image_type::RGB24, 7, 5, false);
    for (const bool vflip : {false, true}) {
        for (const bool hflip : {false, true}) {
            ImagePtr reference_slot;
            const auto reference = ImageUtil::convertOrientedRgba(f.d, 0, vflip, hflip, reference_slot);
            for (const int angle : {45, -90, 360, 1, -180}) {
                SCOPED_TRACE(angle);
                ImagePtr slot;
                const auto p = ImageUtil::convertOrientedRgba(f.d, angle, vflip, hflip, slot);
                EXPECT_EQ(p->width, 7);
                EXPECT_EQ(p->data, reference->data);
            }
        }
    }
}

TEST(Orientation, QuarterTurnsOfAVgaFrame)
{
    const Frame f(image_type::RGB32, 640, 480, false);
    ImagePtr slot;
    auto p = ImageUtil::convertOrientedBgra(f.d, 90, false, false, slot);
    EXPECT_EQ(p->width, 480);
    EXPECT_EQ(p->height, 640);
    EXPECT_EQ(p->stride, 1920);
    // top left comes from the source's bottom left pixel
    EXPECT_EQ(0, std::memcmp(p->data.data(), f.pixel(0, 479), 3));
    p = ImageUtil::convertOrientedBgra(f.d, 270, false, false, slot);
    EXPECT_EQ(0, std::memcmp(p->data.data(), f.pixel(639, 0), 3)); // the source's top right
}

TEST(Orientation, SamplesBecomeTheDocumentedBytes)
{
    // MONO16 0x12AB gives grey 0x12; RGB64 takes the high byte of each channel.
    std::vector<uint8_t> mono16 = {0xAB, 0x12};
    image_descriptor d{image_type::MONO16, 1, 1, 2, false, mono16.data()};
    auto p = ImageUtil::createOrientedRgba(d, 0, false, false);
    EXPECT_EQ(p->data, (std::vector<uint8_t>{0x12, 0x12, 0x12, 255}));

    std::vector<uint8_t> rgb64 = {0x01, 0xB0, 0x02, 0xC0, 0x03, 0xD0, 0x04, 0xE0};
    d = {image_type::RGB64, 1, 1, 8, false, rgb64.data()};
    p = ImageUtil::createOrientedRgba(d, 0, false, false);
    EXPECT_EQ(p->data, (std::vector<uint8_t>{0xD0, 0xC0, 0xB0, 255}));

    // A bottom-up frame comes out upright: output row 0 is the last stored row.
    std::vector<uint8_t> grey = {10, 20, 30, 40, 50, 60};
    d = {image_type::BGGR8, 3, 2, 3, true, grey.data()};
    p = ImageUtil::createOrientedRgba(d, 0, false, false);
    EXPECT_EQ(p->data[0], 40);
    EXPECT_EQ(p->data[3 * 4], 10);
}

// The upright blue-green-red-alpha copy of an RGB32 frame is the video recording's case; overlays
// are drawn into it with alpha, so its fourth byte must be opaque whatever the camera left there.
TEST(Orientation, UprightBgraCopyOfRgb32IsOpaque)
{
    Frame f(image_type::RGB32, 9, 4, false, 4);
    for (size_t i = 3; i < f.bytes.size(); i += 4)
        f.bytes[i] = 0x11;
    for (const bool vflip : {false, true}) {
        ImagePtr slot;
        const auto p = ImageUtil::convertOrientedBgra(f.d, 0, vflip, false, slot);
        for (size_t i = 3; i < p->data.size(); i += 4)
            ASSERT_EQ(p->data[i], 255) << "byte " << i;
        EXPECT_EQ(p->data[0], f.pixel(0, vflip ? 3 : 0)[0]);
    }
}

// A 4:2:2 row of odd width ends with a pixel whose V would lie past the row; whatever follows the
// row must not show in the picture.
TEST(Orientation, OddWidthYuy2NeverReadsPastTheRow)
{
    for (const uint8_t after : {uint8_t(0), uint8_t(255)}) {
        // row: Y0 U Y1 V | Y2 U; then two bytes that belong to no pixel
        std::vector<uint8_t> bytes = {90, 100, 110, 200, 120, 60, after, after};
        const image_descriptor d{image_type::YUY2, 3, 1, 8, false, bytes.data()};
        const auto p = ImageUtil::createOrientedRgba(d, 0, false, false);
        EXPECT_EQ(p->data[8], 120);
        EXPECT_EQ(p->data[9], 120);
        EXPECT_EQ(p->data[10], 120);
        EXPECT_EQ(p->data[11], 255);
    }
    // exactly sized: sanitizers see any read past the end
    std::vector<uint8_t> exact = {16, 128, 235, 128, 81, 90};
    const image_descriptor d{image_type::YUY2, 3, 1, 6, false, exact.data()};
    for (const int angle : {0, 90, 180, 270})
        EXPECT_TRUE(ImageUtil::createOrientedRgba(d, angle, false, true));
}

TEST(Orientation, UnknownTypesGiveNothingAndEmptyTheSlot)
{
    const Frame f(image_type::RGB32, 4, 4, false);
    for (const int type : {0, 15, -1}) {
        SCOPED_TRACE(type);
        ImagePtr slot = ImageUtil::createOrientedRgba(f.d, 0, false, false);
        image_descriptor d = f.d;
        d.type = static_cast<image_type>(type);
        EXPECT_FALSE(ImageUtil::convertOrientedRgba(d, 0, false, false, slot));
        EXPECT_FALSE(slot);
        slot = ImageUtil::createOrientedRgba(f.d, 0, false, false);
        EXPECT_FALSE(ImageUtil::convertOrientedBgra(d, 90, true, false, slot));
        EXPECT_FALSE(slot);
    }
}

TEST(Orientation, EmptyFrameGivesAPictureWithoutBytes)
{
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        const image_descriptor d{image_type::RGB32, w, h, w * 4, false, nullptr};
        for (const int angle : {0, 90}) {
            const auto p = ImageUtil::createOrientedRgba(d, angle, false, false);
            ASSERT_TRUE(p);
            EXPECT_TRUE(p->data.empty());
            EXPECT_EQ(p->descriptor().data, nullptr);
        }
    }
}

TEST(Orientation, SlotPictureIsReusedOnlyWhenNobodyElseHoldsIt)
{
    Frame a(image_type::RGB24, 6, 4, false, 0, 1);
    const Frame b(image_type::RGB24, 6, 4, false, 0, 2);
    ImagePtr slot;
    const ImageUtil::Image* first = ImageUtil::convertOrientedRgba(a.d, 0, false, false, slot).get();
    ASSERT_EQ(slot.get(), first);

    // released by the caller: the next frame of the same size and turn lands in the same picture
    auto p = ImageUtil::convertOrientedRgba(b.d, 180, true, true, slot);
    EXPECT_EQ(p.get(), first);
    EXPECT_EQ(p, slot);
    const std::vector<uint8_t> from_b = p->data;

    // still held (by p, as the image writer would hold it): a new picture, the held one untouched
    auto q = ImageUtil::convertOrientedRgba(a.d, 0, false, false, slot);
    EXPECT_NE(q.get(), p.get());
    EXPECT_EQ(q, slot);
    EXPECT_EQ(p->data, from_b);
    p.reset();
    q.reset();

    // the other orientation of a frame that is not square needs a new picture
    const ImageUtil::Image* upright = slot.get();
    q = ImageUtil::convertOrientedRgba(a.d, 90, false, false, slot);
    EXPECT_NE(q.get(), upright);
    EXPECT_EQ(q->width, 4);
    EXPECT_EQ(q->height, 6);

    // an image saving's picture is never shared with the slot's
    const auto saved = ImageUtil::createOrientedRgba(a.d, 90, false, false);
    EXPECT_NE(saved.get(), slot.get());
    EXPECT_EQ(saved->data, slot->data);
}

// The video recording hands each picture to a writer thread, which reads it and lets it go; the
// next frame then lands in the same picture. Seeing the picture unshared must also order the
// writer's reads before the frame thread's writes (ThreadSanitizer checks this; the writer
// reports its release through a relaxed counter on purpose, so that only the slot's own check
// can give that order).
TEST(Orientation, PictureLetGoByAnotherThreadIsReusedAfterItsReads)
{
    const Frame frame(image_type::RGB32, 32, 8, false);
    std::mutex mutex;
    std::condition_variable handed_over;
    ImagePtr handed;
    bool done = false;
    std::atomic<int> released{0};
    std::atomic<int> wrong{0};
    std::thread writer([&] {
        for (;;) {
            ImagePtr picture;
            {
                std::unique_lock<std::mutex> lock(mutex);
                handed_over.wait(lock, [&] { return handed || done; });
                if (!handed)
                    return;
                picture = std::move(handed);
            }
            // every pixel opaque, and row 0 is picture row 0 or 7 of the frame (no flip or vflip)
            const uint8_t* row = picture->data.data();
            for (int x = 0; x < 32; ++x)
                if (row[4 * x + 3] != 255 || (row[4 * x] != frame.pixel(x, 0)[0] && row[4 * x] != frame.pixel(x, 7)[0]))
                    wrong.fetch_add(1);
            picture.reset();
            released.fetch_add(1, std::memory_order_relaxed);
        }
    });
    ImagePtr slot;
    int reused = 0;
    for (int i = 0; i < 200; ++i) {
        const ImageUtil::Image* before = slot.get();
        ImagePtr picture = ImageUtil::convertOrientedBgra(frame.d, 0, i % 2 == 1, false, slot);
        reused += picture.get() == before;
        {
            std::lock_guard<std::mutex> lock(mutex);
            handed = std::move(picture);
        }
        handed_over.notify_one();
        while (released.load(std::memory_order_relaxed) <= i)
            std::this_thread::yield();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    handed_over.notify_one();
    writer.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(reused, 199);
}

TEST(ImageUtil, DescriptorViewsThePicture)
{
    const Frame f(image_type::MONO8, 3, 2, true);
    const auto p = ImageUtil::createOrientedRgba(f.d, 90, false, false);
    const auto d = p->descriptor();
    EXPECT_EQ(d.type, image_type::RGB32);
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.height, 3);
    EXPECT_EQ(d.stride, 8);
    EXPECT_FALSE(d.bottom_up);
    EXPECT_EQ(d.data, p->data.data());
}

TEST(ImageUtil, YuvToRgba)
{
    struct Case {
        uint8_t y, u, v;
        std::array<uint8_t, 4> rgba;
    };
    const Case cases[] = {
        {128, 128, 128, {128, 128, 128, 255}},
        {100, 150, 200, {198, 42, 138, 255}},
        {0, 0, 0, {0, 132, 0, 255}},
        {255, 255, 255, {255, 123, 255, 255}},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 4> out{};
        ImageUtil::yuvToRgba(c.y, c.u, c.v, out.data());
        EXPECT_EQ(out, c.rgba) << int(c.y) << ", " << int(c.u) << ", " << int(c.v);
    }
}

TEST(ImageUtil, BytesPerPixel)
{
    const std::pair<int, int> cases[] = {{0, 0}, {1, 3}, {2, 4}, {3, 8}, {4, 1}, {8, 1}, {9, 2}, {13, 2}, {14, 2},
        {15, 0}, {-1, 0}};
    for (const auto& [type, bytes] : cases)
        EXPECT_EQ(ImageUtil::bytesPerPixel(type), bytes) << type;
}

TEST(ImageUtil, PixelFormatAndImageTypeConvertNumberForNumber)
{
    for (int i = 1; i <= 14; ++i) {
        EXPECT_EQ(int(ImageUtil::toPixelFormat(i)), i);
        EXPECT_EQ(int(ImageUtil::toImageType(i)), i);
    }
    EXPECT_EQ(ImageUtil::toPixelFormat(image_type::YUY2), cvngx::PixelFormat_YUY2);
    EXPECT_EQ(ImageUtil::toImageType(cvngx::PixelFormat_BGGR16), image_type::BGGR16);
    for (const int bad : {0, 15, 17, -3}) {
        try {
            ImageUtil::toPixelFormat(bad);
            ADD_FAILURE() << "no error for image type " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unknown image_type.");
        }
        try {
            ImageUtil::toImageType(bad);
            ADD_FAILURE() << "no error for pixel format " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unknown cvngx::PixelFormat.");
        }
    }
}

} // namespace
