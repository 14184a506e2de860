#include "filter/invert_filter.h"

#include <emmintrin.h> // SSE2: part of every x86-64 processor

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace filter {

namespace {

using cvn_imagesource::image_descriptor;

// dst = ~src for n bytes.
void complement(const uint8_t* s, uint8_t* d, size_t n)
{
    const __m128i ones = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), ones));
    for (; i < n; ++i)
        d[i] = static_cast<uint8_t>(~s[i]);
}

// Complements the bits of `flip` in every `unit`-byte pixel and keeps the destination's bits
// outside `flip` (the fourth byte of RGB32, the fourth sample of RGB64).
template <class Word>
void complement_keeping(const uint8_t* s, uint8_t* d, size_t pixels, Word flip)
{
    constexpr size_t unit = sizeof(Word);
    const __m128i f = sizeof(Word) == 4 ? _mm_set1_epi32(int32_t(flip)) : _mm_set1_epi64x(int64_t(flip));
    const size_t n = pixels * unit;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // (~v & flip) | (old & ~flip)
        const __m128i out = _mm_or_si128(_mm_andnot_si128(v, f), _mm_andnot_si128(f, old));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
    for (; i < n; i += unit) {
        Word v, old;
        std::memcpy(&v, s + i, unit);
        std::memcpy(&old, d + i, unit);
        const Word out = static_cast<Word>((~v & flip) | (old & ~flip));
        std::memcpy(d + i, &out, unit);
    }
}

} // namespace

InvertFilter::InvertFilter() : FilterBase(L"Invert")
{
    addKernel<kernel_RGB32>();
    addKernel<kernel_RGB64>();
    addKernel<kernel_RGB24>();
    addKernel<kernel_MONO8>();
    addKernel<kernel_GRBG8>();
    addKernel<kernel_RGGB8>();
    addKernel<kernel_GBRG8>();
    addKernel<kernel_BGGR8>();
    addKernel<kernel_MONO16>();
    addKernel<kernel_GRBG16>();
    addKernel<kernel_RGGB16>();
    addKernel<kernel_GBRG16>();
    addKernel<kernel_BGGR16>();
}

template <cvn_imagesource::image_type Type>
void InvertFilter::kernel<Type>::transform(FilterBase&, const image_descriptor& src, const image_descriptor& dst)
{
    const size_t width = src.width > 0 ? size_t(src.width) : 0;
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* s = src.data + ptrdiff_t(y) * src.stride;
        uint8_t* d = dst.data + ptrdiff_t(y) * dst.stride;
        if constexpr (Type == cvn_imagesource::RGB32)
            complement_keeping<uint32_t>(s, d, width, 0x00FFFFFFu);
        else if constexpr (Type == cvn_imagesource::RGB64)
            complement_keeping<uint64_t>(s, d, width, 0x0000FFFFFFFFFFFFull);
        else // every byte of the grey, Bayer and RGB24 types; 65535 - v is ~v for 16-bit samples
            complement(s, d, width * size_t(cvn_imagesource::bytes_per_pixel(Type)));
    }
}

} // namespace filter
