/*
 * Turns a pixel's distance from the centre into an integer gain: distance, position between corner
 * and inner disc, table lookup, smoothstep, level, quotient. fillGainRows works out the vertical
 * part once per row, lets the AVX2 loop do the columns in eights and the scalar gain the rest. The
 * two share no state, but their steps must stay paired: a change of formula, grouping or limit in
 * one belongs in the other too.
 */
#include "filter/vignetting_gains.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace filter::Vignetting {

namespace {

inline int32_t gain(const GainRule& g, float dx, float rowTerm)
{
    const float D = dx * dx + rowTerm;
    // One Newton step of the fast inverse square root, times D: the radius. Its exact value
    // would change about one gain in eight by one.
    int32_t bits;
    std::memcpy(&bits, &D, 4);
    bits = 0x5F3759DF - (bits >> 1);
    float y0;
    std::memcpy(&y0, &bits, 4);
    const float r = ((1.5f - (y0 * (D * 0.5f)) * y0) * y0) * D;
    float v = r - g.rin;
    // Written as a negated comparison so that a NaN also ends as 0.
    if (!(v > 0.0f))
        v = 0.0f;
    float F = 1.0f - v / g.span;
    if (!(F > 0.0f))
        F = 0.0f;
    if (!(F < 1.0f))
        F = 1.0f;
    // F is 1 inside the disc and 0 at the corner; its limits keep the row index within 0..255. For
    // G = 0.5, S is 0.75 - 0.25 = 0.5; with bounds 0.5 and 1 the level is 0.75 and the gain 255 /
    // 0.75 = 340.
    const float G = g.power[size_t(static_cast<int>(F * 255.0f)) * size_t(g.columns)];
    const float S = ((G * 3.0f) * G) - (((G + G) * G) * G);
    const float L = S * g.diff + g.lower;
    const float q = g.top / L;
    if (std::isnan(q)) // 0 / 0: "Higher Bound" 0 where the level is 0 too; nothing to brighten
        return 0;
    // This limit keeps the products of 16-bit samples below 2^31 and the quotient within the range
    // that a cast to int32_t allows.
    if (std::isinf(q) || q >= 32767.0f)
        return 32767;
    return static_cast<int32_t>(q);
}

#define DODADAR_AVX2 __attribute__((target("avx2")))

DODADAR_AVX2 int32_t gain_row_avx2(const GainRule& g, float rowTerm, int32_t* out)
{
    const __m256 cx = _mm256_set1_ps(g.cx);
    const __m256 row = _mm256_set1_ps(rowTerm);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i columns = _mm256_set1_epi32(g.columns);
    int32_t j = 0;
    for (; j + 8 <= g.width; j += 8) {
        const __m256 dx = _mm256_sub_ps(
            _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))), cx);
        const __m256 D = _mm256_add_ps(_mm256_mul_ps(dx, dx), row);
        const __m256 y0 = _mm256_castsi256_ps(
            _mm256_sub_epi32(_mm256_set1_epi32(0x5F3759DF), _mm256_srai_epi32(_mm256_castps_si256(D), 1)));
        const __m256 r = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.5f), _mm256_mul_ps(_mm256_mul_ps(y0, _mm256_mul_ps(D, _mm256_set1_ps(0.5f))), y0)), y0),
            D);
        __m256 v = _mm256_sub_ps(r, _mm256_set1_ps(g.rin));
        v = _mm256_and_ps(v, _mm256_cmp_ps(v, zero, _CMP_GT_OQ)); // not above 0 (or not a number): 0
        __m256 F = _mm256_sub_ps(one, _mm256_div_ps(v, _mm256_set1_ps(g.span)));
        F = _mm256_and_ps(F, _mm256_cmp_ps(F, zero, _CMP_GT_OQ));
        F = _mm256_blendv_ps(one, F, _mm256_cmp_ps(F, one, _CMP_LT_OQ)); // not below 1: 1
        const __m256i k = _mm256_cvttps_epi32(_mm256_mul_ps(F, _mm256_set1_ps(255.0f)));
        // The gather's scale of 4 turns float indices into byte offsets; k * columns walks down
        // the setting's column.
        const __m256 G = _mm256_i32gather_ps(g.power, _mm256_mullo_epi32(k, columns), 4);
        const __m256 S = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(G, _mm256_set1_ps(3.0f)), G),
                                       _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(G, G), G), G));
        const __m256 L = _mm256_add_ps(_mm256_mul_ps(S, _mm256_set1_ps(g.diff)), _mm256_set1_ps(g.lower));
        const __m256 q = _mm256_div_ps(_mm256_set1_ps(g.top), L);
        const __m256 nan = _mm256_cmp_ps(q, q, _CMP_UNORD_Q);
        const __m256 infinite = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), q),
                                              _mm256_set1_ps(INFINITY), _CMP_EQ_OQ);
        const __m256 limited = _mm256_or_ps(infinite, _mm256_cmp_ps(q, _mm256_set1_ps(32767.0f), _CMP_GE_OQ));
        // Lanes that hold NaN, infinity or too large a value convert to the minimum integer; the
        // two masks then replace them with 32767 or 0, as the scalar branches do.
        __m256i result = _mm256_cvttps_epi32(q);
        result = _mm256_blendv_epi8(result, _mm256_set1_epi32(32767), _mm256_castps_si256(limited));
        result = _mm256_andnot_si256(_mm256_castps_si256(nan), result);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), result);
    }
    return j;
}

#undef DODADAR_AVX2

} // namespace

void fillGainRows(const GainRule& g, int32_t* gains, int32_t first, int32_t last, bool avx2)
{
    for (int32_t i = first; i < last; ++i) {
        const float dy = float(i) - g.cy;
        const float rowTerm = dy * dy;
        int32_t* out = gains + ptrdiff_t(i) * g.width;
        for (int32_t j = avx2 ? gain_row_avx2(g, rowTerm, out) : 0; j < g.width; ++j)
            out[j] = gain(g, float(j) - g.cx, rowTerm);
    }
}

} // namespace filter::Vignetting
