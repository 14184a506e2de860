#pragma once

// Frames to record, and the two ways of reading a recording back: ffprobe as a user's tools
// see the file, and libavcodec decoding it in-process.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace videotest {

// A moving test frame (B, G, R, X, top row first): saturated colour bars that move 4 pixels
// per frame, a white block in the top-left corner and a grey block in the bottom-right corner
// whose level tells the frame's index. No other pixel is white.
std::vector<uint8_t> make_frame(int width, int height, int index);
inline constexpr int block = 48; // side of both blocks
int index_level(int index);      // grey level of the index block

// Runs a program (no shell) and returns its standard output, and its error output too when
// with_errors is set; exit holds its exit code.
std::string run_program(const std::vector<std::string>& args, int& exit, bool with_errors = false);

// What ffmpeg says, at error level, while it decodes every frame of the file; empty when the
// file decodes cleanly to its end.
std::string decode_errors(const std::filesystem::path& file);

// ffprobe's view of the first video stream, frames counted by decoding: codec_name, width,
// height, nb_frames (the container's count; in AVI one per frame time), nb_read_frames,
// duration (stream, else format) as text.
std::map<std::string, std::string> probe(const std::filesystem::path& file);

struct Decoded {
    std::string codec;
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames; // B, G, R, A, tight rows
    std::vector<double> seconds;              // presentation time of each frame
};
// Decodes every frame of the first video stream; frames are converted with the matrix their
// stream names (BT.601 when it names none). Throws std::runtime_error.
Decoded decode(const std::filesystem::path& file);

// The four bytes at (x, y) of a tight B, G, R, X frame.
inline const uint8_t* pixel(const std::vector<uint8_t>& frame, int width, int x, int y)
{
    return frame.data() + (static_cast<size_t>(y) * width + x) * 4;
}
// Mean of one channel over a square of the given side centred on (x, y).
double mean_channel(const std::vector<uint8_t>& frame, int width, int x, int y, int side, int channel);

} // namespace videotest
