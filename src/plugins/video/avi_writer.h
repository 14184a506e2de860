#pragma once

// A video file that receives equally sized frames and is finished by close.

#include <cstdint>

namespace avi_writer {

class IAviFile {
public:
    virtual ~IAviFile() = default;
    // One frame of 4 bytes per pixel (B, G, R, X), top row first; stride in bytes.
    virtual void addFrame(const uint8_t* data, int width, int height, int stride) = 0;
    // Finishes the file; a second call does nothing.
    virtual void close() = 0;
};

} // namespace avi_writer
