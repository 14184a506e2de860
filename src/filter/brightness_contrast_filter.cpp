/*
 * Applies one linear rule for brightness and contrast to samples of 8 or 16 bits. The 8-bit
 * kernels build a small table for each call and, where the processor has AVX2, compute most of a
 * row directly and leave its tail to the table. The 16-bit kernels look every colour or grey
 * sample up in a large table that the filter object keeps between calls. Parameters and tables are
 * settled before forRows hands out the rows, so the row code only reads what it shares.
 */
#include "filter/brightness_contrast_filter.h"

#include "filter/cpu_features.h"
#include "helper/profiler.h"

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace filter {

namespace {

using cvn_imagesource::image_descriptor;

// Copies instead of casting the pointer, because p may be unaligned and the bytes are not uint16_t
// objects. The value is read in the machine's byte order, and store16 writes it the same way.
inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The one-byte rule on 32 samples per step, in the same single-precision multiply and add as the
// rule, so every byte equals the table's. The limits come after the truncation, from the packs'
// saturation: t <= 0 truncates to at most 0 and t >= 255 to at least 255 (t stays far inside
// the 32-bit range), so limiting before or after gives the same byte. Returns the number of
// bytes done; `fourth` is ORed into every 32-bit word (the opaque byte of RGB32).
__attribute__((target("avx2"))) size_t map8_avx2(const uint8_t* s, uint8_t* d, size_t n, float c, float offset,
    uint32_t fourth)
{
    const __m256 cc = _mm256_set1_ps(c);
    const __m256 oo = _mm256_set1_ps(offset);
    // The packs leave the 4-byte groups starting at samples 0, 8, 16, 24, 4, 12, 20, 28. Taking
    // words 0, 4, 1, 5 and so on restores 0, 4, 8, 12 up to 28.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i opaque = _mm256_set1_epi32(int32_t(fourth));
    size_t i = 0;
    // Whole blocks only: n = 100 stops at 96, and the caller finishes the last 4 bytes with its
    // table.
    for (; i + 32 <= n; i += 32) {
        __m256i r[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i + 8 * k));
            const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eight));
            // Multiply and add round separately here. A fused multiply-add rounds once and could
            // truncate to another byte than the table holds.
            r[k] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, cc), oo));
        }
        // the packs work within 128-bit halves; the permutation puts the 4-byte groups back in order
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
            _mm256_or_si256(_mm256_permutevar8x32_epi32(bytes, order), opaque));
    }
    return i;
}

} // namespace

BrightnessContastFilter::BrightnessContastFilter() : FilterBase(L"BrightnessContrast")
{
    // With both parameters at 0 the picture is unchanged: the factor is 1 and the offset 0.
    addIntParameterWithDefault(L"Brightness", 0, -50, 50, 0);
    addIntParameterWithDefault(L"Contrast", 0, 0, 100, 0);
    addKernel<RGGB8_kernel>();
    addKernel<BGGR8_kernel>();
    addKernel<GRBG8_kernel>();
    addKernel<GBRG8_kernel>();
    addKernel<MONO8_kernel>();
    addKernel<RGGB16_kernel>();
    addKernel<BGGR16_kernel>();
    addKernel<GRBG16_kernel>();
    addKernel<GBRG16_kernel>();
    addKernel<MONO16_kernel>();
    addKernel<kernel_rgb32>();
    addKernel<kernel_rgb64>();
}

// Brightness shifts by a share of the sample's maximum, contrast steepens the line. Brightness 10,
// contrast 50 and max 255 give c = 1.5 and d = 0.1 - 0.25 = -0.15, so the offset is -38.25; sample
// 128 becomes 192 - 38.25 = 153.75, stored as 153.
BrightnessContastFilter::Mapping BrightnessContastFilter::mapping(float max) const
{
    const int32_t brightness = getIntParameter(L"Brightness");
    const int32_t contrast = getIntParameter(L"Contrast");
    float c = static_cast<float>(contrast) / 100.0f;
    float d = static_cast<float>(brightness) / 100.0f;
    if (c > 0.0f) {
        // Moves the line down so that it turns about the middle of the range: with contrast alone,
        // max / 2 maps to itself, darker samples get darker and brighter ones brighter.
        d = d - c * 0.5f;
        c = c + 1.0f;
    } else {
        c = 1.0f;
    }
    return {c, d * max, max};
}

// Needs a mapping made for max 255: its results then fit a byte, while a larger max would wrap in
// the narrowing.
std::array<uint8_t, 256> BrightnessContastFilter::table8(const Mapping& m)
{
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v)
        t[v] = static_cast<uint8_t>(m.apply(v));
    return t;
}

// The pointer leads into the filter's own vector, and its entries hold until a later call finds
// another mapping. The kernels therefore fetch it once per frame, before the rows are handed out.
const uint16_t* BrightnessContastFilter::table16()
{
    const Mapping m = mapping(65535.0f);
    // An empty optional differs from every mapping, so the first call fills the table.
    if (table16Mapping != m) {
        table16Entries.resize(65536);
        for (uint32_t v = 0; v < 65536; ++v)
            table16Entries[v] = static_cast<uint16_t>(m.apply(v));
        // Recorded after the fill, so a resize that throws does not leave a mapping without its
        // table.
        table16Mapping = m;
    }
    return table16Entries.data();
}

template <cvn_imagesource::image_type Type>
void BrightnessContastFilter::kernel_mono8<Type>::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    ProfileScope scope("BrightnessContastFilter::transform");
    // The cast requires that the kernel is run with a BrightnessContastFilter; the other kernels
    // here rely on the same.
    const auto m = static_cast<BrightnessContastFilter&>(filter).mapping(255.0f);
    // Needed with AVX2 too: the last width % 32 samples of each row go through it.
    const auto t = BrightnessContastFilter::table8(m);
    const bool avx2 = hasCpuFeatures(cpuFeatureMask(), CpuFeature_AVX2);
    // A negative width would turn into a huge size_t; 0 makes the row loops do nothing.
    const size_t width = src.width > 0 ? size_t(src.width) : 0;
    filter.forRows(src.height, src.width, [&](int32_t begin, int32_t end) {
        for (int32_t y = begin; y < end; ++y) {
            // Widened before the multiplication, so the offset of a row far down a large frame
            // does not overflow 32 bits.
            const uint8_t* s = src.data + ptrdiff_t(y) * src.stride;
            uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
            const size_t done = avx2 ? map8_avx2(s, d, width, m.c, m.offset, 0) : 0;
            for (size_t x = done; x < width; ++x)
                d[x] = t[s[x]];
        }
    });
}

template <cvn_imagesource::image_type Type>
void BrightnessContastFilter::kernel_mono16<Type>::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    ProfileScope scope("BrightnessContastFilter::transform");
    const uint16_t* t = static_cast<BrightnessContastFilter&>(filter).table16();
    filter.forRows(src.height, src.width, [&](int32_t begin, int32_t end) {
        for (int32_t y = begin; y < end; ++y) {
            const uint8_t* s = src.data + ptrdiff_t(y) * src.stride;
            uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
            for (int32_t x = 0; x < src.width; ++x)
                store16(d + 2 * x, t[load16(s + 2 * x)]);
        }
    });
}

void BrightnessContastFilter::kernel_rgb32::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    ProfileScope scope("BrightnessContastFilter::transform");
    const auto m = static_cast<BrightnessContastFilter&>(filter).mapping(255.0f);
    const auto t = BrightnessContastFilter::table8(m);
    const bool avx2 = hasCpuFeatures(cpuFeatureMask(), CpuFeature_AVX2);
    const size_t width = src.width > 0 ? size_t(src.width) : 0;
    filter.forRows(src.height, src.width, [&](int32_t begin, int32_t end) {
        for (int32_t y = begin; y < end; ++y) {
            const uint8_t* s = src.data + ptrdiff_t(y) * src.stride;
            uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
            // Counts in bytes, four per pixel. Blocks of 32 bytes are 8 whole pixels, so the
            // division is exact: width 10 gives 40 bytes, 32 done, and pixels 8 and 9 are left to
            // the table.
            const size_t done = avx2 ? map8_avx2(s, d, width * 4, m.c, m.offset, 0xFF000000u) / 4 : 0;
            for (size_t x = done; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, s + 4 * x, 4);
                // Each mapped byte returns to the position it came from, so the order of the
                // colours does not matter here.
                const uint32_t out = uint32_t(t[v & 0xFF]) | uint32_t(t[v >> 8 & 0xFF]) << 8 |
                                     uint32_t(t[v >> 16 & 0xFF]) << 16 | 0xFF000000u;
                std::memcpy(d + 4 * x, &out, 4);
            }
        }
    });
}

void BrightnessContastFilter::kernel_rgb64::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    ProfileScope scope("BrightnessContastFilter::transform");
    const uint16_t* t = static_cast<BrightnessContastFilter&>(filter).table16();
    filter.forRows(src.height, src.width, [&](int32_t begin, int32_t end) {
        for (int32_t y = begin; y < end; ++y) {
            const uint8_t* s = src.data + ptrdiff_t(y) * src.stride;
            uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
            for (int32_t x = 0; x < src.width; ++x) {
                const uint8_t* p = s + 8 * ptrdiff_t(x);
                uint8_t* o = d + 8 * ptrdiff_t(x);
                store16(o, t[load16(p)]);
                store16(o + 2, t[load16(p + 2)]);
                store16(o + 4, t[load16(p + 4)]);
                // The source's fourth sample is neither read nor mapped.
                store16(o + 6, 0xFFFF);
            }
        }
    });
}

} // namespace filter
