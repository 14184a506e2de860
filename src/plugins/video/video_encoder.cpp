#include "plugins/video/video_encoder.h"

#include "helper/files.h"
#include "plugins/video/av_result.h"
#include "plugins/video/codec_format.h"
#include "plugins/video/file_output.h"
#include "plugins/video/plain_mp4.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace MedFoundVideo {

namespace {

std::atomic<bool> hardware_unavailable_for_tests{false};

// Set aside on the disk beyond what the packets need while a recording runs: the container's
// header and the fixed part of what finishing the file writes.
constexpr int64_t container_room = int64_t{256} << 10;
// How often a recording looks whether its file is still where the user will look for it: each
// second of recording time, and at the latest after so many frames.
constexpr std::chrono::microseconds place_check_interval = std::chrono::seconds(1);
constexpr int64_t place_check_frames = 256;
// What finishing the file needs beyond its packets; the recording's room holds it.
constexpr int64_t trailer_room = int64_t{64} << 10;
// Per packet, for what the container adds around it and for its entry in the index that
// finishing the file writes.
constexpr int64_t packet_room = 64;
// The time base of H.264 recordings, whose frames keep their capture times: the MPEG clock,
// which holds the frame times of the usual rates exactly.
constexpr int timed_ticks_per_second = 90000;

// The container's I/O context belongs to the file.
void free_format(AVFormatContext* format) { avformat_free_context(format); }
void free_codec(AVCodecContext* codec) { avcodec_free_context(&codec); }
void free_frame(AVFrame* frame) { av_frame_free(&frame); }
void free_buffer(AVBufferRef* buffer) { av_buffer_unref(&buffer); }
void free_packet(AVPacket* packet) { av_packet_free(&packet); }
void keep_callers_pixels(void*, uint8_t*) {}

// A frame buffer of our own that nobody else holds, without copying the old pixels (which
// av_frame_make_writable would do): an encoder that keeps a reference to the last picture
// keeps the old buffer.
void make_fresh(AVFrame* frame)
{
    if (frame->buf[0] && av_frame_is_writable(frame))
        return;
    const int width = frame->width, height = frame->height, format = frame->format;
    av_frame_unref(frame);
    frame->width = width;
    frame->height = height;
    frame->format = format;
    check(av_frame_get_buffer(frame, 0), "Failed to allocate a frame");
}

} // namespace

namespace test_seams {
void set_hardware_encoder_unavailable(bool unavailable) { hardware_unavailable_for_tests = unavailable; }
} // namespace test_seams

VideoEncoder::VideoEncoder(const EncoderSettings& settings)
    : settings_(settings),
      format_(nullptr, free_format),
      codec_(nullptr, free_codec),
      scaler_(nullptr, sws_freeContext),
      picture_(nullptr, free_frame),
      source_(nullptr, free_frame),
      uploaded_(nullptr, free_frame),
      hardwareFrames_(nullptr, free_buffer),
      packet_(nullptr, free_packet),
      held_(nullptr, free_packet),
      again_(nullptr, free_packet)
{
    const CodecFormat& format = codec_format(settings_.type);
    width_ = settings_.width;
    height_ = settings_.height;
    if (format.yuv420) {
        width_ &= ~1;
        height_ &= ~1;
    }
    if (width_ <= 0 || height_ <= 0 || settings_.frameRateNumerator <= 0)
        throw std::runtime_error(fmt::format("Invalid video size {}x{} at {}/1000 frames per second",
                                             settings_.width, settings_.height, settings_.frameRateNumerator));

    AVFormatContext* context = nullptr;
    check(avformat_alloc_output_context2(&context, nullptr, format.container, nullptr),
          fmt::format("Failed to set up the {} container", format.container));
    format_.reset(context);

    const bool h264 = settings_.type == H264 || settings_.type == H265;
    timed_ = h264;
    emptyRepeats_ = settings_.type == RGB32;
    std::string why_not;
    if (settings_.hardware && h264) {
        if (!try_open_hardware(why_not))
            spdlog::warn("AviFile::AviFile: the hardware encoder {} is unavailable ({}); encoding with {}",
                         hardware_h264_encoder, why_not, format.encoder);
    }
    if (!codec_)
        open_software();
    if (width_ != settings_.width || height_ != settings_.height)
        spdlog::info("AviFile::AviFile: {} encodes even sizes only; the {}x{} frames are cropped to {}x{}",
                     encoderName_, settings_.width, settings_.height, width_, height_);

    stream_ = avformat_new_stream(format_.get(), nullptr);
    if (!stream_)
        throw std::runtime_error("Failed to add the video stream: out of memory");
    check(avcodec_parameters_from_context(stream_->codecpar, codec_.get()), "Failed to add the video stream");
    stream_->time_base = codec_->time_base;
    stream_->avg_frame_rate = codec_->framerate;

    picture_.reset(av_frame_alloc());
    source_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    held_.reset(av_packet_alloc());
    again_.reset(av_packet_alloc());
    if (!picture_ || !source_ || !packet_ || !held_ || !again_)
        throw std::runtime_error("Failed to allocate a frame: out of memory");
    picture_->width = width_;
    picture_->height = height_;
    picture_->format = format.yuv420 ? (hardwareFrames_ ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P) : AV_PIX_FMT_BGRA;
    check(av_frame_get_buffer(picture_.get(), 0), "Failed to allocate a frame");
    if (hardwareFrames_) {
        uploaded_.reset(av_frame_alloc());
        if (!uploaded_)
            throw std::runtime_error("Failed to allocate a frame: out of memory");
    }

    if (format.yuv420) {
        SwsContext* scaler = sws_alloc_context();
        if (!scaler)
            throw std::runtime_error("Failed to set up the colour conversion: out of memory");
        scaler_.reset(scaler);
        av_opt_set_int(scaler, "srcw", width_, 0);
        av_opt_set_int(scaler, "srch", height_, 0);
        av_opt_set_int(scaler, "src_format", AV_PIX_FMT_BGR0, 0);
        av_opt_set_int(scaler, "dstw", width_, 0);
        av_opt_set_int(scaler, "dsth", height_, 0);
        av_opt_set_int(scaler, "dst_format", picture_->format, 0);
        av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
        // The conversion runs on the frame thread; slices spread it over the cores.
        av_opt_set_int(scaler, "threads", 0, 0);
        check(sws_init_context(scaler, nullptr, nullptr), "Failed to set up the colour conversion");
        // H.264 files say BT.709 (the stream is tagged so); WMV decoders assume BT.601.
        const int matrix = h264 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(matrix), 0, 0,
                                 1 << 16, 1 << 16);
    }

    open_file();
}

VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::configure(AVCodecContext* context) const
{
    const CodecFormat& format = codec_format(settings_.type);
    context->width = width_;
    context->height = height_;
    context->sample_aspect_ratio = AVRational{1, 1};
    // The nominal rate, which the rate control plans with.
    av_reduce(&context->framerate.num, &context->framerate.den, settings_.frameRateNumerator, 1000, INT32_MAX);
    // A fixed-rate file counts frames: one tick of its time base is one frame.
    context->time_base =
        timed_ ? AVRational{1, timed_ticks_per_second} : AVRational{context->framerate.den, context->framerate.num};
    if (format.yuv420) {
        context->bit_rate = settings_.bitrate;
        context->color_range = AVCOL_RANGE_MPEG;
        if (settings_.type != WMV3) {
            context->colorspace = AVCOL_SPC_BT709;
            context->color_primaries = AVCOL_PRI_BT709;
            context->color_trc = AVCOL_TRC_BT709;
        }
    }
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

void VideoEncoder::open_software()
{
    const CodecFormat& format = codec_format(settings_.type);
    const AVCodec* encoder = avcodec_find_encoder_by_name(format.encoder);
    if (!encoder)
        throw std::runtime_error(fmt::format("Failed to find the encoder {}: {}", format.encoder,
                                             av_error(AVERROR_ENCODER_NOT_FOUND)));
    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_)
        throw std::runtime_error(fmt::format("Failed to open the encoder {}: out of memory", format.encoder));
    configure(codec_.get());
    codec_->pix_fmt = format.yuv420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA;
    if (settings_.type == H264 || settings_.type == H265) {
        av_opt_set(codec_->priv_data, "preset", "veryfast", 0);
        // No look-ahead, no reordering and threads that share each frame instead of holding
        // one each: every frame leaves the encoder as it goes in. Otherwise the encoder keeps a
        // few dozen frames, which on a machine that records a few frames a second are many
        // seconds that a kill loses.
        av_opt_set(codec_->priv_data, "tune", "zerolatency", 0);
        codec_->thread_count = 0; // as many as x264 finds useful; the library's default is one
    }
    check(avcodec_open2(codec_.get(), encoder, nullptr),
          fmt::format("Failed to open the encoder {} for {}x{}", format.encoder, width_, height_));
    encoderName_ = format.encoder;
}

bool VideoEncoder::try_open_hardware(std::string& why_not)
{
    if (hardware_unavailable_for_tests) {
        why_not = "switched off";
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(hardware_h264_encoder);
    if (!encoder) {
        why_not = av_error(AVERROR_ENCODER_NOT_FOUND);
        return false;
    }
    AVBufferRef* device = nullptr;
    int result = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0);
    if (result < 0) {
        why_not = "no VAAPI device: " + av_error(result);
        return false;
    }
    std::unique_ptr<AVBufferRef, void (*)(AVBufferRef*)> deviceRef(device, free_buffer);
    std::unique_ptr<AVBufferRef, void (*)(AVBufferRef*)> frames(av_hwframe_ctx_alloc(device), free_buffer);
    if (!frames) {
        why_not = "out of memory";
        return false;
    }
    auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
    framesContext->format = AV_PIX_FMT_VAAPI;
    framesContext->sw_format = AV_PIX_FMT_NV12;
    framesContext->width = width_;
    framesContext->height = height_;
    framesContext->initial_pool_size = 20;
    result = av_hwframe_ctx_init(frames.get());
    if (result < 0) {
        why_not = "no surfaces: " + av_error(result);
        return false;
    }
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> codec(avcodec_alloc_context3(encoder), free_codec);
    if (!codec) {
        why_not = "out of memory";
        return false;
    }
    configure(codec.get());
    codec->pix_fmt = AV_PIX_FMT_VAAPI;
    codec->hw_frames_ctx = av_buffer_ref(frames.get());
    result = codec->hw_frames_ctx ? avcodec_open2(codec.get(), encoder, nullptr) : AVERROR(ENOMEM);
    if (result < 0) {
        why_not = av_error(result);
        return false;
    }
    codec_ = std::move(codec);
    hardwareFrames_ = std::move(frames);
    encoderName_ = hardware_h264_encoder;
    return true;
}

void VideoEncoder::open_file()
{
    // The first recording into a folder also clears what a copy that a kill cut short left there.
    helper::remove_stale_temporaries_once(std::filesystem::path(settings_.path).parent_path());
    file_ = std::make_unique<FileOutput>(settings_.path);
    format_->pb = file_->io();
    // Each packet's bytes leave for the file at once: a recording cut short keeps all but what the
    // container still holds back.
    format_->flush_packets = 1;
    fragmented_ = settings_.type == H264 || settings_.type == H265;
    AVDictionary* options = nullptr;
    if (fragmented_) {
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        // Keyframes come only every 250 frames: fragments are also cut after a second.
        av_dict_set(&options, "frag_duration", "1000000", 0);
    }
    std::exception_ptr failure;
    try {
        file_->reserve(container_room);
        int result = avformat_write_header(format_.get(), &options);
        if (result >= 0) {
            avio_flush(format_->pb);
            result = format_->pb->error;
        }
        check(result, fmt::format("Failed to write the header of '{}'", settings_.path));
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    av_dict_free(&options);
    if (failure) {
        format_->pb = nullptr;
        file_.reset();
        std::remove(settings_.path.c_str());
        std::rethrow_exception(failure);
    }
}

void VideoEncoder::reserve_for_packet(int64_t size, bool finishing)
{
    // While finishing, the frames the encoder still held use the room set aside while recording,
    // as far as it goes, and leave what the trailer needs.
    const int64_t room = (packets_ + 1) * packet_room + (finishing ? trailer_room : container_room);
    // A fragmenting container holds packets back: what was handed over counts as well as what
    // was written.
    file_->reserve(std::max(file_->end(), packetBytes_) + size + size / 32 + room);
}

void VideoEncoder::convert(const uint8_t* data, int stride)
{
    make_fresh(picture_.get());
    if (!scaler_) {
        av_image_copy_plane(picture_->data[0], picture_->linesize[0], data, stride, width_ * 4, height_);
        return;
    }
    // The scaler takes frames by reference; the caller's pixels are lent for this call only.
    AVFrame* source = source_.get();
    av_frame_unref(source);
    source->width = width_;
    source->height = height_;
    source->format = AV_PIX_FMT_BGR0;
    source->data[0] = const_cast<uint8_t*>(data);
    source->linesize[0] = stride;
    source->buf[0] = av_buffer_create(source->data[0], static_cast<size_t>(stride) * height_, keep_callers_pixels,
                                      nullptr, AV_BUFFER_FLAG_READONLY);
    if (!source->buf[0])
        throw std::runtime_error("Failed to convert the frame: out of memory");
    const int result = sws_scale_frame(scaler_.get(), picture_.get(), source);
    av_frame_unref(source);
    check(result, "Failed to convert the frame");
}

int64_t VideoEncoder::ticks(std::chrono::microseconds time) const
{
    const double us = static_cast<double>(std::max<int64_t>(time.count(), 0));
    if (timed_)
        return std::llround(us * timed_ticks_per_second / 1e6);
    // frameRateNumerator frames per 1000 s.
    return std::llround(us * settings_.frameRateNumerator / 1e9);
}

void VideoEncoder::encode(int64_t pts)
{
    AVFrame* frame = picture_.get();
    if (hardwareFrames_) {
        av_frame_unref(uploaded_.get());
        check(av_hwframe_get_buffer(hardwareFrames_.get(), uploaded_.get(), 0), "Failed to get a hardware surface");
        check(av_hwframe_transfer_data(uploaded_.get(), picture_.get(), 0), "Failed to upload the frame");
        frame = uploaded_.get();
    }
    frame->pts = timed_ ? pts : frames_;
    check(avcodec_send_frame(codec_.get(), frame), "Failed to encode the frame");
    if (!timed_)
        slots_.push_back(pts);
    nextPts_ = pts + 1;
    write_packets(false);
}

std::optional<int64_t> VideoEncoder::fixed_rate_slot(int64_t at)
{
    // This frame comes before the next free frame time, and the picture held back came after a
    // gap, still unwritten: that one came late (the frame thread was busy) rather than the
    // camera leaving out frames. It moves a frame time back into the gap, and this one takes its
    // place instead of standing later than it came, or being left out further on.
    if (at < nextPts_ && holding_ && slots_.empty() && held_->dts == nextPts_ - 1 && held_->dts - lastSlot_ > 1) {
        --held_->pts;
        --held_->dts;
        --nextPts_;
    }
    // More than a frame time ahead of the clock: the camera runs faster than its rate says, and
    // the file would last longer than the recording.
    if (at + 1 < nextPts_)
        return std::nullopt;
    // A gap costs nothing here: the frame before lasts until this one (write_held).
    return std::max(at, nextPts_);
}

void VideoEncoder::write(const uint8_t* data, int stride, std::chrono::microseconds time)
{
    if (finished_)
        throw std::runtime_error("The file is closed");
    if (failure_)
        std::rethrow_exception(failure_);
    try {
        check_in_place(time);
        const int64_t at = ticks(time);
        int64_t pts = 0; // a fixed-rate file's first picture stands from the start
        if (timed_) {
            pts = std::max(at, nextPts_);
        } else if (frames_ > 0) {
            const std::optional<int64_t> slot = fixed_rate_slot(at);
            if (!slot) {
                ++skipped_;
                return;
            }
            pts = *slot;
        }
        convert(data, stride);
        encode(pts);
        ++frames_;
    } catch (const std::exception&) {
        // A write refused because someone else wrote the file is told as that, not as a disk
        // that failed.
        if (file_ && file_->overwritten())
            failure_ = std::make_exception_ptr(
                gone_error(fmt::format("The file '{}' is no longer where it was recorded", settings_.path),
                           "another file was written onto it"));
        else
            failure_ = std::current_exception();
        std::rethrow_exception(failure_);
    }
}

void VideoEncoder::check_in_place(std::chrono::microseconds time)
{
    // A file whose folder was removed takes every write as before, into a file nobody will find,
    // until the disk is full: looked at once a second of recording (or every so many frames,
    // should the frames' times stand still), not with every frame.
    if (time < nextPlaceCheck_ && frames_ < nextPlaceCheckFrame_)
        return;
    nextPlaceCheck_ = time + place_check_interval;
    nextPlaceCheckFrame_ = frames_ + place_check_frames;
    file_->check_in_place();
}

void VideoEncoder::write_held(int64_t duration, bool finishing, bool last)
{
    AVPacket* packet = held_.get();
    holding_ = false;
    duration = std::max<int64_t>(duration, 1);
    if (timed_) {
        packet->duration = duration;
        write_packet(packet, finishing);
        ++pictures_;
        return;
    }
    // A fixed-rate picture stands until the next picture's frame time. WMV says so by the next
    // picture's time; AVI, which counts chunks, by an empty chunk in each frame time between
    // them, which players take as the same picture again. The muxer writes those before the next
    // picture, as it fills any gap: as no key frames, so that a player that seeks by key frames
    // lands on a picture. They cost a few bytes, where a copy of the picture would cost a whole
    // frame of disk time and make the next gap longer still. No picture follows the last one: an
    // AVI writes it once more in its last frame time, after the empty chunks up to there.
    const int64_t slot = packet->dts;
    const int64_t gap = slot - lastSlot_ - 1;
    repeated_ += gap + (last ? duration - 1 : 0);
    if (emptyRepeats_)
        packets_ += gap; // the empty chunks take room in the file and its index as packets do
    AVPacket* again = nullptr;
    if (last && emptyRepeats_ && duration > 1) {
        check(av_packet_ref(again_.get(), packet), "Failed to finish the file");
        again = again_.get();
        again->pts = again->dts = slot + duration - 1;
        again->duration = 1;
    }
    packet->duration = last && !emptyRepeats_ ? duration : 1;
    write_packet(packet, finishing);
    lastSlot_ = slot;
    ++pictures_;
    if (again)
        write_last_again(again, duration - 2);
}

void VideoEncoder::write_last_again(AVPacket* again, int64_t gap)
{
    try {
        // Room for the copy and the empty chunks before it: what the recording set aside holds
        // only the trailer.
        packets_ += gap;
        reserve_for_packet(again->size, true);
    } catch (const step_error& e) {
        av_packet_unref(again);
        spdlog::info("AviFile::close: '{}': {}; the last frame is shown for one frame time, not to the end of the "
                     "recording",
                     settings_.path, e.what());
        return;
    }
    write_packet(again, true);
}

void VideoEncoder::write_packet(AVPacket* packet, bool finishing)
{
    av_packet_rescale_ts(packet, codec_->time_base, stream_->time_base);
    packet->stream_index = stream_->index;
    reserve_for_packet(packet->size, finishing);
    packetBytes_ += packet->size;
    ++packets_;
    check(av_interleaved_write_frame(format_.get(), packet), fmt::format("Failed to write to '{}'", settings_.path));
}

void VideoEncoder::write_packets(bool finishing)
{
    for (;;) {
        const int result = avcodec_receive_packet(codec_.get(), packet_.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        check(result, "Failed to encode the frame");
        if (!timed_) {
            // The encoder counted the pictures; the file places each at its frame time.
            if (slots_.empty())
                throw std::runtime_error("Failed to encode the frame: the encoder gave more pictures than it took");
            packet_->pts = packet_->dts = slots_.front();
            slots_.pop_front();
        }
        // Room for the held packet and this one is set aside before either is written: a disk
        // that is full refuses this frame, and the held one keeps its room for when the file is
        // finished.
        reserve_for_packet((holding_ ? held_->size : 0) + packet_->size, finishing);
        // Every packet holds one frame, which lasts until the next one starts.
        if (holding_)
            write_held(packet_->dts - held_->dts, finishing, false);
        av_packet_unref(held_.get());
        av_packet_move_ref(held_.get(), packet_.get());
        holding_ = true;
    }
}

void VideoEncoder::finish(std::chrono::microseconds end)
{
    if (finished_)
        return;
    finished_ = true;
    std::exception_ptr failure;
    try {
        // The last frame lasts until the end.
        const int64_t last = ticks(end);
        check(avcodec_send_frame(codec_.get(), nullptr), "Failed to drain the encoder");
        write_packets(true);
        if (holding_) {
            const int64_t nominal = timed_ ? av_rescale(timed_ticks_per_second, 1000, settings_.frameRateNumerator) : 1;
            const int64_t until = held_->pts != AV_NOPTS_VALUE && last > held_->pts ? last - held_->pts : 0;
            write_held(until > 0 ? until : nominal, true, true);
        }
    } catch (const std::exception&) {
        // After a failed write the frames the encoder still held find no room either: that is
        // the failure already told, not another one.
        if (!failure_)
            failure = std::current_exception();
    }
    if (repeated_ > 0 || skipped_ > 0)
        spdlog::info("AviFile::close: '{}': {} frames taken, {} shown again to fill gaps, {} left out as early",
                     settings_.path, frames_, repeated_, skipped_);
    // The trailer holds the index: without it most players cannot seek or even open the file.
    // After a failed write it still has the room set aside for it.
    const int trailer = av_write_trailer(format_.get());
    if (trailer < 0 && !failure)
        failure = std::make_exception_ptr(
            step_error(fmt::format("Failed to finish '{}'", settings_.path), av_error(trailer)));
    // Asked while the file is open: whatever the path leads to now is no longer this file's to
    // remove or replace.
    const bool inPlace = file_->in_place();
    // Held to the end of finishing: an MP4 is copied into its final form beside the file and
    // renamed over it, and no other instance may take the name meanwhile.
    const app::RecordingFileClaim claim = file_->take_claim();
    try {
        file_->close(false);
    } catch (const std::exception&) {
        if (!failure)
            failure = std::current_exception();
    }
    // As far as the file was written, the last of it by the close.
    const WrittenFile written = file_->written_file();
    const bool overwrittenNow = file_->overwritten();
    format_->pb = nullptr;
    file_.reset();
    if (!inPlace) {
        spdlog::error("AviFile::close: '{}' is no longer where it was recorded (it was deleted, moved or replaced): "
                      "the {} frames recorded are not under that name",
                      settings_.path, frames_);
        // A write that found it gone has told so already.
        if (!failure_)
            failure = std::make_exception_ptr(
                gone_error(fmt::format("The file '{}' is no longer where it was recorded", settings_.path),
                           overwrittenNow ? "another file was written onto it" : "it was deleted, moved or replaced"));
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    if (pictures_ == 0) {
        // No frame reached the file (the disk was full from the first one): a container without
        // pictures under the recording's name would pass for the recording.
        if (std::remove(settings_.path.c_str()) == 0)
            spdlog::warn("AviFile::close: '{}' holds no frame and is removed", settings_.path);
        else
            spdlog::error("AviFile::close: '{}' holds no frame and could not be removed: {}", settings_.path,
                          std::generic_category().message(errno));
    }
    if (failure)
        std::rethrow_exception(failure);
    if (pictures_ == 0)
        return;
    // A file that missed frames stays as it is: the copy would need room the disk may not have.
    if (fragmented_ && !settings_.hardware && !failure_) {
        try {
            rewrite_as_plain_mp4(settings_.path, written);
        } catch (const gone_error&) {
            // The name no longer leads to the recording: what is there was left alone, and the
            // caller tells where the recording is.
            throw;
        } catch (const std::exception& e) {
            spdlog::warn("AviFile::close: '{}' stays a fragmented MP4, which plays as it is: {}", settings_.path,
                         e.what());
        }
    }
}

} // namespace MedFoundVideo
