#include "filter/perspective_filter.h"

#include "filter/cpu_features.h"
#include "filter/perspective_maps.h"

#include <immintrin.h> // SSSE3 and AVX2, chosen at run time

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace filter::Perspective {

namespace {

using cvn_imagesource::image_descriptor;

// Output pixel from its 2 x 2 neighbourhood, all four bytes (the fourth too, so that the scalar
// rule and the vector variant give the same bytes).
inline void resample_pixel(const uint8_t* src, ptrdiff_t stride, PerspectiveFilter::SourcePosition p,
    PerspectiveFilter::Weights w, uint8_t* out)
{
    const uint8_t* top = src + ptrdiff_t(p.y) * stride + ptrdiff_t(p.x) * 4;
    const uint8_t* bottom = top + stride;
    for (int c = 0; c < 4; ++c) {
        const int upper = w.wx0 * top[c] + w.wx1 * top[4 + c];
        const int lower = w.wx0 * bottom[c] + w.wx1 * bottom[4 + c];
        out[c] = static_cast<uint8_t>((w.wy0 * upper + w.wy1 * lower) >> 8);
    }
}

void resample_row_scalar(const uint8_t* src, ptrdiff_t stride, const PerspectiveFilter::SourcePosition* pos,
    const PerspectiveFilter::Weights* weights, uint8_t* out, int32_t from, int32_t to)
{
    for (int32_t x = from; x < to; ++x)
        resample_pixel(src, stride, pos[x], weights[x], out + ptrdiff_t(x) * 4);
}

// Four output pixels per step in 16-bit lanes. Per pixel the two rows' pixel pairs are
// interleaved channel by channel, multiplied by the column weights with maddubs (sums at most
// 16 * 255), by the row weights with mullo (at most 65280, which the 16-bit lanes hold as
// unsigned) and added. Returns the number of pixels done.
__attribute__((target("ssse3"))) int32_t resample_row_ssse3(const uint8_t* src, ptrdiff_t stride,
    const PerspectiveFilter::SourcePosition* pos, const PerspectiveFilter::Weights* weights, uint8_t* out, int32_t n)
{
    static_assert(sizeof(PerspectiveFilter::Weights) == 8);
    // [P0 b g r a, P1 b g r a | the same of the row below] -> [b0 b1 g0 g1 r0 r1 a0 a1 | ...]
    const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    // the low bytes of wx0 and wx1, eight times
    const __m128i column_weights = _mm_setr_epi8(0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2);
    // wy0 in the four lanes of the upper row, wy1 in those of the lower
    const __m128i row_weights = _mm_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        __m128i sums[4];
        for (int k = 0; k < 4; ++k) {
            const auto p = pos[x + k];
            const uint8_t* top = src + ptrdiff_t(p.y) * stride + ptrdiff_t(p.x) * 4;
            const __m128i pixels = _mm_shuffle_epi8(
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)),
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + stride))),
                interleave);
            const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + x + k));
            const __m128i rows = _mm_maddubs_epi16(pixels, _mm_shuffle_epi8(w, column_weights));
            const __m128i weighted = _mm_mullo_epi16(rows, _mm_shuffle_epi8(w, row_weights));
            sums[k] = _mm_srli_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), 8);
        }
        const __m128i four = _mm_packus_epi16(_mm_unpacklo_epi64(sums[0], sums[1]), _mm_unpacklo_epi64(sums[2], sums[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ptrdiff_t(x) * 4), four);
    }
    return x;
}

#define DODADAR_AVX2 __attribute__((target("avx2")))

// Both source rows of an output pixel's neighbourhood, the upper in the low 8 bytes.
DODADAR_AVX2 inline __m128i neighbourhood(const uint8_t* src, ptrdiff_t stride, PerspectiveFilter::SourcePosition p)
{
    const uint8_t* top = src + ptrdiff_t(p.y) * stride + ptrdiff_t(p.x) * 4;
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top))),
        reinterpret_cast<const double*>(top + stride)));
}

// Output pixels i and i + 1 as 16-bit channels in the low 8 bytes of the two lanes: each lane
// does what a step of the SSSE3 variant does for one pixel.
DODADAR_AVX2 inline __m256i resample_pair(const uint8_t* src, ptrdiff_t stride,
    const PerspectiveFilter::SourcePosition* pos, const PerspectiveFilter::Weights* weights, int32_t i)
{
    const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
        0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i column_weights = _mm256_setr_epi8(0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2,  //
        0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2);
    const __m256i row_weights = _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7,  //
        4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7);
    const __m256i pixels = _mm256_shuffle_epi8(_mm256_inserti128_si256(
        _mm256_castsi128_si256(neighbourhood(src, stride, pos[i])), neighbourhood(src, stride, pos[i + 1]), 1), interleave);
    // the weights of pixel i in the low lane, those of pixel i + 1 in the high one
    const __m256i w = _mm256_permute4x64_epi64(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i))), 0x50);
    const __m256i rows = _mm256_maddubs_epi16(pixels, _mm256_shuffle_epi8(w, column_weights));
    const __m256i weighted = _mm256_mullo_epi16(rows, _mm256_shuffle_epi8(w, row_weights));
    return _mm256_srli_epi16(_mm256_add_epi16(weighted, _mm256_srli_si256(weighted, 8)), 8);
}

// The same rule on four output pixels per step.
DODADAR_AVX2 int32_t resample_row_avx2(const uint8_t* src, ptrdiff_t stride,
    const PerspectiveFilter::SourcePosition* pos, const PerspectiveFilter::Weights* weights, uint8_t* out, int32_t n)
{
    // the dwords of the two packed pairs that hold pixels 0 to 3
    const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 0, 0, 0, 0);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m256i packed = _mm256_packus_epi16(resample_pair(src, stride, pos, weights, x),
            resample_pair(src, stride, pos, weights, x + 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ptrdiff_t(x) * 4),
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(packed, order)));
    }
    return x;
}

#undef DODADAR_AVX2

// What both maps start from: the frame size and the offsets as floats, and the centre they give
// (an offset of 1 would move it by a quarter of the width or height).
struct MapFrame {
    float W, H, h, v, cx, cy;
};

MapFrame map_frame(int32_t width, int32_t height, float h, float v)
{
    const float W = float(width);
    const float H = float(height);
    return {W, H, h, v, ((W * h) * 0.5f + W) * 0.5f, ((H * v) * 0.5f + H) * 0.5f};
}

// Each row whole when both strides agree (padding included), otherwise its pixel bytes.
void copy_rows(const image_descriptor& src, const image_descriptor& dst)
{
    if (src.width <= 0)
        return;
    const size_t bytes = src.stride == dst.stride ? size_t(src.stride) : size_t(src.width) * 4;
    for (int32_t y = 0; y < src.height; ++y)
        std::memmove(dst.data + ptrdiff_t(y) * dst.stride, src.data + ptrdiff_t(y) * src.stride, bytes);
}

} // namespace

PerspectiveFilter::PerspectiveFilter() : FilterBase(L"Perspective Correction")
{
    addIntParameterWithDefault(L"Strength", 0, -64, 128, 0);
    addFloatParameterWithDefault(L"Vertical Offset", 0.0f, -0.5f, 0.5f, 0.0f);
    addFloatParameterWithDefault(L"Horizontal Offset", 0.0f, -0.5f, 0.5f, 0.0f);
    setChangeCallback([this](helper::Parameter* changed) { onParametersChanged(changed); });
    addKernel<Kernel_RGB32>();
}

PerspectiveFilter::~PerspectiveFilter()
{
    // Nothing may call back into a half-destroyed filter.
    setChangeCallback(nullptr);
}

void PerspectiveFilter::onParametersChanged(helper::Parameter*)
{
    strength.store(getIntParameter(L"Strength"));
    horizontalOffset.store(getFloatParameter(L"Horizontal Offset"));
    verticalOffset.store(getFloatParameter(L"Vertical Offset"));
    mapDirty.store(true, std::memory_order_release);
}

void PerspectiveFilter::transform(const image_descriptor& src, const image_descriptor& dst)
{
    if (src.width != mapWidth || src.height != mapHeight) {
        mapWidth = src.width;
        mapHeight = src.height;
        const size_t count = size_t(std::max(mapWidth, 0)) * size_t(std::max(mapHeight, 0));
        sourcePositionTable.resize(count, SourcePosition{0, 0});
        weightTable.resize(count, Weights{0, 0, 0, 0});
        mapDirty.store(true, std::memory_order_relaxed);
    }
    // Cleared before the build, so that a change arriving during it causes another build.
    if (mapDirty.exchange(false, std::memory_order_acq_rel)) {
        const int32_t s = strength.load();
        if (s > 0)
            buildAtanMap(float(s) * 0.03125f);
        else if (s < 0)
            buildPolynomialMap(float(-s) * 0.0078125f);
        mapStrength = s;
    }
    FilterBase::transform(src, dst);
}

void PerspectiveFilter::buildAtanMap(float k)
{
    const auto [W, H, h, v, cx, cy] = map_frame(mapWidth, mapHeight, horizontalOffset.load(), verticalOffset.load());
    const float ew = (std::fabs(h) * W) * 0.5f + W;
    const float eh = (std::fabs(v) * H) * 0.5f + H;
    const float R = std::sqrt(eh * eh + ew * ew) * 0.5f;
    const AtanMap map{mapWidth, mapHeight, cx, cy, R * R, 1.0f / ((R + R) / k), mapWidth - 4, mapHeight - 4};
    const bool avx2 = hasCpuFeatures(cpuFeatureMask(), CpuFeature_AVX | CpuFeature_AVX2);
    // A unit is one or two rows, each range of units writes only its own rows.
    forRows(atanUnits(map, avx2), mapWidth, [&](int32_t first, int32_t last) {
        fillAtanUnits(map, sourcePositionTable.data(), weightTable.data(), first, last, avx2);
    });
}

void PerspectiveFilter::buildPolynomialMap(float k)
{
    const auto [W, H, h, v, cx, cy] = map_frame(mapWidth, mapHeight, horizontalOffset.load(), verticalOffset.load());
    const float a = ((std::fabs(h) * W) * 0.5f + W) * 0.5f;
    const float b = ((std::fabs(v) * H) * 0.5f + H) * 0.5f;
    const PolynomialMap map{mapWidth, cx, cy, std::sqrt(b * b + a * a), k, 0.98f - k, float(mapWidth - 4),
                            float(mapHeight - 4)};
    const bool avx2 = hasCpuFeatures(cpuFeatureMask(), CpuFeature_AVX | CpuFeature_AVX2);
    forRows(mapHeight, mapWidth, [&](int32_t first, int32_t last) {
        fillPolynomialRows(map, sourcePositionTable.data(), weightTable.data(), first, last, avx2);
    });
}

void PerspectiveFilter::Kernel_RGB32::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    auto& self = static_cast<PerspectiveFilter&>(filter);
    if (self.mapStrength == 0 || src.width < 4 || src.height < 2) {
        copy_rows(src, dst);
        return;
    }
    const uint32_t features = cpuFeatureMask();
    const bool vector = features >= 16; // SSSE3 or any later feature
    const bool avx2 = hasCpuFeatures(features, CpuFeature_AVX | CpuFeature_AVX2);
    const auto row_vector = avx2 ? resample_row_avx2 : resample_row_ssse3;
    const auto* pos = self.sourcePositionTable.data();
    const auto* weights = self.weightTable.data();
    filter.forRows(src.height, src.width, [&](int32_t first, int32_t last) {
        for (int32_t y = first; y < last; ++y) {
            const size_t row = size_t(y) * size_t(src.width);
            uint8_t* out = dst.data + ptrdiff_t(y) * dst.stride;
            const int32_t done =
                vector ? row_vector(src.data, src.stride, pos + row, weights + row, out, src.width) : 0;
            resample_row_scalar(src.data, src.stride, pos + row, weights + row, out, done, src.width);
        }
    });
}

} // namespace filter::Perspective
