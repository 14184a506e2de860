#pragma once

#include "filter/filter_base.h"

#include <cstdint>

namespace filter {

// "Sobel": each interior pixel becomes the strength of the brightness change around it, the
// magnitude of the two 3 x 3 Sobel gradients through the fast inverse square root, clamped to the
// sample's range; RGB32 channel by channel, with an opaque fourth byte. Border pixels are set to
// 0 (RGB32: 0, 0, 0, 255), so no stale bytes of the destination show at the frame's edge.
//
// The 8-bit kernels have vector variants (SSE2, AVX2, chosen by cpuFeatureMask) that give the
// scalar result for every byte.
class SobelFilter : public FilterBase {
public:
    SobelFilter();

    class kernel_mono8 : public FilterKernel {
    public:
        kernel_mono8() : FilterKernel(cvn_imagesource::MONO8, cvn_imagesource::MONO8) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    class kernel_mono16 : public FilterKernel {
    public:
        kernel_mono16() : FilterKernel(cvn_imagesource::MONO16, cvn_imagesource::MONO16) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    class kernel_rgb32 : public FilterKernel {
    public:
        kernel_rgb32() : FilterKernel(cvn_imagesource::RGB32, cvn_imagesource::RGB32) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };

    // The magnitude for s = gx * gx + gy * gy: one refinement of the fast inverse square root,
    // truncated, and limited to max.
    static uint32_t magnitude(int64_t s, uint32_t max);
};

} // namespace filter
