#pragma once

#include "filter/filter_base.h"

namespace filter {

// "Invert": every colour or grey sample becomes its complement. Bayer mosaics are inverted
// sample by sample like grey frames. In RGB32 and RGB64 the fourth byte or sample of the
// destination is left as it was.
class InvertFilter : public FilterBase {
public:
    InvertFilter();

    template <cvn_imagesource::image_type Type>
    class kernel : public FilterKernel {
    public:
        kernel() : FilterKernel(Type, Type) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    using kernel_RGB32 = kernel<cvn_imagesource::RGB32>;
    using kernel_RGB64 = kernel<cvn_imagesource::RGB64>;
    using kernel_RGB24 = kernel<cvn_imagesource::RGB24>;
    using kernel_MONO8 = kernel<cvn_imagesource::MONO8>;
    using kernel_GRBG8 = kernel<cvn_imagesource::GRBG8>;
    using kernel_RGGB8 = kernel<cvn_imagesource::RGGB8>;
    using kernel_GBRG8 = kernel<cvn_imagesource::GBRG8>;
    using kernel_BGGR8 = kernel<cvn_imagesource::BGGR8>;
    using kernel_MONO16 = kernel<cvn_imagesource::MONO16>;
    using kernel_GRBG16 = kernel<cvn_imagesource::GRBG16>;
    using kernel_RGGB16 = kernel<cvn_imagesource::RGGB16>;
    using kernel_GBRG16 = kernel<cvn_imagesource::GBRG16>;
    using kernel_BGGR16 = kernel<cvn_imagesource::BGGR16>;
};

} // namespace filter
