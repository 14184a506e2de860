#include "plugins/measure/snap/line_segment_detector.h"

#include "plugins/measure/snap/fast_math.h"

#include <algorithm>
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
    if (!(quant >= 0.0f))
        throw std::invalid_argument("line-segment detector: quant must not be negative");
    if (!(angleTolerance > 0.0f && angleTolerance < 180.0f))
        throw std::invalid_argument("line-segment detector: the angle tolerance must lie between 0 and 180 degrees");

    const float prec = angleTolerance * fm::pi / 180.0f;
    const float p = angleTolerance / 180.0f;
    const int32_t minimum = minimumRegionSize(xsize, ysize, angleTolerance);

    computeGradient(image, xsize, ysize, gradientThreshold(quant, angleTolerance));
    if (regions) {
        regions->width = xsize;
        regions->height = ysize;
        regions->labels.assign(size_t(xsize) * size_t(ysize), 0);
    }

    std::vector<DetectedSegment> segments;
    for (int y = 0; y < ysize; ++y) {
        const int32_t rowStart = (y + 1) * stride_ + 1;
        for (int32_t i = rowStart; i < rowStart + xsize; ++i) {
            if (used_[size_t(i)])
                continue;
            growRegion(i, prec);
            if (int32_t(region_.size()) < minimum)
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
                for (const int32_t r : region_) {
                    const int32_t rx = r % stride_ - 1;
                    const int32_t ry = r / stride_ - 1;
                    regions->labels[size_t(ry) * size_t(xsize) + size_t(rx)] = number;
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

void LineSegmentDetector::computeGradient(const uint8_t* image, int xsize, int ysize, int32_t threshold)
{
    stride_ = xsize + 2;
    const size_t total = size_t(stride_) * size_t(ysize + 2);
    used_.assign(total, 1);
    angle_.resize(total);
    weight_.resize(total);
    std::fill(angle_.begin(), angle_.end(), fm::notDefined);
    std::fill(weight_.begin(), weight_.end(), 0.0f);
    // The last row and column have no 2 x 2 neighbourhood: they keep no angle and weight 0.
    for (int y = 0; y + 1 < ysize; ++y) {
        const uint8_t* r0 = image + size_t(y) * size_t(xsize);
        const uint8_t* r1 = r0 + xsize;
        const size_t base = size_t(y + 1) * size_t(stride_) + 1;
        for (int x = 0; x + 1 < xsize; ++x) {
            const int com1 = int(r1[x + 1]) - int(r0[x]);
            const int com2 = int(r0[x + 1]) - int(r1[x]);
            const int gx = com1 + com2;
            const int gy = com1 - com2;
            const int32_t g = (gx * gx + gy * gy) >> 1;
            weight_[base + x] = float(g);
            if (g > threshold) {
                angle_[base + x] = fm::atan2(float(gx), float(-gy));
                used_[base + x] = 0;
            }
        }
    }
}

void LineSegmentDetector::growRegion(int32_t seed, float prec)
{
    region_.clear();
    region_.push_back(seed);
    used_[size_t(seed)] = 1;
    float theta = angle_[size_t(seed)];
    float sumX = fm::cos(theta);
    float sumY = fm::sin(theta);
    const int32_t offsets[8] = {-stride_ - 1, -stride_, -stride_ + 1, -1, 1, stride_ - 1, stride_, stride_ + 1};
    for (size_t i = 0; i < region_.size(); ++i) {
        const int32_t centre = region_[i];
        for (const int32_t offset : offsets) {
            const int32_t n = centre + offset;
            if (used_[size_t(n)])
                continue;
            const float a = angle_[size_t(n)];
            float d = std::fabs(theta - a);
            if (d > fm::threeHalfPi)
                d = std::fabs(d - fm::twoPi);
            if (d > prec)
                continue;
            used_[size_t(n)] = 1;
            region_.push_back(n);
            sumX += fm::cos(a);
            sumY += fm::sin(a);
            theta = fm::atan2(sumY, sumX);
        }
    }
    regionAngle_ = theta;
}

bool LineSegmentDetector::fitRectangle(float prec, DetectedSegment& out) const
{
    float sum = 0.0f, sumX = 0.0f, sumY = 0.0f;
    for (const int32_t r : region_) {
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
    for (const int32_t r : region_) {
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
    for (const int32_t r : region_) {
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
