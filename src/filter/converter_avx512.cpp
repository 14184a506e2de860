// AVX-512 variants of the converter's row rules, for the expansions whose AVX2 variant needs two
// half loads per store. Same contract as the narrower ones: the scalar rule's bytes exactly, the
// remainder by the scalar rule, nothing read or written outside the row.

#include "filter/converter_rows.h"

#include <immintrin.h>

#include <array>

#define DODADAR_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace filter::rows {

namespace {

// Output byte 4 i + c takes source byte 3 i + c (byte 3 of each pixel is not taken from the source).
constexpr std::array<uint8_t, 64> rgb24_spread = [] {
    std::array<uint8_t, 64> t{};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            t[size_t(4 * i + c)] = static_cast<uint8_t>(3 * i + c);
    return t;
}();

} // namespace

DODADAR_AVX512_VBMI void rgb24_to_rgb32_avx512(const uint8_t* s, uint8_t* d, int w)
{
    // Sixteen pixels per step: one byte permute across the whole register spreads 48 source bytes
    // to 64, merged into opaque black so that byte 3 of each pixel stays 255.
    const __m512i spread = _mm512_loadu_si512(rgb24_spread.data());
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __mmask64 colour = 0x7777777777777777ull;
    int x = 0;
    // A full 64-byte load while it ends inside the row (3 x + 64 <= 3 w) ...
    for (; x + 22 <= w; x += 16) {
        const __m512i v = _mm512_loadu_si512(s + 3 * x);
        _mm512_storeu_si512(d + 4 * x, _mm512_mask_permutexvar_epi8(alpha, colour, spread, v));
    }
    // ... then at most one step whose load is masked to its 48 bytes (masked-off bytes are not
    // read, so they cannot fault past the row's end).
    if (x + 16 <= w) {
        const __m512i v = _mm512_maskz_loadu_epi8(0xFFFFFFFFFFFFull, s + 3 * x);
        _mm512_storeu_si512(d + 4 * x, _mm512_mask_permutexvar_epi8(alpha, colour, spread, v));
        x += 16;
    }
    rgb24_to_rgb32_scalar(s + 3 * x, d + 4 * x, w - x);
}

} // namespace filter::rows
