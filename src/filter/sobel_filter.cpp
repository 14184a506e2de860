/*
 * Replaces each interior pixel with the approximate length of its 3 x 3 Sobel gradient, limited to
 * the largest sample value, and paints a one-pixel black border around the frame.
 * SobelFilter::magnitude sets the rounding rule, and the SSE2 and AVX2 helpers repeat it operation
 * by operation, so the path that handles a pixel does not show in the result. Both 8-bit formats
 * run through transform8, which writes the border, splits the interior rows over forRows and hands
 * one byte position along each row from AVX2 to SSE2 to scalar code; 16-bit samples use a scalar
 * loop. Source and destination must not overlap, because rows are still read as neighbours after
 * output has been written.
 */
#include "filter/sobel_filter.h"

#include "filter/cpu_features.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace filter {

namespace {

using cvn_imagesource::image_descriptor;

// Minuend for the first guess at 1 / sqrt(f), taken from the bit pattern of f. The scalar and
// vector rules share it, since a different guess would change the truncated results.
constexpr int32_t magic = 0x5F3759DF;

// The magnitude of one 8-bit sample position; a, b and c point at the same byte of the rows
// above, at and below the centre, d is the distance to the same channel of the next pixel.
inline uint8_t sobel8(const uint8_t* a, const uint8_t* b, const uint8_t* c, ptrdiff_t d)
{
    // Right column minus left column, weighted 1, 2, 1. With 8-bit samples the result lies between
    // -1020 and 1020 (4 * 255).
    const int gx = (a[d] - a[-d]) + 2 * (b[d] - b[-d]) + (c[d] - c[-d]);
    const int gy = (c[-d] + 2 * c[0] + c[d]) - (a[-d] + 2 * a[0] + a[d]);
    return static_cast<uint8_t>(SobelFilter::magnitude(int64_t(gx) * gx + int64_t(gy) * gy, 255));
}

// Byte positions [begin, end) of an interior row, by the rule; the vector variants below hand
// the positions they leave over to it.
void row8_scalar(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, ptrdiff_t begin, ptrdiff_t end,
    ptrdiff_t d)
{
    // An empty range (begin == end) writes nothing, which happens when the vector steps end
    // exactly at the row's last interior byte.
    for (ptrdiff_t i = begin; i < end; ++i)
        out[i] = sobel8(a + i, b + i, c + i, d);
}

// ---- SSE2: 16 byte positions per step ----

// gx and gy of eight positions in 16-bit lanes, from the rows' bytes widened to 16 bits.
struct Gradients128 {
    // Signed values from -1020 to 1020, so 16-bit lanes hold them and the intermediate sums
    // without wrapping.
    __m128i gx, gy;
};

inline Gradients128 gradients128(__m128i am, __m128i a0, __m128i ap, __m128i bm, __m128i bp, __m128i cm, __m128i c0,
    __m128i cp)
{
    // The shift by 1 doubles the middle row's difference; it is also right for negative
    // differences, as two's complement lanes stay in range.
    const __m128i gx = _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(ap, am), _mm_sub_epi16(cp, cm)),
        _mm_slli_epi16(_mm_sub_epi16(bp, bm), 1));
    const __m128i top = _mm_add_epi16(_mm_add_epi16(am, ap), _mm_slli_epi16(a0, 1));
    const __m128i bottom = _mm_add_epi16(_mm_add_epi16(cm, cp), _mm_slli_epi16(c0, 1));
    return {gx, _mm_sub_epi16(bottom, top)};
}

// The magnitude rule on four sums of squares (exact in float, as they stay below 2^24).
inline __m128i magnitude128(__m128i s)
{
    const __m128 f = _mm_cvtepi32_ps(s);
    // The logical shift matches the scalar rule's arithmetic one because f is never negative, so
    // its sign bit is 0.
    const __m128i bits = _mm_sub_epi32(_mm_set1_epi32(magic), _mm_srli_epi32(_mm_castps_si128(f), 1));
    const __m128 y = _mm_castsi128_ps(bits);
    // Keep this grouping the same as in SobelFilter::magnitude: float products round at each step,
    // and another order could move a result across a whole number before truncation.
    const __m128 t = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(f, _mm_set1_ps(0.5f)), y), y);
    const __m128 r = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.5f), t), y), f);
    return _mm_cvttps_epi32(r);
}

// Eight 16-bit gradient pairs to eight 16-bit magnitudes.
inline __m128i magnitudes128(const Gradients128& g)
{
    // Puts gx and gy of one position side by side, so that the multiply-add squares both and sums
    // them in one 32-bit lane: the pair (3, 4) gives 25.
    const __m128i lo = _mm_unpacklo_epi16(g.gx, g.gy);
    const __m128i hi = _mm_unpackhi_epi16(g.gx, g.gy);
    const __m128i s_lo = _mm_madd_epi16(lo, lo); // gx * gx + gy * gy
    const __m128i s_hi = _mm_madd_epi16(hi, hi);
    // The signed pack to 16 bits changes nothing, since the sums are at most 2 * 1020 * 1020 =
    // 2080800 and their roots stay below 1443. The limit of 255 is applied later, by the caller's
    // pack to bytes.
    return _mm_packs_epi32(magnitude128(s_lo), magnitude128(s_hi));
}

// Unaligned load, needed because the neighbours lie d bytes either side of the current position.
inline __m128i load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Handles whole 16-byte steps from begin and returns the first position not written, from which
// the caller goes on. For RGB32, begin must lie on a pixel boundary, or `opaque` would land on a
// colour byte.
ptrdiff_t row8_sse2(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, ptrdiff_t begin, ptrdiff_t end,
    ptrdiff_t d, uint32_t opaque)
{
    const __m128i zero = _mm_setzero_si128();
    // One pixel's mask in each 32-bit lane: 0xFF000000 sets the byte at the highest address of
    // every RGB32 pixel to 255, and 0 leaves MONO8 results as they are.
    const __m128i fourth = _mm_set1_epi32(int32_t(opaque));
    ptrdiff_t i = begin;
    // The furthest load ends at byte i + d + 15, which is at most end + d - 1, the last byte of
    // the row's pixels, so no step reads past them.
    for (; i + 16 <= end; i += 16) {
        const __m128i am = load128(a + i - d), a0 = load128(a + i), ap = load128(a + i + d);
        const __m128i bm = load128(b + i - d), bp = load128(b + i + d);
        const __m128i cm = load128(c + i - d), c0 = load128(c + i), cp = load128(c + i + d);
        const __m128i lo = magnitudes128(gradients128(_mm_unpacklo_epi8(am, zero), _mm_unpacklo_epi8(a0, zero),
            _mm_unpacklo_epi8(ap, zero), _mm_unpacklo_epi8(bm, zero), _mm_unpacklo_epi8(bp, zero),
            _mm_unpacklo_epi8(cm, zero), _mm_unpacklo_epi8(c0, zero), _mm_unpacklo_epi8(cp, zero)));
        const __m128i hi = magnitudes128(gradients128(_mm_unpackhi_epi8(am, zero), _mm_unpackhi_epi8(a0, zero),
            _mm_unpackhi_epi8(ap, zero), _mm_unpackhi_epi8(bm, zero), _mm_unpackhi_epi8(bp, zero),
            _mm_unpackhi_epi8(cm, zero), _mm_unpackhi_epi8(c0, zero), _mm_unpackhi_epi8(cp, zero)));
        // packus limits each magnitude to 255, as the rule does
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_packus_epi16(lo, hi), fourth));
    }
    return i;
}

// ---- AVX2: 32 byte positions per step; the 128-bit halves are unpacked and packed alike, so
// the bytes come out in order ----

#define DODADAR_AVX2 __attribute__((target("avx2")))

struct Gradients256 {
    __m256i gx, gy;
};

DODADAR_AVX2 inline Gradients256 gradients256(__m256i am, __m256i a0, __m256i ap, __m256i bm, __m256i bp, __m256i cm,
    __m256i c0, __m256i cp)
{
    const __m256i gx = _mm256_add_epi16(_mm256_add_epi16(_mm256_sub_epi16(ap, am), _mm256_sub_epi16(cp, cm)),
        _mm256_slli_epi16(_mm256_sub_epi16(bp, bm), 1));
    const __m256i top = _mm256_add_epi16(_mm256_add_epi16(am, ap), _mm256_slli_epi16(a0, 1));
    const __m256i bottom = _mm256_add_epi16(_mm256_add_epi16(cm, cp), _mm256_slli_epi16(c0, 1));
    return {gx, _mm256_sub_epi16(bottom, top)};
}

// The same steps as magnitude128 on eight sums; a change to one must be made in the other and in
// SobelFilter::magnitude.
DODADAR_AVX2 inline __m256i magnitude256(__m256i s)
{
    const __m256 f = _mm256_cvtepi32_ps(s);
    const __m256i bits = _mm256_sub_epi32(_mm256_set1_epi32(magic), _mm256_srli_epi32(_mm256_castps_si256(f), 1));
    const __m256 y = _mm256_castsi256_ps(bits);
    const __m256 t = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(f, _mm256_set1_ps(0.5f)), y), y);
    const __m256 r = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.5f), t), y), f);
    return _mm256_cvttps_epi32(r);
}

DODADAR_AVX2 inline __m256i magnitudes256(const Gradients256& g)
{
    const __m256i lo = _mm256_unpacklo_epi16(g.gx, g.gy);
    const __m256i hi = _mm256_unpackhi_epi16(g.gx, g.gy);
    return _mm256_packs_epi32(magnitude256(_mm256_madd_epi16(lo, lo)), magnitude256(_mm256_madd_epi16(hi, hi)));
}

DODADAR_AVX2 inline __m256i load256(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Same contract as row8_sse2 with 32-byte steps. It may run only after the CPU check for AVX2,
// because the target attribute lets the compiler use those instructions throughout.
DODADAR_AVX2 ptrdiff_t row8_avx2(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* out, ptrdiff_t begin,
    ptrdiff_t end, ptrdiff_t d, uint32_t opaque)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i fourth = _mm256_set1_epi32(int32_t(opaque));
    ptrdiff_t i = begin;
    for (; i + 32 <= end; i += 32) {
        const __m256i am = load256(a + i - d), a0 = load256(a + i), ap = load256(a + i + d);
        const __m256i bm = load256(b + i - d), bp = load256(b + i + d);
        const __m256i cm = load256(c + i - d), c0 = load256(c + i), cp = load256(c + i + d);
        // Within each 128-bit half, `lo` takes the low eight bytes: positions 0-7 and 16-23, while
        // `hi` takes 8-15 and 24-31. The final pack joins them half by half into 0-15 and 16-31.
        const __m256i lo = magnitudes256(gradients256(_mm256_unpacklo_epi8(am, zero), _mm256_unpacklo_epi8(a0, zero),
            _mm256_unpacklo_epi8(ap, zero), _mm256_unpacklo_epi8(bm, zero), _mm256_unpacklo_epi8(bp, zero),
            _mm256_unpacklo_epi8(cm, zero), _mm256_unpacklo_epi8(c0, zero), _mm256_unpacklo_epi8(cp, zero)));
        const __m256i hi = magnitudes256(gradients256(_mm256_unpackhi_epi8(am, zero), _mm256_unpackhi_epi8(a0, zero),
            _mm256_unpackhi_epi8(ap, zero), _mm256_unpackhi_epi8(bm, zero), _mm256_unpackhi_epi8(bp, zero),
            _mm256_unpackhi_epi8(cm, zero), _mm256_unpackhi_epi8(c0, zero), _mm256_unpackhi_epi8(cp, zero)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(_mm256_packus_epi16(lo, hi), fourth));
    }
    return i;
}

#undef DODADAR_AVX2

// Writes the border: the first and last rows whole, the first and last pixel of every other row.
// `border` is one pixel's bytes.
void write_border(const image_descriptor& src, const image_descriptor& dst, const uint8_t* border, size_t bpp)
{
    const int32_t w = src.width;
    const int32_t h = src.height;
    if (w <= 0 || h <= 0)
        return;
    auto fill_row = [&](int32_t y) {
        uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
        for (int32_t x = 0; x < w; ++x)
            std::memcpy(d + size_t(x) * bpp, border, bpp);
    };
    fill_row(0);
    // A frame of one row has been filled already; with two rows this completes it and the loop
    // below does not run.
    if (h > 1)
        fill_row(h - 1);
    for (int32_t y = 1; y < h - 1; ++y) {
        uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
        std::memcpy(d, border, bpp);
        // In a frame one pixel wide this is the same pixel as the first, written twice with the
        // same bytes.
        std::memcpy(d + size_t(w - 1) * bpp, border, bpp);
    }
}

// The 8-bit kernels: MONO8 (d = 1) and RGB32 (d = 4, every byte computed, then the fourth byte
// made opaque). The interior rows are split over the filter's worker pool.
void transform8(const FilterBase& filter, const image_descriptor& src, const image_descriptor& dst, ptrdiff_t d)
{
    const bool rgb32 = d == 4;
    const uint8_t border[4] = {0, 0, 0, 255};
    write_border(src, dst, border, size_t(d));
    // With at most two columns or rows every pixel is border and has just been written.
    if (src.width <= 2 || src.height <= 2)
        return;
    const uint32_t mask = cpuFeatureMask();
    const bool avx2 = hasCpuFeatures(mask, CpuFeature_AVX2);
    const bool sse2 = hasCpuFeatures(mask, CpuFeature_SSE2);
    const uint32_t opaque = rgb32 ? 0xFF000000u : 0u;
    const ptrdiff_t begin = d;                         // pixel 1
    const ptrdiff_t end = ptrdiff_t(src.width - 1) * d; // past pixel width - 2
    // forRows counts interior rows from 0, so the body adds 1: a height of 5 gives rows 0 to 2
    // here and y from 1 to 3. Each y writes only its own output row, so ranges can run on
    // different threads.
    filter.forRows(src.height - 2, src.width, [&](int32_t first, int32_t last) {
        for (int32_t y = first + 1; y < last + 1; ++y) {
            const uint8_t* b = src.data + ptrdiff_t(y) * src.stride;
            const uint8_t* a = b - src.stride;
            const uint8_t* c = b + src.stride;
            uint8_t* out = dst.data + ptrdiff_t(y) * dst.stride;
            ptrdiff_t i = begin;
            // Each stage starts where the one before stopped. A MONO8 row of width 50 has
            // positions 1 to 48: AVX2 covers 1 to 32, SSE2 33 to 48, and nothing is left for the
            // scalar loop.
            if (avx2)
                i = row8_avx2(a, b, c, out, i, end, d, opaque);
            if (sse2)
                i = row8_sse2(a, b, c, out, i, end, d, opaque);
            row8_scalar(a, b, c, out, i, end, d);
            // Here i still lies on a pixel boundary, as it starts at 4 and moves by 16 or 32. At
            // width 20, end is 76; AVX2 stops at 68, and the scalar rest gets its fourth bytes set
            // at 71 and 75.
            if (rgb32) // the vector steps cover whole pixels, so only the scalar rest needs this
                for (ptrdiff_t p = i + 3; p < end; p += 4)
                    out[p] = 255;
        }
    });
}

// Copies the two bytes in the machine's own order; memcpy avoids the alignment and aliasing rules
// that a uint16_t pointer into byte data would have to meet.
inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

// Approximate square root of s, truncated and limited to max; s must not be negative. The single
// refinement step tends to land slightly low, so exact roots can come out one less: s = 10000
// gives about 99.84, hence 99. Using std::sqrt instead would change output bytes and part the
// scalar path from the vector ones.
uint32_t SobelFilter::magnitude(int64_t s, uint32_t max)
{
    const float f = static_cast<float>(s);
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    // Halving and negating the bit pattern roughly halves and negates the exponent, which gives
    // the guess at 1 / sqrt(f).
    bits = magic - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, 4);
    const float t = ((f * 0.5f) * y) * y;
    // One Newton step refines the guess, and the factor f turns 1 / sqrt(f) into sqrt(f). There is
    // no division, so s = 0 needs no special case: y is large but finite, and the product is 0.
    const float r = ((1.5f - t) * y) * f;
    const uint32_t m = static_cast<uint32_t>(r); // r >= 0, far below 2^32
    return m < max ? m : max;
}

SobelFilter::SobelFilter() : FilterBase(L"Sobel")
{
    addKernel<kernel_mono8>();
    addKernel<kernel_mono16>();
    addKernel<kernel_rgb32>();
}

void SobelFilter::kernel_mono8::transform(FilterBase& filter, const image_descriptor& src, const image_descriptor& dst)
{
    transform8(filter, src, dst, 1);
}

void SobelFilter::kernel_rgb32::transform(FilterBase& filter, const image_descriptor& src, const image_descriptor& dst)
{
    transform8(filter, src, dst, 4);
}

void SobelFilter::kernel_mono16::transform(FilterBase& filter, const image_descriptor& src, const image_descriptor& dst)
{
    const uint8_t border[2] = {0, 0};
    write_border(src, dst, border, 2);
    filter.forRows(src.height - 2, src.width, [&](int32_t first, int32_t last) {
        for (int32_t y = first + 1; y < last + 1; ++y) {
            const uint8_t* b = src.data + ptrdiff_t(y) * src.stride;
            const uint8_t* a = b - src.stride;
            const uint8_t* c = b + src.stride;
            uint8_t* out = dst.data + ptrdiff_t(y) * dst.stride;
            for (int32_t x = 1; x < src.width - 1; ++x) {
                const ptrdiff_t l = 2 * ptrdiff_t(x - 1), m = 2 * ptrdiff_t(x), r = 2 * ptrdiff_t(x + 1);
                // 64-bit arithmetic is needed: a gradient reaches 4 * 65535 = 262140, whose
                // square, about 6.9e10, does not fit in 32 bits.
                const int64_t gx = (int64_t(load16(a + r)) - load16(a + l)) + 2 * (int64_t(load16(b + r)) - load16(b + l)) +
                                   (int64_t(load16(c + r)) - load16(c + l));
                const int64_t gy = (int64_t(load16(c + l)) + 2 * int64_t(load16(c + m)) + load16(c + r)) -
                                   (int64_t(load16(a + l)) + 2 * int64_t(load16(a + m)) + load16(a + r));
                const uint16_t v = static_cast<uint16_t>(magnitude(gx * gx + gy * gy, 65535));
                std::memcpy(out + m, &v, 2);
            }
        }
    });
}

} // namespace filter
