/*
 * Answers what a pixel layout code means: its name and pixel size from one table indexed by code,
 * and its Bayer cell from a switch. Codes come in as plain integers, so values outside the enum
 * are expected and get a neutral answer.
 */
#include "imagetypes/image_types.h"

#include <array>

namespace cvn_imagesource {

namespace {

struct type_row {
    const char* name;
    int32_t bytes_per_pixel;
};

// Indexed by code. YUY2 has a layout but no name of its own.
constexpr std::array<type_row, 15> type_table{{
    {"UNKNOWN", 0},
    {"RGB24", 3},
    {"RGB32", 4},
    {"RGB64", 8},
    {"MONO8", 1},
    {"RGGB8", 1},
    {"GRBG8", 1},
    {"GBRG8", 1},
    {"BGGR8", 1},
    {"MONO16", 2},
    {"RGGB16", 2},
    {"GRBG16", 2},
    {"GBRG16", 2},
    {"BGGR16", 2},
    {"UNKNOWN", 2},
}};

// Both table lookups rely on this check before they index; 14 passes, -1 and 15 do not.
bool in_table(int32_t type) { return type >= 0 && type < static_cast<int32_t>(type_table.size()); }

} // namespace

std::string image_type_to_string(int32_t type)
{
    return in_table(type) ? type_table[static_cast<size_t>(type)].name : "UNKNOWN";
}

int32_t bytes_per_pixel(int32_t type)
{
    return in_table(type) ? type_table[static_cast<size_t>(type)].bytes_per_pixel : 0;
}

// The 8- and 16-bit variants share a cell, listed row by row: GRBG gives green, red, then blue,
// green.
std::optional<bayer_cell> bayer_pattern(int32_t type)
{
    using enum bayer_color;
    switch (type) {
    case RGGB8:
    case RGGB16:
        return bayer_cell{red, green, green, blue};
    case GRBG8:
    case GRBG16:
        return bayer_cell{green, red, blue, green};
    case GBRG8:
    case GBRG16:
        return bayer_cell{green, blue, red, green};
    case BGGR8:
    case BGGR16:
        return bayer_cell{blue, green, green, red};
    default:
        return std::nullopt;
    }
}

} // namespace cvn_imagesource
