#pragma once

// The simulated cameras' picture, and a reader for it that tests use to check row order,
// channel order and which frame they got.
//
// The picture, in picture coordinates (row 0 at the top):
// - the top half holds eight vertical colour bars, left to right white, yellow, cyan, green,
//   magenta, red, blue, black; a full channel is 0xF0C8 in 16 bits (0xF0 in 8 bits), so a
//   16-bit sample read with its bytes swapped does not pass;
// - the bottom half holds a grey ramp from black at the left to white at the right, crossed
//   by a white vertical line at x = (frame counter x 8) mod width, which moves every frame;
// - over the top-left corner lies a black band of 148 x 16 pixels with a white "F" of 4 x 4
//   cells of 4 pixels (asymmetric under every flip and turn) and, right of it, the 32-bit frame
//   counter as 32 cells, most significant bit first, white for 1.
// Grey layouts hold the luma (77 R + 150 G + 29 B) / 256 of that picture.

#include "vcaplib/guid.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VcapLib::pattern {

enum class Layout {
    bgr24,  // B, G, R bytes
    bgra32, // B, G, R, 0xFF bytes
    bgra64, // B, G, R, 0xFFFF, 16-bit little-endian samples
    grey8,
    grey16, // little-endian
    other,  // a layout the pattern does not draw (filled with zeros)
};

// The layout frames of this subtype have, and whether they are stored bottom-up (the RGB
// subtypes are, the others are not).
Layout layout_of(const GUID& subtype);
bool stored_bottom_up(const GUID& subtype);

// The smallest frame that holds the whole pattern.
inline constexpr int min_width = 148;
inline constexpr int min_height = 64;

struct Rgb16 {
    uint16_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb16&) const = default;
};

// The colour of the picture at (x, y) in frame `counter`, before the layout's quantisation.
Rgb16 expected_colour(int x, int y, int width, int height, uint32_t counter);

// Draws frames of one format. The part that never changes is drawn once; a frame copies it
// and draws the counter and the moving line.
class Renderer {
public:
    // bytes_per_pixel is the format's; rows are tight. Checks the format only: the still part
    // of the picture is drawn at the first render, on the thread that renders.
    Renderer(const GUID& subtype, int width, int height, int bytes_per_pixel);
    size_t frame_size() const { return static_cast<size_t>(width_) * height_ * bpp_; }
    void render(uint32_t counter, uint8_t* frame);

private:
    void draw_background();

    Layout layout_;
    int width_, height_, bpp_;
    bool bottom_up_;
    std::vector<uint8_t> background_;
};

// A frame to read: the picture as it was handed over.
struct View {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool bottom_up = false;
    Layout layout = Layout::bgra32;
};

struct Report {
    bool ok = false;       // marker upright at the top-left, bars and line where they belong
    uint32_t counter = 0;  // the frame counter read from the picture
    std::string problem;   // what was wrong, for the test's message
};

Report read(const View& view);

} // namespace VcapLib::pattern
