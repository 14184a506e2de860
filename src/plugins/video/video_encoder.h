#pragma once

// One video file written through FFmpeg: colour conversion, encoder and container. Not
// thread-safe; its owner serialises every call.

#include "plugins/video/avi_codec.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>

struct AVBufferRef;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace MedFoundVideo {

struct EncoderSettings {
    CodecType type = H264;
    int width = 0; // of the frames that come in
    int height = 0;
    int32_t frameRateNumerator = 30000; // frames per 1000 s
    int32_t bitrate = 0;
    bool hardware = false;
    std::string path; // UTF-8, taken as a plain file name (never as a URL)
};

class FileOutput;

// H.264 goes into a fragmented MP4 of fragments of a second at most, each written out as soon as
// it is complete, so that a recording cut short by a crash or a kill plays up to its last second.
// The encoder holds no frame back (no look-ahead, no reordering), so a fragment reaches the disk
// about a second after its first frame was recorded however slowly the frames come. A file that
// is finished normally is then rewritten as an ordinary MP4, unless hardware encoding was asked
// for, whose files stay fragmented.
//
// Frames come with the time they were captured. H.264 keeps that time, so frames that never
// reached the recording leave a longer frame, not a shorter video. WMV and AVI count in frame
// times of their fixed rate: a frame takes the frame time it falls in, and a frame that comes
// more than a frame time early is left out. A gap never costs the frame thread a frame of its
// own: the frame before it lasts longer, which WMV says with the next frame's time, and AVI with
// an empty chunk per frame time, which players show as the frame before again. A frame that came
// late after a gap moves a frame time back into it when the next frame comes early, so that one
// takes its place instead of a repeat.
class VideoEncoder {
public:
    // Creates the file and writes its header. Throws std::runtime_error naming the failed step
    // and FFmpeg's or the system's reason; a file created on the way is removed again.
    explicit VideoEncoder(const EncoderSettings& settings);
    // Releases everything; a file that was not finished stays as written so far.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // The encoded size: 4:2:0 encoders take even sizes only, so an odd width or height loses its
    // last column or row.
    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& encoder_name() const { return encoderName_; }
    // Frames taken so far; a frame shown again to fill a gap does not count.
    int64_t frames() const { return frames_; }
    // Frame times a frame before a gap stood in for, and frames left out for coming early
    // (fixed rates only).
    int64_t repeated() const { return repeated_; }
    int64_t skipped() const { return skipped_; }

    // Encodes one frame of the size given at construction (B, G, R, X, top row first), captured
    // `time` after the start of the recording; times that do not grow are taken as one tick
    // after the frame before. Throws std::runtime_error when the encoder or the file refuses
    // it; a frame the encoder did not take leaves no gap in a fixed-rate file. Room for each
    // packet and for finishing the file is set aside on the disk before the packet is written,
    // so a disk that fills up fails a frame with "No space left on device" while the file can
    // still be finished. Once a second of recording time it looks whether the file is still
    // where it was created, and throws gone_error when not (deleted, moved, replaced); a write
    // that finds another file written into it (as cp does) throws gone_error at once, having
    // written nothing into that file. After a failure every further frame is refused with the
    // same text.
    void write(const uint8_t* data, int stride, std::chrono::microseconds time);
    // Drains the encoder, shows the last frame until `end`, writes the trailer and closes the
    // file; then an MP4 that was not hardware-encoded and took every frame is rewritten as an
    // ordinary MP4 (when that fails, it stays fragmented and the reason is logged). The copy
    // takes the file's name only while the name leads to this file as it was written: else
    // gone_error, or kept_aside_error when the copy was kept under a name of its own. A file that
    // holds no frame (the disk was full from the first one) is removed: nothing is left under
    // the recording's name that looks like a recording. A file that is no longer where it was
    // created is neither removed nor rewritten (the path may lead to another file now), and
    // finishing throws gone_error unless a frame has told so already. Throws the first failure
    // of finishing, after closing (or removing) the file all the same. The file's claim is held
    // until finishing ends.
    void finish(std::chrono::microseconds end);

private:
    void open_software();
    bool try_open_hardware(std::string& why_not);
    void configure(AVCodecContext* context) const;
    void open_file();
    // Throws gone_error when the file is no longer where it was created; looks only when a
    // second of recording time or enough frames have passed since it last looked.
    void check_in_place(std::chrono::microseconds time);
    void convert(const uint8_t* data, int stride);
    // The presentation time of a frame at that time, in the encoder's time base.
    int64_t ticks(std::chrono::microseconds time) const;
    // The frame time of a fixed-rate file that a frame at `at` takes, or nothing when it comes
    // too early and is left out.
    std::optional<int64_t> fixed_rate_slot(int64_t at);
    // Hands the picture to the encoder with that presentation time and writes what is ready.
    void encode(int64_t pts);
    // Writes what the encoder has ready; finishing while the encoder is drained. The newest
    // packet is held back until the next one tells how long it lasts.
    void write_packets(bool finishing);
    // Writes the held packet, which lasts the given ticks; `last` when no frame follows it.
    void write_held(int64_t duration, bool finishing, bool last);
    // AVI: writes the last picture again in the file's last frame time, `again` a reference to
    // it; the muxer puts empty chunks before it. Without room for it the file ends a frame time
    // after the picture, which is logged.
    void write_last_again(AVPacket* again, int64_t gap);
    // Hands one packet (with the encoder's times) to the container, with room set aside for it.
    void write_packet(AVPacket* packet, bool finishing);
    // Sets room aside for the next packet of that size and for what finishing the file writes;
    // while finishing, the last packets use the room set aside while recording.
    void reserve_for_packet(int64_t size, bool finishing);

    EncoderSettings settings_;
    int width_ = 0;
    int height_ = 0;
    std::string encoderName_;
    // H.264 takes the capture times; the others count frames at their fixed rate.
    bool timed_ = false;
    // AVI: the frame times up to the next picture are empty chunks, which the muxer writes.
    bool emptyRepeats_ = false;
    int64_t frames_ = 0;
    int64_t nextPts_ = 0; // the lowest presentation time the next picture may take
    // Fixed rates: the frame times of the pictures handed to the encoder whose packets have not
    // come out yet, in order (the encoder counts its pictures one by one, so that a picture
    // moved back never gives it a time twice), and the frame time of the last picture written.
    std::deque<int64_t> slots_;
    int64_t lastSlot_ = -1;
    int64_t pictures_ = 0; // pictures handed to the container
    int64_t repeated_ = 0;
    int64_t skipped_ = 0;
    bool finished_ = false;
    std::chrono::microseconds nextPlaceCheck_{0};
    int64_t nextPlaceCheckFrame_ = 0;
    bool fragmented_ = false;
    std::exception_ptr failure_; // the first failed write, thrown again for every later one

    // Handed to the container so far: bytes of packets and their count.
    int64_t packetBytes_ = 0;
    int64_t packets_ = 0;

    std::unique_ptr<FileOutput> file_;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format_;
    AVStream* stream_ = nullptr; // owned by format_
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> codec_;
    std::unique_ptr<SwsContext, void (*)(SwsContext*)> scaler_;
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> picture_;  // what the encoder gets, in memory
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> source_;   // wraps the caller's pixels
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> uploaded_; // hardware encoder's surface
    std::unique_ptr<AVBufferRef, void (*)(AVBufferRef*)> hardwareFrames_;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet_;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> held_;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> again_; // AVI: the last picture once more
    bool holding_ = false;
};

namespace test_seams {
// Makes the hardware encoder fail to open, as it does on a machine without a GPU, so that the
// fallback is tested the same everywhere. Tests only.
void set_hardware_encoder_unavailable(bool unavailable);
} // namespace test_seams

} // namespace MedFoundVideo
