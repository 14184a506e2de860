/*
 * Checks the invert filter against a byte rule written out in the tests themselves: a colour byte
 * becomes its complement, while the fourth channel of RGB32 and RGB64 and the row padding keep
 * what the destination held. Random frames with fixed seeds go through a filter after its kernel
 * is selected, and a copy of the destination taken beforehand supplies the bytes that must
 * survive. The same rule is then applied across frame types, widths, strides, processor paths,
 * in-place calls and a worker pool, and a few hand-worked samples close the set.
 */
#include "filter/invert_filter.h"

#include "filter/cpu_features.h"
#include "filter/worker_pool.h"

#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using filtertest::Frame;
using cvn_imagesource::image_type;

Frame random_frame(int type, int width, int height, int stride, uint32_t seed)
{
    Frame f(type, width, height, stride);
    std::mt19937 rng(seed);
    // Fills padding and the spare last byte too, so a stray write there shows up against a copy.
    // The seed fixes the content, which makes a failing case repeatable.
    for (auto& b : f.bytes)
        b = static_cast<uint8_t>(rng());
    return f;
}

TEST(InvertFilter, NameParametersAndRegistrationOrder)
{
    filter::InvertFilter f;
    EXPECT_EQ(f.name, L"Invert");
    EXPECT_EQ(f.parameterList().size(), 1u); // "Enabled" only
    EXPECT_FALSE(f.isEnabled());
    // The vector comparison is order-sensitive, so registering the same types in another sequence
    // fails here.
    EXPECT_EQ(f.supportedTypes(), (std::vector<int>{2, 3, 1, 4, 6, 5, 7, 8, 9, 11, 10, 12, 13}));
    for (const auto& r : f.getRegistrations())
        EXPECT_EQ(r.inputType, r.outputType);
}

// Every type on every width up to 35 (the 16-byte steps and their remainders), rows at two
// different padded strides: the mapped bytes are complemented, the fourth byte or sample of RGB32
// and RGB64 and the padding keep what the destination held.
TEST(InvertFilter, ComplementsEveryMappedSampleAndNothingElse)
{
    for (int type = 1; type <= 13; ++type) {
        const int bpp = cvn_imagesource::bytes_per_pixel(type);
        for (int width = 1; width <= 35; ++width) {
            SCOPED_TRACE(testing::Message() << cvn_imagesource::image_type_to_string(type) << " width " << width);
            // Source and destination strides differ (5 and 9 bytes of padding), so stepping either
            // frame by the other's stride goes wrong from row 1 on.
            const Frame src = random_frame(type, width, 3, width * bpp + 5, uint32_t(type * 100 + width));
            Frame dst = random_frame(type, width, 3, width * bpp + 9, 77);
            // Must be taken before the transform. Frame's copy constructor duplicates the bytes
            // and repoints desc.data, so writes to dst don't reach this copy.
            const Frame before = dst;
            filter::InvertFilter f;
            ASSERT_TRUE(f.selectKernel(type));
            f.transform(src.desc, dst.desc);
            for (int y = 0; y < 3; ++y) {
                // Runs to the stride rather than the pixel width, which brings the padding under
                // the check.
                for (int i = 0; i < dst.desc.stride; ++i) {
                    const size_t at = size_t(y) * dst.desc.stride + i;
                    const bool pixel = i < width * bpp;
                    // RGB32 keeps byte 3 of each 4. RGB64 has 16-bit samples, so its fourth one is
                    // bytes 6 and 7 of each 8.
                    const bool fourth = (type == image_type::RGB32 && i % 4 == 3) ||
                                        (type == image_type::RGB64 && i % 8 >= 6);
                    // The source is indexed only for pixel bytes: its rows are 4 bytes shorter
                    // than the destination's, so in the last row a padding index could run past
                    // its end. The cast drops the high bits that integer promotion adds, e.g.
                    // ~0x0F becomes 0xF0.
                    const uint8_t want = pixel && !fourth
                                             ? uint8_t(~src.bytes[size_t(y) * src.desc.stride + i])
                                             : before.bytes[at];
                    ASSERT_EQ(dst.bytes[at], want) << "row " << y << " byte " << i;
                }
            }
        }
    }
}

// Each processor path (SSE2, which every x86-64 processor has, and AVX2 with its 64-byte steps)
// over widths that leave every remainder of those steps, out of place and in place: the same
// bytes, each the rule's.
TEST(InvertFilter, EveryPathGivesTheRulesBytes)
{
    for (const int type : {int(image_type::RGB32), int(image_type::RGB64), int(image_type::MONO8), int(image_type::RGB24)}) {
        const int bpp = cvn_imagesource::bytes_per_pixel(type);
        // Widths are 1 to 20 one by one, then 27, 34 and so on up to 69. For MONO8, 69 bytes are
        // one 64-byte step and 5 left over.
        for (int width = 1; width <= 70; width += (width < 20 ? 1 : 7)) {
            // Source and destination share one stride here, so a single offset addresses the same
            // byte in both when the results are checked.
            const Frame src = random_frame(type, width, 2, width * bpp + 3, uint32_t(type * 1000 + width));
            const Frame before = random_frame(type, width, 2, width * bpp + 3, 99);
            std::vector<uint8_t> results[2][2]; // [path][in place]
            for (const int path : {0, 1}) {
                // Lives until the end of the loop body, so it covers both the out-of-place and the
                // in-place transform of this path.
                filter::ScopedCpuFeatureMask forced(path == 0 ? 0u : filter::detectedCpuFeatureMask());
                filter::InvertFilter f;
                ASSERT_TRUE(f.selectKernel(type));
                // Each path starts from the same destination bytes; otherwise the untouched ones
                // would differ and the whole-buffer comparisons would fail.
                Frame dst = before;
                f.transform(src.desc, dst.desc);
                results[path][0] = dst.bytes;
                Frame same = before; // the destination's fourth bytes stay; the rest comes from itself
                for (int y = 0; y < 2; ++y)
                    for (int i = 0; i < width * bpp; ++i) {
                        const bool fourth = (type == image_type::RGB32 && i % 4 == 3) || (type == image_type::RGB64 && i % 8 >= 6);
                        if (!fourth)
                            same.bytes[size_t(y) * same.desc.stride + i] = src.bytes[size_t(y) * src.desc.stride + i];
                    }
                f.transform(same.desc, same.desc);
                results[path][1] = same.bytes;
            }
            SCOPED_TRACE(testing::Message() << cvn_imagesource::image_type_to_string(type) << " width " << width);
            ASSERT_EQ(results[0][0], results[1][0]);
            ASSERT_EQ(results[0][1], results[0][0]) << "in place";
            ASSERT_EQ(results[1][1], results[0][0]) << "in place";
            // The four results are equal by now, so checking one of them against the rule covers
            // the others.
            for (int y = 0; y < 2; ++y)
                for (int i = 0; i < width * bpp; ++i) {
                    const bool fourth = (type == image_type::RGB32 && i % 4 == 3) || (type == image_type::RGB64 && i % 8 >= 6);
                    const size_t at = size_t(y) * src.desc.stride + i;
                    ASSERT_EQ(results[0][0][at], fourth ? before.bytes[at] : uint8_t(~src.bytes[at])) << "row " << y << " byte " << i;
                }
        }
    }
}

// Rows without padding are inverted as one run per range of rows, so pixels and vector steps
// straddle row ends: with and without padding on either side, in place, on each path and split
// over a worker pool, every row comes out as the rule gives it and padding stays.
TEST(InvertFilter, PackedRowsGiveEachRowsBytes)
{
    struct Layout {
        const char* what;
        int src_pad, dst_pad;
        bool in_place;
    };
    // The in-place case needs equal padding on both sides, since one buffer serves as source and
    // destination.
    const Layout layouts[] = {{"both packed", 0, 0, false}, {"source padded", 4, 0, false},
                              {"destination padded", 0, 8, false}, {"in place, packed", 0, 0, true}};
    const auto pool = std::make_shared<filter::WorkerPool>(3);
    struct Size {
        int w, h;
        bool pooled;
    };
    // With 5-pixel MONO8 rows, a 16-byte step covers rows 0 to 2 and the first byte of row 3. Only
    // the large size, 813737 pixels, is given the pool.
    const Size sizes[] = {{1, 5, false}, {5, 6, false}, {17, 3, false}, {23, 7, false}, {1021, 797, true}};
    for (const int type : {int(image_type::RGB32), int(image_type::RGB64), int(image_type::MONO8), int(image_type::RGB24)}) {
        const int bpp = cvn_imagesource::bytes_per_pixel(type);
        for (const Size size : sizes) {
            for (const Layout& layout : layouts) {
                const int w = size.w, h = size.h;
                const Frame src = random_frame(type, w, h, w * bpp + layout.src_pad, uint32_t(type * 7 + w));
                const Frame before = random_frame(type, w, h, w * bpp + layout.dst_pad, uint32_t(w + 1));
                for (const uint32_t path : {0u, filter::detectedCpuFeatureMask()}) {
                    SCOPED_TRACE(testing::Message() << cvn_imagesource::image_type_to_string(type) << " " << w << "x" << h
                                                    << " " << layout.what << " path " << path);
                    filter::ScopedCpuFeatureMask forced(path);
                    filter::InvertFilter f;
                    if (size.pooled)
                        f.setWorkerPool(pool);
                    ASSERT_TRUE(f.selectKernel(type));
                    Frame dst = before;
                    if (layout.in_place) { // the colour bytes come from src, the fourth bytes stay
                        // Both frames are packed in this layout, so one index fits both buffers,
                        // and i % 4 or i % 8 still finds the fourth channel because each row is a
                        // whole number of pixels. The spare last byte is left out.
                        for (size_t i = 0; i < dst.bytes.size() - 1; ++i) {
                            const bool fourth = (type == image_type::RGB32 && i % 4 == 3) ||
                                                (type == image_type::RGB64 && i % 8 >= 6);
                            if (!fourth)
                                dst.bytes[i] = src.bytes[i];
                        }
                        f.transform(dst.desc, dst.desc);
                    } else {
                        f.transform(src.desc, dst.desc);
                    }
                    for (int y = 0; y < h; ++y)
                        for (int i = 0; i < dst.desc.stride; ++i) {
                            const size_t at = size_t(y) * dst.desc.stride + i;
                            const bool fourth = (type == image_type::RGB32 && i % 4 == 3) ||
                                                (type == image_type::RGB64 && i % 8 >= 6);
                            // Holds for the in-place layout as well: its colour bytes started as
                            // those of src, and its fourth bytes as those of before.
                            const uint8_t want = i < w * bpp && !fourth
                                                     ? uint8_t(~src.bytes[size_t(y) * src.desc.stride + i])
                                                     : before.bytes[at];
                            ASSERT_EQ(dst.bytes[at], want) << "row " << y << " byte " << i;
                        }
                    // The row loops stop at height times stride; this catches a run that goes one
                    // byte too far.
                    ASSERT_EQ(dst.bytes.back(), before.bytes.back()) << "byte past the frame";
                }
            }
        }
    }
}

TEST(InvertFilter, WorkedSamplesAndTwiceRestores)
{
    // One filter serves three frame types, so the kernel is selected again before each type's
    // first transform.
    filter::InvertFilter f;
    Frame bayer(image_type::RGGB8, 2, 1);
    bayer.bytes[0] = 255;
    bayer.bytes[1] = 0;
    ASSERT_TRUE(f.selectKernel(image_type::RGGB8));
    f.transform(bayer.desc, bayer.desc); // in place
    EXPECT_EQ(bayer.bytes[0], 0);
    EXPECT_EQ(bayer.bytes[1], 255);

    Frame mono16(image_type::MONO16, 1, 1);
    mono16.setWord(0, 0, 0, 1);
    Frame out(image_type::MONO16, 1, 1);
    ASSERT_TRUE(f.selectKernel(image_type::MONO16));
    f.transform(mono16.desc, out.desc);
    // 65535 - 1 = 65534. Complementing the two bytes separately gives the same: 0x0001 becomes
    // 0xFFFE.
    EXPECT_EQ(out.word(0, 0, 0), 65534);

    Frame rgb64 = random_frame(image_type::RGB64, 7, 4, 0, 5);
    Frame once(image_type::RGB64, 7, 4);
    Frame twice(image_type::RGB64, 7, 4);
    ASSERT_TRUE(f.selectKernel(image_type::RGB64));
    f.transform(rgb64.desc, once.desc);
    f.transform(once.desc, twice.desc);
    // Compares three samples per pixel only: the fourth stays at the zero that twice was filled
    // with, whereas the source's is random.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            for (int s = 0; s < 3; ++s)
                EXPECT_EQ(twice.word(x, y, s), rgb64.word(x, y, s));
}

} // namespace
