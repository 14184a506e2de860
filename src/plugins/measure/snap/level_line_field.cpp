/*
 * Turns an 8-bit grey picture into two float fields, the gradient weight and the level-line angle,
 * from the 2 x 2 block at each pixel. One entry point applies the scalar rule throughout; the
 * other handles eight pixels at a time with SSE2 and finishes each row with that scalar rule. Both
 * then fill the last column and row, which have no full block. The vector path repeats the scalar
 * arithmetic step by step, so a change to the rule or to fastmath::atan2 has to be made in both
 * forms. No state is kept between calls: everything goes into the caller's buffers.
 */
#include "plugins/measure/snap/level_line_field.h"

#include "plugins/measure/snap/fast_math.h"

#include <emmintrin.h> // SSE2 is part of every x86-64 processor, so it needs no run-time choice

#include <cstddef>

namespace Dodadar {

namespace fm = fastmath;

namespace {

// Reads column x + 1 of both rows, so x must stay below the last column. For a vertical edge with
// 10, 50 in both rows, com1 = com2 = 40, gx = 80 and gy = 0, which gives the weight 3200 and,
// above the threshold, the angle π/2: the level line runs along the edge.
inline void pixelRule(const uint8_t* r0, const uint8_t* r1, int x, int32_t threshold, float* angle, float* weight)
{
    const int com1 = int(r1[x + 1]) - int(r0[x]);
    const int com2 = int(r0[x + 1]) - int(r1[x]);
    const int gx = com1 + com2;
    const int gy = com1 - com2;
    // The sum equals 2 * (com1² + com2²), so the shift loses nothing. The weight is at most 2 *
    // 255² = 130050, which a float holds exactly.
    const int32_t g = (gx * gx + gy * gy) >> 1;
    *weight = float(g);
    *angle = g > threshold ? fm::atan2(float(gx), float(-gy)) : fm::notDefined;
}

// Works bit by bit, so each mask lane must be all ones or all zeros, as the SSE comparisons
// deliver it.
inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// fastmath::atan2 on four lanes: every branch computed, the scalar rule's choice selected, so
// each lane gets the scalar result bit for bit.
inline __m128 atan2x4(__m128 y, __m128 x)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 k = _mm_set1_ps(0.28f);
    const __m128 pi = _mm_set1_ps(fm::pi);
    const __m128 halfPi = _mm_set1_ps(fm::halfPi);
    // Clears the sign bit, which is fabs for a lane.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));

    const __m128 z = _mm_div_ps(y, x); // lanes with x = 0 are replaced below
    const __m128 zz = _mm_mul_ps(z, z);
    const __m128 xNegative = _mm_cmplt_ps(x, zero);
    const __m128 yNegative = _mm_cmplt_ps(y, zero);

    __m128 inner = _mm_div_ps(z, _mm_add_ps(one, _mm_mul_ps(k, zz)));
    inner = select(xNegative, select(yNegative, _mm_sub_ps(inner, pi), _mm_add_ps(inner, pi)), inner);
    // The branch for |z| >= 1. For y = -2, x = 1: z = -2, π/2 + 2 / 4.28 is about 2.038, and less
    // π that is -1.104, against a true -1.107.
    __m128 outer = _mm_sub_ps(halfPi, _mm_div_ps(z, _mm_add_ps(zz, k)));
    outer = select(yNegative, _mm_sub_ps(outer, pi), outer);
    const __m128 r = select(_mm_cmplt_ps(_mm_and_ps(z, magnitude), one), inner, outer);

    const __m128 axis = select(_mm_cmpgt_ps(y, zero), halfPi, select(yNegative, _mm_sub_ps(zero, halfPi), zero));
    // Chosen last, so that an infinity or NaN from dividing by zero is discarded whatever the
    // earlier selections made of it.
    return select(_mm_cmpeq_ps(x, zero), axis, r);
}

// Four 16-bit lanes sign-extended to floats.
inline __m128 lowFloats(__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)); }
// Doubling a lane puts its value in the upper half of 32 bits, and the arithmetic shift brings it
// down with its sign: 0xFFFE becomes 0xFFFEFFFE, then -2.
inline __m128 highFloats(__m128i v) { return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)); }

// The weight is stored for all four pixels, also those at or below the threshold; only the angle
// depends on it.
inline void storeFour(__m128i g, __m128 y, __m128 x, __m128i threshold, float* angle, float* weight)
{
    const __m128 defined = _mm_castsi128_ps(_mm_cmpgt_epi32(g, threshold));
    _mm_storeu_ps(weight, _mm_cvtepi32_ps(g));
    // Flat parts of a picture have no angle anywhere: spare them the divisions.
    if (_mm_movemask_ps(defined) == 0)
        _mm_storeu_ps(angle, _mm_set1_ps(fm::notDefined));
    else
        _mm_storeu_ps(angle, select(defined, atan2x4(y, x), _mm_set1_ps(fm::notDefined)));
}

// Needed because the main loops stop one short and the detector reuses its buffers, so old values
// would survive here. With xsize 4, ysize 3 and stride 6 the column is at 10, 16 and 22 and the
// row at 19 to 22.
void lastColumnAndRow(int xsize, int ysize, int32_t stride, float* angle, float* weight)
{
    for (int y = 0; y < ysize; ++y) {
        const size_t i = size_t(y + 1) * size_t(stride) + size_t(xsize);
        angle[i] = fm::notDefined;
        weight[i] = 0.0f;
    }
    const size_t last = size_t(ysize) * size_t(stride) + 1;
    for (int x = 0; x < xsize; ++x) {
        angle[last + size_t(x)] = fm::notDefined;
        weight[last + size_t(x)] = 0.0f;
    }
}

} // namespace

void computeLevelLineFieldScalar(const uint8_t* image, int xsize, int ysize, int32_t threshold, int32_t stride,
    float* angle, float* weight)
{
    // The picture's rows are packed, xsize bytes apart; stride applies to the output only. A
    // picture one pixel wide or high gets no angle at all.
    for (int y = 0; y + 1 < ysize; ++y) {
        const uint8_t* r0 = image + size_t(y) * size_t(xsize);
        const uint8_t* r1 = r0 + xsize;
        const size_t base = size_t(y + 1) * size_t(stride) + 1;
        for (int x = 0; x + 1 < xsize; ++x)
            pixelRule(r0, r1, x, threshold, angle + base + size_t(x), weight + base + size_t(x));
    }
    lastColumnAndRow(xsize, ysize, stride, angle, weight);
}

void computeLevelLineField(const uint8_t* image, int xsize, int ysize, int32_t threshold, int32_t stride,
    float* angle, float* weight)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi32(threshold);
    for (int y = 0; y + 1 < ysize; ++y) {
        const uint8_t* r0 = image + size_t(y) * size_t(xsize);
        const uint8_t* r1 = r0 + xsize;
        const size_t base = size_t(y + 1) * size_t(stride) + 1;
        int x = 0;
        // Eight pixels read nine bytes of each row.
        for (; x + 9 <= xsize; x += 8) {
            const auto load = [&](const uint8_t* p) {
                return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            };
            const __m128i p00 = load(r0 + x);
            const __m128i p10 = load(r0 + x + 1);
            const __m128i p01 = load(r1 + x);
            const __m128i p11 = load(r1 + x + 1);
            // Differences lie within ±255 and their sums within ±510, so 16-bit lanes cannot
            // overflow.
            const __m128i com1 = _mm_sub_epi16(p11, p00);
            const __m128i com2 = _mm_sub_epi16(p10, p01);
            const __m128i gx = _mm_add_epi16(com1, com2);
            const __m128i gy = _mm_sub_epi16(com1, com2);
            const __m128i minusGy = _mm_sub_epi16(zero, gy);
            const __m128i pairsLow = _mm_unpacklo_epi16(gx, gy);
            const __m128i pairsHigh = _mm_unpackhi_epi16(gx, gy);
            // With gx and gy interleaved, the multiply-add yields gx² + gy² of one pixel in each
            // 32-bit lane.
            const __m128i gLow = _mm_srai_epi32(_mm_madd_epi16(pairsLow, pairsLow), 1);
            const __m128i gHigh = _mm_srai_epi32(_mm_madd_epi16(pairsHigh, pairsHigh), 1);
            float* a = angle + base + size_t(x);
            float* w = weight + base + size_t(x);
            storeFour(gLow, lowFloats(gx), lowFloats(minusGy), limit, a, w);
            storeFour(gHigh, highFloats(gx), highFloats(minusGy), limit, a + 4, w + 4);
        }
        // Takes the pixels that no full group covers: for xsize 20 the groups start at 0 and 8,
        // and this loop does 16 to 18. Rows narrower than nine pixels are done here entirely.
        for (; x + 1 < xsize; ++x)
            pixelRule(r0, r1, x, threshold, angle + base + size_t(x), weight + base + size_t(x));
    }
    lastColumnAndRow(xsize, ysize, stride, angle, weight);
}

} // namespace Dodadar
