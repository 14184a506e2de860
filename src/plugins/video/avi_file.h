#pragma once

// One video file being recorded: H.264 in MP4, WMV, or uncompressed B, G, R, X frames in AVI,
// as the codec says. Not thread-safe: the owner serialises construction, frames and close.

#include "plugins/video/avi_codec.h"
#include "plugins/video/avi_writer.h"
#include "plugins/video/video_numbers.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace MedFoundVideo {

class VideoEncoder;

class AviFile : public avi_writer::IAviFile {
public:
    // Replaces the extension of the caller's path by the codec's (".mp4", ".wmv" or ".avi"), so
    // that afterwards it names the file written, then creates the file. Throws
    // avi_writer::file_error "AviFile::AviFile: <step>: <reason>" when the file, the encoder or
    // the container cannot be set up: a recording never runs into a file that is not written.
    // A file that another recording claims (another instance records it) throws
    // avi_writer::file_in_use and is left as it is.
    AviFile(std::wstring& path, const AviCodec& codec, int width, int height, float fps);
    // Finishes the file when the owner did not close it; a failure is logged.
    ~AviFile() override;
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    // Throws "AviFile::addFrame: Invalid bitmap size." for a frame of another size than the
    // file's; the refused frame takes no place in the file. A frame the encoder or the file could
    // not take (the disk full, say) throws avi_writer::write_error "AviFile::addFrame: <reason>",
    // and so does every frame after it: the file is then only to be closed. A file that is no
    // longer where it was recorded throws avi_writer::file_gone, within a second of recording. H.264 keeps each
    // frame's time; WMV and AVI have a fixed rate, so the frame before a gap is shown until the
    // next one (at no more cost than the frame itself), and a frame that comes more than a frame
    // time early is left out, unless the frame before it came late after a gap and can move back
    // into it.
    void addFrame(const uint8_t* data, int width, int height, int stride, std::chrono::microseconds time) override;
    // The next frame one frame time after the one before, at the file's rate.
    void addFrame(const uint8_t* data, int width, int height, int stride);
    // Drains the encoder and finishes the file, the last frame lasting until `end`. Throws
    // avi_writer::write_error "AviFile::close: <reason>" when that fails; a second call does
    // nothing.
    void close(std::chrono::microseconds end) override;
    // Finishes the file, the last frame lasting one frame time.
    void close();

    int32_t frameRateNumerator() const { return numbers_.frameRateNumerator; }
    uint64_t sampleDuration() const { return numbers_.sampleDuration; }
    int32_t bitrate() const { return numbers_.bitrate; }
    // Frames taken so far (the frame times a frame before a gap stands in for do not count).
    int64_t frames() const { return frames_; }

private:
    // When the next frame of a file written at its nominal rate falls.
    std::chrono::microseconds nominalTime(int64_t frame) const;

    int32_t width_;
    int32_t height_;
    VideoNumbers numbers_;
    bool hardware_;
    CodecType type_;
    std::string path_; // UTF-8, as errors name it
    int64_t frames_ = 0;
    std::unique_ptr<VideoEncoder> writer_;
};

} // namespace MedFoundVideo
