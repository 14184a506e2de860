/*
 * Grows regions of touching pixels whose edge directions agree, fits a rectangle to each large
 * enough region and returns its centre line as a segment. Data goes through three stages:
 * gradients for the whole image, then regions from seeds in reading order, then the fit from each
 * region's pixels and gradient weights. The used flags are shared by all regions, so an earlier
 * region decides what is left for a later one. Floating-point sums depend on their order, so
 * reordering loops or additions can change the last bits of a result.
 */
#pragma once

// The line-segment detector written down step by step, one pixel and one branch at a time, with
// nothing shared with the detector under test but the approximations of fast_math.h. The tests
// hold the fast detector to it bit for bit.

#include "plugins/measure/snap/fast_math.h"
#include "plugins/measure/snap/line_segment_detector.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace plain {

namespace fm = Dodadar::fastmath;

// The image is read as xsize bytes per row without padding, and both sizes must be positive
// because their logarithms are taken.
inline std::vector<Dodadar::DetectedSegment> detect(const std::vector<uint8_t>& image, int xsize, int ysize,
    float quant, float angleTolerance, std::vector<int32_t>* labels = nullptr)
{
    const float prec = angleTolerance * fm::pi / 180.0f;
    const float p = angleTolerance / 180.0f;
    const float rho = quant / std::sin(prec);
    // Truncated to whole weights: quant 3 and a tolerance of 22.5 degrees give rho = 7.84, whose
    // square 61.5 becomes 61.
    const int32_t threshold = int32_t(rho * rho);
    const float logNT = 5.0f * (std::log10(float(xsize)) + std::log10(float(ysize))) / 2.0f + std::log10(11.0f);
    // The smallest region kept grows with the image: 256 x 256 at 22.5 degrees gives 13.08 / 0.903
    // = 14.5, so 14 pixels.
    const int32_t minimum = int32_t(-logNT / std::log10(p));

    const auto at = [&](int x, int y) { return int(image[size_t(y) * xsize + x]); };
    // The last row and column have no neighbour below or to the right, so they keep these values
    // and never join a region.
    std::vector<float> angle(size_t(xsize) * ysize, fm::notDefined);
    std::vector<int32_t> weight(size_t(xsize) * ysize, 0);
    for (int y = 0; y < ysize - 1; ++y)
        for (int x = 0; x < xsize - 1; ++x) {
            const int com1 = at(x + 1, y + 1) - at(x, y);
            const int com2 = at(x + 1, y) - at(x, y + 1);
            const int gx = com1 + com2;
            const int gy = com1 - com2;
            const int32_t g = (gx * gx + gy * gy) >> 1;
            weight[size_t(y) * xsize + x] = g;
            // The direction runs along the edge, not across it: dark left of bright gives gx > 0
            // and gy = 0, hence 90 degrees.
            if (g > threshold)
                angle[size_t(y) * xsize + x] = fm::atan2(float(gx), float(-gy));
        }

    if (labels)
        labels->assign(size_t(xsize) * ysize, 0);
    std::vector<bool> used(size_t(xsize) * ysize, false);
    std::vector<Dodadar::DetectedSegment> out;
    for (int sy = 0; sy < ysize; ++sy)
        for (int sx = 0; sx < xsize; ++sx) {
            if (used[size_t(sy) * xsize + sx] || angle[size_t(sy) * xsize + sx] == fm::notDefined)
                continue;
            std::vector<std::pair<int, int>> region{{sx, sy}};
            used[size_t(sy) * xsize + sx] = true;
            float theta = angle[size_t(sy) * xsize + sx];
            float cx = fm::cos(theta), cy = fm::sin(theta);
            for (size_t i = 0; i < region.size(); ++i) {
                // Copied, not referenced, because push_back below may move the region's storage.
                const auto [px, py] = region[i];
                for (int y = py - 1; y <= py + 1; ++y)
                    for (int x = px - 1; x <= px + 1; ++x) {
                        if (x < 0 || y < 0 || x >= xsize || y >= ysize)
                            continue;
                        const size_t j = size_t(y) * xsize + x;
                        if (used[j] || angle[j] == fm::notDefined)
                            continue;
                        const float a = angle[j];
                        float d = std::fabs(theta - a);
                        // Directions near the wrap are close: 3.0 and -3.0 differ by 6.0, which
                        // becomes 0.28.
                        if (d > fm::threeHalfPi)
                            d = std::fabs(d - fm::twoPi);
                        if (d > prec)
                            continue;
                        used[j] = true;
                        region.push_back({x, y});
                        cx += fm::cos(a);
                        cy += fm::sin(a);
                        // The mean direction moves with every pixel taken, so the visiting order
                        // affects which neighbours fit.
                        theta = fm::atan2(cy, cx);
                    }
            }
            // The pixels of a dropped region stay used and keep label 0.
            if (int32_t(region.size()) < minimum)
                continue;

            float sum = 0, sumX = 0, sumY = 0;
            for (const auto& [x, y] : region) {
                const float g = float(weight[size_t(y) * xsize + x]);
                sum += g;
                sumX += g * float(x);
                sumY += g * float(y);
            }
            const float mx = sumX / sum, my = sumY / sum;
            float ixx = 0, iyy = 0, ixy = 0;
            for (const auto& [x, y] : region) {
                const float g = float(weight[size_t(y) * xsize + x]);
                ixx += g * (float(y) - my) * (float(y) - my);
                iyy += g * (float(x) - mx) * (float(x) - mx);
                ixy -= g * (float(x) - mx) * (float(y) - my);
            }
            const float v = (ixx - iyy) * (ixx - iyy) + 4.0f * ixy * ixy;
            // The smaller eigenvalue of the inertia matrix, which belongs to the region's long
            // axis.
            const float lambda = (ixx + iyy - v * fm::inverseSqrt(v)) / 2.0f;
            float axis = std::fabs(ixx) > std::fabs(iyy) ? fm::atan2(lambda - ixx, ixy) : fm::atan2(ixy, lambda - iyy);
            float diff = axis - theta;
            while (diff > fm::pi)
                diff -= fm::twoPi;
            while (diff <= -fm::pi)
                diff += fm::twoPi;
            // The fitted axis may point either way; half a turn makes it agree with the region's
            // direction.
            if (std::fabs(diff) > prec)
                axis += fm::pi;
            const float dx = std::cos(axis), dy = std::sin(axis);
            float lMin = 0, lMax = 0, wMin = 0, wMax = 0;
            for (const auto& [x, y] : region) {
                const float l = (float(x) - mx) * dx + (float(y) - my) * dy;
                const float w = (float(y) - my) * dx - (float(x) - mx) * dy;
                if (l < lMin) lMin = l;
                if (l > lMax) lMax = l;
                if (w < wMin) wMin = w;
                if (w > wMax) wMax = w;
            }
            float width = wMax - wMin;
            if (width < 1.0f)
                width = 1.0f;
            // A gradient belongs to the middle of its 2 x 2 block, hence the half pixel: an edge
            // between columns 299 and 300 comes out at 299.5.
            out.push_back({mx + lMin * dx + 0.5f, my + lMin * dy + 0.5f, mx + lMax * dx + 0.5f, my + lMax * dy + 0.5f,
                width, p, -1.0f});
            // Labels count from 1, after the push, so that 0 can mean no segment.
            if (labels)
                for (const auto& [x, y] : region)
                    (*labels)[size_t(y) * xsize + x] = int32_t(out.size());
        }
    return out;
}

} // namespace plain
