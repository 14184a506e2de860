/*
 * Multiplies every sample of a frame by a gain looked up per pixel, and rebuilds that gain map
 * when the frame size or a parameter has changed. Parameter changes land in atomics and raise a
 * flag, which the frame thread clears before it rebuilds. A kernel then hands for_rows a vector
 * row function and a scalar rule: the vector steps do the front of each row, the scalar rule the
 * pixels left over. Both must round and clamp alike, or the result would change at the seam.
 */
#include "filter/vignetting_filter.h"

#include "filter/cpu_features.h"
#include "filter/vignetting_gains.h"

#include <immintrin.h> // SSE4.1, and AVX2 for RGB32

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace filter::Vignetting {

namespace {

using cvn_imagesource::image_descriptor;

// Also the table's row stride: neighbouring entries differ in the exponent, so one setting's curve
// is read by stepping 255 floats at a time.
constexpr int power_columns = 255;

inline uint8_t scale8(uint32_t p, int32_t gain)
{
    // A gain of 384 is 1.5: sample 100 gives 38400 >> 8 = 150, while sample 200 gives 300 and is
    // cut to 255.
    const uint32_t v = (p * uint32_t(gain)) >> 8;
    return static_cast<uint8_t>(v < 255 ? v : 255);
}

inline uint16_t scale16(uint32_t p, int32_t gain)
{
    const uint32_t v = (p * uint32_t(gain)) >> 8; // at most 65535 * 32767, below 2^31
    return static_cast<uint16_t>(v < 65535 ? v : 65535);
}

#define DODADAR_SSE41 __attribute__((target("sse4.1")))

// Products of 32-bit lanes, shifted, limited to 16 bits by the unsigned saturating pack.
DODADAR_SSE41 inline __m128i scaled(__m128i samples, __m128i gains)
{
    // The low 32 bits hold the whole product because no gain exceeds 32767. The shifted lanes
    // therefore stay non-negative, which _mm_packus_epi32 needs: it reads its input as signed and
    // would turn a negative lane into 0.
    return _mm_srli_epi32(_mm_mullo_epi32(samples, gains), 8);
}

DODADAR_SSE41 inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// 16 samples per step. Each function returns the number of pixels it did; the scalar rule does
// the rest of the row.
DODADAR_SSE41 int32_t row8_sse41(const uint8_t* s, uint8_t* d, const int32_t* g, int32_t n)
{
    int32_t x = 0;
    // A step runs only with 16 samples left; a width of 1000 gives 62 steps, returns 992 and
    // leaves 8 samples.
    for (; x + 16 <= n; x += 16) {
        const __m128i v = load(s + x);
        const __m128i a = scaled(_mm_cvtepu8_epi32(v), load(g + x));
        const __m128i b = scaled(_mm_cvtepu8_epi32(_mm_srli_si128(v, 4)), load(g + x + 4));
        const __m128i c = scaled(_mm_cvtepu8_epi32(_mm_srli_si128(v, 8)), load(g + x + 8));
        const __m128i e = scaled(_mm_cvtepu8_epi32(_mm_srli_si128(v, 12)), load(g + x + 12));
        // Two packs limit in turn, the first to 65535, the second to 255. The second reads signed
        // 16-bit lanes, which works because 255 * 32767 >> 8 is 32639, still below 32768.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
            _mm_packus_epi16(_mm_packus_epi32(a, b), _mm_packus_epi32(c, e)));
    }
    return x;
}

// 8 samples per step.
DODADAR_SSE41 int32_t row16_sse41(const uint8_t* s, uint8_t* d, const int32_t* g, int32_t n)
{
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i v = load(s + 2 * ptrdiff_t(x));
        const __m128i a = scaled(_mm_cvtepu16_epi32(v), load(g + x));
        const __m128i b = scaled(_mm_cvtepu16_epi32(_mm_srli_si128(v, 8)), load(g + x + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * ptrdiff_t(x)), _mm_packus_epi32(a, b));
    }
    return x;
}

// 4 pixels per step, each pixel's gain spread over its four bytes.
DODADAR_SSE41 int32_t row_rgb32_sse41(const uint8_t* s, uint8_t* d, const int32_t* g, int32_t n)
{
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i v = load(s + 4 * ptrdiff_t(x));
        const __m128i gains = load(g + x);
        const __m128i p0 = scaled(_mm_cvtepu8_epi32(v), _mm_shuffle_epi32(gains, 0x00));
        const __m128i p1 = scaled(_mm_cvtepu8_epi32(_mm_srli_si128(v, 4)), _mm_shuffle_epi32(gains, 0x55));
        const __m128i p2 = scaled(_mm_cvtepu8_epi32(_mm_srli_si128(v, 8)), _mm_shuffle_epi32(gains, 0xAA));
        const __m128i p3 = scaled(_mm_cvtepu8_epi32(_mm_srli_si128(v, 12)), _mm_shuffle_epi32(gains, 0xFF));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * ptrdiff_t(x)),
            _mm_packus_epi16(_mm_packus_epi32(p0, p1), _mm_packus_epi32(p2, p3)));
    }
    return x;
}

// 4 pixels (12 bytes) per step; reads and writes exactly those 12 bytes.
DODADAR_SSE41 int32_t row_rgb24_sse41(const uint8_t* s, uint8_t* d, const int32_t* g, int32_t n)
{
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const uint8_t* p = s + 3 * ptrdiff_t(x);
        // The loop condition vouches for 12 bytes only. A 16-byte load could run past the end of
        // the last row, so eight and four bytes are read apart and joined, with zeros above them.
        int32_t last;
        std::memcpy(&last, p + 8, 4);
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(last));
        const __m128i gains = load(g + x);
        // bytes 0-3: B0 G0 R0 B1; 4-7: G1 R1 B2 G2; 8-11: R2 B3 G3 R3
        const __m128i a = scaled(_mm_cvtepu8_epi32(v), _mm_shuffle_epi32(gains, _MM_SHUFFLE(1, 0, 0, 0)));
        // _MM_SHUFFLE names its lanes from high to low: (2, 2, 1, 1) yields gains 1, 1, 2, 2,
        // matching the bytes G1 R1 B2 G2.
        const __m128i b = scaled(_mm_cvtepu8_epi32(_mm_srli_si128(v, 4)), _mm_shuffle_epi32(gains, _MM_SHUFFLE(2, 2, 1, 1)));
        const __m128i c = scaled(_mm_cvtepu8_epi32(_mm_srli_si128(v, 8)), _mm_shuffle_epi32(gains, _MM_SHUFFLE(3, 3, 3, 2)));
        const __m128i out = _mm_packus_epi16(_mm_packus_epi32(a, b), _mm_packus_epi32(c, _mm_setzero_si128()));
        uint8_t* o = d + 3 * ptrdiff_t(x);
        // Eight bytes, then four: a full 16-byte store would put the zero padding over the next
        // four bytes of the destination.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), out);
        const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
        std::memcpy(o + 8, &tail, 4);
    }
    return x;
}

#undef DODADAR_SSE41

#define DODADAR_AVX2 __attribute__((target("avx2")))

// 8 pixels per step, two at a time widened to 32-bit lanes beside their gains; the rest of the
// row by the SSE4.1 steps.
DODADAR_AVX2 int32_t row_rgb32_avx2(const uint8_t* s, uint8_t* d, const int32_t* g, int32_t n)
{
    const __m256i pairs[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                              _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const uint8_t* p = s + 4 * ptrdiff_t(x);
        const __m256i gains = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + x));
        __m256i v[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i samples = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * k)));
            v[k] = _mm256_srli_epi32(_mm256_mullo_epi32(samples, _mm256_permutevar8x32_epi32(gains, pairs[k])), 8);
        }
        // the packs work within 128-bit halves; the permutation puts the pixels back in order
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(v[0], v[1]), _mm256_packus_epi32(v[2], v[3]));
        // After the packs the pixels lie as 0 2 4 6 in the lower half and 1 3 5 7 in the upper
        // one; taking lanes 0, 4, 1, 5 and so on restores 0 to 7.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * ptrdiff_t(x)),
            _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    }
    // Byte pointers advance by 4 * x, gains by x. With 15 pixels this loop does 8 and the SSE4.1
    // loop 4, which leaves 3 to the scalar rule.
    return x + row_rgb32_sse41(s + 4 * ptrdiff_t(x), d + 4 * ptrdiff_t(x), g + x, n - x);
}

#undef DODADAR_AVX2

bool use_vector() { return hasCpuFeatures(cpuFeatureMask(), CpuFeature_SSE41); }

// Runs a row function over every row, each image at its own stride, the gains row by row.
template <class Vector, class Scalar>
void for_rows(const VignettingFilter& f, const image_descriptor& src, const image_descriptor& dst, Vector vector,
    Scalar scalar)
{
    const bool fast = use_vector();
    const int32_t* gains = f.getGainMap().data();
    f.forRows(src.height, src.width, [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
            // Image rows follow their strides, while the gain rows lie width apart without
            // padding. The loops go by the size of src alone, so dst must have room for as many
            // pixels.
            const uint8_t* s = src.data + ptrdiff_t(y) * src.stride;
            uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
            const int32_t* g = gains + ptrdiff_t(y) * src.width;
            const int32_t done = fast ? vector(s, d, g, src.width) : 0;
            for (int32_t x = done; x < src.width; ++x)
                scalar(s, d, g, x);
        }
    });
}

} // namespace

VignettingFilter::VignettingFilter() : FilterBase(L"Vignetting")
{
    addFloatParameterWithDefault(L"Lower Bound", 0.5f, 0.0f, 1.0f, 0.5f);
    addFloatParameterWithDefault(L"Higher Bound", 1.0f, 0.0f, 1.0f, 1.0f);
    addFloatParameterWithDefault(L"Power", 1.0f, 0.1f, 1.95f, 1.0f);
    addFloatParameterWithDefault(L"Inner Offset", 0.0f, 0.0f, 0.9f, 0.0f);
    // The callback holds a bare this, which is why the destructor has to remove it. The atomics
    // start with the same defaults as the parameters above and the dirty flag starts set, so a
    // first frame needs no change event.
    setChangeCallback([this](helper::Parameter* changed) { onParametersChanged(changed); });
    // The Bayer formats use the same code as the mono ones: the gain depends on the position
    // alone, not on the colour of a sample.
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
    addKernel<Kernel_RGB32>();
    addKernel<Kernel_RGB24>();
}

VignettingFilter::~VignettingFilter()
{
    // Nothing may call back into a half-destroyed filter.
    setChangeCallback(nullptr);
}

void VignettingFilter::onParametersChanged(helper::Parameter*)
{
    // Values first, flag last: the release store pairs with the exchange in transform, so whoever
    // sees the flag sees these values. A build running between two of the stores may mix old and
    // new settings, but the flag raised afterwards brings another build.
    lowerBound.store(getFloatParameter(L"Lower Bound"));
    higherBound.store(getFloatParameter(L"Higher Bound"));
    power.store(getFloatParameter(L"Power"));
    innerOffset.store(getFloatParameter(L"Inner Offset"));
    gainDirty.store(true, std::memory_order_release);
}

const float* VignettingFilter::powTable()
{
    // A function-local static: its initialisation runs once, and every other caller waits for it.
    static const std::vector<float> table = [] {
        // 65280 floats. Row 0 is all 0 and row 255 all 1 whatever the exponent, so the power bends
        // the curve between the two bounds without moving its ends.
        std::vector<float> t(size_t(256) * power_columns);
        for (int k = 0; k < 256; ++k)
            for (int m = 0; m < power_columns; ++m)
                t[size_t(k) * power_columns + m] = powf(float(k) / 255.0f, float(m + 1) / 100.0f);
        return t;
    }();
    return table.data();
}

void VignettingFilter::transform(const image_descriptor& src, const image_descriptor& dst)
{
    if (src.width != gainWidth || src.height != gainHeight) {
        gainWidth = src.width;
        gainHeight = src.height;
        gainMap.resize(size_t(std::max(gainWidth, 0)) * size_t(std::max(gainHeight, 0)), 0);
        // Needed even when the element count stays the same: from 640 x 480 to 480 x 640 the
        // resize does nothing, yet the rows start elsewhere. Relaxed order is enough, since this
        // thread reads the flag itself just below.
        gainDirty.store(true, std::memory_order_relaxed);
    }
    // Cleared before the build, so that a change arriving during it causes another build.
    if (gainDirty.exchange(false, std::memory_order_acq_rel))
        buildGainMap();
    FilterBase::transform(src, dst);
}

void VignettingFilter::buildGainMap()
{
    const float* table = powTable();
    const float lower = lowerBound.load();
    const float higher = higherBound.load();
    const float inner = innerOffset.load();
    // With the column limited to 254, the largest index is 255 * 255 + 254 = 65279, the table's
    // last entry.
    const int m = std::clamp(static_cast<int>(power.load() * 100.0f), 0, power_columns - 1);

    const float W = float(gainWidth);
    const float H = float(gainHeight);
    const float cx = W * 0.5f;
    const float cy = H * 0.5f;
    // A 640 x 480 frame has its centre at (320, 240) and rmax 400. With the default parameters the
    // gain is 255 at the centre and 510 at pixel (0, 0), where the level has fallen to 0.5.
    const float rmax = std::sqrt(cy * cy + cx * cx);
    const float rin = rmax * inner;
    const GainRule rule{gainWidth, cx, cy, rin, rmax - rin, higher * 255.0f, higher - lower, lower, table + m,
                        power_columns};
    const bool avx2 = hasCpuFeatures(cpuFeatureMask(), CpuFeature_AVX | CpuFeature_AVX2);
    forRows(gainHeight, gainWidth, [&](int32_t first, int32_t last) {
        fillGainRows(rule, gainMap.data(), first, last, avx2);
    });
}

template <cvn_imagesource::image_type Type>
void VignettingFilter::Kernel_Y800<Type>::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    for_rows(static_cast<const VignettingFilter&>(filter), src, dst, row8_sse41,
        [](const uint8_t* s, uint8_t* d, const int32_t* g, int32_t x) { d[x] = scale8(s[x], g[x]); });
}

template <cvn_imagesource::image_type Type>
void VignettingFilter::Kernel_Y16<Type>::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    for_rows(static_cast<const VignettingFilter&>(filter), src, dst, row16_sse41,
        [](const uint8_t* s, uint8_t* d, const int32_t* g, int32_t x) {
            // memcpy instead of a uint16_t pointer, since the bytes need not be aligned for one.
            uint16_t v;
            std::memcpy(&v, s + 2 * ptrdiff_t(x), 2);
            v = scale16(v, g[x]);
            std::memcpy(d + 2 * ptrdiff_t(x), &v, 2);
        });
}

void VignettingFilter::Kernel_RGB24::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    for_rows(static_cast<const VignettingFilter&>(filter), src, dst, row_rgb24_sse41,
        [](const uint8_t* s, uint8_t* d, const int32_t* g, int32_t x) {
            for (int c = 0; c < 3; ++c)
                d[3 * ptrdiff_t(x) + c] = scale8(s[3 * ptrdiff_t(x) + c], g[x]);
        });
}

void VignettingFilter::Kernel_RGB32::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    // The fourth byte is scaled like the colour bytes on every path.
    const bool avx2 = hasCpuFeatures(cpuFeatureMask(), CpuFeature_AVX | CpuFeature_AVX2);
    // for_rows still asks for SSE4.1 itself: with that bit masked out, the scalar rule does the
    // whole row, even if AVX2 is enabled.
    for_rows(static_cast<const VignettingFilter&>(filter), src, dst, avx2 ? row_rgb32_avx2 : row_rgb32_sse41,
        [](const uint8_t* s, uint8_t* d, const int32_t* g, int32_t x) {
            for (int c = 0; c < 4; ++c)
                d[4 * ptrdiff_t(x) + c] = scale8(s[4 * ptrdiff_t(x) + c], g[x]);
        });
}

} // namespace filter::Vignetting
