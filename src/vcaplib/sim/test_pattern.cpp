/*
 * Draws a synthetic test picture into raw frames and checks frames read back against it. Renderer
 * and read() take their geometry from the same constants, line_x() and bars table, so a change to
 * one of these moves both sides together. A Renderer keeps the still part as bytes in the frame's
 * own layout, and render() copies it before painting what depends on the counter. read() goes the
 * other way: Reader turns bytes back into colours, which are compared with quantise()d ones, and
 * the first mismatch ends the check. The still part is filled at the first render without a lock.
 */
#include "vcaplib/sim/test_pattern.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace VcapLib::pattern {

namespace {

constexpr uint16_t full = 0xF0C8;
constexpr Rgb16 white{full, full, full};
constexpr Rgb16 black{0, 0, 0};
constexpr Rgb16 bars[8] = {
    {full, full, full}, {full, full, 0}, {0, full, full}, {0, full, 0},
    {full, 0, full},    {full, 0, 0},    {0, 0, full},    {0, 0, 0},
};
constexpr const char* bar_names[8] = {"white", "yellow", "cyan", "green", "magenta", "red", "blue", "black"};

// The "F": rows top to bottom, cells left to right.
constexpr bool marker[4][4] = {
    {true, true, true, true},
    {true, false, false, false},
    {true, true, true, false},
    {true, false, false, false},
};

constexpr int cell = 4;
constexpr int band_width = 148;
constexpr int band_height = 16;
// The cells start 4 pixels right of the marker and end exactly at the band's edge: 20 + 32 x 4 =
// 148. Changing one of these numbers means changing the others, and min_width with them.
constexpr int counter_x = 20;
constexpr int counter_top = 4;
constexpr int counter_bottom = 12;

bool in_counter(int x, int y)
{
    return x >= counter_x && x < band_width && y >= counter_top && y < counter_bottom;
}

int line_x(uint32_t counter, int width)
{
    // Multiplied in 64 bits, because counter x 8 would wrap in 32 bits from 2^29 on. Counter 100
    // at width 640 gives 800 mod 640 = 160. The width must not be zero.
    return static_cast<int>((static_cast<uint64_t>(counter) * 8) % static_cast<uint64_t>(width));
}

// Everything but the counter's bits and the moving line.
Rgb16 static_colour(int x, int y, int width, int height)
{
    // The band is tested first, since it lies over the bars and, in a frame less than 32 rows
    // high, over part of the ramp too.
    if (x < band_width && y < band_height) {
        if (x < 4 * cell && y < 4 * cell)
            return marker[y / cell][x / cell] ? white : black;
        return black;
    }
    if (y < height / 2)
        return bars[static_cast<int64_t>(x) * 8 / width];
    // Dividing by width - 1 makes the last column exactly 65535; a frame one pixel wide gets black
    // instead of a division by zero.
    const auto v = static_cast<uint16_t>(width > 1 ? static_cast<int64_t>(x) * 65535 / (width - 1) : 0);
    return {v, v, v};
}

uint16_t luma(const Rgb16& c)
{
    // The weights add up to 256, so a grey input keeps its value: 0xF0C8 in all three channels
    // gives 0xF0C8 again, and the result always fits 16 bits.
    return static_cast<uint16_t>((77u * c.r + 150u * c.g + 29u * c.b) >> 8);
}

// Written byte by byte, so the order in the frame does not depend on the host and p needs no
// alignment.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xff);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Layouts with 8-bit samples keep the high byte, without rounding; quantise() and Reader::at()
// must follow the same rule or correct frames fail the check.
void put(uint8_t* p, Layout layout, const Rgb16& c)
{
    switch (layout) {
    case Layout::bgr24:
        p[0] = static_cast<uint8_t>(c.b >> 8), p[1] = static_cast<uint8_t>(c.g >> 8), p[2] = static_cast<uint8_t>(c.r >> 8);
        break;
    case Layout::bgra32:
        p[0] = static_cast<uint8_t>(c.b >> 8), p[1] = static_cast<uint8_t>(c.g >> 8), p[2] = static_cast<uint8_t>(c.r >> 8);
        p[3] = 0xff;
        break;
    case Layout::bgra64:
        put16(p, c.b), put16(p + 2, c.g), put16(p + 4, c.r), put16(p + 6, 0xffff);
        break;
    case Layout::grey8:
        p[0] = static_cast<uint8_t>(luma(c) >> 8);
        break;
    case Layout::grey16:
        put16(p, luma(c));
        break;
    case Layout::other:
        break;
    }
}

int layout_bytes(Layout layout)
{
    switch (layout) {
    case Layout::bgr24: return 3;
    case Layout::bgra32: return 4;
    case Layout::bgra64: return 8;
    case Layout::grey8: return 1;
    case Layout::grey16: return 2;
    case Layout::other: return 0;
    }
    return 0;
}

bool is_grey(Layout layout)
{
    return layout == Layout::grey8 || layout == Layout::grey16;
}

// What a pixel of this colour reads as after the layout's quantisation.
Rgb16 quantise(const Rgb16& c, Layout layout)
{
    // The high byte stays in place and the low one is cleared, just as Reader::at() rebuilds an
    // 8-bit sample: 0xF0C8 is stored as 0xF0 and compared as 0xF000.
    const auto q8 = [](uint16_t v) { return static_cast<uint16_t>(v & 0xff00); };
    switch (layout) {
    case Layout::bgr24:
    case Layout::bgra32: return {q8(c.r), q8(c.g), q8(c.b)};
    case Layout::grey8: {
        const uint16_t y = q8(luma(c));
        return {y, y, y};
    }
    case Layout::grey16: {
        const uint16_t y = luma(c);
        return {y, y, y};
    }
    default: return c;
    }
}

class Reader {
public:
    explicit Reader(const View& v) : v_(v), bpp_(layout_bytes(v.layout)) {}

    // Takes picture coordinates and does no range check; read() refuses frames below the minimum
    // size before sampling. The stride is the view's own, so padded rows work.
    Rgb16 at(int x, int y) const
    {
        const int row = v_.bottom_up ? v_.height - 1 - y : y;
        const uint8_t* p = v_.data + static_cast<ptrdiff_t>(row) * v_.stride + static_cast<ptrdiff_t>(x) * bpp_;
        switch (v_.layout) {
        case Layout::bgr24:
        case Layout::bgra32:
            return {static_cast<uint16_t>(p[2] << 8), static_cast<uint16_t>(p[1] << 8), static_cast<uint16_t>(p[0] << 8)};
        case Layout::bgra64: return {get16(p + 4), get16(p + 2), get16(p)};
        case Layout::grey8: {
            const auto y8 = static_cast<uint16_t>(p[0] << 8);
            return {y8, y8, y8};
        }
        case Layout::grey16: {
            const uint16_t y16 = get16(p);
            return {y16, y16, y16};
        }
        default: return {};
        }
    }

    // Samples the middle of each cell, at 2, 6, 10 and 14 in both directions, which keeps clear of
    // the cell edges.
    bool marker_upright() const
    {
        for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 4; ++cx)
                if (at(cx * cell + cell / 2, cy * cell + cell / 2) != quantise(marker[cy][cx] ? white : black, v_.layout))
                    return false;
        return true;
    }

    uint32_t counter() const
    {
        // Cells are shifted in from the left, so the first ends up as bit 31. The samples lie on
        // row 8 at x = 22, 26 and so on to 146. Green alone decides, which also serves grey
        // layouts, where at() returns equal channels.
        uint32_t value = 0;
        for (int i = 0; i < 32; ++i) {
            const Rgb16 c = at(counter_x + i * cell + cell / 2, (counter_top + counter_bottom) / 2);
            value = (value << 1) | (c.g >= 0x8000 ? 1u : 0u);
        }
        return value;
    }

    // The first bar that does not read as it should, or -1.
    int wrong_bar(bool swap_red_blue) const
    {
        // At the minimum height of 64 this is row 16, the first one below the band, so the left
        // bars are not hidden by it.
        const int y = v_.height / 4;
        for (int i = 0; i < 8; ++i) {
            // The middle of bar i: at width 640 these are x = 40, 120 and so on to 600.
            Rgb16 c = at((2 * i + 1) * v_.width / 16, y);
            if (swap_red_blue)
                std::swap(c.r, c.b);
            if (c != quantise(bars[i], v_.layout))
                return i;
        }
        return -1;
    }

private:
    View v_;
    int bpp_;
};

std::string describe(const Rgb16& c)
{
    char text[48];
    std::snprintf(text, sizeof text, "(%04X, %04X, %04X)", c.r, c.g, c.b);
    return text;
}

} // namespace

Layout layout_of(const GUID& subtype)
{
    if (subtype == MediaSubtype::RGB24)
        return Layout::bgr24;
    if (subtype == MediaSubtype::RGB32)
        return Layout::bgra32;
    if (subtype == MediaSubtype::RGB64)
        return Layout::bgra64;
    if (subtype == MediaSubtype::Y800)
        return Layout::grey8;
    if (subtype == MediaSubtype::Y16)
        return Layout::grey16;
    return Layout::other;
}

bool stored_bottom_up(const GUID& subtype)
{
    return subtype == MediaSubtype::RGB32 || subtype == MediaSubtype::RGB24 || subtype == MediaSubtype::RGB565 ||
           subtype == MediaSubtype::RGB555 || subtype == MediaSubtype::RGB8 || subtype == MediaSubtype::RGB64;
}

Rgb16 expected_colour(int x, int y, int width, int height, uint32_t counter)
{
    // The leftmost cell, x = 20 to 23, takes bit 31 and the rightmost, x = 144 to 147, takes bit
    // 0.
    if (in_counter(x, y))
        return (counter >> (31 - (x - counter_x) / cell)) & 1 ? white : black;
    if (y >= height / 2 && y >= band_height && x == line_x(counter, width))
        return white;
    return static_colour(x, y, width, height);
}

Renderer::Renderer(const GUID& subtype, int width, int height, int bytes_per_pixel)
    : layout_(layout_of(subtype)), width_(width), height_(height), bpp_(bytes_per_pixel),
      bottom_up_(stored_bottom_up(subtype))
{
    if (width <= 0 || height <= 0 || bytes_per_pixel <= 0)
        throw std::invalid_argument("test pattern: empty format");
    // A subtype the pattern does not draw may have any pixel size, since its frames are only
    // zero-filled.
    if (layout_ != Layout::other && layout_bytes(layout_) != bpp_)
        throw std::invalid_argument("test pattern: bytes per pixel do not match the subtype");
}

void Renderer::draw_background()
{
    background_.assign(frame_size(), 0);
    if (layout_ == Layout::other)
        return;
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = background_.data() + static_cast<size_t>(bottom_up_ ? height_ - 1 - y : y) * width_ * bpp_;
        for (int x = 0; x < width_; ++x)
            put(row + static_cast<size_t>(x) * bpp_, layout_, static_colour(x, y, width_, height_));
    }
}

void Renderer::render(uint32_t counter, uint8_t* frame)
{
    // The constructor refuses empty formats, so a drawn background is never empty and emptiness
    // can stand for "not drawn yet".
    if (background_.empty())
        draw_background();
    // Copying the whole still picture also wipes the previous counter and line from a reused
    // buffer. The caller must provide frame_size() bytes.
    std::memcpy(frame, background_.data(), background_.size());
    if (layout_ == Layout::other)
        return;
    const auto pixel = [&](int x, int y) {
        return frame + static_cast<size_t>(bottom_up_ ? height_ - 1 - y : y) * width_ * bpp_ + static_cast<size_t>(x) * bpp_;
    };
    // The counter area is clipped, so a frame smaller than the pattern is still drawn without
    // writing outside it.
    for (int y = counter_top; y < counter_bottom && y < height_; ++y)
        for (int x = counter_x; x < band_width && x < width_; ++x)
            put(pixel(x, y), layout_, expected_colour(x, y, width_, height_, counter));
    const int lx = line_x(counter, width_);
    for (int y = std::max(height_ / 2, band_height); y < height_; ++y)
        put(pixel(lx, y), layout_, white);
}

Report read(const View& view)
{
    Report report;
    if (view.layout == Layout::other || !view.data) {
        report.problem = "the pattern is not drawn in this layout";
        return report;
    }
    if (view.width < min_width || view.height < min_height) {
        report.problem = "the frame is too small to hold the pattern";
        return report;
    }
    const Reader reader(view);
    // The marker comes before everything else, because the other samples mean nothing in a picture
    // with another orientation. Reading again with the row order inverted tells a vertical flip
    // from other damage.
    if (!reader.marker_upright()) {
        View flipped = view;
        flipped.bottom_up = !view.bottom_up;
        report.problem = Reader(flipped).marker_upright()
                             ? "the marker is at the bottom-left: the rows are in the wrong order"
                             : "the orientation marker is not at the top-left";
        return report;
    }
    // Stored before the bars are checked, so a report about a wrong bar or line still carries the
    // counter.
    report.counter = reader.counter();
    if (const int bar = reader.wrong_bar(false); bar >= 0) {
        // White, green, magenta and black look the same with red and blue exchanged, so a swapped
        // frame first fails at yellow. It is called swapped only if all eight bars match after the
        // exchange.
        if (!is_grey(view.layout) && reader.wrong_bar(true) < 0) {
            report.problem = "red and blue are swapped";
        } else {
            report.problem = std::string("the ") + bar_names[bar] + " bar reads " +
                             describe(reader.at((2 * bar + 1) * view.width / 16, view.height / 4)) + ", expected " +
                             describe(quantise(bars[bar], view.layout));
        }
        return report;
    }
    const int y = view.height * 3 / 4;
    const int x = line_x(report.counter, view.width);
    if (reader.at(x, y) != quantise(white, view.layout)) {
        report.problem = "the moving line is not where the frame counter puts it";
        return report;
    }
    report.ok = true;
    return report;
}

} // namespace VcapLib::pattern
