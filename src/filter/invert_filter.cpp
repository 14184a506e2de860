#include "filter/invert_filter.h"

#include "filter/cpu_features.h"

#include <immintrin.h> // SSE2 is part of every x86-64 processor; AVX2 is chosen at run time

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace filter {

namespace {

using cvn_imagesource::image_descriptor;

#define DODADAR_AVX2 __attribute__((target("avx2")))

DODADAR_AVX2 inline __m256i load256(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
DODADAR_AVX2 inline void store256(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// 64-byte steps of the rules below; each returns the number of bytes done.
DODADAR_AVX2 size_t complement_avx2(const uint8_t* s, uint8_t* d, size_t n)
{
    const __m256i ones = _mm256_set1_epi8(-1);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a = load256(s + i);
        const __m256i b = load256(s + i + 32);
        store256(d + i, _mm256_xor_si256(a, ones));
        store256(d + i + 32, _mm256_xor_si256(b, ones));
    }
    return i;
}

// `flip` repeats the pixel's mask through the 64-bit pattern.
DODADAR_AVX2 size_t complement_keeping_avx2(const uint8_t* s, uint8_t* d, size_t n, uint64_t flip)
{
    const __m256i f = _mm256_set1_epi64x(int64_t(flip));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a = load256(s + i);
        const __m256i b = load256(s + i + 32);
        const __m256i old_a = load256(d + i);
        const __m256i old_b = load256(d + i + 32);
        store256(d + i, _mm256_or_si256(_mm256_andnot_si256(a, f), _mm256_andnot_si256(f, old_a)));
        store256(d + i + 32, _mm256_or_si256(_mm256_andnot_si256(b, f), _mm256_andnot_si256(f, old_b)));
    }
    return i;
}

#undef DODADAR_AVX2

// dst = ~src for n bytes.
void complement(const uint8_t* s, uint8_t* d, size_t n, bool avx2)
{
    const __m128i ones = _mm_set1_epi8(-1);
    size_t i = avx2 ? complement_avx2(s, d, n) : 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), ones));
    for (; i < n; ++i)
        d[i] = static_cast<uint8_t>(~s[i]);
}

// Complements the bits of `flip` in every `unit`-byte pixel and keeps the destination's bits
// outside `flip` (the fourth byte of RGB32, the fourth sample of RGB64). Reading the destination
// costs no extra memory traffic: a store brings the destination's cache line in anyway. Of the
// ways to write only the colour bytes, a byte-masked store (MASKMOVDQU) is several times slower,
// and AVX2's masked stores work on whole 32-bit words.
template <class Word>
void complement_keeping(const uint8_t* s, uint8_t* d, size_t pixels, Word flip, bool avx2)
{
    constexpr size_t unit = sizeof(Word);
    const uint64_t pattern = sizeof(Word) == 4 ? (uint64_t(flip) << 32 | uint64_t(flip)) : uint64_t(flip);
    const __m128i f = _mm_set1_epi64x(int64_t(pattern));
    const size_t n = pixels * unit;
    size_t i = avx2 ? complement_keeping_avx2(s, d, n, pattern) : 0;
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
void InvertFilter::kernel<Type>::transform(FilterBase& filter, const image_descriptor& src, const image_descriptor& dst)
{
    const size_t width = src.width > 0 ? size_t(src.width) : 0;
    const bool avx2 = hasCpuFeatures(cpuFeatureMask(), CpuFeature_AVX | CpuFeature_AVX2);
    const size_t row_bytes = width * size_t(cvn_imagesource::bytes_per_pixel(Type));
    // Rows without padding on either side follow each other in memory, so a range of them is one
    // run of whole pixels: one call over the run spares a loop start and end per row, which is a
    // few per cent of a frame that sits in the cache.
    const bool packed = src.stride == dst.stride && src.stride > 0 && size_t(src.stride) == row_bytes;
    const auto run = [&](const uint8_t* s, uint8_t* d, size_t pixels) {
        if constexpr (Type == cvn_imagesource::RGB32)
            complement_keeping<uint32_t>(s, d, pixels, 0x00FFFFFFu, avx2);
        else if constexpr (Type == cvn_imagesource::RGB64)
            complement_keeping<uint64_t>(s, d, pixels, 0x0000FFFFFFFFFFFFull, avx2);
        else // every byte of the grey, Bayer and RGB24 types; 65535 - v is ~v for 16-bit samples
            complement(s, d, pixels * size_t(cvn_imagesource::bytes_per_pixel(Type)), avx2);
    };
    filter.forRows(src.height, src.width, [&](int32_t begin, int32_t end) {
        if (packed) {
            run(src.data + ptrdiff_t(begin) * src.stride, dst.data + ptrdiff_t(begin) * dst.stride,
                width * size_t(end - begin));
            return;
        }
        for (int32_t y = begin; y < end; ++y)
            run(src.data + ptrdiff_t(y) * src.stride, dst.data + ptrdiff_t(y) * dst.stride, width);
    });
}

} // namespace filter
