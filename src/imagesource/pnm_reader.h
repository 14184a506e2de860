#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace CVN {

// Binary portable greymaps and pixmaps ("P5", "P6", 8 or 16 bits a sample), read here rather
// than by the image library: the library's build on this system reads a cut-off file without
// noticing (the missing pixels are whatever its buffer held), takes the wrong byte of a 16-bit
// sample, and its conversion to four channels reads past the end of a 16-bit picture.
struct pnm_picture {
    int width = 0;
    int height = 0;
    int channels = 0;             // 1 grey, 3 red green blue
    std::vector<uint8_t> samples; // top row first, channels bytes a pixel, scaled to 0..255
};

// The header as the image library reads it (blanks and "#" comments between the numbers, one
// character after the maximum value).
struct pnm_header {
    uint64_t width = 0;
    uint64_t height = 0;
    int channels = 0;
    uint32_t max_value = 0;
    uint64_t pixels_offset = 0;
};

// The header of the file from its start; none for a file that is no binary greymap or pixmap.
// Throws std::runtime_error("File does not exist.") for a header no picture can be read from.
// The file is left at its start.
std::optional<pnm_header> read_pnm_header(std::FILE* file);

// The picture of a header read by read_pnm_header, from a file of file_size bytes. Throws
// std::runtime_error("File does not exist.") when the file holds fewer pixels than the header
// claims or cannot be read.
pnm_picture read_pnm_pixels(std::FILE* file, const pnm_header& header, uint64_t file_size);

} // namespace CVN
