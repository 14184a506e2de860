#include "filter/perspective_maps.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace filter::Perspective {

namespace {

using Position = PerspectiveFilter::SourcePosition;
using Weights = PerspectiveFilter::Weights;

// An entry for source position (sx, sy): the top-left pixel (x, y) and weights in sixteenths.
inline void set_entry(Position* p, Weights* w, float sx, float sy, int32_t x, int32_t y)
{
    const auto ix = static_cast<int32_t>(sx);
    const auto iy = static_cast<int32_t>(sy);
    const auto wx0 = static_cast<int16_t>((1.0f - (sx - float(ix))) * 16.0f);
    const auto wy0 = static_cast<int16_t>((1.0f - (sy - float(iy))) * 16.0f);
    *p = {x, y};
    *w = {wx0, int16_t(16 - wx0), wy0, int16_t(16 - wy0)};
}

inline void set_unmapped(Position* p, Weights* w)
{
    *p = {0, 0};
    *w = {0, 0, 0, 0};
}

// atan(s) / s for the column offset fx and row offset fy (1 at the centre).
inline float atan_ratio(const AtanMap& m, float fx, float fy)
{
    const float s = std::sqrt(fx * fx + fy * fy) * m.t;
    return s == 0.0f ? 1.0f : atanf(s) / s;
}

// The entry of column j from its ratio a.
inline void atan_entry_from(const AtanMap& m, float fy, int32_t j, float a, Position* p, Weights* w)
{
    const float fx = float(j) - m.cx;
    const float d = fx * fx + fy * fy;
    if (d > m.R2) {
        set_unmapped(p, w);
        return;
    }
    const float sx = a * fx + m.cx;
    const float sy = a * fy + m.cy;
    const int32_t x = std::max(std::min(static_cast<int32_t>(sx), m.maxX), 0);
    const int32_t y = std::max(std::min(static_cast<int32_t>(sy), m.maxY), 0);
    set_entry(p, w, sx, sy, x, y);
}

inline void atan_entry(const AtanMap& m, float fy, int32_t j, Position* p, Weights* w)
{
    const float fx = float(j) - m.cx;
    const float d = fx * fx + fy * fy;
    if (d > m.R2) {
        set_unmapped(p, w);
        return;
    }
    const float s = std::sqrt(d) * m.t;
    const float a = s == 0.0f ? 1.0f : atanf(s) / s;
    const float sx = a * fx + m.cx;
    const float sy = a * fy + m.cy;
    const int32_t x = std::max(std::min(static_cast<int32_t>(sx), m.maxX), 0);
    const int32_t y = std::max(std::min(static_cast<int32_t>(sy), m.maxY), 0);
    set_entry(p, w, sx, sy, x, y);
}

inline void polynomial_entry(const PolynomialMap& m, float ny, int32_t j, Position* p, Weights* w)
{
    const float nx = (float(j) - m.cx) / m.R;
    const float r = std::sqrt(nx * nx + ny * ny);
    float sx = m.cx;
    float sy = m.cy;
    const bool centre = r == 0.0f;
    const float wr = ((r * r * r) * m.k + r) * m.R;
    if (!centre)
        sx = ((nx / r) * wr) * m.c + m.cx;
    if (!(sx >= 0.0f && sx < m.limitX)) { // a position that is not a number fails too
        set_unmapped(p, w);
        return;
    }
    if (!centre)
        sy = ((ny / r) * wr) * m.c + m.cy;
    if (!(sy >= 0.0f && sy < m.limitY)) {
        set_unmapped(p, w);
        return;
    }
    set_entry(p, w, sx, sy, static_cast<int32_t>(sx), static_cast<int32_t>(sy));
}

// ---- AVX2: eight entries per step ----

#define DODADAR_AVX2 __attribute__((target("avx2")))

DODADAR_AVX2 inline __m256 columns(int32_t j)
{
    return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

// Weight in sixteenths of the lower column or row: (1 - (s - trunc(s))) * 16, truncated.
DODADAR_AVX2 inline __m256i weight0(__m256 s)
{
    const __m256 frac = _mm256_sub_ps(s, _mm256_cvtepi32_ps(_mm256_cvttps_epi32(s)));
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), frac), _mm256_set1_ps(16.0f)));
}

// Writes eight entries: positions (x, y) and the weights of sx and sy; lanes outside `mapped`
// unmapped (all 0). The weights are exact in 16 bits (0 to 16), so the packs change nothing.
DODADAR_AVX2 inline void store_entries(Position* p, Weights* w, __m256i x, __m256i y, __m256 sx, __m256 sy,
                                       __m256i mapped)
{
    const __m256i sixteen = _mm256_set1_epi32(16);
    const __m256i wx0 = weight0(sx);
    const __m256i wy0 = weight0(sy);
    // each pixel's weights as two 32-bit words: wx0 | wx1 << 16 and wy0 | wy1 << 16
    const __m256i wx = _mm256_and_si256(
        _mm256_or_si256(_mm256_and_si256(wx0, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(_mm256_sub_epi32(sixteen, wx0), 16)),
        mapped);
    const __m256i wy = _mm256_and_si256(
        _mm256_or_si256(_mm256_and_si256(wy0, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(_mm256_sub_epi32(sixteen, wy0), 16)),
        mapped);
    x = _mm256_and_si256(x, mapped);
    y = _mm256_and_si256(y, mapped);
    // interleave lane by lane; the unpacks work within 128-bit halves, the permutes put the
    // halves in order
    const __m256i p_lo = _mm256_unpacklo_epi32(x, y), p_hi = _mm256_unpackhi_epi32(x, y);
    const __m256i w_lo = _mm256_unpacklo_epi32(wx, wy), w_hi = _mm256_unpackhi_epi32(wx, wy);
    auto* pp = reinterpret_cast<__m256i*>(p);
    auto* wp = reinterpret_cast<__m256i*>(w);
    _mm256_storeu_si256(pp, _mm256_permute2x128_si256(p_lo, p_hi, 0x20));
    _mm256_storeu_si256(pp + 1, _mm256_permute2x128_si256(p_lo, p_hi, 0x31));
    _mm256_storeu_si256(wp, _mm256_permute2x128_si256(w_lo, w_hi, 0x20));
    _mm256_storeu_si256(wp + 1, _mm256_permute2x128_si256(w_lo, w_hi, 0x31));
}

// The ratios of columns [from, to) of a row, eight at a time; returns the first column left.
DODADAR_AVX2 int32_t atan_ratios_avx2(const AtanMap& m, float fy, float* ratio, int32_t from, int32_t to)
{
    const __m256 cx = _mm256_set1_ps(m.cx);
    const __m256 fyy = _mm256_set1_ps(fy * fy);
    int32_t j = from;
    for (; j + 8 <= to; j += 8) {
        const __m256 fx = _mm256_sub_ps(columns(j), cx);
        const __m256 s = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(fx, fx), fyy)), _mm256_set1_ps(m.t));
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, s);
        for (float& v : lanes)
            v = atanf(v);
        const __m256 a = _mm256_blendv_ps(_mm256_div_ps(_mm256_load_ps(lanes), s), _mm256_set1_ps(1.0f),
                                          _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_EQ_OQ));
        _mm256_storeu_ps(ratio + j, a);
    }
    return j;
}

// The entries of a row from the ratios of its columns, eight at a time; returns the first column
// left.
DODADAR_AVX2 int32_t atan_entries_avx2(const AtanMap& m, float fy, const float* ratio, Position* p, Weights* w)
{
    static_assert(sizeof(Position) == 8 && sizeof(Weights) == 8);
    const __m256 cx = _mm256_set1_ps(m.cx);
    const __m256 cy = _mm256_set1_ps(m.cy);
    const __m256 vfy = _mm256_set1_ps(fy);
    const __m256 fyy = _mm256_set1_ps(fy * fy);
    int32_t j = 0;
    for (; j + 8 <= m.width; j += 8) {
        const __m256 fx = _mm256_sub_ps(columns(j), cx);
        const __m256 d = _mm256_add_ps(_mm256_mul_ps(fx, fx), fyy);
        const __m256 inside = _mm256_cmp_ps(d, _mm256_set1_ps(m.R2), _CMP_LE_OQ);
        const __m256 a = _mm256_loadu_ps(ratio + j);
        const __m256 sx = _mm256_add_ps(_mm256_mul_ps(a, fx), cx);
        const __m256 sy = _mm256_add_ps(_mm256_mul_ps(a, vfy), cy);
        const __m256i x = _mm256_max_epi32(_mm256_min_epi32(_mm256_cvttps_epi32(sx), _mm256_set1_epi32(m.maxX)),
                                           _mm256_setzero_si256());
        const __m256i y = _mm256_max_epi32(_mm256_min_epi32(_mm256_cvttps_epi32(sy), _mm256_set1_epi32(m.maxY)),
                                           _mm256_setzero_si256());
        store_entries(p + j, w + j, x, y, sx, sy, _mm256_castps_si256(inside));
    }
    return j;
}

DODADAR_AVX2 int32_t polynomial_row_avx2(const PolynomialMap& m, float ny, Position* p, Weights* w)
{
    const __m256 cx = _mm256_set1_ps(m.cx);
    const __m256 cy = _mm256_set1_ps(m.cy);
    const __m256 R = _mm256_set1_ps(m.R);
    const __m256 vny = _mm256_set1_ps(ny);
    const __m256 nyy = _mm256_set1_ps(ny * ny);
    const __m256 zero = _mm256_setzero_ps();
    int32_t j = 0;
    for (; j + 8 <= m.width; j += 8) {
        const __m256 nx = _mm256_div_ps(_mm256_sub_ps(columns(j), cx), R);
        const __m256 r = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(nx, nx), nyy));
        const __m256 centre = _mm256_cmp_ps(r, zero, _CMP_EQ_OQ);
        const __m256 wr = _mm256_mul_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(r, r), r), _mm256_set1_ps(m.k)), r), R);
        const __m256 c = _mm256_set1_ps(m.c);
        const __m256 sx = _mm256_blendv_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_div_ps(nx, r), wr), c), cx), cx, centre);
        const __m256 sy = _mm256_blendv_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_div_ps(vny, r), wr), c), cy), cy, centre);
        // ordered comparisons: a position that is not a number fails
        const __m256 inside = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(sx, zero, _CMP_GE_OQ), _mm256_cmp_ps(sx, _mm256_set1_ps(m.limitX), _CMP_LT_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(sy, zero, _CMP_GE_OQ), _mm256_cmp_ps(sy, _mm256_set1_ps(m.limitY), _CMP_LT_OQ)));
        store_entries(p + j, w + j, _mm256_cvttps_epi32(sx), _mm256_cvttps_epi32(sy), sx, sy,
                      _mm256_castps_si256(inside));
    }
    return j;
}

#undef DODADAR_AVX2

} // namespace

namespace {

// Twice the centre's column or row when that is a whole number (the centre lies on a column or
// row, or halfway between two), otherwise -1. Then positions c + e and c - e lie at exactly
// opposite offsets from the centre (the subtractions are exact: whole and half numbers far below
// 2^24), so they have the same distance, the same s and the same ratio.
int32_t mirror_sum(float c)
{
    const float n = c + c;
    return n >= 0.0f && n < 16777216.0f && n == std::floor(n) ? static_cast<int32_t>(n) : -1;
}

// Row units: rows 0 to `upper` (those up to the centre), each with its mirror image when that lies
// in the frame below the centre, then the rows past the mirror image of row 0, alone.
struct RowUnits {
    int32_t sum;   // mirror_sum of the centre row, -1: every row alone
    int32_t upper; // last row at or above the centre
    int32_t count;
};

RowUnits row_units(const AtanMap& m, bool avx2)
{
    const int32_t sum = avx2 ? mirror_sum(m.cy) : -1;
    if (sum < 0 || m.height <= 0)
        return {-1, -1, std::max(m.height, 0)};
    const int32_t upper = std::min(sum / 2, m.height - 1);
    return {sum, upper, upper + 1 + std::max(0, m.height - 1 - sum)};
}

// One row from the ratios of its columns (AVX2 path).
void atan_row_from(const AtanMap& m, int32_t i, const float* ratio, Position* positions, Weights* weights)
{
    const float fy = float(i) - m.cy;
    Position* p = positions + ptrdiff_t(i) * m.width;
    Weights* w = weights + ptrdiff_t(i) * m.width;
    for (int32_t j = atan_entries_avx2(m, fy, ratio, p, w); j < m.width; ++j)
        atan_entry_from(m, fy, j, ratio[j], p + j, w + j);
}

} // namespace

int32_t atanUnits(const AtanMap& m, bool avx2) { return row_units(m, avx2).count; }

void fillAtanUnits(const AtanMap& m, Position* positions, Weights* weights, int32_t first, int32_t last, bool avx2)
{
    if (!avx2) {
        for (int32_t i = first; i < last; ++i) {
            const float fy = float(i) - m.cy;
            Position* p = positions + ptrdiff_t(i) * m.width;
            Weights* w = weights + ptrdiff_t(i) * m.width;
            for (int32_t j = 0; j < m.width; ++j)
                atan_entry(m, fy, j, p + j, w + j);
        }
        return;
    }
    // The arctangent is what costs: mirrored columns of a row, and mirrored rows, share theirs.
    const RowUnits units = row_units(m, avx2);
    const int32_t columns = mirror_sum(m.cx);
    const int32_t split = columns >= 0 ? std::clamp(static_cast<int32_t>(std::ceil(m.cx)), 0, m.width) : 0;
    std::vector<float> ratio(size_t(std::max(m.width, 0)));
    for (int32_t unit = first; unit < last; ++unit) {
        const int32_t i = units.sum < 0 || unit <= units.upper ? unit : units.sum + 1 + (unit - units.upper - 1);
        const float fy = float(i) - m.cy;
        for (int32_t j = atan_ratios_avx2(m, fy, ratio.data(), split, m.width); j < m.width; ++j)
            ratio[size_t(j)] = atan_ratio(m, float(j) - m.cx, fy);
        for (int32_t j = 0; j < split; ++j) {
            const int32_t partner = columns - j; // at least split
            ratio[size_t(j)] = partner < m.width ? ratio[size_t(partner)] : atan_ratio(m, float(j) - m.cx, fy);
        }
        atan_row_from(m, i, ratio.data(), positions, weights);
        const int32_t mirror = units.sum - i;
        if (units.sum >= 0 && mirror > units.upper && mirror < m.height)
            atan_row_from(m, mirror, ratio.data(), positions, weights);
    }
}

void fillPolynomialRows(const PolynomialMap& m, Position* positions, Weights* weights, int32_t first, int32_t last,
                        bool avx2)
{
    for (int32_t i = first; i < last; ++i) {
        const float ny = (float(i) - m.cy) / m.R;
        Position* p = positions + ptrdiff_t(i) * m.width;
        Weights* w = weights + ptrdiff_t(i) * m.width;
        for (int32_t j = avx2 ? polynomial_row_avx2(m, ny, p, w) : 0; j < m.width; ++j)
            polynomial_entry(m, ny, j, p + j, w + j);
    }
}

} // namespace filter::Perspective
