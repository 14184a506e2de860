#pragma once

#include "filter/filter_base.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace filter::Vignetting {

// "Vignetting": compensates a radial fall-off of brightness by multiplying every sample with a
// per-pixel gain in 8.8 fixed point (256 is one). The gain is 255 * "Higher Bound" over a level
// that runs from "Higher Bound" inside an inner disc down to "Lower Bound" at the corners along a
// smoothstep of a power of the distance. The gain map is rebuilt on the frame thread after a
// size or parameter change (split over the worker pool, with an AVX2 variant); the power table
// behind it is shared by every vignetting filter of the process and filled once. Every kernel has an SSE4.1 variant that gives the same bytes;
// in RGB32 both scale the fourth byte like the colour bytes.
class VignettingFilter : public FilterBase {
public:
    VignettingFilter();
    ~VignettingFilter() override;

    // Brings the gain map up to date for this frame's size and the parameters, then runs the kernel.
    void transform(const cvn_imagesource::image_descriptor& src, const cvn_imagesource::image_descriptor& dst) override;

    // The change callback: takes over every parameter, whichever one changed.
    void onParametersChanged(helper::Parameter* changed);

    // 8-bit samples: (p * gain) >> 8, at most 255.
    template <cvn_imagesource::image_type Type>
    class Kernel_Y800 : public FilterKernel {
    public:
        Kernel_Y800() : FilterKernel(Type, Type) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    // 16-bit samples: (p * gain) >> 8, at most 65535.
    template <cvn_imagesource::image_type Type>
    class Kernel_Y16 : public FilterKernel {
    public:
        Kernel_Y16() : FilterKernel(Type, Type) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    using MONO8_kernel = Kernel_Y800<cvn_imagesource::MONO8>;
    using RGGB8_kernel = Kernel_Y800<cvn_imagesource::RGGB8>;
    using GRBG8_kernel = Kernel_Y800<cvn_imagesource::GRBG8>;
    using GBRG8_kernel = Kernel_Y800<cvn_imagesource::GBRG8>;
    using BGGR8_kernel = Kernel_Y800<cvn_imagesource::BGGR8>;
    using MONO16_kernel = Kernel_Y16<cvn_imagesource::MONO16>;
    using RGGB16_kernel = Kernel_Y16<cvn_imagesource::RGGB16>;
    using GRBG16_kernel = Kernel_Y16<cvn_imagesource::GRBG16>;
    using GBRG16_kernel = Kernel_Y16<cvn_imagesource::GBRG16>;
    using BGGR16_kernel = Kernel_Y16<cvn_imagesource::BGGR16>;

    class Kernel_RGB24 : public FilterKernel {
    public:
        Kernel_RGB24() : FilterKernel(cvn_imagesource::RGB24, cvn_imagesource::RGB24) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    class Kernel_RGB32 : public FilterKernel {
    public:
        Kernel_RGB32() : FilterKernel(cvn_imagesource::RGB32, cvn_imagesource::RGB32) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };

    // powf(k / 255, (m + 1) / 100) at [k * 255 + m], k = 0..255, m = 0..254: filled by the first
    // call in the process (whichever thread makes it; the others wait) and never changed again.
    static const float* powTable();

    // The gains as the frame thread last built them (for tests and diagnostics; frame thread only).
    const std::vector<int32_t>& getGainMap() const { return gainMap; }

private:
    void buildGainMap();

    std::atomic<float> lowerBound{0.5f};
    std::atomic<float> higherBound{1.0f};
    std::atomic<float> power{1.0f};
    std::atomic<float> innerOffset{0.0f};
    std::atomic<bool> gainDirty{true};
    // Frame thread only.
    int32_t gainWidth = 0;
    int32_t gainHeight = 0;
    std::vector<int32_t> gainMap;
};

} // namespace filter::Vignetting
