/*
 * Converts frames from one pixel layout to another. A kernel's transform picks the row function
 * that suits the processor and passes it to one of three runners: one for rules that need a single
 * source row, one for building colour from two mosaic rows, one for making a mosaic out of colour.
 * The runners work out row addresses, orientation and counts and split the frame through forRows;
 * the row functions know only pointers and a number of pixels. selectKernel decides which of the
 * registered kernels is current for a pair of input and output types.
 */
#include "filter/converter.h"

#include "filter/converter_rows.h"
#include "filter/cpu_features.h"
#include "helper/profiler.h"

#include <algorithm>

namespace filter {

using cvn_imagesource::image_descriptor;

// ---------------------------------------------------------------------------------------------
// Scalar rules, one row at a time.
namespace rows {

namespace {
// Stores the low 16 bits with the low byte first, at any alignment: 0x1234 is written as 0x34,
// 0x12. The functions below rely on this order when they take the second byte of a sample as its
// high one.
inline void put16(uint8_t* p, unsigned v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
} // namespace

// As in the other row functions, the count is in pixels, not bytes: w pixels read 3 * w bytes and
// write 4 * w. The buffers must not be the same, since the output runs ahead of the input and
// would overwrite pixels not yet read.
void rgb24_to_rgb32_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
}

// Passes the three bytes to grey in stored order, as the RGB32 version does, so both layouts are
// weighted alike.
void rgb24_to_mono8_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x, s += 3)
        d[x] = grey(s[0], s[1], s[2]);
}

void mono16_to_rgb32_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x, s += 2, d += 4) {
        // The high byte of the sample. The low one is cut off, not rounded: 0x12F0 becomes 0x12.
        const uint8_t v = s[1];
        d[0] = v;
        d[1] = v;
        d[2] = v;
        d[3] = 255;
    }
}

void mono16_to_mono8_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x)
        d[x] = s[2 * x + 1];
}

void mono8_to_rgb32_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x, d += 4) {
        d[0] = s[x];
        d[1] = s[x];
        d[2] = s[x];
        d[3] = 255;
    }
}

void mono8_to_rgb24_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x, d += 3) {
        d[0] = s[x];
        d[1] = s[x];
        d[2] = s[x];
    }
}

void mono8_to_rgb64_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x, d += 8) {
        // The byte moves to the high half and the low half stays 0, so 255 becomes 0xFF00 and not
        // 0xFFFF. Taking the high byte later gives back exactly the same value.
        const unsigned v = static_cast<unsigned>(s[x]) << 8;
        put16(d, v);
        put16(d + 2, v);
        put16(d + 4, v);
        put16(d + 6, 0xFF00);
    }
}

void rgb32_to_mono8_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x, s += 4)
        d[x] = grey(s[0], s[1], s[2]);
}

void rgb32_to_mono16_scalar(const uint8_t* s, uint8_t* d, int w)
{
    // The largest grey, 255, gives 65025, so the product fits into 16 bits.
    for (int x = 0; x < w; ++x, s += 4, d += 2)
        put16(d, grey(s[0], s[1], s[2]) * 255u);
}

void rgb32_to_rgb24_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

// Widens each colour by a shift, so rgb64_to_rgb32 returns the same colour bytes: 200 becomes
// 51200, whose high byte is 200. The fourth sample is set to full whatever the source holds.
void rgb32_to_rgb64_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x, s += 4, d += 8) {
        put16(d, static_cast<unsigned>(s[0]) << 8);
        put16(d + 2, static_cast<unsigned>(s[1]) << 8);
        put16(d + 4, static_cast<unsigned>(s[2]) << 8);
        put16(d + 6, 0xFFFF);
    }
}

void rgb64_to_rgb32_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x, s += 8, d += 4) {
        // Bytes 1, 3 and 5 are the high bytes of the first three samples; the fourth sample is
        // ignored.
        d[0] = s[1];
        d[1] = s[3];
        d[2] = s[5];
        d[3] = 255;
    }
}

// The grey is worked out from the high bytes alone, so it equals that of the same pixel taken to
// RGB32 first.
void rgb64_to_mono8_scalar(const uint8_t* s, uint8_t* d, int w)
{
    for (int x = 0; x < w; ++x, s += 8)
        d[x] = grey(s[1], s[3], s[5]);
}

// The three pointers name where the first pixel's red, green and blue lie, which may be in two
// different rows. All of them move on by one sample per pixel, so neighbouring pixels share
// samples. The output order is blue, green, red.
void bayer8_to_rgb32_scalar(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n)
{
    for (int x = 0; x < n; ++x, d += 4) {
        d[0] = b[x];
        d[1] = g[x];
        d[2] = r[x];
    }
}

void bayer16_to_rgb32_scalar(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* d, int n)
{
    for (int x = 0; x < n; ++x, d += 4) {
        // Two bytes per sample, of which the second is the high one.
        d[0] = b[2 * x + 1];
        d[1] = g[2 * x + 1];
        d[2] = r[2 * x + 1];
    }
}

// Handles two pixels per step, so n must be even; an odd n would read and write one pixel too
// many. `even` is a byte offset into the first pixel and `odd` into the second, which starts 4
// bytes later. For a row of red and green they are 2 and 1, so d[0] comes from s[2] and d[1] from
// s[5].
void rgb32_to_bayer8_scalar(const uint8_t* s, uint8_t* d, int n, int even, int odd)
{
    for (int x = 0; x < n; x += 2, s += 8) {
        d[x] = s[even];
        d[x + 1] = s[4 + odd];
    }
}

// The offsets point at high bytes already, and the second pixel starts 8 bytes later. For a row of
// red and green they are 5 and 3, so the two outputs come from s[5] and s[11]. An even n is needed
// here as well.
void rgb64_to_bayer8_scalar(const uint8_t* s, uint8_t* d, int n, int even, int odd)
{
    for (int x = 0; x < n; x += 2, s += 16) {
        d[x] = s[even];
        d[x + 1] = s[8 + odd];
    }
}

} // namespace rows

// ---------------------------------------------------------------------------------------------
// Running a row rule over a frame.
namespace {

// Picture row r when the kernel honours the bottom-up flag, stored row r otherwise.
inline const uint8_t* source_row(const image_descriptor& src, int r, bool honour_bottom_up)
{
    return honour_bottom_up ? src.row(r) : src.data + static_cast<ptrdiff_t>(r) * src.stride;
}

// Output goes by stored rows whatever the flags say. A bottom-up source read in picture order is
// therefore turned over on the way, and one read in stored order is not.
inline uint8_t* destination_row(const image_descriptor& dst, int r)
{
    return dst.data + static_cast<ptrdiff_t>(r) * dst.stride;
}

// A null avx2 means that the rule has no such version and falls to SSSE3 or scalar. Those two are
// not tested for null, so they must be given.
template <class R>
R pick(uint32_t mask, R scalar, R ssse3, R avx2 = nullptr)
{
    if (avx2 && hasCpuFeatures(mask, CpuFeature_AVX | CpuFeature_AVX2))
        return avx2;
    return hasCpuFeatures(mask, CpuFeature_SSSE3) ? ssse3 : scalar;
}

// The AVX-512 rows need F, BW and VBMI (byte permutes across the whole register).
constexpr uint32_t avx512_row_features = Avx512_F | Avx512_BW | Avx512_VBMI;

// Pixels per piece when two rows are converted side by side.
constexpr int piece_pixels = 256;

// A kernel that writes more bytes per pixel than it reads is bound by its stores, and one stream
// of them keeps fewer cache lines in flight than the memory can take: such kernels convert the
// rows of each range in pairs, one from each half of the range, a piece of one and a piece of the
// other in turn. Every pixel is converted by the same row rule either way.
//
// The AVX-512 rows are the exception: their 64-byte stores keep enough lines in flight from one
// row, and pairing measured slower for them, so they go row by row.
void run_rows(const FilterBase& filter, const image_descriptor& src, const image_descriptor& dst, bool honour_bottom_up,
              rows::Row scalar, rows::Row ssse3, rows::Row avx2 = nullptr, rows::Row avx512 = nullptr)
{
    const uint32_t mask = cpuFeatureMask();
    // Two separate masks must agree: the general one for AVX and AVX2, and the AVX-512 one for the
    // row features.
    const bool wide = avx512 && hasCpuFeatures(mask, CpuFeature_AVX | CpuFeature_AVX2) &&
                      hasCpuFeatures(avx512FeatureMask(), avx512_row_features);
    const rows::Row row = wide ? avx512 : pick(mask, scalar, ssse3, avx2);
    const int w = src.width;
    const int h = src.height;
    if (w <= 0 || h <= 0)
        return;
    const ptrdiff_t in_bytes = cvn_imagesource::bytes_per_pixel(src.type);
    const ptrdiff_t out_bytes = cvn_imagesource::bytes_per_pixel(dst.type);
    // A row of at most one piece leaves nothing to alternate. Grey to RGB32 writes 4 bytes for 1
    // and is paired on wider frames; RGB32 to grey writes less than it reads and never is. The
    // piece addresses below use these sizes, so the descriptors' types must match what the row
    // function reads and writes.
    const bool paired = !wide && out_bytes > in_bytes && w > piece_pixels;
    filter.forRows(h, w, [&](int first, int last) {
        if (!paired) {
            for (int r = first; r < last; ++r)
                row(source_row(src, r, honour_bottom_up), destination_row(dst, r), w);
            return;
        }
        // Rounded up, so that an odd middle row falls to the first half. Rows 10 to 16 give half =
        // 4: the pairs are 10 and 14, 11 and 15, 12 and 16, and row 13 goes alone.
        const int half = (last - first + 1) / 2;
        for (int i = 0; i < half; ++i) {
            const int a = first + i;
            const int b = a + half;
            if (b >= last) { // the middle row of an odd count
                row(source_row(src, a, honour_bottom_up), destination_row(dst, a), w);
                continue;
            }
            const uint8_t* sa = source_row(src, a, honour_bottom_up);
            const uint8_t* sb = source_row(src, b, honour_bottom_up);
            uint8_t* da = destination_row(dst, a);
            uint8_t* db = destination_row(dst, b);
            for (int x = 0; x < w; x += piece_pixels) {
                // The last piece takes what is left: a width of 600 is done as 256, 256 and 88
                // pixels.
                const int n = std::min(piece_pixels, w - x);
                row(sa + x * in_bytes, da + x * out_bytes, n);
                row(sb + x * in_bytes, db + x * out_bytes, n);
            }
        }
    });
}

// Byte offset of a colour in a B, G, R(, A) pixel.
constexpr int channel_of(cvn_imagesource::bayer_color c)
{
    using enum cvn_imagesource::bayer_color;
    return c == blue ? 0 : c == green ? 1 : 2;
}

// Cell position (0 top left, 1 top right, 2 bottom left, 3 bottom right) of the first sample of
// colour c in a Bayer cell, in reading order.
int first_in_cell(const cvn_imagesource::bayer_cell& cell, cvn_imagesource::bayer_color c)
{
    // For a cell of red, green, green, blue this gives red 0, green 1 and blue 3. A colour missing
    // from the cell would give 4, outside the range that the caller splits into row and column.
    const cvn_imagesource::bayer_color order[4] = {cell.top_left, cell.top_right, cell.bottom_left, cell.bottom_right};
    return static_cast<int>(std::find(order, order + 4, c) - order);
}

// Each pixel (x, y) takes red, green and blue from the samples of the 2 x 2 window at (x, y)
// that lie where the pattern's top-left cell has them (green: its first green), the same for
// every pixel whatever the parity of x and y.
void run_bayer_to_rgb32(const FilterBase& filter, int pattern, int sample_bytes, const image_descriptor& src,
                        const image_descriptor& dst, rows::BayerRow row)
{
    const int w = src.width;
    const int h = src.height;
    // Without a second row and column there is no 2 x 2 window, and nothing is written.
    if (w < 2 || h < 2)
        return;
    using enum cvn_imagesource::bayer_color;
    // value() throws when the pattern has no cell, so this runner is for Bayer types only.
    const cvn_imagesource::bayer_cell cell = cvn_imagesource::bayer_pattern(pattern).value();
    const int r = first_in_cell(cell, red);
    const int g = first_in_cell(cell, green);
    const int b = first_in_cell(cell, blue);
    // The last row has no row below it and the last column no neighbour to the right, so h - 1
    // rows of w - 1 pixels are made, and the destination's last row and column are not written
    // here.
    filter.forRows(h - 1, w, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* rows2[2] = {source_row(src, y, false), source_row(src, y + 1, false)};
            // The upper bit of a position selects the row, the lower bit the column. With green,
            // red over blue, green, red is position 1 and starts one sample into row y, while blue
            // is position 2 and starts at the beginning of row y + 1.
            row(rows2[r >> 1] + (r & 1) * sample_bytes, rows2[g >> 1] + (g & 1) * sample_bytes,
                rows2[b >> 1] + (b & 1) * sample_bytes, destination_row(dst, y), w - 1);
        }
    });
}

// `pixel_bytes` 4 for RGB32, 8 for RGB64, whose channels are read by their high byte.
void run_rgb_to_bayer(const FilterBase& filter, int pattern, int pixel_bytes, const image_descriptor& src,
                      const image_descriptor& dst, rows::MosaicRow row)
{
    // Clearing the lowest bit keeps whole cells only, 641 x 481 becoming 640 x 480, and gives the
    // row functions the even count they need. The size is the destination's, so the source must be
    // at least as large.
    const int w = dst.width & ~1;
    const int h = dst.height & ~1;
    if (w <= 0 || h <= 0)
        return;
    // The byte each column parity takes from its pixel, for even and for odd rows.
    const cvn_imagesource::bayer_cell cell = cvn_imagesource::bayer_pattern(pattern).value();
    int offset[2][2];
    for (int cy = 0; cy < 2; ++cy)
        for (int cx = 0; cx < 2; ++cx) {
            // The cell is asked by column first, then row, while the table is indexed by row
            // first.
            const int channel = channel_of(cell.at(size_t(cx), size_t(cy)));
            // In RGB64 channel 2 occupies bytes 4 and 5, and its high byte is 2 * 2 + 1 = 5.
            offset[cy][cx] = pixel_bytes == 4 ? channel : channel * 2 + 1;
        }
    // The parity comes from the row's number in the frame, not from its place in the range, so the
    // mosaic stays the same however the rows are split.
    filter.forRows(h, w, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            row(source_row(src, y, true), destination_row(dst, y), w, offset[y & 1][0], offset[y & 1][1]);
    });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Kernels.

#define DODADAR_PER_PIXEL_KERNEL(cls, label, honour)                                                          \
    void Converter::cls::transform(FilterBase& filter, const image_descriptor& src, const image_descriptor& dst) \
    {                                                                                                         \
        ProfileScope scope(label);                                                                            \
        run_rows(filter, src, dst, honour, rows::cls##_scalar, rows::cls##_ssse3);                            \
    }

// The class name also forms the names of the row functions, so a kernel added here needs a _scalar
// and an _ssse3 function of the same name. The last argument says whether a bottom-up source is
// read in picture order; with false the stored order is kept.
DODADAR_PER_PIXEL_KERNEL(mono16_to_rgb32, "Converter::mono16_to_rgb32", false)
DODADAR_PER_PIXEL_KERNEL(mono16_to_mono8, "Converter::mono16_to_mono8", false)
DODADAR_PER_PIXEL_KERNEL(mono8_to_rgb24, "Converter::mono8_to_rgb24", false)
DODADAR_PER_PIXEL_KERNEL(mono8_to_rgb64, "Converter::mono8_to_rgb64", false)
DODADAR_PER_PIXEL_KERNEL(rgb32_to_mono16, "Converter::rgb32_to_mono16", false)
DODADAR_PER_PIXEL_KERNEL(rgb32_to_rgb24, "Converter::rgb32_to_rgb24", false)
DODADAR_PER_PIXEL_KERNEL(rgb32_to_rgb64, "Converter::rgb32_to_rgb64", true)
DODADAR_PER_PIXEL_KERNEL(rgb64_to_rgb32, "Converter::rgb64_to_rgb32", true)
DODADAR_PER_PIXEL_KERNEL(rgb64_to_mono8, "Converter::rgb64_to_mono8", true)
#undef DODADAR_PER_PIXEL_KERNEL

#define DODADAR_PER_PIXEL_KERNEL_AVX2(cls, label)                                                             \
    void Converter::cls::transform(FilterBase& filter, const image_descriptor& src, const image_descriptor& dst) \
    {                                                                                                         \
        ProfileScope scope(label);                                                                            \
        run_rows(filter, src, dst, false, rows::cls##_scalar, rows::cls##_ssse3, rows::cls##_avx2);           \
    }

DODADAR_PER_PIXEL_KERNEL_AVX2(rgb24_to_mono8, "Converter::rgb24_to_mono8")
DODADAR_PER_PIXEL_KERNEL_AVX2(rgb32_to_mono8, "Converter::rgb32_to_mono8")
DODADAR_PER_PIXEL_KERNEL_AVX2(mono8_to_rgb32, "Converter::mono8_to_rgb32")
#undef DODADAR_PER_PIXEL_KERNEL_AVX2

void Converter::rgb24_to_rgb32::transform(FilterBase& filter, const image_descriptor& src, const image_descriptor& dst)
{
    ProfileScope scope("Converter::rgb24_to_rgb32");
    // Writes 4 bytes for 3 read, so without the AVX-512 row its wider frames are converted in
    // pairs.
    run_rows(filter, src, dst, false, rows::rgb24_to_rgb32_scalar, rows::rgb24_to_rgb32_ssse3, rows::rgb24_to_rgb32_avx2,
             rows::rgb24_to_rgb32_avx512);
}

template <int Pattern>
void Converter::bayer8_to_rgb32<Pattern>::transform(FilterBase& filter, const image_descriptor& src,
                                                     const image_descriptor& dst)
{
    ProfileScope scope("Converter::bayer8_to_rgb32");
    // No AVX2 function is passed, so SSSE3 is the most this kernel uses.
    run_bayer_to_rgb32(filter, Pattern, 1, src, dst,
                       pick(cpuFeatureMask(), rows::bayer8_to_rgb32_scalar, rows::bayer8_to_rgb32_ssse3));
}

template <int Pattern>
void Converter::bayer16_to_rgb32<Pattern>::transform(FilterBase& filter, const image_descriptor& src,
                                                      const image_descriptor& dst)
{
    ProfileScope scope("Converter::bayer16_to_rgb32");
    // The sample size of 2 makes a colour in the right-hand column start two bytes further on.
    run_bayer_to_rgb32(filter, Pattern, 2, src, dst,
                       pick(cpuFeatureMask(), rows::bayer16_to_rgb32_scalar, rows::bayer16_to_rgb32_ssse3));
}

template <int Pattern>
void Converter::bayer16_to_mono8<Pattern>::transform(FilterBase& filter, const image_descriptor& src,
                                                      const image_descriptor& dst)
{
    ProfileScope scope("Converter::bayer16_to_mono8");
    // The pattern has no influence on the bytes: each sample keeps its high byte in place and no
    // colours are combined, so the grey picture still shows the mosaic.
    run_rows(filter, src, dst, false, rows::mono16_to_mono8_scalar, rows::mono16_to_mono8_ssse3);
}

template <int Pattern>
void Converter::rgb32_to_bayer8<Pattern>::transform(FilterBase& filter, const image_descriptor& src,
                                                     const image_descriptor& dst)
{
    ProfileScope scope("Converter::rgb32_to_rggb8");
    // The pixel size must match the row function, because the channel offsets are worked out from
    // it.
    run_rgb_to_bayer(filter, Pattern, 4, src, dst,
                     pick(cpuFeatureMask(), rows::rgb32_to_bayer8_scalar, rows::rgb32_to_bayer8_ssse3));
}

template <int Pattern>
void Converter::rgb64_to_bayer8<Pattern>::transform(FilterBase& filter, const image_descriptor& src,
                                                     const image_descriptor& dst)
{
    ProfileScope scope("Converter::rgb64_to_rggb8");
    // With 8 the offsets point at high bytes, as the RGB64 row functions expect.
    run_rgb_to_bayer(filter, Pattern, 8, src, dst,
                     pick(cpuFeatureMask(), rows::rgb64_to_bayer8_scalar, rows::rgb64_to_bayer8_ssse3));
}

#define DODADAR_BAYER_INSTANCES(tmpl, a, b, c, d)                                                              \
    template class Converter::tmpl<cvn_imagesource::a>;                                                        \
    template class Converter::tmpl<cvn_imagesource::b>;                                                        \
    template class Converter::tmpl<cvn_imagesource::c>;                                                        \
    template class Converter::tmpl<cvn_imagesource::d>;
// The bodies of these templates are in this source file, so another one can link only to the
// patterns instantiated here.
DODADAR_BAYER_INSTANCES(bayer8_to_rgb32, RGGB8, GRBG8, GBRG8, BGGR8)
DODADAR_BAYER_INSTANCES(bayer16_to_rgb32, RGGB16, GRBG16, GBRG16, BGGR16)
DODADAR_BAYER_INSTANCES(bayer16_to_mono8, RGGB16, GRBG16, GBRG16, BGGR16)
DODADAR_BAYER_INSTANCES(rgb32_to_bayer8, RGGB8, GRBG8, GBRG8, BGGR8)
DODADAR_BAYER_INSTANCES(rgb64_to_bayer8, RGGB8, GRBG8, GBRG8, BGGR8)
#undef DODADAR_BAYER_INSTANCES

// ---------------------------------------------------------------------------------------------

Converter::Converter() : FilterBase(L"Converter")
{
    // The order matters only if two kernels share both types: selectKernel takes the first match.
    addKernel<rgb24_to_rgb32>();
    addKernel<rgb24_to_mono8>();
    addKernel<mono16_to_rgb32>();
    addKernel<mono16_to_mono8>();
    addKernel<mono8_to_rgb32>();
    addKernel<mono8_to_rgb24>();
    addKernel<mono8_to_rgb64>();
    addKernel<rgb32_to_mono8>();
    addKernel<rgb32_to_mono16>();
    addKernel<rgb32_to_RGGB8>();
    addKernel<rgb32_to_BGGR8>();
    addKernel<rgb32_to_GRBG8>();
    addKernel<rgb32_to_GBRG8>();
    addKernel<rgb32_to_rgb24>();
    addKernel<rgb32_to_rgb64>();
    addKernel<rgb64_to_rgb32>();
    addKernel<rgb64_to_RGGB8>();
    addKernel<rgb64_to_BGGR8>();
    addKernel<rgb64_to_GRBG8>();
    addKernel<rgb64_to_GBRG8>();
    addKernel<rgb64_to_mono8>();
    addKernel<BGGR8_kernel>();
    addKernel<GRBG8_kernel>();
    addKernel<RGGB8_kernel>();
    addKernel<GBRG8_kernel>();
    addKernel<BGGR16_kernel>();
    addKernel<GRBG16_kernel>();
    addKernel<RGGB16_kernel>();
    addKernel<GBRG16_kernel>();
    addKernel<RGGB16_to_MONO8>();
    addKernel<BGGR16_to_MONO8>();
    addKernel<GRBG16_to_MONO8>();
    addKernel<GBRG16_to_MONO8>();
}

// Finds a direct conversion only, never a chain through a third type. The current kernel is kept
// while the types stay the same, so a run of like frames makes one kernel object and does not
// search again.
bool Converter::selectKernel(int in, int out)
{
    if (currentKernel && currentKernel->inputType == in && currentKernel->outputType == out)
        return true;
    // Dropped before the search, so that after a false result no kernel for other types is left to
    // run.
    currentKernel.reset();
    for (const auto& r : registrations) {
        if (r.inputType == in && r.outputType == out) {
            currentKernel = r.factory();
            return true;
        }
    }
    return false;
}

} // namespace filter
