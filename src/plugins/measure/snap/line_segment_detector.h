#pragma once

// A line-segment detector for 8-bit grey pictures, built for edge snapping: it grows regions of
// pixels whose level lines point the same way and fits a rectangle to each, in single
// precision, without the ordering, refinement and false-alarm steps a full detector has. Fast
// enough to run on a 256 x 256 window of every frame the snapping looks at.

#include <cstdint>
#include <vector>

namespace Dodadar {

// One detected segment. Coordinates are pixels of the input picture with pixel centres at whole
// numbers (the edge between columns 99 and 100 lies at x = 99.5).
struct DetectedSegment {
    float x1, y1, x2, y2;
    float width; // of the fitted rectangle, at least 1
    float p;     // the angle tolerance as a fraction of 180 degrees
    float nfa;   // always -1: no false-alarm test is made
};

// A segment as the snapping keeps it: ends, length and two values it leaves 0.
struct LineSegment {
    float x1, y1, x2, y2;
    float length;
    float reserved1 = 0.0f;
    float reserved2 = 0.0f;
};

// Which segment each pixel belongs to: 0 for none, else the segment's number counted from 1.
struct RegionImage {
    std::vector<int32_t> labels; // width * height, row by row
    int32_t width = 0;
    int32_t height = 0;
};

// Keeps its working buffers from call to call, so a detector that runs on every frame allocates
// only while the picture grows. One detector serves one thread at a time; it touches nothing but
// its own buffers and the arguments.
class LineSegmentDetector {
public:
    // Segments of the picture (xsize x ysize bytes, rows without padding). Only quant and the
    // angle tolerance (degrees, 0 < angleTolerance < 180; quant >= 0) change the result; the
    // other parameters are accepted for callers written against the full detector's interface.
    // With regions given, it is filled with the segment numbers of the accepted regions' pixels.
    // Throws std::invalid_argument for a null picture, a size below 1 (or beyond 2^31 pixels) or
    // a tolerance or quant outside those ranges.
    std::vector<DetectedSegment> detectLineSegments(const uint8_t* image, int xsize, int ysize, float scale,
        float sigmaScale, float quant, float angleTolerance, float logEpsilon, float densityThreshold, int binCount,
        RegionImage* regions = nullptr, bool flag = false);

    // The parameters the snapping uses: quant 3, tolerance 22.5 degrees (the rest as the full
    // detector's defaults, without effect here).
    std::vector<DetectedSegment> detectLineSegmentsDefault(const uint8_t* image, int width, int height,
        bool flag = false);

    // detectLineSegmentsDefault as segment records.
    std::vector<LineSegment> findSegments(const uint8_t* grey, int width, int height);

    // The gradient weight at or below which a pixel has no level-line angle: trunc(rho^2) with
    // rho = quant / sin(tolerance).
    static int32_t gradientThreshold(float quant, float angleTolerance);
    // The fewest pixels a region needs to become a segment in a picture of this size.
    static int32_t minimumRegionSize(int xsize, int ysize, float angleTolerance);

private:
    void prepareBuffers(int xsize, int ysize);
    void growRegion(int32_t seed, float prec);
    bool fitRectangle(float prec, DetectedSegment& out) const;

    // Working buffers over the picture with a frame of one pixel on every side, so the
    // neighbour scan needs no bounds checks: index = (y + 1) * stride_ + x + 1.
    int32_t stride_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    // Level-line angle of each pixel that is free to join a region. A pixel without an angle,
    // a pixel that joined a region and the frame hold notDefined, which is never aligned with
    // anything, so one test decides whether a neighbour joins.
    std::vector<float> angle_;
    std::vector<float> weight_;   // gradient weight
    std::vector<int32_t> region_; // the pixels of the region being grown, in order of addition
    int32_t regionSize_ = 0;
    float regionAngle_ = 0.0f;
};

} // namespace Dodadar
