#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cvn_imagesource {

// Layout code of a frame's pixels. The drawing layer's cvngx::PixelFormat uses the same numbers
// for 1 to 14, so a frame's type converts to a display format by value. Multi-byte samples are
// little-endian; RGB pixels store blue first.
enum image_type : int32_t {
    UNKNOWN = 0,
    RGB24 = 1,  // blue, green, red
    RGB32 = 2,  // blue, green, red, a fourth byte
    RGB64 = 3,  // blue, green, red, a fourth sample, 16 bits each
    MONO8 = 4,
    RGGB8 = 5,  // 8-bit Bayer mosaics, named after their 2 x 2 cell read row by row
    GRBG8 = 6,
    GBRG8 = 7,
    BGGR8 = 8,
    MONO16 = 9,
    RGGB16 = 10, // 16-bit Bayer mosaics
    GRBG16 = 11,
    GBRG16 = 12,
    BGGR16 = 13,
    YUY2 = 14, // packed YUV 4:2:2, two pixels in four bytes Y0, U, Y1, V; no source produces it
};

// "RGB24" ... "BGGR16" for the codes 1 to 13; "UNKNOWN" for 0, for YUY2 and for every other value.
std::string image_type_to_string(int32_t type);

// Bytes one pixel takes in a frame of this type (YUY2: 2); 0 for UNKNOWN and unknown codes.
int32_t bytes_per_pixel(int32_t type);

// One colour sample of a Bayer mosaic.
enum class bayer_color : uint8_t { red, green, blue };

// The 2 x 2 cell a Bayer mosaic repeats, as it lies at the picture's top-left corner (even row,
// even column) when the rows are visited top-down.
struct bayer_cell {
    bayer_color top_left;
    bayer_color top_right;
    bayer_color bottom_left;
    bayer_color bottom_right;

    // The colour of the sample at (x, y), counted from the cell's corner.
    bayer_color at(size_t x, size_t y) const
    {
        if ((y & 1) == 0)
            return (x & 1) == 0 ? top_left : top_right;
        return (x & 1) == 0 ? bottom_left : bottom_right;
    }
    bool operator==(const bayer_cell&) const = default;
};

// The cell of the 8- and 16-bit Bayer types (RGGB8 ... BGGR8, RGGB16 ... BGGR16); empty for
// every other type.
std::optional<bayer_cell> bayer_pattern(int32_t type);

inline bool is_bayer(int32_t type) { return bayer_pattern(type).has_value(); }

// One frame, without owning it. The pixels belong to the producer and are valid only while the
// call that received the descriptor runs; a consumer that keeps the picture copies it.
struct image_descriptor {
    image_type type = UNKNOWN;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;     // bytes from one stored row to the next
    bool bottom_up = false; // the first stored row is the picture's bottom row
    uint8_t* data = nullptr;

    // The first byte of the picture's row y, counted from the top, whichever way it is stored.
    uint8_t* row(int32_t y) const
    {
        const int32_t stored = bottom_up ? height - 1 - y : y;
        return data + static_cast<ptrdiff_t>(stored) * stride;
    }
};

} // namespace cvn_imagesource
