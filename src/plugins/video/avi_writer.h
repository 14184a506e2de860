#pragma once

// A video file that receives equally sized frames and is finished by close.

#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace avi_writer {

// Writing the file failed (the disk full, the device gone): the file takes no more frames, and
// close finishes it as far as it can. what() names the file and the system's reason.
class write_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IAviFile {
public:
    virtual ~IAviFile() = default;
    // One frame of 4 bytes per pixel (B, G, R, X), top row first; stride in bytes. `time` is
    // when it was captured, counted from the start of the recording with its pauses left out:
    // the frame is shown from then until the next one, so frames the camera delivered but the
    // recording never got shorten nothing. Throws write_error when the file could not take it;
    // other exceptions refuse this frame only.
    virtual void addFrame(const uint8_t* data, int width, int height, int stride, std::chrono::microseconds time) = 0;
    // Finishes the file, the last frame shown until `end` (the time the recording ended). A
    // second call does nothing. Throws write_error when the file could not be finished.
    virtual void close(std::chrono::microseconds end) = 0;
};

} // namespace avi_writer
