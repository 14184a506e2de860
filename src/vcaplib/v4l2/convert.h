#pragma once

// Turns one camera frame into the delivered frame: tight rows, RGB bottom-up, grey top-down.
// One converter per live run, used on the streaming thread only.

#include "vcaplib/v4l2/formats.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace VcapLib::v4l2 {

// The camera's frame layout as the driver set it up.
struct FrameLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes_per_line = 0; // 0: tight rows
    bool full_range = false;     // YUV that uses all of 0 to 255 (the driver's quantization)
    bool bt709 = false;          // YUV with the BT.709 matrix rather than BT.601
};

class FrameConverter {
public:
    // Throws std::runtime_error (with a reason for the user) when the format cannot be set up.
    FrameConverter(const PixelRule& rule, const FrameLayout& layout);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    struct Output {
        const uint8_t* data;
        size_t size;
        bool borrowed; // points into the camera's buffer, which must be kept until delivered
    };
    // The delivered frame, or nothing when the frame must be dropped (too short, undecodable);
    // why_dropped then says why. Nothing past the frame's bytes is read.
    std::optional<Output> convert(const uint8_t* frame, size_t bytes_used, std::string& why_dropped);
    // The same, for a frame in a buffer of which `readable` bytes from its start may be read (a
    // mapped buffer: whole pages; never fewer than bytes_used). A frame whose last row the scaler
    // reads past goes through a copy unless that much room follows it.
    std::optional<Output> convert(const uint8_t* frame, size_t bytes_used, size_t readable, std::string& why_dropped);

    // Frames converted from a copy so far, because the scaler would have read past their buffer.
    uint64_t scaler_copies() const { return scaler_copies_; }

private:
    bool scale(const uint8_t* const planes[4], const int strides[4], int av_format, bool full_range);
    std::optional<Output> decode(const uint8_t* frame, size_t bytes_used, std::string& why_dropped);

    const PixelRule& rule_;
    FrameLayout layout_;
    size_t camera_row_ = 0;  // bytes of one camera row
    size_t required_ = 0;    // bytes an uncompressed camera frame needs; 0 for compressed formats
    size_t scaler_reach_ = 0; // bytes from a frame's start that the scaler reads
    size_t out_row_ = 0;
    size_t out_size_ = 0;       // bytes of a delivered frame
    std::vector<uint8_t> out_;  // a delivered frame, and room for what the scaler writes past it
    std::vector<uint8_t> in_;   // a camera frame for the scaler, and room for what it reads past it
    uint64_t scaler_copies_ = 0;
    SwsContext* sws_ = nullptr;
    int sws_format_ = -1;
    bool sws_full_range_ = false;
    AVCodecContext* decoder_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<uint8_t> packet_data_;
};

} // namespace VcapLib::v4l2
