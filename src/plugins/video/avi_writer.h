#pragma once

// A video file that receives equally sized frames and is finished by close.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace avi_writer {

// A video file could not be created, written or finished. what() is the whole text for the log;
// file() names the file (UTF-8) and reason() gives the system's words alone ("No space left on
// device"), for a message of the program's own.
class file_error : public std::runtime_error {
public:
    file_error(const std::string& what, std::string file, std::string reason)
        : std::runtime_error(what), file_(std::move(file)), reason_(std::move(reason))
    {
    }
    const std::string& file() const noexcept { return file_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string file_;
    std::string reason_;
};

// Writing the file failed (the disk full, the device gone): the file takes no more frames, and
// close finishes it as far as it can.
class write_error : public file_error {
public:
    using file_error::file_error;
};

// The file is being recorded by another recording (of another instance of the program): it was
// left as it is.
class file_in_use : public file_error {
public:
    using file_error::file_error;
};

// The file is no longer where it was recorded: it, or its folder, was deleted, moved away, or
// replaced by another file under its name. Nothing the recording writes would reach the user.
class file_gone : public write_error {
public:
    using write_error::write_error;
};

// When the recording was finished, its name held another file, which was left as it is: the
// recording was kept under a name of its own, kept() (UTF-8). When partial() is set, the other
// file was written into the recording itself while it was being finished, and what is kept is
// what could be read of the recording before.
class file_kept_aside : public file_gone {
public:
    file_kept_aside(const std::string& what, std::string file, std::string reason, std::string kept, bool partial)
        : file_gone(what, std::move(file), std::move(reason)), kept_(std::move(kept)), partial_(partial)
    {
    }
    const std::string& kept() const noexcept { return kept_; }
    bool partial() const noexcept { return partial_; }

private:
    std::string kept_;
    bool partial_;
};

class IAviFile {
public:
    virtual ~IAviFile() = default;
    // One frame of 4 bytes per pixel (B, G, R, X), top row first; stride in bytes. `time` is
    // when it was captured, counted from the start of the recording with its pauses left out:
    // the frame is shown from then until the next one, so frames the camera delivered but the
    // recording never got shorten nothing. Throws write_error when the file could not take it;
    // other exceptions refuse this frame only. A file that is no longer where it was recorded
    // throws file_gone (a write_error), found within about a second of recording time.
    virtual void addFrame(const uint8_t* data, int width, int height, int stride, std::chrono::microseconds time) = 0;
    // Finishes the file, the last frame shown until `end` (the time the recording ended). A
    // second call does nothing. Throws write_error when the file could not be finished,
    // file_gone when it is no longer where it was recorded, and file_kept_aside when another
    // file took its name while it was being finished.
    virtual void close(std::chrono::microseconds end) = 0;
};

} // namespace avi_writer
