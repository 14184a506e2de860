#include "imageutil/image_util.h"

#include "filter/cpu_features.h"
#include "helper/sole_holder.h"

// SSE2 is part of every x86-64 processor and needs no run-time choice; the AVX2 variants are
// chosen by the processor feature mask.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace ImageUtil {

namespace {

using cvn_imagesource::image_descriptor;

constexpr uint32_t opaque = 0xFF000000u;

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Output bytes 0, 1, 2 and 255, as one little-endian word.
inline uint32_t word(uint32_t b0, uint32_t b1, uint32_t b2) { return b0 | b1 << 8 | b2 << 16 | opaque; }

inline uint8_t clamp_truncated(float f)
{
    const int i = static_cast<int>(f); // toward zero
    return static_cast<uint8_t>(std::clamp(i, 0, 255));
}

inline void yuv_to_rgb(uint8_t Y, uint8_t U, uint8_t V, uint8_t& r, uint8_t& g, uint8_t& b)
{
    const float y = Y;
    const float u = U - 128.0f;
    const float v = V - 128.0f;
    r = clamp_truncated(v * 1.370705f + y);
    g = clamp_truncated((y - v * 0.698001f) - u * 0.337633f);
    b = clamp_truncated(u * 1.732446f + y);
}

// Readers: (row, sx) gives the output pixel for source column sx of a stored row. Readers that
// can do four pixels at once say so with `vector` and convert a register of four source pixels.

template <bool Rgba>
struct Rgb24 {
    static constexpr bool vector = false;
    uint32_t operator()(const uint8_t* row, int sx) const
    {
        const uint8_t* p = row + ptrdiff_t(sx) * 3;
        return Rgba ? word(p[2], p[1], p[0]) : word(p[0], p[1], p[2]);
    }
};

template <bool Rgba>
struct Rgb32 {
    static constexpr bool vector = true;
    uint32_t operator()(const uint8_t* row, int sx) const
    {
        const uint32_t v = load32(row + ptrdiff_t(sx) * 4);
        if constexpr (Rgba)
            return (v >> 16 & 0xFFu) | (v & 0xFF00u) | (v & 0xFFu) << 16 | opaque;
        else
            return v | opaque;
    }
    static __m128i convert(__m128i v)
    {
        const __m128i alpha = _mm_set1_epi32(int(opaque));
        if constexpr (Rgba) {
            // swap the 16-bit halves of blue and red, then put green and the opaque alpha back
            __m128i blue_red = _mm_and_si128(v, _mm_set1_epi32(0x00FF00FF));
            blue_red = _mm_shufflehi_epi16(_mm_shufflelo_epi16(blue_red, 0xB1), 0xB1);
            const __m128i green_alpha = _mm_and_si128(_mm_or_si128(v, alpha), _mm_set1_epi32(int(0xFF00FF00u)));
            return _mm_or_si128(blue_red, green_alpha);
        } else {
            return _mm_or_si128(v, alpha);
        }
    }
    // The same on eight pixels.
    __attribute__((target("avx2"))) static __m256i convert8(__m256i v)
    {
        const __m256i alpha = _mm256_set1_epi32(int(opaque));
        if constexpr (Rgba) {
            __m256i blue_red = _mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF));
            blue_red = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(blue_red, 0xB1), 0xB1);
            const __m256i green_alpha =
                _mm256_and_si256(_mm256_or_si256(v, alpha), _mm256_set1_epi32(int(0xFF00FF00u)));
            return _mm256_or_si256(blue_red, green_alpha);
        } else {
            return _mm256_or_si256(v, alpha);
        }
    }
};

// The high byte of each 16-bit channel.
template <bool Rgba>
struct Rgb64 {
    static constexpr bool vector = false;
    uint32_t operator()(const uint8_t* row, int sx) const
    {
        const uint8_t* p = row + ptrdiff_t(sx) * 8;
        return Rgba ? word(p[5], p[3], p[1]) : word(p[1], p[3], p[5]);
    }
};

struct Grey8 {
    static constexpr bool vector = false;
    uint32_t operator()(const uint8_t* row, int sx) const { return row[sx] * 0x010101u | opaque; }
};

struct Grey16 {
    static constexpr bool vector = false;
    uint32_t operator()(const uint8_t* row, int sx) const { return row[ptrdiff_t(sx) * 2 + 1] * 0x010101u | opaque; }
};

// Two neighbouring pixels share Y0, U, Y1, V. In a row of odd width the last pixel has no partner
// and its V would lie past the row's end, so that pixel is shown by its Y alone, in grey.
template <bool Rgba>
struct Yuy2 {
    static constexpr bool vector = false;
    int unpaired; // source column without a partner, or -1
    uint32_t operator()(const uint8_t* row, int sx) const
    {
        const uint8_t* g = row + ptrdiff_t(sx >> 1) * 4;
        const uint8_t y = (sx & 1) ? g[2] : g[0];
        uint8_t r = y, gr = y, b = y;
        if (sx != unpaired)
            yuv_to_rgb(y, g[1], g[3], r, gr, b);
        return Rgba ? word(r, gr, b) : word(b, gr, r);
    }
};

inline __m128i reversed(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)); }

// The frame as the loops see it: stored row r of the picture order (after folding in the
// bottom-up flag and the vertical mirroring) begins at first + r * step.
struct Rows {
    const uint8_t* first;
    ptrdiff_t step;
    int width;  // source columns
    int height; // source rows
};

inline __m128i load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store128(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four pixels of source row `row` for output columns x to x + 3.
template <bool Backwards>
inline __m128i four_pixels(const uint8_t* row, int w, int x)
{
    if constexpr (Backwards)
        return reversed(load128(row + ptrdiff_t(w - 4 - x) * 4));
    else
        return load128(row + ptrdiff_t(x) * 4);
}

// Four-pixel steps of N output rows at once (out[i] from source row src[i]) from column x on;
// returns the first column left to the pixel rule.
template <class R, bool Backwards, int N>
inline int straight_steps(const uint8_t* const (&src)[N], uint8_t* const (&out)[N], int w, int x)
{
    for (; x + 4 <= w; x += 4) {
        __m128i v[N];
        for (int i = 0; i < N; ++i)
            v[i] = four_pixels<Backwards>(src[i], w, x);
        for (int i = 0; i < N; ++i)
            store128(out[i] + ptrdiff_t(x) * 4, R::convert(v[i]));
    }
    return x;
}

// Sixteen pixels (one cache line) of each of N rows per step.
template <class R, bool Backwards, int N>
int straight_rows_sse2(const uint8_t* const (&src)[N], uint8_t* const (&out)[N], int w)
{
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        __m128i v[N][4];
        for (int i = 0; i < N; ++i)
            for (int k = 0; k < 4; ++k)
                v[i][k] = four_pixels<Backwards>(src[i], w, x + 4 * k);
        for (int i = 0; i < N; ++i)
            for (int k = 0; k < 4; ++k)
                store128(out[i] + ptrdiff_t(x + 4 * k) * 4, R::convert(v[i][k]));
    }
    return straight_steps<R, Backwards, N>(src, out, w, x);
}

template <bool Backwards>
__attribute__((target("avx2"))) inline __m256i eight_pixels(const uint8_t* row, int w, int x)
{
    if constexpr (Backwards)
        return _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + ptrdiff_t(w - 8 - x) * 4)),
            _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    else
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + ptrdiff_t(x) * 4));
}

template <class R, bool Backwards, int N>
__attribute__((target("avx2"))) int straight_rows_avx2(const uint8_t* const (&src)[N], uint8_t* const (&out)[N], int w)
{
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        __m256i v[N][2];
        for (int i = 0; i < N; ++i)
            for (int k = 0; k < 2; ++k)
                v[i][k] = eight_pixels<Backwards>(src[i], w, x + 8 * k);
        for (int i = 0; i < N; ++i)
            for (int k = 0; k < 2; ++k)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[i] + ptrdiff_t(x + 8 * k) * 4), R::convert8(v[i][k]));
    }
    return straight_steps<R, Backwards, N>(src, out, w, x);
}

// N output rows by the vector steps, the rest of each by the pixel rule.
template <class R, bool Backwards, int N>
void straight_rows(const R& read, bool avx2, const uint8_t* const (&src)[N], uint8_t* const (&out)[N], int w)
{
    const int done = avx2 ? straight_rows_avx2<R, Backwards, N>(src, out, w) : straight_rows_sse2<R, Backwards, N>(src, out, w);
    for (int i = 0; i < N; ++i)
        for (int x = done; x < w; ++x)
            store32(out[i] + ptrdiff_t(x) * 4, read(src[i], Backwards ? w - 1 - x : x));
}

// Rotation 0 and 180: output row y comes from one source row, read forwards or backwards. When
// the source is read other than forwards through memory, the vector readers do the output rows in
// pairs from both ends of the picture (0 and h - 1, 1 and h - 2, ...): a lone walk backwards
// through the rows or along them, as the flips make, runs at about half the speed of a copy, and
// two opposite walks side by side keep up with the memory; a forward walk is fastest alone.
template <class R, bool Backwards>
void straight(const R& read, const Rows& src, Image& out)
{
    const int w = src.width;
    const auto source_row = [&src](int y) { return src.first + ptrdiff_t(y) * src.step; };
    const auto output_row = [&out](int y) { return out.data.data() + ptrdiff_t(y) * out.stride; };
    if constexpr (R::vector) {
        const bool avx2 =
            filter::hasCpuFeatures(filter::cpuFeatureMask(), filter::CpuFeature_AVX | filter::CpuFeature_AVX2);
        if (!Backwards && src.step >= 0) {
            for (int y = 0; y < src.height; ++y) {
                const uint8_t* const rows[1] = {source_row(y)};
                uint8_t* const outs[1] = {output_row(y)};
                straight_rows<R, Backwards, 1>(read, avx2, rows, outs, w);
            }
            return;
        }
        // The middle row of an odd height is its own partner: written twice with the same bytes.
        for (int y = 0, z = src.height - 1; y <= z; ++y, --z) {
            const uint8_t* const rows[2] = {source_row(y), source_row(z)};
            uint8_t* const outs[2] = {output_row(y), output_row(z)};
            straight_rows<R, Backwards, 2>(read, avx2, rows, outs, w);
        }
    } else {
        for (int y = 0; y < src.height; ++y) {
            const uint8_t* row = source_row(y);
            uint8_t* o = output_row(y);
            for (int x = 0; x < w; ++x)
                store32(o + ptrdiff_t(x) * 4, read(row, Backwards ? w - 1 - x : x));
        }
    }
}

// Rotation 90 and 270: output column x comes from source row x, output row y from source column
// y (or width - 1 - y when the columns run backwards). Walking a source column touches one cache
// line per row, so the picture is done in tiles. The first-level cache's 64 sets repeat every
// 4 KiB: source rows whose stride is a multiple of 2 KiB (2048 or 4096 RGB32 pixels) share a set
// or two, and more than a dozen of them evict each other, so a tile then spans few source rows
// and a few lines of each. Other strides spread the rows over the sets, and a tile is then a
// strip of 16 source rows read whole, left to right: the processor sees sixteen plain streams to
// fetch ahead, and each output row gets one whole cache line per strip. Tiles of 32 source rows
// by 16 columns kept the source rows that short, and the quarter turn of a VGA frame on the image
// writer's path waited on them about a fifth longer.
struct TileShape {
    int rows;    // output rows per tile: source pixels taken from each source row
    int columns; // output columns per tile: source rows per tile; a multiple of 4
};

TileShape tile_shape(ptrdiff_t step, int output_rows)
{
    const ptrdiff_t set_period = 4096;
    const ptrdiff_t offset = (step < 0 ? -step : step) % set_period;
    const ptrdiff_t rows_to_same_set = set_period / std::gcd(offset, set_period); // gcd(0, n) = n
    // A strip is one tile down the whole output height, so its rows never step past an int.
    return rows_to_same_set <= 2 ? TileShape{64, 16} : TileShape{std::max(output_rows, 1), 16};
}

template <class R>
void turned_tile(const R& read, const Rows& src, bool backwards, Image& out, int x0, int x1, int y0, int y1)
{
    for (int y = y0; y < y1; ++y) {
        const int sx = backwards ? src.width - 1 - y : y;
        uint8_t* o = out.data.data() + ptrdiff_t(y) * out.stride;
        const uint8_t* row = src.first + ptrdiff_t(x0) * src.step;
        for (int x = x0; x < x1; ++x, row += src.step)
            store32(o + ptrdiff_t(x) * 4, read(row, sx));
    }
}

// Four output rows by four output columns through a register transpose.
template <class R, bool Backwards>
inline void turned_block(const Rows& src, Image& out, int x, int y)
{
    const int sx = Backwards ? src.width - 4 - y : y;
    const uint8_t* row = src.first + ptrdiff_t(x) * src.step + ptrdiff_t(sx) * 4;
    __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + src.step));
    __m128i l2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * src.step));
    __m128i l3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * src.step));
    if constexpr (Backwards) {
        l0 = reversed(l0);
        l1 = reversed(l1);
        l2 = reversed(l2);
        l3 = reversed(l3);
    }
    const __m128i t0 = _mm_unpacklo_epi32(l0, l1);
    const __m128i t1 = _mm_unpacklo_epi32(l2, l3);
    const __m128i t2 = _mm_unpackhi_epi32(l0, l1);
    const __m128i t3 = _mm_unpackhi_epi32(l2, l3);
    uint8_t* o = out.data.data() + ptrdiff_t(y) * out.stride + ptrdiff_t(x) * 4;
    const ptrdiff_t s = out.stride;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), R::convert(_mm_unpacklo_epi64(t0, t1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + s), R::convert(_mm_unpackhi_epi64(t0, t1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * s), R::convert(_mm_unpacklo_epi64(t2, t3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * s), R::convert(_mm_unpackhi_epi64(t2, t3)));
}

// A strip's sixteen streams each start cold, and the processor takes a while to see them; so
// each line a strip starts to read asks for the same line, 16 pixels from `first_px`, of the next
// strip's source rows [from, to). On the image writer's path that made the turn of VGA and
// full-HD frames a quarter to a third cheaper.
inline void prefetch_next_strip(const Rows& src, int from, int to, int first_px)
{
    for (int r = from; r < to; ++r) {
        const uint8_t* p = src.first + ptrdiff_t(r) * src.step + ptrdiff_t(first_px) * 4;
        __builtin_prefetch(p);
        __builtin_prefetch(p + 63);
    }
}

template <class R, bool Backwards>
void turned_vector(const Rows& src, Image& out)
{
    const int ow = src.height;
    const int oh = src.width;
    const int ow4 = ow & ~3;
    const int oh4 = oh & ~3;
    const TileShape tile = tile_shape(src.step, src.width);
    for (int ty = 0; ty < oh4; ty += tile.rows) {
        const int ty1 = std::min(ty + tile.rows, oh4);
        for (int tx = 0; tx < ow4; tx += tile.columns) {
            const int tx1 = std::min(tx + tile.columns, ow4);
            const int ahead1 = std::min(tx1 + tile.columns, ow4);
            const bool strip = ty1 - ty == oh4;
            for (int y = ty; y < ty1; y += 4) {
                if (strip && (y & 15) == 0 && y + 16 <= oh4)
                    prefetch_next_strip(src, tx1, ahead1, Backwards ? src.width - 16 - y : y);
                for (int x = tx; x < tx1; x += 4)
                    turned_block<R, Backwards>(src, out, x, y);
            }
        }
    }
    const R read{};
    turned_tile(read, src, Backwards, out, ow4, ow, 0, oh4); // right edge
    turned_tile(read, src, Backwards, out, 0, ow, oh4, oh);  // bottom edge
}

template <class R>
void turned(const R& read, const Rows& src, bool backwards, Image& out)
{
    if constexpr (R::vector) {
        if (backwards)
            turned_vector<R, true>(src, out);
        else
            turned_vector<R, false>(src, out);
    } else {
        const int ow = src.height;
        const int oh = src.width;
        const TileShape tile = tile_shape(src.step, src.width);
        for (int ty = 0; ty < oh; ty += tile.rows)
            for (int tx = 0; tx < ow; tx += tile.columns)
                turned_tile(read, src, backwards, out, tx, std::min(tx + tile.columns, ow), ty,
                    std::min(ty + tile.rows, oh));
    }
}

// Where each output pixel comes from, decided once per call.
struct Orientation {
    bool turn;          // 90 or 270: output rows are source columns
    bool columns_back;  // source columns are walked from the right
    Rows rows;          // source rows in the order the output needs them
};

Orientation orientation(const image_descriptor& src, int rotation, bool vflip, bool hflip)
{
    // Undo the turn, then the mirroring: at 0 and 180 the output's rows and columns are the
    // source's, at 90 and 270 they are swapped; each runs backwards when the turn or the matching
    // flip (not both) says so. A bottom-up frame stores its rows backwards once more.
    Orientation o{};
    o.turn = rotation == 90 || rotation == 270;
    bool rows_back;
    if (!o.turn) {
        o.columns_back = (rotation == 180) != hflip;
        rows_back = (rotation == 180) != vflip;
    } else {
        o.columns_back = (rotation == 270) != hflip;
        rows_back = (rotation == 90) != vflip;
    }
    rows_back = rows_back != bool(src.bottom_up);
    const uint8_t* data = src.data;
    const ptrdiff_t stride = src.stride;
    o.rows.width = src.width;
    o.rows.height = src.height;
    // An empty frame may come without pixels at all: no row to start from then.
    o.rows.first = rows_back && src.height > 0 ? data + ptrdiff_t(src.height - 1) * stride : data;
    o.rows.step = rows_back ? -stride : stride;
    return o;
}

template <class R>
void run(const R& read, const Orientation& o, Image& out)
{
    if (o.turn)
        turned(read, o.rows, o.columns_back, out);
    else if (o.columns_back)
        straight<R, true>(read, o.rows, out);
    else
        straight<R, false>(read, o.rows, out);
}

// The slot's picture when it has the output size and nobody else can still be looking at it,
// otherwise a new zeroed one, which then replaces it in the slot.
Image& output_picture(ImagePtr& slot, int width, int height)
{
    const ptrdiff_t row_bytes = ptrdiff_t(width) * 4;
    if (slot && slot->width == width && slot->height == height && slot->type == cvn_imagesource::image_type::RGB32 &&
        slot->stride >= row_bytes && ptrdiff_t(slot->data.size()) >= ptrdiff_t(slot->stride) * height &&
        helper::sole_holder(slot))
        return *slot;
    auto picture = std::make_shared<Image>();
    picture->data.assign(size_t(row_bytes) * size_t(height), 0);
    picture->width = width;
    picture->height = height;
    picture->stride = static_cast<int32_t>(row_bytes);
    picture->type = cvn_imagesource::image_type::RGB32;
    slot = std::move(picture);
    return *slot;
}

template <bool Rgba>
ImagePtr convert_oriented(const image_descriptor& src, int angle, bool vflip, bool hflip, ImagePtr& slot)
{
    const int type = static_cast<int>(src.type);
    if (type < 1 || type > 14) {
        slot.reset();
        return {};
    }
    const int rotation = (angle == 90 || angle == 180 || angle == 270) ? angle : 0;
    const Orientation o = orientation(src, rotation, vflip, hflip);
    Image& out = o.turn ? output_picture(slot, src.height, src.width) : output_picture(slot, src.width, src.height);
    if (src.width > 0 && src.height > 0) {
        switch (type) {
        case 1:
            run(Rgb24<Rgba>{}, o, out);
            break;
        case 2:
            run(Rgb32<Rgba>{}, o, out);
            break;
        case 3:
            run(Rgb64<Rgba>{}, o, out);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            run(Grey8{}, o, out);
            break;
        case 14:
            run(Yuy2<Rgba>{(src.width & 1) ? src.width - 1 : -1}, o, out);
            break;
        default: // 9 to 13
            run(Grey16{}, o, out);
            break;
        }
    }
    return slot;
}

} // namespace

cvn_imagesource::image_descriptor Image::descriptor() const
{
    cvn_imagesource::image_descriptor d{};
    d.type = type;
    d.width = width;
    d.height = height;
    d.stride = stride;
    d.bottom_up = false;
    // A view for reading: the descriptor type has no const form of its pointer.
    d.data = data.empty() ? nullptr : const_cast<uint8_t*>(data.data());
    return d;
}

ImagePtr convertOrientedRgba(const image_descriptor& src, int angle, bool vflip, bool hflip, ImagePtr& slot)
{
    return convert_oriented<true>(src, angle, vflip, hflip, slot);
}

ImagePtr convertOrientedBgra(const image_descriptor& src, int angle, bool vflip, bool hflip, ImagePtr& slot)
{
    return convert_oriented<false>(src, angle, vflip, hflip, slot);
}

ImagePtr createOrientedRgba(const image_descriptor& src, int angle, bool vflip, bool hflip)
{
    ImagePtr own;
    return convertOrientedRgba(src, angle, vflip, hflip, own);
}

void yuvToRgba(uint8_t y, uint8_t u, uint8_t v, uint8_t* out)
{
    yuv_to_rgb(y, u, v, out[0], out[1], out[2]);
    out[3] = 255;
}

int32_t bytesPerPixel(int32_t type) { return cvn_imagesource::bytes_per_pixel(type); }

cvngx::PixelFormat toPixelFormat(int32_t type)
{
    if (type < 1 || type > 14)
        throw std::runtime_error("Unknown image_type.");
    return static_cast<cvngx::PixelFormat>(type);
}

cvn_imagesource::image_type toImageType(int32_t format)
{
    if (format < 1 || format > 14)
        throw std::runtime_error("Unknown cvngx::PixelFormat.");
    return static_cast<cvn_imagesource::image_type>(format);
}

} // namespace ImageUtil
