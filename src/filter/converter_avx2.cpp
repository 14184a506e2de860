// AVX2 variants of the converter's row rules: for kernels whose SSSE3 variant is bound by
// arithmetic, and for the expansions to RGB32, where 32-byte stores keep up with the memory
// better than 16-byte ones. Same contract as the SSSE3 ones: the scalar rule's bytes
// exactly, the remainder by the scalar rule, nothing read or written outside the row.

#include "filter/converter_rows.h"

#include <immintrin.h>

#define DODADAR_AVX2 __attribute__((target("avx2")))

namespace filter::rows {

namespace {

DODADAR_AVX2 inline __m256i load2(const uint8_t* lo, const uint8_t* hi)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// grey() of the eight B, G, R, X pixels at p, as eight 32-bit lanes. Masking the odd bytes
// leaves B and R as the two 16-bit halves of each pixel, shifting the words right leaves G and
// X; one multiply-add each gives 27 B + 79 R and 150 G + 0 X as exact 32-bit sums.
DODADAR_AVX2 inline __m256i grey8_bgrx(const uint8_t* p)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i br = _mm256_madd_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF)),
                                         _mm256_set1_epi32(79 << 16 | 27));
    const __m256i gx = _mm256_madd_epi16(_mm256_srli_epi16(v, 8), _mm256_set1_epi32(150));
    return _mm256_srli_epi32(_mm256_add_epi32(br, gx), 8);
}

} // namespace

DODADAR_AVX2 void rgb24_to_mono8_avx2(const uint8_t* s, uint8_t* d, int w)
{
    // Sixteen pixels (48 bytes) per step: the low lane takes pixels 0-7 (bytes 0-23), the high
    // lane pixels 8-15 (bytes 24-47). `a` holds each lane's first 16 bytes (from 0 and 24), `b`
    // the rest (bytes 16-23 at the start of the low lane's load, bytes 40-47 at index 8 of the
    // high lane's load from 32). The shuffles spread B, G and R into 16-bit words.
    const __m256i aB = _mm256_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1,  //
                                        0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1);
    const __m256i bB = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 5, -1,  //
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, -1, 13, -1);
    const __m256i aG = _mm256_setr_epi8(1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1,  //
                                        1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1);
    const __m256i bG = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 3, -1, 6, -1,  //
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, -1, 11, -1, 14, -1);
    const __m256i aR = _mm256_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1,  //
                                        2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
    const __m256i bR = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, 4, -1, 7, -1,  //
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1);
    const __m256i wB = _mm256_set1_epi16(27);
    const __m256i wG = _mm256_set1_epi16(150);
    const __m256i wR = _mm256_set1_epi16(79);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const uint8_t* p = s + 3 * x;
        const __m256i a = load2(p, p + 24);
        const __m256i b = load2(p + 16, p + 32);
        const __m256i B = _mm256_or_si256(_mm256_shuffle_epi8(a, aB), _mm256_shuffle_epi8(b, bB));
        const __m256i G = _mm256_or_si256(_mm256_shuffle_epi8(a, aG), _mm256_shuffle_epi8(b, bG));
        const __m256i R = _mm256_or_si256(_mm256_shuffle_epi8(a, aR), _mm256_shuffle_epi8(b, bR));
        // The weighted sum is at most 256 * 255 = 65280, so 16-bit lanes hold it exactly.
        const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(B, wB), _mm256_mullo_epi16(G, wG)),
                                             _mm256_mullo_epi16(R, wR));
        const __m256i grey = _mm256_srli_epi16(sum, 8);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(grey, grey), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm256_castsi256_si128(packed));
    }
    rgb24_to_mono8_scalar(s + 3 * x, d + x, w - x);
}

DODADAR_AVX2 void rgb32_to_mono8_avx2(const uint8_t* s, uint8_t* d, int w)
{
    // Thirty-two pixels (128 bytes) per step, eight per vector. The packs work within lanes, so
    // the packed dwords hold the pixel quads 0, 2, 4, 6, 1, 3, 5, 7; `order` puts them back.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const uint8_t* p = s + 4 * x;
        const __m256i lo = _mm256_packus_epi32(grey8_bgrx(p), grey8_bgrx(p + 32));
        const __m256i hi = _mm256_packus_epi32(grey8_bgrx(p + 64), grey8_bgrx(p + 96));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), packed);
    }
    rgb32_to_mono8_scalar(s + 4 * x, d + x, w - x);
}

DODADAR_AVX2 void rgb24_to_rgb32_avx2(const uint8_t* s, uint8_t* d, int w)
{
    // Eight pixels (24 bytes) per output vector: the low lane spreads pixels 0-3 from a load at
    // byte 0, the high lane pixels 4-7 from a load at byte 8 (their bytes 12-23 at index 4), so
    // that no load reaches past the 96 bytes of a 32-pixel step.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const uint8_t* p = s + 3 * x;
        uint8_t* q = d + 4 * x;
        for (int k = 0; k < 4; ++k) {
            const __m256i v = _mm256_shuffle_epi8(load2(p + 24 * k, p + 24 * k + 8), spread);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32 * k), _mm256_or_si256(v, alpha));
        }
    }
    rgb24_to_rgb32_scalar(s + 3 * x, d + 4 * x, w - x);
}

DODADAR_AVX2 void mono8_to_rgb32_avx2(const uint8_t* s, uint8_t* d, int w)
{
    // Sixteen source bytes in both lanes. The first output vector takes bytes 0-3 into its low
    // lane and 4-7 into its high lane, the second 8-11 and 12-15, each byte three times, with an
    // opaque fourth byte.
    const __m256i first = _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1,  //
                                           4, 4, 4, -1, 5, 5, 5, -1, 6, 6, 6, -1, 7, 7, 7, -1);
    const __m256i second = _mm256_setr_epi8(8, 8, 8, -1, 9, 9, 9, -1, 10, 10, 10, -1, 11, 11, 11, -1,  //
                                            12, 12, 12, -1, 13, 13, 13, -1, 14, 14, 14, -1, 15, 15, 15, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i v = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)));
        uint8_t* q = d + 4 * x;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_or_si256(_mm256_shuffle_epi8(v, first), alpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32), _mm256_or_si256(_mm256_shuffle_epi8(v, second), alpha));
    }
    mono8_to_rgb32_scalar(s + x, d + 4 * x, w - x);
}

} // namespace filter::rows
