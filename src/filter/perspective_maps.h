#pragma once

#include "filter/perspective_filter.h"

#include <cstdint>

namespace filter::Perspective {

// The two mappings of the perspective correction, entry by entry. Each table row holds `width`
// entries; a fill writes the rows [first, last) and nothing else, so that ranges of rows can be
// filled on different threads. The AVX2 variants (eight entries per step, the arctangent still
// taken one by one from the C library) give the scalar rule's entries exactly: every step is
// the same single-precision operation in the same order.

// Arctangent mapping (positive strength): a source position at atan(s) / s of the distance from
// the centre, s growing with the distance; outside the disc of squared radius R2 unmapped.
struct AtanMap {
    int32_t width, height;
    float cx, cy; // centre
    float R2;
    float t; // s per unit of distance
    int32_t maxX, maxY; // largest top-left source position
};

// Cubic mapping (negative strength): normalised radius r goes to (r^3 k + r) c; positions outside
// [0, limit) unmapped.
struct PolynomialMap {
    int32_t width;
    float cx, cy;
    float R; // normalising radius
    float k, c;
    float limitX, limitY;
};

// The arctangent map's rows come in units that are filled together. On the AVX2 path a row and
// its mirror image about the centre form one unit when the centre lies on a row or halfway
// between two, since they share every arctangent; otherwise each row is a unit of its own.
int32_t atanUnits(const AtanMap& map, bool avx2);
// Fills the rows of the units [first, last) and nothing else.
void fillAtanUnits(const AtanMap& map, PerspectiveFilter::SourcePosition* positions,
                   PerspectiveFilter::Weights* weights, int32_t first, int32_t last, bool avx2);
void fillPolynomialRows(const PolynomialMap& map, PerspectiveFilter::SourcePosition* positions,
                        PerspectiveFilter::Weights* weights, int32_t first, int32_t last, bool avx2);

} // namespace filter::Perspective
