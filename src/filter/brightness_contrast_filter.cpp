#include "filter/brightness_contrast_filter.h"

#include "helper/profiler.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace filter {

namespace {

using cvn_imagesource::image_descriptor;

inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

} // namespace

BrightnessContastFilter::BrightnessContastFilter() : FilterBase(L"BrightnessContrast")
{
    addIntParameterWithDefault(L"Brightness", 0, -50, 50, 0);
    addIntParameterWithDefault(L"Contrast", 0, 0, 100, 0);
    addKernel<RGGB8_kernel>();
    addKernel<BGGR8_kernel>();
    addKernel<GRBG8_kernel>();
    addKernel<GBRG8_kernel>();
    addKernel<MONO8_kernel>();
    addKernel<RGGB16_kernel>();
    addKernel<BGGR16_kernel>();
    addKernel<GRBG16_kernel>();
    addKernel<GBRG16_kernel>();
    addKernel<MONO16_kernel>();
    addKernel<kernel_rgb32>();
    addKernel<kernel_rgb64>();
}

BrightnessContastFilter::Mapping BrightnessContastFilter::mapping(float max) const
{
    const int32_t brightness = getIntParameter(L"Brightness");
    const int32_t contrast = getIntParameter(L"Contrast");
    float c = static_cast<float>(contrast) / 100.0f;
    float d = static_cast<float>(brightness) / 100.0f;
    if (c > 0.0f) {
        d = d - c * 0.5f;
        c = c + 1.0f;
    } else {
        c = 1.0f;
    }
    return {c, d * max, max};
}

std::array<uint8_t, 256> BrightnessContastFilter::table8(const Mapping& m)
{
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v)
        t[v] = static_cast<uint8_t>(m.apply(v));
    return t;
}

void BrightnessContastFilter::fill_table16(const Mapping& m)
{
    table16.resize(65536);
    for (uint32_t v = 0; v < 65536; ++v)
        table16[v] = static_cast<uint16_t>(m.apply(v));
}

template <cvn_imagesource::image_type Type>
void BrightnessContastFilter::kernel_mono8<Type>::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    ProfileScope scope("BrightnessContastFilter::transform");
    const auto t = BrightnessContastFilter::table8(static_cast<BrightnessContastFilter&>(filter).mapping(255.0f));
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* s = src.data + ptrdiff_t(y) * src.stride;
        uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
        for (int32_t x = 0; x < src.width; ++x)
            d[x] = t[s[x]];
    }
}

template <cvn_imagesource::image_type Type>
void BrightnessContastFilter::kernel_mono16<Type>::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    ProfileScope scope("BrightnessContastFilter::transform");
    auto& self = static_cast<BrightnessContastFilter&>(filter);
    self.fill_table16(self.mapping(65535.0f));
    const uint16_t* t = self.table16.data();
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* s = src.data + ptrdiff_t(y) * src.stride;
        uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
        for (int32_t x = 0; x < src.width; ++x)
            store16(d + 2 * x, t[load16(s + 2 * x)]);
    }
}

void BrightnessContastFilter::kernel_rgb32::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    ProfileScope scope("BrightnessContastFilter::transform");
    const auto t = BrightnessContastFilter::table8(static_cast<BrightnessContastFilter&>(filter).mapping(255.0f));
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* s = src.data + ptrdiff_t(y) * src.stride;
        uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
        for (int32_t x = 0; x < src.width; ++x) {
            uint32_t v;
            std::memcpy(&v, s + 4 * x, 4);
            const uint32_t out = uint32_t(t[v & 0xFF]) | uint32_t(t[v >> 8 & 0xFF]) << 8 |
                                 uint32_t(t[v >> 16 & 0xFF]) << 16 | 0xFF000000u;
            std::memcpy(d + 4 * x, &out, 4);
        }
    }
}

void BrightnessContastFilter::kernel_rgb64::transform(FilterBase& filter, const image_descriptor& src,
    const image_descriptor& dst)
{
    ProfileScope scope("BrightnessContastFilter::transform");
    auto& self = static_cast<BrightnessContastFilter&>(filter);
    self.fill_table16(self.mapping(65535.0f));
    const uint16_t* t = self.table16.data();
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* s = src.data + ptrdiff_t(y) * src.stride;
        uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
        for (int32_t x = 0; x < src.width; ++x) {
            const uint8_t* p = s + 8 * ptrdiff_t(x);
            uint8_t* o = d + 8 * ptrdiff_t(x);
            store16(o, t[load16(p)]);
            store16(o + 2, t[load16(p + 2)]);
            store16(o + 4, t[load16(p + 4)]);
            store16(o + 6, 0xFFFF);
        }
    }
}

} // namespace filter
