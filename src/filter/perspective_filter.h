#pragma once

#include "filter/filter_base.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace filter::Perspective {

// "Perspective Correction": remaps an RGB32 frame radially about a centre the user can shift.
// Each output pixel takes the colour of a source position nearer the centre on the same ray
// (an arctangent mapping for a positive "Strength", a cubic one for a negative), interpolated
// bilinearly in sixteenths. The mapping is kept in two per-pixel tables, rebuilt on the frame
// thread after a size or parameter change (split over the worker pool, with an AVX2 variant);
// the per-frame work is integer-only, with an SSSE3 variant that gives the same bytes.
//
// The user-interface thread changes the parameters while frames run: the change callback hands
// the new values over through atomics and a dirty flag, and the frame thread rebuilds before
// its next frame. The frame thread copies or resamples by the strength its tables were built
// for, never by a value that changed in between. Frames narrower than 4 columns or shorter than
// 2 rows pass through unchanged, since the 2 x 2 neighbourhood would lie outside them.
class PerspectiveFilter : public FilterBase {
public:
    // Top-left pixel of an output pixel's 2 x 2 source neighbourhood.
    struct SourcePosition {
        int32_t x;
        int32_t y;
    };
    // Weights in sixteenths of source columns x, x + 1 and rows y, y + 1; all 0 for a pixel
    // that maps outside the frame (it comes out black).
    struct Weights {
        int16_t wx0;
        int16_t wx1;
        int16_t wy0;
        int16_t wy1;
    };

    PerspectiveFilter();
    ~PerspectiveFilter() override;

    // Brings the tables up to date for this frame's size and the parameters, then runs the kernel.
    void transform(const cvn_imagesource::image_descriptor& src, const cvn_imagesource::image_descriptor& dst) override;

    // The change callback: takes over every parameter, whichever one changed.
    void onParametersChanged(helper::Parameter* changed);

    class Kernel_RGB32 : public FilterKernel {
    public:
        Kernel_RGB32() : FilterKernel(cvn_imagesource::RGB32, cvn_imagesource::RGB32) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };

    // The tables as the frame thread last built them (for tests and diagnostics; frame thread only).
    const std::vector<SourcePosition>& getSourcePositionTable() const { return sourcePositionTable; }
    const std::vector<Weights>& getWeightTable() const { return weightTable; }
    int32_t getMapStrength() const { return mapStrength; }

private:
    void buildAtanMap(float k);
    void buildPolynomialMap(float k);

    std::atomic<float> horizontalOffset{0.0f};
    std::atomic<float> verticalOffset{0.0f};
    std::atomic<bool> mapDirty{true};
    std::atomic<int32_t> strength{0};
    // Frame thread only.
    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
    int32_t mapStrength = 0; // the strength the tables hold; 0: frames are copied
    std::vector<SourcePosition> sourcePositionTable;
    std::vector<Weights> weightTable;
};

} // namespace filter::Perspective
