#pragma once

#include "filter/filter_base.h"

namespace filter {

// Converts a frame from one pixel type to another. The only filter whose kernel is chosen by an
// exact (input, output) pair; 33 pairs, each once, none from a type to itself.
class Converter : public FilterBase {
public:
    Converter();

    // Keeps the selected kernel when it already converts (in, out); otherwise drops it and makes
    // the kernel of that pair. False, and no kernel, when the pair has none.
    bool selectKernel(int in, int out);
    using FilterBase::selectKernel;

    // Rows of every kernel are written in memory order at the destination's stride; only the
    // pixel bytes the kernel owns are written (see each class). Source and destination are
    // separate buffers.
#define DODADAR_CONVERTER_KERNEL(cls, in, out)                                                              \
    class cls : public FilterKernel {                                                                       \
    public:                                                                                                 \
        cls() : FilterKernel(cvn_imagesource::in, cvn_imagesource::out) {}                                  \
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,                   \
                       const cvn_imagesource::image_descriptor& dst) override;                             \
    }

    DODADAR_CONVERTER_KERNEL(rgb24_to_rgb32, RGB24, RGB32);   // A = 255
    DODADAR_CONVERTER_KERNEL(rgb24_to_mono8, RGB24, MONO8);   // grey(B, G, R)
    DODADAR_CONVERTER_KERNEL(mono16_to_rgb32, MONO16, RGB32); // B = G = R = high byte; A = 255
    DODADAR_CONVERTER_KERNEL(mono16_to_mono8, MONO16, MONO8); // high byte
    DODADAR_CONVERTER_KERNEL(mono8_to_rgb32, MONO8, RGB32);   // B = G = R = s; A = 255
    DODADAR_CONVERTER_KERNEL(mono8_to_rgb24, MONO8, RGB24);   // B = G = R = s
    DODADAR_CONVERTER_KERNEL(mono8_to_rgb64, MONO8, RGB64);   // B = G = R = s << 8; A = 0xFF00
    DODADAR_CONVERTER_KERNEL(rgb32_to_mono8, RGB32, MONO8);   // grey(B, G, R)
    DODADAR_CONVERTER_KERNEL(rgb32_to_mono16, RGB32, MONO16); // grey(B, G, R) * 255
    DODADAR_CONVERTER_KERNEL(rgb32_to_rgb24, RGB32, RGB24);   // A dropped
    // The three kernels from and to RGB64 honour the source's bottom-up flag: their output is
    // always top-down.
    DODADAR_CONVERTER_KERNEL(rgb32_to_rgb64, RGB32, RGB64); // each byte << 8; A = 0xFFFF
    DODADAR_CONVERTER_KERNEL(rgb64_to_rgb32, RGB64, RGB32); // high bytes; A = 255
    DODADAR_CONVERTER_KERNEL(rgb64_to_mono8, RGB64, MONO8); // grey of the high bytes
#undef DODADAR_CONVERTER_KERNEL

    // 8-bit Bayer to RGB32 by the pattern's fixed cell positions (no interpolation, no parity):
    // pixels (0..w-2, 0..h-2) get B, G and R; alpha bytes, the last column and the last row are
    // not written.
    template <int Pattern>
    class bayer8_to_rgb32 : public FilterKernel {
    public:
        bayer8_to_rgb32() : FilterKernel(Pattern, cvn_imagesource::RGB32) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    using RGGB8_kernel = bayer8_to_rgb32<cvn_imagesource::RGGB8>;
    using GRBG8_kernel = bayer8_to_rgb32<cvn_imagesource::GRBG8>;
    using GBRG8_kernel = bayer8_to_rgb32<cvn_imagesource::GBRG8>;
    using BGGR8_kernel = bayer8_to_rgb32<cvn_imagesource::BGGR8>;

    // The same for 16-bit Bayer, taking the high byte of each sample.
    template <int Pattern>
    class bayer16_to_rgb32 : public FilterKernel {
    public:
        bayer16_to_rgb32() : FilterKernel(Pattern, cvn_imagesource::RGB32) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    using RGGB16_kernel = bayer16_to_rgb32<cvn_imagesource::RGGB16>;
    using GRBG16_kernel = bayer16_to_rgb32<cvn_imagesource::GRBG16>;
    using GBRG16_kernel = bayer16_to_rgb32<cvn_imagesource::GBRG16>;
    using BGGR16_kernel = bayer16_to_rgb32<cvn_imagesource::BGGR16>;

    // 16-bit Bayer to MONO8: the high byte of every sample, whatever its colour.
    template <int Pattern>
    class bayer16_to_mono8 : public FilterKernel {
    public:
        bayer16_to_mono8() : FilterKernel(Pattern, cvn_imagesource::MONO8) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    using RGGB16_to_MONO8 = bayer16_to_mono8<cvn_imagesource::RGGB16>;
    using GRBG16_to_MONO8 = bayer16_to_mono8<cvn_imagesource::GRBG16>;
    using GBRG16_to_MONO8 = bayer16_to_mono8<cvn_imagesource::GBRG16>;
    using BGGR16_to_MONO8 = bayer16_to_mono8<cvn_imagesource::BGGR16>;

    // RGB32 to an 8-bit Bayer mosaic over whole 2 x 2 cells (an odd last row or column is not
    // written); honours the source's bottom-up flag.
    template <int Pattern>
    class rgb32_to_bayer8 : public FilterKernel {
    public:
        rgb32_to_bayer8() : FilterKernel(cvn_imagesource::RGB32, Pattern) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    using rgb32_to_RGGB8 = rgb32_to_bayer8<cvn_imagesource::RGGB8>;
    using rgb32_to_GRBG8 = rgb32_to_bayer8<cvn_imagesource::GRBG8>;
    using rgb32_to_GBRG8 = rgb32_to_bayer8<cvn_imagesource::GBRG8>;
    using rgb32_to_BGGR8 = rgb32_to_bayer8<cvn_imagesource::BGGR8>;

    // The same from RGB64, taking each channel's high byte.
    template <int Pattern>
    class rgb64_to_bayer8 : public FilterKernel {
    public:
        rgb64_to_bayer8() : FilterKernel(cvn_imagesource::RGB64, Pattern) {}
        void transform(FilterBase& filter, const cvn_imagesource::image_descriptor& src,
                       const cvn_imagesource::image_descriptor& dst) override;
    };
    using rgb64_to_RGGB8 = rgb64_to_bayer8<cvn_imagesource::RGGB8>;
    using rgb64_to_GRBG8 = rgb64_to_bayer8<cvn_imagesource::GRBG8>;
    using rgb64_to_GBRG8 = rgb64_to_bayer8<cvn_imagesource::GBRG8>;
    using rgb64_to_BGGR8 = rgb64_to_bayer8<cvn_imagesource::BGGR8>;
};

} // namespace filter
