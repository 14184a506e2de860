#pragma once

// Row functions of the converter kernels: the scalar rule of each kernel and its vector
// variants. A vector variant gives the scalar rule's bytes exactly, handles a row's remainder
// with the scalar rule, and reads and writes nothing outside the row's pixel bytes (the
// Bayer-to-RGB32 variants read the destination's alpha bytes and write them back unchanged).

#include <cstdint>

namespace filter::rows {

// Per-pixel rows: w pixels from s to d.
using Row = void (*)(const uint8_t* s, uint8_t* d, int w);
// Bayer to RGB32 rows: n pixels; r, g and b point at the samples that give pixel 0 its red,
// green and blue (8- or 16-bit samples, one per pixel step).
using BayerRow = void (*)(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n);
// RGB to Bayer rows: n (even) samples; even columns take the byte at offset `even` of their
// pixel, odd columns the byte at offset `odd`.
using MosaicRow = void (*)(const uint8_t* s, uint8_t* d, int n, int even, int odd);

inline uint8_t grey(unsigned b, unsigned g, unsigned r) { return static_cast<uint8_t>((150 * g + 79 * r + 27 * b) >> 8); }

#define DODADAR_ROW_SET(name)                                                                                   \
    void name##_scalar(const uint8_t* s, uint8_t* d, int w);                                                   \
    void name##_ssse3(const uint8_t* s, uint8_t* d, int w);

DODADAR_ROW_SET(rgb24_to_rgb32)
DODADAR_ROW_SET(rgb24_to_mono8)
DODADAR_ROW_SET(mono16_to_rgb32)
DODADAR_ROW_SET(mono16_to_mono8)
DODADAR_ROW_SET(mono8_to_rgb32)
DODADAR_ROW_SET(mono8_to_rgb24)
DODADAR_ROW_SET(mono8_to_rgb64)
DODADAR_ROW_SET(rgb32_to_mono8)
DODADAR_ROW_SET(rgb32_to_mono16)
DODADAR_ROW_SET(rgb32_to_rgb24)
DODADAR_ROW_SET(rgb32_to_rgb64)
DODADAR_ROW_SET(rgb64_to_rgb32)
DODADAR_ROW_SET(rgb64_to_mono8)
#undef DODADAR_ROW_SET

void rgb24_to_mono8_avx2(const uint8_t* s, uint8_t* d, int w);
void rgb32_to_mono8_avx2(const uint8_t* s, uint8_t* d, int w);
void rgb24_to_rgb32_avx2(const uint8_t* s, uint8_t* d, int w);
void mono8_to_rgb32_avx2(const uint8_t* s, uint8_t* d, int w);

// Needs AVX-512 F, BW and VBMI.
void rgb24_to_rgb32_avx512(const uint8_t* s, uint8_t* d, int w);

void bayer8_to_rgb32_scalar(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n);
void bayer8_to_rgb32_ssse3(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n);
void bayer16_to_rgb32_scalar(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n);
void bayer16_to_rgb32_ssse3(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n);

void rgb32_to_bayer8_scalar(const uint8_t* s, uint8_t* d, int n, int even, int odd);
void rgb32_to_bayer8_ssse3(const uint8_t* s, uint8_t* d, int n, int even, int odd);
void rgb64_to_bayer8_scalar(const uint8_t* s, uint8_t* d, int n, int even, int odd);
void rgb64_to_bayer8_ssse3(const uint8_t* s, uint8_t* d, int n, int even, int odd);

} // namespace filter::rows
