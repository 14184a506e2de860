#include "plugins/measure/snap/line_segment_detector.h"

#include "plugins/measure/snap/fast_math.h"
#include "plugins/measure/snap/level_line_field.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace Dodadar {

namespace fm = fastmath;

int32_t LineSegmentDetector::gradientThreshold(float quant, float angleTolerance)
{
    const float prec = angleTolerance * fm::pi / 180.0f;
    const float rho = quant / std::sin(prec);
    const float square = rho * rho;
    // A tolerance close to 0 makes rho huge; no weight reaches INT_MAX anyway.
    return square >= float(INT_MAX) ? INT_MAX : static_cast<int32_t>(square);
}

int32_t LineSegmentDetector::minimumRegionSize(int xsize, int ysize, float angleTolerance)
{
    const float p = angleTolerance / 180.0f;
    const float logNT = 5.0f * (std::log10(float(xsize)) + std::log10(float(ysize))) / 2.0f + std::log10(11.0f);
    return static_cast<int32_t>(-logNT / std::log10(p));
}

std::vector<DetectedSegment> LineSegmentDetector::detectLineSegments(const uint8_t* image, int xsize, int ysize,
    float /*scale*/, float /*sigmaScale*/, float quant, float angleTolerance, float /*logEpsilon*/,
    float /*densityThreshold*/, int /*binCount*/, RegionImage* regions, bool /*flag*/)
{
    if (!image)
        throw std::invalid_argument("line-segment detector: no picture");
    if (xsize < 1 || ysize < 1)
        throw std::invalid_argument("line-segment detector: the picture is empty");
    // Pixels are numbered with 32-bit indices over the framed picture.
    if ((int64_t(xsize) + 2) * (int64_t(ysize) + 2) > int64_t(INT32_MAX))
        throw std::invalid_argument("line-segment detector: the picture is too large");
    if (!(quant >= 0.0f))
        throw std::invalid_argument("line-segment detector: quant must not be negative");
    if (!(angleTolerance > 0.0f && angleTolerance < 180.0f))
        throw std::invalid_argument("line-segment detector: the angle tolerance must lie between 0 and 180 degrees");

    const float prec = angleTolerance * fm::pi / 180.0f;
    const float p = angleTolerance / 180.0f;
    const int32_t minimum = minimumRegionSize(xsize, ysize, angleTolerance);

    prepareBuffers(xsize, ysize);
    computeLevelLineField(image, xsize, ysize, gradientThreshold(quant, angleTolerance), stride_, angle_.data(),
        weight_.data());
    if (regions) {
        regions->width = xsize;
        regions->height = ysize;
        regions->labels.assign(size_t(xsize) * size_t(ysize), 0);
    }

    std::vector<DetectedSegment> segments;
    const __m128 undefined = _mm_set1_ps(fm::notDefined);
    for (int y = 0; y < ysize; ++y) {
        const int32_t rowEnd = (y + 1) * stride_ + 1 + xsize;
        for (int32_t i = rowEnd - xsize; i < rowEnd; ++i) {
            // Seeds in raster order: skip four pixels without an angle at a time. Growing a
            // region takes pixels further on, so each group is looked at afresh.
            if (i + 4 <= rowEnd) {
                const int free = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(&angle_[size_t(i)]), undefined));
                if (free == 0) {
                    i += 3;
                    continue;
                }
                i += std::countr_zero(unsigned(free));
            } else if (angle_[size_t(i)] == fm::notDefined) {
                continue;
            }
            growRegion(i, prec);
            if (regionSize_ < minimum)
                continue; // its pixels stay taken
            DetectedSegment s{};
            if (!fitRectangle(prec, s))
                continue;
            s.width = std::max(s.width, 1.0f);
            s.p = p;
            s.nfa = -1.0f;
            segments.push_back(s);
            if (regions) {
                const int32_t number = int32_t(segments.size());
                for (int32_t k = 0; k < regionSize_; ++k) {
                    const int32_t r = region_[size_t(k)];
                    const size_t rx = size_t(r % stride_ - 1);
                    const size_t ry = size_t(r / stride_ - 1);
                    regions->labels[ry * size_t(xsize) + rx] = number;
                }
            }
        }
    }
    return segments;
}

std::vector<DetectedSegment> LineSegmentDetector::detectLineSegmentsDefault(const uint8_t* image, int width,
    int height, bool flag)
{
    return detectLineSegments(image, width, height, 1.0f, 0.6f, 3.0f, 22.5f, 0.0f, 0.7f, 1024, nullptr, flag);
}

std::vector<LineSegment> LineSegmentDetector::findSegments(const uint8_t* grey, int width, int height)
{
    const std::vector<DetectedSegment> found = detectLineSegmentsDefault(grey, width, height);
    std::vector<LineSegment> segments;
    segments.reserve(found.size());
    for (const DetectedSegment& d : found) {
        const float dx = d.x2 - d.x1;
        const float dy = d.y2 - d.y1;
        segments.push_back({d.x1, d.y1, d.x2, d.y2, std::sqrt(dx * dx + dy * dy)});
    }
    return segments;
}

void LineSegmentDetector::prepareBuffers(int xsize, int ysize)
{
    const int32_t stride = xsize + 2;
    const size_t total = size_t(stride) * size_t(ysize + 2);
    if (xsize != width_ || ysize != height_) {
        stride_ = stride;
        width_ = xsize;
        height_ = ysize;
        angle_.assign(total, fm::notDefined);
        weight_.assign(total, 0.0f);
        region_.assign(size_t(xsize) * size_t(ysize), 0);
        return;
    }
    // The field pass writes every pixel of the picture; only the frame needs setting again,
    // since nothing else writes it.
    std::fill_n(angle_.begin(), stride, fm::notDefined);
    std::fill_n(angle_.begin() + ptrdiff_t(total) - stride, stride, fm::notDefined);
    for (int y = 1; y <= ysize; ++y) {
        angle_[size_t(y) * size_t(stride)] = fm::notDefined;
        angle_[size_t(y) * size_t(stride) + size_t(xsize) + 1] = fm::notDefined;
    }
}

namespace {

inline __m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// The eight neighbours of a pixel in scan order (the row above, then left and right, then the
// row below, each from left to right), as two registers of four angles.
struct Neighbours {
    __m128 first;  // (-1, -1) (0, -1) (1, -1) (-1, 0)
    __m128 second; // (1, 0) (-1, 1) (0, 1) (1, 1)

    Neighbours(const float* centre, int32_t stride)
    {
        const __m128 above = _mm_loadu_ps(centre - stride - 1);
        const __m128 level = _mm_loadu_ps(centre - 1);
        const __m128 below = _mm_loadu_ps(centre + stride - 1);
        const __m128 joint1 = _mm_shuffle_ps(above, level, _MM_SHUFFLE(0, 0, 2, 2)); // a2 a2 l0 l0
        first = _mm_shuffle_ps(above, joint1, _MM_SHUFFLE(2, 0, 1, 0));
        const __m128 joint2 = _mm_shuffle_ps(level, below, _MM_SHUFFLE(0, 0, 2, 2)); // l2 l2 b0 b0
        second = _mm_shuffle_ps(joint2, below, _MM_SHUFFLE(2, 1, 2, 0));
    }
};

// Bit k set when neighbour k is aligned with theta: d = |theta - a|, taken as |d - 2π| when
// above 3π/2 (the two sides of the ±π seam), at most prec. Lane by lane the scalar operations,
// so the decision is the plain rule's. A neighbour without an angle (notDefined) is never aligned.
inline unsigned alignedNeighbours(const Neighbours& n, float theta, float prec)
{
    const __m128 t = _mm_set1_ps(theta);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 seam = _mm_set1_ps(fastmath::threeHalfPi);
    const __m128 twoPi = _mm_set1_ps(fastmath::twoPi);
    const __m128 limit = _mm_set1_ps(prec);
    const auto aligned = [&](__m128 a) {
        const __m128 d = _mm_and_ps(_mm_sub_ps(t, a), magnitude);
        const __m128 folded = _mm_and_ps(_mm_sub_ps(d, twoPi), magnitude);
        return _mm_movemask_ps(_mm_cmple_ps(select(_mm_cmpgt_ps(d, seam), folded, d), limit));
    };
    return unsigned(aligned(n.first)) | unsigned(aligned(n.second)) << 4;
}

} // namespace

void LineSegmentDetector::growRegion(int32_t seed, float prec)
{
    float* const angle = angle_.data();
    int32_t* const region = region_.data();
    int32_t size = 0;
    float theta = angle[seed];
    region[size++] = seed;
    angle[seed] = fm::notDefined;
    float sumX = fm::cos(theta);
    float sumY = fm::sin(theta);
    const int32_t s = stride_;
    const int32_t offsets[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
    for (int32_t i = 0; i < size; ++i) {
        const int32_t centre = region[i];
        const Neighbours neighbours(angle + centre, s);
        unsigned candidates = alignedNeighbours(neighbours, theta, prec);
        while (candidates != 0) {
            // Neighbours join one at a time in scan order, each turning theta before the next
            // is tested, so the later ones are tested again with the new theta.
            const int k = std::countr_zero(candidates);
            const int32_t n = centre + offsets[k];
            const float a = angle[n];
            angle[n] = fm::notDefined;
            region[size++] = n;
            sumX += fm::cos(a);
            sumY += fm::sin(a);
            theta = fm::atan2(sumY, sumX);
            candidates = alignedNeighbours(neighbours, theta, prec) & (~1u << k);
        }
    }
    regionSize_ = size;
    regionAngle_ = theta;
}

bool LineSegmentDetector::fitRectangle(float prec, DetectedSegment& out) const
{
    const int32_t* const region = region_.data();
    float sum = 0.0f, sumX = 0.0f, sumY = 0.0f;
    for (int32_t k = 0; k < regionSize_; ++k) {
        const int32_t r = region[k];
        const float g = weight_[size_t(r)];
        sum += g;
        sumX += g * float(r % stride_ - 1);
        sumY += g * float(r / stride_ - 1);
    }
    if (!(sum > 0.0f))
        return false;
    const float cx = sumX / sum;
    const float cy = sumY / sum;

    float ixx = 0.0f, iyy = 0.0f, ixy = 0.0f;
    for (int32_t k = 0; k < regionSize_; ++k) {
        const int32_t r = region[k];
        const float g = weight_[size_t(r)];
        const float dx = float(r % stride_ - 1) - cx;
        const float dy = float(r / stride_ - 1) - cy;
        ixx += g * dy * dy;
        iyy += g * dx * dx;
        ixy -= g * dx * dy;
    }
    const float v = (ixx - iyy) * (ixx - iyy) + 4.0f * ixy * ixy;
    const float lambda = (ixx + iyy - v * fm::inverseSqrt(v)) / 2.0f;
    float theta = std::fabs(ixx) > std::fabs(iyy) ? fm::atan2(lambda - ixx, ixy) : fm::atan2(ixy, lambda - iyy);

    // The axis may point either way; keep the way the region's level lines point.
    float diff = theta - regionAngle_;
    while (diff > fm::pi)
        diff -= fm::twoPi;
    while (diff <= -fm::pi)
        diff += fm::twoPi;
    if (std::fabs(diff) > prec)
        theta += fm::pi;

    const float dx = std::cos(theta);
    const float dy = std::sin(theta);
    float lMin = 0.0f, lMax = 0.0f, wMin = 0.0f, wMax = 0.0f;
    for (int32_t k = 0; k < regionSize_; ++k) {
        const int32_t r = region[k];
        const float px = float(r % stride_ - 1) - cx;
        const float py = float(r / stride_ - 1) - cy;
        const float l = px * dx + py * dy;
        const float w = py * dx - px * dy;
        lMin = std::min(lMin, l);
        lMax = std::max(lMax, l);
        wMin = std::min(wMin, w);
        wMax = std::max(wMax, w);
    }
    out.x1 = cx + lMin * dx + 0.5f;
    out.y1 = cy + lMin * dy + 0.5f;
    out.x2 = cx + lMax * dx + 0.5f;
    out.y2 = cy + lMax * dy + 0.5f;
    out.width = wMax - wMin;
    return true;
}

} // namespace Dodadar
