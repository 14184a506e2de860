#pragma once

#include <cstdint>

namespace filter::Vignetting {

// The gain map's rule for one frame size and setting. A fill writes the rows [first, last) of a
// map `width` gains wide and nothing else, so that ranges of rows can be filled on different
// threads; its AVX2 variant (eight gains per step) gives the scalar rule's gains exactly: every
// step is the same single-precision operation in the same order.
struct GainRule {
    int32_t width;
    float cx, cy;   // centre
    float rin;      // radius of the inner disc
    float span;     // from the inner disc to the corner
    float top;      // 255 * "Higher Bound"
    float diff;     // "Higher Bound" - "Lower Bound"
    float lower;    // "Lower Bound"
    const float* power; // the power table's column of the setting: entry k at power[k * columns]
    int32_t columns;
};

void fillGainRows(const GainRule& rule, int32_t* gains, int32_t first, int32_t last, bool avx2);

} // namespace filter::Vignetting
