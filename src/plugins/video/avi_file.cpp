/*
 * Records one video through a VideoEncoder that is held from construction until close. Frames are
 * checked against the file's size and row length, then handed to the encoder with a time, either
 * the caller's or one derived from the number of frames taken. Encoder failures leave here as
 * avi_writer exceptions, each with the path and the bare reason. Closing gives up the encoder
 * whatever the outcome, after which frames are refused and further closes do nothing.
 */
#include "plugins/video/avi_file.h"

#include "helper/utf8.h"
#include "plugins/video/av_result.h"
#include "plugins/video/codec_format.h"
#include "plugins/video/file_output.h"
#include "plugins/video/plain_mp4.h"
#include "plugins/video/video_encoder.h"
#include "plugins/video/video_file_name.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <stdexcept>

namespace MedFoundVideo {

AviFile::AviFile(std::wstring& path, const AviCodec& codec, int width, int height, float fps)
    : width_(width),
      height_(height),
      numbers_(video_numbers(width, height, fps, codec.quality)),
      hardware_(codec.hardware),
      type_(codec.type)
{
    // Also true for NaN.
    if (!(numbers_.fps == fps))
        spdlog::warn("AviFile::AviFile: a frame rate of {} cannot be recorded; recording at {} frames per second", fps,
                     numbers_.fps);
    // The caller's path is changed before the file is opened, so it keeps the codec's extension
    // even when the constructor then throws.
    replace_extension(path, codec_format(type_).extension);
    EncoderSettings settings;
    settings.type = type_;
    settings.width = width_;
    settings.height = height_;
    settings.frameRateNumerator = numbers_.frameRateNumerator;
    settings.bitrate = numbers_.bitrate;
    settings.hardware = hardware_;
    try {
        // Converted inside the try, so a failed conversion also reaches the caller as file_error.
        settings.path = helper::wide_to_utf8(path);
        writer_ = std::make_unique<VideoEncoder>(settings);
    } catch (const in_use_error& e) {
        throw avi_writer::file_in_use(std::string("AviFile::AviFile: ") + e.what(), settings.path, e.reason());
    } catch (const std::exception& e) {
        throw avi_writer::file_error(std::string("AviFile::AviFile: ") + e.what(), settings.path, reason_of(e));
    }
    path_ = settings.path;
}

AviFile::~AviFile()
{
    try {
        // An exception leaving a destructor would end the program, so the failure stops here.
        close();
    } catch (const std::exception& e) {
        spdlog::error("{}", e.what());
    }
}

std::chrono::microseconds AviFile::nominalTime(int64_t frame) const
{
    // frameRateNumerator frames per 1000 s; rounded to the microsecond, so that a file of 30
    // frames per second puts its frames on the ticks a file of that rate has.
    const double us = static_cast<double>(frame) * 1e9 / numbers_.frameRateNumerator;
    // At 30 frames per second the numerator is 30000: frame 1 falls at 33333, frame 2 at 66667 and
    // frame 3 at 100000. Each time is computed from the frame number, so rounding errors do not
    // add up.
    return std::chrono::microseconds(std::llround(us));
}

void AviFile::addFrame(const uint8_t* data, int width, int height, int stride)
{
    addFrame(data, width, height, stride, nominalTime(frames_));
}

void AviFile::addFrame(const uint8_t* data, int width, int height, int stride, std::chrono::microseconds time)
{
    if (width != width_ || height != height_)
        throw std::runtime_error("AviFile::addFrame: Invalid bitmap size.");
    if (!writer_)
        throw std::runtime_error("AviFile::addFrame: The file is closed.");
    // Rows may be padded, never shorter than the frame's width.
    if (!data || int64_t{stride} < int64_t{width_} * 4)
        throw std::runtime_error("AviFile::addFrame: Invalid bitmap data.");
    try {
        writer_->write(data, stride, time);
    } catch (const gone_error& e) {
        // The count is taken from the encoder after a failure too, since close() derives the end
        // time from it.
        frames_ = writer_->frames();
        throw avi_writer::file_gone(std::string("AviFile::addFrame: ") + e.what(), path_, e.reason());
    } catch (const std::exception& e) {
        frames_ = writer_->frames();
        throw avi_writer::write_error(std::string("AviFile::addFrame: ") + e.what(), path_, reason_of(e));
    }
    frames_ = writer_->frames();
}

void AviFile::close()
{
    // After 30 frames at 30 frames per second the last one, number 29, ends at one second; a file
    // without frames ends at zero.
    close(frames_ > 0 ? nominalTime(frames_) : std::chrono::microseconds::zero());
}

void AviFile::close(std::chrono::microseconds end)
{
    if (!writer_)
        return;
    // Released even when finishing fails: a second close must not try again.
    const std::unique_ptr<VideoEncoder> writer = std::move(writer_);
    try {
        writer->finish(end);
    } catch (const kept_aside_error& e) {
        throw avi_writer::file_kept_aside(std::string("AviFile::close: ") + e.what(), path_, e.reason(), e.kept(),
                                          e.partial());
    } catch (const gone_error& e) {
        throw avi_writer::file_gone(std::string("AviFile::close: ") + e.what(), path_, e.reason());
    } catch (const std::exception& e) {
        throw avi_writer::write_error(std::string("AviFile::close: ") + e.what(), path_, reason_of(e));
    }
}

} // namespace MedFoundVideo
