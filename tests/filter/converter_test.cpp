#include "filter/converter.h"
#include "filter/converter_rows.h"
#include "filter/cpu_features.h"
#include "filter_test_support.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <stdexcept>

using namespace filtertest;
using namespace cvn_imagesource;
using filter::Converter;

namespace {

std::vector<uint8_t> convert(int in, int out, int w, int h, const std::vector<uint8_t>& pixels, bool bottom_up = false,
                             uint8_t sentinel = 0xA5)
{
    Frame src(in, w, h, 0, 0, bottom_up);
    std::copy(pixels.begin(), pixels.end(), src.bytes.begin());
    Frame dst(out, w, h, 0, sentinel);
    Converter c;
    EXPECT_TRUE(c.selectKernel(in, out));
    c.transform(src.desc, dst.desc);
    dst.bytes.pop_back(); // the guard byte past the frame
    return dst.bytes;
}

// The paths a kernel can take on this machine: the scalar rule and each vector variant.
std::vector<uint32_t> featurePaths()
{
    const uint32_t all = filter::detectedCpuFeatureMask();
    std::vector<uint32_t> paths{0};
    const uint32_t ssse3 = filter::CpuFeature_MMX | filter::CpuFeature_SSE | filter::CpuFeature_SSE2 |
                           filter::CpuFeature_SSE3 | filter::CpuFeature_SSSE3;
    if ((all & ssse3) == ssse3)
        paths.push_back(ssse3);
    if (all != ssse3 && all != 0)
        paths.push_back(all);
    return paths;
}

// `size` bytes that end where an inaccessible page begins: touching a byte past them faults.
class BytesBeforeAGuardPage {
public:
    explicit BytesBeforeAGuardPage(size_t size)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mappedBytes = (size + page - 1) / page * page + page;
        void* p = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        base = static_cast<uint8_t*>(p);
        if (mprotect(base + mappedBytes - page, page, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
        data = base + mappedBytes - page - size;
    }
    ~BytesBeforeAGuardPage() { munmap(base, mappedBytes); }
    BytesBeforeAGuardPage(const BytesBeforeAGuardPage&) = delete;
    BytesBeforeAGuardPage& operator=(const BytesBeforeAGuardPage&) = delete;

    uint8_t* data = nullptr;

private:
    uint8_t* base = nullptr;
    size_t mappedBytes = 0;
};

} // namespace

TEST(Converter, SelectsExactPairsAndKeepsTheKernelWhileThePairStays)
{
    Converter c;
    const std::pair<int, int> missing[] = {{RGB24, RGB24}, {RGB24, RGB64}, {MONO8, MONO16}, {YUY2, RGB32}, {RGGB8, MONO8},
                                           {MONO16, RGB24}, {RGB64, MONO16}, {RGGB16, RGB24}, {RGGB8, GRBG8}};
    for (auto [in, out] : missing) {
        SCOPED_TRACE(image_type_to_string(in) + " -> " + image_type_to_string(out));
        EXPECT_FALSE(c.selectKernel(in, out));
    }

    ASSERT_TRUE(c.selectKernel(MONO8, RGB32));
    const auto kept = c.getCurrentKernel();
    ASSERT_TRUE(c.selectKernel(MONO8, RGB32));
    EXPECT_EQ(c.getCurrentKernel(), kept);
    ASSERT_TRUE(c.selectKernel(MONO8, RGB24));
    ASSERT_TRUE(c.selectKernel(MONO8, RGB32));
    EXPECT_NE(c.getCurrentKernel(), kept);

    EXPECT_FALSE(c.selectKernel(RGB24, RGB64));
    EXPECT_EQ(c.getCurrentKernel(), nullptr);
    Frame src(RGB24, 1, 1), dst(RGB64, 1, 1);
    try {
        c.transform(src.desc, dst.desc);
        FAIL() << "transform without a kernel must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No Kernel available in Filter: Converter");
    }
    EXPECT_FALSE(c.isEnabled());
}

TEST(Converter, RegistersItsThirtyThreePairsInOrder)
{
    const std::pair<int, int> expected[] = {
        {1, 2},  {1, 4},  {9, 2},  {9, 4},  {4, 2},  {4, 1},  {4, 3},  {2, 4},  {2, 9},  {2, 5},  {2, 8},
        {2, 6},  {2, 7},  {2, 1},  {2, 3},  {3, 2},  {3, 5},  {3, 8},  {3, 6},  {3, 7},  {3, 4},  {8, 2},
        {6, 2},  {5, 2},  {7, 2},  {13, 2}, {11, 2}, {10, 2}, {12, 2}, {10, 4}, {13, 4}, {11, 4}, {12, 4}};
    Converter c;
    const auto& regs = c.getRegistrations();
    ASSERT_EQ(regs.size(), std::size(expected));
    for (size_t i = 0; i < regs.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(regs[i].inputType, expected[i].first);
        EXPECT_EQ(regs[i].outputType, expected[i].second);
        const auto k = regs[i].factory();
        EXPECT_EQ(k->inputType, expected[i].first);
        EXPECT_EQ(k->outputType, expected[i].second);
    }
    const auto types = c.supportedTypes();
    EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 8), (std::vector<int>{1, 1, 9, 9, 4, 4, 4, 2}));
}

// Per-pixel kernels against values worked out by hand: grey weights (150 G + 79 R + 27 B) >> 8,
// 16-bit narrowing to the high byte, widening by << 8, the alpha each kernel writes.
TEST(ConverterKernels, PerPixelValues)
{
    struct Case {
        const char* what;
        int in, out, w;
        std::vector<uint8_t> src, expected;
    };
    const Case cases[] = {
        {"rgb24 to rgb32 adds opaque alpha", RGB24, RGB32, 1, {10, 20, 30}, {10, 20, 30, 255}},
        {"rgb24 grey: white, red, green, blue, (10, 20, 30)", RGB24, MONO8, 5,
         {255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 10, 20, 30}, {255, 78, 149, 26, 22}},
        {"rgb32 grey ignores alpha", RGB32, MONO8, 3, {255, 255, 255, 0, 0, 0, 255, 9, 10, 20, 30, 77}, {255, 78, 22}},
        {"rgb64 grey uses the high bytes", RGB64, MONO8, 1, {0xFF, 10, 0xFF, 20, 0xFF, 30, 0, 0}, {22}},
        {"mono16 to rgb32", MONO16, RGB32, 1, {0xAB, 0x12}, {0x12, 0x12, 0x12, 255}},
        {"mono16 to mono8", MONO16, MONO8, 2, {0xAB, 0x12, 0xFF, 0x00}, {0x12, 0x00}},
        {"mono8 to rgb32", MONO8, RGB32, 1, {7}, {7, 7, 7, 255}},
        {"mono8 to rgb24", MONO8, RGB24, 1, {7}, {7, 7, 7}},
        {"mono8 to rgb64: 255 and 0, alpha 0xFF00 both", MONO8, RGB64, 2, {255, 0},
         {0, 255, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255}},
        {"rgb32 to mono16 scales grey by 255", RGB32, MONO16, 2, {255, 255, 255, 0, 10, 20, 30, 0}, {0x01, 0xFE, 0xEA, 0x15}},
        {"rgb32 to rgb24 drops alpha", RGB32, RGB24, 1, {1, 2, 3, 4}, {1, 2, 3}},
        {"rgb32 to rgb64: << 8, alpha 0xFFFF even from alpha 0", RGB32, RGB64, 1, {1, 2, 255, 0},
         {0, 1, 0, 2, 0, 255, 255, 255}},
        {"rgb64 to rgb32 takes high bytes", RGB64, RGB32, 1, {0xAB, 0x12, 0xCD, 0x34, 0xEF, 0x56, 0, 0},
         {0x12, 0x34, 0x56, 255}},
        {"RGGB16 to mono8", RGGB16, MONO8, 1, {0xAB, 0x12}, {0x12}},
        {"GRBG16 to mono8", GRBG16, MONO8, 1, {0xAB, 0x12}, {0x12}},
        {"GBRG16 to mono8", GBRG16, MONO8, 1, {0xAB, 0x12}, {0x12}},
        {"BGGR16 to mono8", BGGR16, MONO8, 1, {0xAB, 0x12}, {0x12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t path : featurePaths()) {
            filter::ScopedCpuFeatureMask force(path);
            EXPECT_EQ(convert(c.in, c.out, c.w, 1, c.src), c.expected);
        }
    }
}

TEST(ConverterKernels, OnlyTheRgb64KernelsTurnBottomUpFramesUpright)
{
    // Two rows of one pixel each; the first stored row is the picture's bottom row.
    EXPECT_EQ(convert(RGB24, RGB32, 1, 2, {1, 1, 1, 2, 2, 2}, true), (std::vector<uint8_t>{1, 1, 1, 255, 2, 2, 2, 255}));
    EXPECT_EQ(convert(RGB64, RGB32, 1, 2, {0, 1, 0, 1, 0, 1, 0, 0, 0, 2, 0, 2, 0, 2, 0, 0}, true),
              (std::vector<uint8_t>{2, 2, 2, 255, 1, 1, 1, 255}));
    EXPECT_EQ(convert(RGB32, RGB64, 1, 2, {1, 1, 1, 0, 2, 2, 2, 0}, true),
              (std::vector<uint8_t>{0, 2, 0, 2, 0, 2, 255, 255, 0, 1, 0, 1, 0, 1, 255, 255}));
    EXPECT_EQ(convert(RGB64, MONO8, 1, 2, {0, 1, 0, 1, 0, 1, 0, 0, 0, 2, 0, 2, 0, 2, 0, 0}, true),
              (std::vector<uint8_t>{2, 1})); // the weights add up to 256: grey(v, v, v) = v
    EXPECT_EQ(convert(MONO8, RGB24, 1, 2, {1, 2}, true), (std::vector<uint8_t>{1, 1, 1, 2, 2, 2}));
    // To Bayer honours it too: the RGGB cell's R comes from the picture's top-left pixel.
    const std::vector<uint8_t> bottomUp2x2 = {/* bottom row */ 0, 0, 1, 0, 0, 0, 2, 0,
                                              /* top row */ 0, 0, 3, 0, 0, 4, 0, 0};
    EXPECT_EQ(convert(RGB32, RGGB8, 2, 2, bottomUp2x2, true)[0], 3);
}

// The four Bayer patterns on one 2 x 2 window [a b / c d]: the destination pixel (0, 0) takes its
// colours from fixed window positions; alpha is never written.
TEST(ConverterKernels, BayerToRgb32TakesFixedWindowPositions)
{
    const uint8_t S = 0xA5; // what the destination held
    struct Case {
        int type8, type16;
        uint8_t r, g, b;
    };
    const uint8_t a = 10, b = 20, c = 30, d = 40;
    const Case cases[] = {{RGGB8, RGGB16, a, b, d}, {GRBG8, GRBG16, b, a, c}, {GBRG8, GBRG16, c, a, b}, {BGGR8, BGGR16, d, b, a}};
    for (const auto& k : cases) {
        SCOPED_TRACE(image_type_to_string(k.type8));
        const std::vector<uint8_t> expected = {k.b, k.g, k.r, S, S, S, S, S, S, S, S, S, S, S, S, S};
        EXPECT_EQ(convert(k.type8, RGB32, 2, 2, {a, b, c, d}), expected);
        EXPECT_EQ(convert(k.type16, RGB32, 2, 2, {0xEE, a, 0xEE, b, 0xEE, c, 0xEE, d}), expected);
    }

    // 3 x 3 RGGB8: only pixels (0..1, 0..1) are written. Pixel (1, 0) reads its R from sample
    // (1, 0), its G from (2, 0) and its B from (2, 1): a green, a red and a green sample.
    const auto out = convert(RGGB8, RGB32, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const std::vector<uint8_t> expected = {5, 2, 1, S, 6, 3, 2, S, S, S, S, S,  //
                                           8, 5, 4, S, 9, 6, 5, S, S, S, S, S,  //
                                           S, S, S, S, S, S, S, S, S, S, S, S};
    EXPECT_EQ(out, expected);
}

TEST(ConverterKernels, RgbToBayerWritesWholeCellsOnly)
{
    const uint8_t S = 0xA5;
    // Pixel (x, y) has B = 10 (x + 2y) + 1, G = ... + 2, R = ... + 3.
    const std::vector<uint8_t> rgb32 = {1, 2, 3, 0, 11, 12, 13, 0, 21, 22, 23, 0, 31, 32, 33, 0};
    std::vector<uint8_t> rgb64;
    for (uint8_t v : rgb32) {
        rgb64.push_back(0x77);
        rgb64.push_back(v);
    }
    struct Case {
        int type;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {{RGGB8, {3, 12, 22, 31}}, {GRBG8, {2, 13, 21, 32}}, {GBRG8, {2, 11, 23, 32}}, {BGGR8, {1, 12, 22, 33}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(image_type_to_string(k.type));
        EXPECT_EQ(convert(RGB32, k.type, 2, 2, rgb32), k.expected);
        EXPECT_EQ(convert(RGB64, k.type, 2, 2, rgb64), k.expected);
    }
    // A 3 x 3 source: only the top-left 2 x 2 samples.
    std::vector<uint8_t> src(3 * 3 * 4, 9);
    EXPECT_EQ(convert(RGB32, RGGB8, 3, 3, src), (std::vector<uint8_t>{9, 9, S, 9, 9, S, S, S, S}));
}

// Every kernel on every path, over awkward sizes, padded strides and both row orders: no byte
// outside the kernel's own pixel bytes changes, every byte it owns is written, and each vector
// variant gives exactly the scalar rule's bytes.
TEST(ConverterKernels, VectorVariantsEqualScalarAndStayInsideTheirBytes)
{
    const auto paths = featurePaths();
    ASSERT_GE(paths.size(), 1u);
    std::mt19937 rng(1234);
    const int widths[] = {0, 1, 2, 3, 15, 16, 17, 18, 31, 33, 47, 70};
    const int heights[] = {1, 2, 3, 4};
    Converter probe;
    for (const auto& reg : probe.getRegistrations()) {
        const int in = reg.inputType, out = reg.outputType;
        const bool fromBayer = is_bayer(in) && out == RGB32;
        const bool toBayer = is_bayer(out);
        for (int w : widths) {
            for (int h : heights) {
                for (bool bottom_up : {false, true}) {
                    SCOPED_TRACE(image_type_to_string(in) + " -> " + image_type_to_string(out) + " " + std::to_string(w) +
                                 "x" + std::to_string(h) + (bottom_up ? " bottom-up" : ""));
                    Frame src(in, w, h, w * bytes_per_pixel(in) + 3, 0, bottom_up);
                    for (auto& v : src.bytes)
                        v = static_cast<uint8_t>(rng());
                    const int outStride = w * bytes_per_pixel(out) + 5;
                    const auto owned = [&](size_t i) {
                        const int y = static_cast<int>(i / outStride);
                        const int byte = static_cast<int>(i % outStride);
                        const int x = byte / bytes_per_pixel(out);
                        if (y >= h || x >= w)
                            return false;
                        if (fromBayer)
                            return x < w - 1 && y < h - 1 && byte % 4 != 3;
                        if (toBayer)
                            return x < (w & ~1) && y < (h & ~1);
                        return true;
                    };
                    std::vector<uint8_t> reference;
                    for (uint32_t path : paths) {
                        filter::ScopedCpuFeatureMask force(path);
                        std::vector<uint8_t> results[2];
                        const uint8_t sentinels[2] = {0x00, 0xFF};
                        for (int s = 0; s < 2; ++s) {
                            Frame dst(out, w, h, outStride, sentinels[s]);
                            Converter c;
                            ASSERT_TRUE(c.selectKernel(in, out));
                            c.transform(src.desc, dst.desc);
                            results[s] = dst.bytes;
                        }
                        for (size_t i = 0; i < results[0].size(); ++i) {
                            if (owned(i)) {
                                ASSERT_EQ(results[0][i], results[1][i]) << "owned byte " << i << " not written, path " << path;
                            } else {
                                ASSERT_EQ(results[0][i], 0x00) << "byte " << i << " written, path " << path;
                                ASSERT_EQ(results[1][i], 0xFF) << "byte " << i << " written, path " << path;
                            }
                        }
                        if (reference.empty())
                            reference = results[0];
                        else
                            ASSERT_EQ(results[0], reference) << "path " << path << " differs from the scalar rule";
                    }
                }
            }
        }
    }
}

// Kernels that widen the pixels convert long rows in pairs and pieces: every row of a frame comes
// out as that row converted alone, whatever the frame's height (odd heights leave a middle row
// without a partner) and wherever the pieces end, in both row orders.
TEST(ConverterKernels, LongRowsComeOutAsEachRowAlone)
{
    const std::pair<int, int> widening[] = {{RGB24, RGB32}, {MONO8, RGB32}, {MONO16, RGB32}, {MONO8, RGB24},
                                            {MONO8, RGB64}, {RGB32, RGB64}};
    std::mt19937 rng(77);
    for (const auto& [in, out] : widening) {
        for (const int w : {257, 512, 700}) {
            for (const int h : {2, 3, 6}) {
                for (const bool bottom_up : {false, true}) {
                    SCOPED_TRACE(image_type_to_string(in) + " -> " + image_type_to_string(out) + " " + std::to_string(w) +
                                 "x" + std::to_string(h) + (bottom_up ? " bottom-up" : ""));
                    Frame src(in, w, h, w * bytes_per_pixel(in) + 5, 0, bottom_up);
                    for (auto& v : src.bytes)
                        v = static_cast<uint8_t>(rng());
                    Frame dst(out, w, h, w * bytes_per_pixel(out) + 7, 0x3C);
                    Converter c;
                    ASSERT_TRUE(c.selectKernel(in, out));
                    c.transform(src.desc, dst.desc);
                    for (int y = 0; y < h; ++y) {
                        // RGB32 to RGB64 turns a bottom-up frame upright: output row y is picture row y
                        const bool upright = in == RGB32 && out == RGB64;
                        const uint8_t* row = upright ? src.desc.row(y) : src.bytes.data() + size_t(y) * src.desc.stride;
                        Frame one(in, w, 1);
                        std::copy(row, row + w * bytes_per_pixel(in), one.bytes.begin());
                        Frame alone(out, w, 1, 0, 0x3C);
                        Converter k;
                        ASSERT_TRUE(k.selectKernel(in, out));
                        k.transform(one.desc, alone.desc);
                        ASSERT_EQ(0, std::memcmp(dst.bytes.data() + size_t(y) * dst.desc.stride, alone.bytes.data(),
                                                 size_t(w) * bytes_per_pixel(out)))
                            << "row " << y;
                        for (int i = w * bytes_per_pixel(out); i < dst.desc.stride; ++i)
                            ASSERT_EQ(dst.bytes[size_t(y) * dst.desc.stride + i], 0x3C) << "padding of row " << y;
                    }
                }
            }
        }
    }
}

// RGB32 to grey on every path over widths around the widest variant's 32-pixel step, from an
// unaligned source: every byte is (150 G + 79 R + 27 B) >> 8, including the saturated colours
// where a narrower sum would wrap, and the alpha byte never counts.
TEST(ConverterKernels, Rgb32GreyIsTheWeightedSumOnEveryPath)
{
    std::mt19937 rng(35);
    for (const int w : {31, 32, 33, 63, 64, 65, 96, 127, 1925}) {
        Frame src(RGB32, w, 2, w * 4 + 3);
        for (auto& v : src.bytes)
            v = static_cast<uint8_t>(rng());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < w; x += 3)
                std::fill_n(src.at(x, y), 3, x % 2 ? 255 : 0);
        for (const uint32_t path : featurePaths()) {
            SCOPED_TRACE(testing::Message() << "width " << w << " path " << path);
            filter::ScopedCpuFeatureMask force(path);
            Frame dst(MONO8, w, 2, w + 1, 0x5A);
            Converter c;
            ASSERT_TRUE(c.selectKernel(RGB32, MONO8));
            c.transform(src.desc, dst.desc);
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = src.at(x, y);
                    ASSERT_EQ(*dst.at(x, y), (150 * p[1] + 79 * p[2] + 27 * p[0]) >> 8) << "pixel " << x << " row " << y;
                }
                ASSERT_EQ(dst.bytes[size_t(y) * dst.desc.stride + w], 0x5A) << "padding of row " << y;
            }
        }
    }
}

// The AVX-512 rows against their scalar rule over widths around their 16-pixel step and the point
// where the last full 64-byte load would end past the row: source and destination each end at an
// inaccessible page, so a read or write past the row faults, and the bytes must be the rule's.
TEST(ConverterKernels, Avx512RowsGiveTheRulesBytesAndStayInsideTheRow)
{
    using namespace filter;
    if (!hasCpuFeatures(detectedAvx512FeatureMask(), Avx512_F | Avx512_BW | Avx512_VBMI))
        GTEST_SKIP() << "no AVX-512 F/BW/VBMI on this processor";
    struct Case {
        const char* name;
        rows::Row scalar, wide;
        int in, out;
    };
    const Case cases[] = {{"RGB24 -> RGB32", rows::rgb24_to_rgb32_scalar, rows::rgb24_to_rgb32_avx512, 3, 4}};
    std::mt19937 rng(512);
    for (const Case& c : cases) {
        for (const int w : {1, 15, 16, 17, 21, 22, 23, 31, 32, 37, 38, 39, 48, 64, 65, 1925}) {
            SCOPED_TRACE(testing::Message() << c.name << " width " << w);
            BytesBeforeAGuardPage src(size_t(w) * c.in);
            BytesBeforeAGuardPage dst(size_t(w) * c.out);
            for (size_t i = 0; i < size_t(w) * c.in; ++i)
                src.data[i] = static_cast<uint8_t>(rng());
            std::vector<uint8_t> expected(size_t(w) * c.out, 0x5A);
            c.scalar(src.data, expected.data(), w);
            std::fill_n(dst.data, expected.size(), uint8_t(0x5A));
            c.wide(src.data, dst.data, w);
            ASSERT_EQ(std::vector<uint8_t>(dst.data, dst.data + expected.size()), expected);
        }
    }
}

// The converter takes the AVX-512 row when the processor has it and the AVX2 row when a forced
// mask hides it; both give the scalar rule's bytes over a padded, unaligned frame, row by row.
TEST(ConverterKernels, Avx512PathGivesTheRulesBytesThroughTheConverter)
{
    using namespace filter;
    const uint32_t wide = detectedAvx512FeatureMask();
    if (!hasCpuFeatures(wide, Avx512_F | Avx512_BW | Avx512_VBMI) ||
        !hasCpuFeatures(detectedCpuFeatureMask(), CpuFeature_AVX | CpuFeature_AVX2))
        GTEST_SKIP() << "no AVX-512 F/BW/VBMI on this processor";
    std::mt19937 rng(5120);
    for (const int w : {22, 70, 700}) {
        SCOPED_TRACE(testing::Message() << "RGB24 -> RGB32 width " << w);
        Frame src(RGB24, w, 5, w * 3 + 3);
        for (auto& v : src.bytes)
            v = static_cast<uint8_t>(rng());
        const auto run = [&](uint32_t mask, std::optional<uint32_t> wideMask) {
            ScopedCpuFeatureMask force(mask);
            std::optional<ScopedAvx512FeatureMask> forceWide;
            if (wideMask)
                forceWide.emplace(*wideMask);
            Frame dst(RGB32, w, 5, w * 4 + 5, 0x3C);
            Converter c;
            EXPECT_TRUE(c.selectKernel(RGB24, RGB32));
            c.transform(src.desc, dst.desc);
            return dst.bytes;
        };
        const auto scalar = run(0, std::nullopt);
        ASSERT_EQ(run(detectedCpuFeatureMask(), wide), scalar) << "AVX-512";
        ASSERT_EQ(run(detectedCpuFeatureMask(), std::nullopt), scalar) << "AVX2";
    }
}

// A forced CPU mask stands for a processor without AVX-512 unless the AVX-512 mask is forced too;
// each override restores the one it replaced.
TEST(CpuFeatures, Avx512MaskHidesBehindAForcedMaskAndHasItsOwnOverride)
{
    using namespace filter;
    const uint32_t detected = detectedAvx512FeatureMask();
    EXPECT_EQ(detected & ~0xFu, 0u);
    if (detected) {
        EXPECT_TRUE(detected & Avx512_F) << "no AVX-512 subset without the foundation";
    }
    EXPECT_EQ(avx512FeatureMask(), detected);
    {
        ScopedCpuFeatureMask forced(detectedCpuFeatureMask());
        EXPECT_EQ(avx512FeatureMask(), 0u);
        {
            ScopedAvx512FeatureMask wide(Avx512_F);
            EXPECT_EQ(avx512FeatureMask(), uint32_t(Avx512_F));
            {
                ScopedAvx512FeatureMask none(0);
                EXPECT_EQ(avx512FeatureMask(), 0u);
            }
            EXPECT_EQ(avx512FeatureMask(), uint32_t(Avx512_F));
        }
        EXPECT_EQ(avx512FeatureMask(), 0u);
    }
    EXPECT_EQ(avx512FeatureMask(), detected);
}

TEST(CpuFeatures, MaskIsStableAndOverridable)
{
    const uint32_t mask = filter::cpuFeatureMask();
    EXPECT_EQ(mask, filter::cpuFeatureMask());
    EXPECT_EQ(mask & ~0x37Fu, 0u) << "bit 7 and bits above 9 are always 0";
    // x86-64 always has SSE2.
    EXPECT_TRUE(filter::hasCpuFeatures(filter::detectedCpuFeatureMask(), filter::CpuFeature_SSE2));
    {
        filter::ScopedCpuFeatureMask none(0);
        EXPECT_EQ(filter::cpuFeatureMask(), 0u);
        {
            filter::ScopedCpuFeatureMask inner(filter::CpuFeature_SSE2);
            EXPECT_EQ(filter::cpuFeatureMask(), filter::CpuFeature_SSE2);
        }
        EXPECT_EQ(filter::cpuFeatureMask(), 0u);
    }
    EXPECT_EQ(filter::cpuFeatureMask(), filter::detectedCpuFeatureMask());
}
