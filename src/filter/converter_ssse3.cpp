// SSSE3 variants of the converter's row rules. Each gives the scalar rule's bytes exactly and
// leaves a row's remainder to the scalar rule, reading and writing only inside the row.

#include "filter/converter_rows.h"

#include <immintrin.h>

#include <array>

// Lets these functions use SSSE3 intrinsics without building the whole file for SSSE3. The helpers
// need it too, because the compiler refuses to inline an intrinsic into a function that lacks the
// target. Nothing here tests the processor, so a caller must do that before calling.
#define DODADAR_SSSE3 __attribute__((target("ssse3")))

namespace filter::rows {

namespace {

// Unaligned access is needed because offsets such as s + 3 * x can fall on any address.
DODADAR_SSSE3 inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
DODADAR_SSSE3 inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// grey() of four pixels whose bytes are B, G, R, X (X ignored), as four 32-bit lanes.
DODADAR_SSSE3 inline __m128i grey4_bgrx(__m128i px)
{
    const __m128i zero = _mm_setzero_si128();
    // The weights add up to 256, so the shift by 8 brings white back to 255 and no grey exceeds
    // it. B, G, R = 10, 20, 30 gives 270 + 3000 + 2370 = 5640, and 5640 >> 8 = 22.
    const __m128i weights = _mm_setr_epi16(27, 150, 79, 0, 27, 150, 79, 0);
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(px, zero), weights);
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(px, zero), weights);
    // Each pixel is still two sums here, B with G and R with the zero-weighted X. The horizontal
    // add joins them and leaves the pixels in order 0, 1 from lo, then 2, 3 from hi.
    return _mm_srli_epi32(_mm_hadd_epi32(lo, hi), 8);
}

// grey() of four pixels given as two vectors of 16-bit words B, G, R, 0 (two pixels each).
DODADAR_SSSE3 inline __m128i grey4_words(__m128i a, __m128i b)
{
    // The words must be 0 to 255: the multiply treats them as signed, and larger ones would give a
    // grey beyond a byte.
    const __m128i weights = _mm_setr_epi16(27, 150, 79, 0, 27, 150, 79, 0);
    return _mm_srli_epi32(_mm_hadd_epi32(_mm_madd_epi16(a, weights), _mm_madd_epi16(b, weights)), 8);
}

// Sixteen grey values (four vectors of four 32-bit lanes) packed to bytes.
DODADAR_SSSE3 inline __m128i pack_grey16(__m128i g0, __m128i g1, __m128i g2, __m128i g3)
{
    // Both packs saturate, but grey values of 0 to 255 pass unchanged, and g0 to g3 stay in pixel
    // order.
    return _mm_packus_epi16(_mm_packs_epi32(g0, g1), _mm_packs_epi32(g2, g3));
}

// Spreads the 48 bytes of sixteen RGB24 pixels into four vectors of B, G, R, 0.
struct Rgb24x16 {
    __m128i p[4];
};
DODADAR_SSSE3 inline Rgb24x16 spread_rgb24(const uint8_t* s)
{
    // An index of -1 makes the shuffle write zero, so byte 3 of each pixel is free for a caller to
    // OR alpha into.
    const __m128i shuf = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i a = load(s);
    const __m128i b = load(s + 16);
    const __m128i c = load(s + 32);
    // Four pixels take 12 bytes, so the groups start at bytes 0, 12, 24 and 36. The two alignr
    // calls join neighbouring loads to reach 12 and 24, and shifting c by 4 reaches 36. A direct
    // load at 36 would read up to byte 51, past the 48 that belong to the block.
    return {{_mm_shuffle_epi8(a, shuf), _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), shuf),
             _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), shuf), _mm_shuffle_epi8(_mm_srli_si128(c, 4), shuf)}};
}

} // namespace

DODADAR_SSSE3 void rgb24_to_rgb32_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    // In little-endian order the 0xFF lands in byte 3 of each pixel, after B, G and R.
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    // A block runs only when all its 16 pixels fit. With w = 35 two blocks leave x = 32 and the
    // scalar rule gets 3 pixels; with w below 16 it gets the whole row.
    for (; x + 16 <= w; x += 16) {
        const Rgb24x16 v = spread_rgb24(s + 3 * x);
        for (int k = 0; k < 4; ++k)
            store(d + 4 * x + 16 * k, _mm_or_si128(v.p[k], alpha));
    }
    rgb24_to_rgb32_scalar(s + 3 * x, d + 4 * x, w - x);
}

DODADAR_SSSE3 void rgb24_to_mono8_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const Rgb24x16 v = spread_rgb24(s + 3 * x);
        // The zero byte that spread_rgb24 leaves in each pixel has weight 0, so no alpha is needed
        // before the grey sum.
        store(d + x, pack_grey16(grey4_bgrx(v.p[0]), grey4_bgrx(v.p[1]), grey4_bgrx(v.p[2]), grey4_bgrx(v.p[3])));
    }
    rgb24_to_mono8_scalar(s + 3 * x, d + x, w - x);
}

DODADAR_SSSE3 void mono16_to_rgb32_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Odd indices pick the high byte of each little-endian sample and repeat it for B, G and R:
    // 0x1234 becomes 12 12 12 FF once alpha is added.
    const __m128i lo = _mm_setr_epi8(1, 1, 1, -1, 3, 3, 3, -1, 5, 5, 5, -1, 7, 7, 7, -1);
    const __m128i hi = _mm_setr_epi8(9, 9, 9, -1, 11, 11, 11, -1, 13, 13, 13, -1, 15, 15, 15, -1);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m128i v = load(s + 2 * x);
        store(d + 4 * x, _mm_or_si128(_mm_shuffle_epi8(v, lo), alpha));
        store(d + 4 * x + 16, _mm_or_si128(_mm_shuffle_epi8(v, hi), alpha));
    }
    mono16_to_rgb32_scalar(s + 2 * x, d + 4 * x, w - x);
}

DODADAR_SSSE3 void mono16_to_mono8_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        // The shift must come before the pack, which reads words as signed and saturates:
        // unshifted, 0x8000 would become 0 and 0x1234 would become 255.
        const __m128i a = _mm_srli_epi16(load(s + 2 * x), 8);
        const __m128i b = _mm_srli_epi16(load(s + 2 * x + 16), 8);
        store(d + x, _mm_packus_epi16(a, b));
    }
    mono16_to_mono8_scalar(s + 2 * x, d + x, w - x);
}

DODADAR_SSSE3 void mono8_to_rgb32_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Moves the colour lanes on by four samples per vector, up to 12 to 15 in the last. The alpha
    // lanes add 0 so that their -1 keeps clearing the byte.
    const __m128i step = _mm_setr_epi8(4, 4, 4, 0, 4, 4, 4, 0, 4, 4, 4, 0, 4, 4, 4, 0);
    const __m128i first = _mm_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i v = load(s + x);
        __m128i shuf = first;
        for (int k = 0; k < 4; ++k) {
            store(d + 4 * x + 16 * k, _mm_or_si128(_mm_shuffle_epi8(v, shuf), alpha));
            shuf = _mm_add_epi8(shuf, step);
        }
    }
    mono8_to_rgb32_scalar(s + x, d + 4 * x, w - x);
}

DODADAR_SSSE3 void mono8_to_rgb24_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    // The three masks form one run of 48 indices with each sample three times. Samples 5 and 10
    // straddle two vectors: 5 has one byte in m0 and two in m1, 10 has two in m1 and one in m2.
    const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i v = load(s + x);
        store(d + 3 * x, _mm_shuffle_epi8(v, m0));
        store(d + 3 * x + 16, _mm_shuffle_epi8(v, m1));
        store(d + 3 * x + 32, _mm_shuffle_epi8(v, m2));
    }
    mono8_to_rgb24_scalar(s + x, d + 3 * x, w - x);
}

DODADAR_SSSE3 void mono8_to_rgb64_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    // Two pixels per vector: 00 s 00 s 00 s 00 FF (B, G, R = s << 8, A = 0xFF00).
    const __m128i alpha = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, -1);
    const __m128i first = _mm_setr_epi8(-1, 0, -1, 0, -1, 0, -1, -1, -1, 1, -1, 1, -1, 1, -1, -1);
    // Each vector uses two samples, so eight rounds reach samples 14 and 15. The zeros keep the
    // cleared lanes at -1.
    const __m128i step = _mm_setr_epi8(0, 2, 0, 2, 0, 2, 0, 0, 0, 2, 0, 2, 0, 2, 0, 0);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i v = load(s + x);
        __m128i shuf = first;
        for (int k = 0; k < 8; ++k) {
            store(d + 8 * x + 16 * k, _mm_or_si128(_mm_shuffle_epi8(v, shuf), alpha));
            shuf = _mm_add_epi8(shuf, step);
        }
    }
    mono8_to_rgb64_scalar(s + x, d + 8 * x, w - x);
}

DODADAR_SSSE3 void rgb32_to_mono8_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const uint8_t* p = s + 4 * x;
        store(d + x, pack_grey16(grey4_bgrx(load(p)), grey4_bgrx(load(p + 16)), grey4_bgrx(load(p + 32)),
                                 grey4_bgrx(load(p + 48))));
    }
    rgb32_to_mono8_scalar(s + 4 * x, d + x, w - x);
}

DODADAR_SSSE3 void rgb32_to_mono16_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    // White becomes 255 * 255 = 65025. That is beyond a signed word, but the low 16 bits kept by
    // the multiply are right when read as unsigned.
    const __m128i scale = _mm_set1_epi16(255);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const uint8_t* p = s + 4 * x;
        // grey <= 255, so the signed pack is exact and grey * 255 fits 16 bits.
        const __m128i g = _mm_packs_epi32(grey4_bgrx(load(p)), grey4_bgrx(load(p + 16)));
        store(d + 2 * x, _mm_mullo_epi16(g, scale));
    }
    rgb32_to_mono16_scalar(s + 4 * x, d + 2 * x, w - x);
}

DODADAR_SSSE3 void rgb32_to_rgb24_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    // Drops byte 3 of each pixel and clears the top four bytes, so that shifted neighbours can be
    // ORed together.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const uint8_t* p = s + 4 * x;
        const __m128i c0 = _mm_shuffle_epi8(load(p), pack);
        const __m128i c1 = _mm_shuffle_epi8(load(p + 16), pack);
        const __m128i c2 = _mm_shuffle_epi8(load(p + 32), pack);
        const __m128i c3 = _mm_shuffle_epi8(load(p + 48), pack);
        uint8_t* q = d + 3 * x;
        // Four 12-byte groups fill three vectors as 12 + 4, 8 + 8 and 4 + 12 bytes. Storing each
        // group whole would write four bytes past the block's 48.
        store(q, _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
        store(q + 16, _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
        store(q + 32, _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
    }
    rgb32_to_rgb24_scalar(s + 4 * x, d + 3 * x, w - x);
}

DODADAR_SSSE3 void rgb32_to_rgb64_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    // Alpha is 0xFFFF here, unlike the 0xFF00 of mono8_to_rgb64_ssse3, while the colours are still
    // the byte shifted left by 8.
    const __m128i alpha = _mm_setr_epi8(0, 0, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0, -1, -1);
    const __m128i lo = _mm_setr_epi8(-1, 0, -1, 1, -1, 2, -1, -1, -1, 4, -1, 5, -1, 6, -1, -1);
    const __m128i hi = _mm_setr_epi8(-1, 8, -1, 9, -1, 10, -1, -1, -1, 12, -1, 13, -1, 14, -1, -1);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m128i v = load(s + 4 * x);
        store(d + 8 * x, _mm_or_si128(_mm_shuffle_epi8(v, lo), alpha));
        store(d + 8 * x + 16, _mm_or_si128(_mm_shuffle_epi8(v, hi), alpha));
    }
    rgb32_to_rgb64_scalar(s + 4 * x, d + 8 * x, w - x);
}

DODADAR_SSSE3 void rgb64_to_rgb32_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Keeps the high byte of each colour word. lo fills the lower eight result bytes and hi the
    // upper eight, so the OR merges two loads without overlap.
    const __m128i lo = _mm_setr_epi8(1, 3, 5, -1, 9, 11, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i hi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 3, 5, -1, 9, 11, 13, -1);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const uint8_t* p = s + 8 * x;
        const __m128i v = _mm_or_si128(_mm_shuffle_epi8(load(p), lo), _mm_shuffle_epi8(load(p + 16), hi));
        store(d + 4 * x, _mm_or_si128(v, alpha));
    }
    rgb64_to_rgb32_scalar(s + 8 * x, d + 4 * x, w - x);
}

DODADAR_SSSE3 void rgb64_to_mono8_ssse3(const uint8_t* s, uint8_t* d, int w)
{
    // High bytes of B, G, R as 16-bit words B, G, R, 0, two pixels per vector.
    const __m128i words = _mm_setr_epi8(1, -1, 3, -1, 5, -1, -1, -1, 9, -1, 11, -1, 13, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const uint8_t* p = s + 8 * x;
        __m128i g[4];
        for (int k = 0; k < 4; ++k)
            g[k] = grey4_words(_mm_shuffle_epi8(load(p + 32 * k), words),
                               _mm_shuffle_epi8(load(p + 32 * k + 16), words));
        store(d + x, pack_grey16(g[0], g[1], g[2], g[3]));
    }
    rgb64_to_mono8_scalar(s + 8 * x, d + x, w - x);
}

namespace {

// Writes sixteen pixels' B, G, R bytes and keeps the destination's alpha bytes as they are.
DODADAR_SSSE3 inline void store_bgr16_keep_alpha(uint8_t* d, __m128i b, __m128i g, __m128i r)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Interleaving bytes gives B0 G0 B1 G1 and R0 0 R1 0; interleaving those as words gives B0 G0
    // R0 0, with the zero where the old alpha goes.
    const __m128i bg_lo = _mm_unpacklo_epi8(b, g);
    const __m128i bg_hi = _mm_unpackhi_epi8(b, g);
    const __m128i r_lo = _mm_unpacklo_epi8(r, zero);
    const __m128i r_hi = _mm_unpackhi_epi8(r, zero);
    const __m128i px[4] = {_mm_unpacklo_epi16(bg_lo, r_lo), _mm_unpackhi_epi16(bg_lo, r_lo),
                           _mm_unpacklo_epi16(bg_hi, r_hi), _mm_unpackhi_epi16(bg_hi, r_hi)};
    for (int k = 0; k < 4; ++k) {
        // The destination is read before it is written, so its alpha bytes must already hold
        // meaningful values.
        const __m128i old = load(d + 16 * k);
        store(d + 16 * k, _mm_or_si128(_mm_and_si128(old, keep), px[k]));
    }
}

DODADAR_SSSE3 inline __m128i high_bytes16(const uint8_t* p)
{
    return _mm_packus_epi16(_mm_srli_epi16(load(p), 8), _mm_srli_epi16(load(p + 16), 8));
}

} // namespace

DODADAR_SSSE3 void bayer8_to_rgb32_ssse3(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n)
{
    int x = 0;
    for (; x + 16 <= n; x += 16)
        store_bgr16_keep_alpha(d + 4 * x, load(b + x), load(g + x), load(r + x));
    bayer8_to_rgb32_scalar(r + x, g + x, b + x, d + 4 * x, n - x);
}

DODADAR_SSSE3 void bayer16_to_rgb32_ssse3(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n)
{
    int x = 0;
    for (; x + 16 <= n; x += 16)
        store_bgr16_keep_alpha(d + 4 * x, high_bytes16(b + 2 * x), high_bytes16(g + 2 * x), high_bytes16(r + 2 * x));
    bayer16_to_rgb32_scalar(r + 2 * x, g + 2 * x, b + 2 * x, d + 4 * x, n - x);
}

namespace {

// Shuffle masks of the RGB-to-Bayer rows, before the channel is chosen: mask k of `Pixels`
// pixels per load puts their samples into bytes k * Pixels ... k * Pixels + Pixels - 1; a lane
// that takes a sample holds its pixel's offset in the load, every other lane 0x80 (cleared).
template <int Pixels>
constexpr auto mosaic_bases = [] {
    // 16 / Pixels is both the number of masks and the bytes per pixel: 4 for four RGB32 pixels, 8
    // for two RGB64 pixels.
    constexpr int masks = 16 / Pixels;
    std::array<std::array<int8_t, 16>, masks> m{};
    for (int k = 0; k < masks; ++k)
        for (int i = 0; i < 16; ++i)
            m[k][i] = i / Pixels == k ? static_cast<int8_t>((i % Pixels) * (16 / Pixels)) : int8_t(-128);
    return m;
}();

// Adds the channel's byte offset, `even` in even lanes (even columns) and `odd` in odd ones; a
// cleared lane stays negative.
DODADAR_SSSE3 inline __m128i mosaic_mask(const std::array<int8_t, 16>& base, int even, int odd)
{
    // The low byte of each word is an even lane, hence even in the low half. With base 0, 4, 8,
    // 12, even = 1 and odd = 2 the indices become 1, 6, 9, 14.
    return _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base.data())),
                        _mm_set1_epi16(static_cast<short>((odd << 8) | even)));
}

} // namespace

DODADAR_SSSE3 void rgb32_to_bayer8_ssse3(const uint8_t* s, uint8_t* d, int n, int even, int odd)
{
    const auto& bases = mosaic_bases<4>;
    const __m128i m0 = mosaic_mask(bases[0], even, odd);
    const __m128i m1 = mosaic_mask(bases[1], even, odd);
    const __m128i m2 = mosaic_mask(bases[2], even, odd);
    const __m128i m3 = mosaic_mask(bases[3], even, odd);
    int x = 0;
    // Steps of 16 keep x even, so the lane parity matches the column parity in each block, and the
    // remainder can take even and odd unswapped.
    for (; x + 16 <= n; x += 16) {
        const uint8_t* p = s + 4 * x;
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(load(p), m0), _mm_shuffle_epi8(load(p + 16), m1)),
                                       _mm_or_si128(_mm_shuffle_epi8(load(p + 32), m2), _mm_shuffle_epi8(load(p + 48), m3)));
        store(d + x, v);
    }
    rgb32_to_bayer8_scalar(s + 4 * x, d + x, n - x, even, odd);
}

DODADAR_SSSE3 void rgb64_to_bayer8_ssse3(const uint8_t* s, uint8_t* d, int n, int even, int odd)
{
    __m128i mask[8];
    // The offsets count bytes within an 8-byte pixel, so the caller's choice also decides which
    // byte of a 16-bit channel is taken.
    for (int k = 0; k < 8; ++k)
        mask[k] = mosaic_mask(mosaic_bases<2>[k], even, odd);
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const uint8_t* p = s + 8 * x;
        __m128i v = _mm_setzero_si128();
        for (int k = 0; k < 8; ++k)
            v = _mm_or_si128(v, _mm_shuffle_epi8(load(p + 16 * k), mask[k]));
        store(d + x, v);
    }
    rgb64_to_bayer8_scalar(s + 8 * x, d + x, n - x, even, odd);
}

} // namespace filter::rows
