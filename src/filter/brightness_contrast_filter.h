#pragma once

#include "filter/filter_base.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace filter {

// "BrightnessContrast" (the class keeps its historical spelling): maps every sample through
// out = trunc(clamp(v * c + offset, 0, M)) with c and offset from the integer parameters
// "Brightness" (-50..50) and "Contrast" (0..100), M the sample's maximum. Bayer mosaics are
// mapped sample by sample like grey frames. RGB32 and RGB64 get an opaque fourth byte or sample.
class BrightnessContastFilter : public FilterBase {
public:
    BrightnessContastFilter();

    template <cvn_imagesource::image_type Type>
    class kernel_mono8 : public FilterKernel {
    public:
        kernel_mono8() : FilterKernel(Type, Type) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    template <cvn_imagesource::image_type Type>
    class kernel_mono16 : public FilterKernel {
    public:
        kernel_mono16() : FilterKernel(Type, Type) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    using MONO8_kernel = kernel_mono8<cvn_imagesource::MONO8>;
    using RGGB8_kernel = kernel_mono8<cvn_imagesource::RGGB8>;
    using BGGR8_kernel = kernel_mono8<cvn_imagesource::BGGR8>;
    using GRBG8_kernel = kernel_mono8<cvn_imagesource::GRBG8>;
    using GBRG8_kernel = kernel_mono8<cvn_imagesource::GBRG8>;
    using MONO16_kernel = kernel_mono16<cvn_imagesource::MONO16>;
    using RGGB16_kernel = kernel_mono16<cvn_imagesource::RGGB16>;
    using BGGR16_kernel = kernel_mono16<cvn_imagesource::BGGR16>;
    using GRBG16_kernel = kernel_mono16<cvn_imagesource::GRBG16>;
    using GBRG16_kernel = kernel_mono16<cvn_imagesource::GBRG16>;

    class kernel_rgb32 : public FilterKernel {
    public:
        kernel_rgb32() : FilterKernel(cvn_imagesource::RGB32, cvn_imagesource::RGB32) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    class kernel_rgb64 : public FilterKernel {
    public:
        kernel_rgb64() : FilterKernel(cvn_imagesource::RGB64, cvn_imagesource::RGB64) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };

private:
    // The mapping of one call, read from the parameters once.
    struct Mapping {
        float c;
        float offset;
        float max;
        // The rule for one sample; every kernel's result is this, whatever path it takes.
        uint32_t apply(uint32_t v) const
        {
            float t = static_cast<float>(v) * c + offset;
            if (!(t > 0.0f))
                t = 0.0f;
            if (!(t < max))
                t = max;
            return static_cast<uint32_t>(t);
        }
        bool operator==(const Mapping&) const = default;
    };
    Mapping mapping(float max) const;
    // Every 8-bit result of one call: the rule runs 256 times instead of once per sample.
    static std::array<uint8_t, 256> table8(const Mapping& m);

    // Every 16-bit result for this call's parameters (read once). The 65536 entries are kept with
    // the mapping they were made for and made again only when the parameters give another, so an
    // unchanged frame neither allocates nor refills them; only the frame thread touches them.
    const uint16_t* table16();
    std::vector<uint16_t> table16Entries;
    std::optional<Mapping> table16Mapping;
};

} // namespace filter
