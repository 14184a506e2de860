#include "vcaplib/v4l2/convert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace VcapLib::v4l2 {

namespace {

// Bytes the scaler may write past the end of its picture (measured: up to 60). Its vector code
// works on whole blocks of pixels, and for a width that is no multiple of its block it goes on
// past the last row.
constexpr size_t scaler_slack = 128;

// What the scaler may read of a frame: each row in whole blocks of 64 bytes, so a row of another
// length is read past its end, and at the last row past the frame's end. The installed library
// reads less (YUV rows in blocks of 32 bytes, Bayer rows in pairs of pixels; measured with each
// instruction set it chooses from, SSE2 up to AVX-512), but a later release, or one built for
// another instruction set, may read with wider vectors: the converter is not to crash with a real
// camera after an update of that library alone. 64 bytes are the widest vector registers there
// are (AVX-512). The tests put frames right before an unreadable page to hold the installed
// library to it.
constexpr size_t scaler_row_block = 64;

// The full-range pixel formats the JPEG decoder gives, as their plain forms (swscale wants the
// range told explicitly rather than through the deprecated formats).
int plain_format(int format, bool& full_range)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        full_range = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        full_range = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ440P:
        full_range = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ444P:
        full_range = true;
        return AV_PIX_FMT_YUV444P;
    default:
        return format;
    }
}

// Turns each 16-bit camera sample into a little-endian delivered one; the conversion is chosen
// once per frame, not per pixel.
template <class Sample>
void convert_samples(const uint8_t* frame, size_t camera_row, uint8_t* out, size_t out_row, size_t w, size_t h,
                     Sample sample)
{
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* in = frame + y * camera_row;
        uint8_t* o = out + y * out_row;
        for (size_t x = 0; x < w; ++x) {
            const uint32_t v = sample(in + 2 * x);
            o[2 * x] = static_cast<uint8_t>(v);
            o[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

bool is_yuv(int format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && !(d->flags & AV_PIX_FMT_FLAG_BAYER) && d->nb_components >= 3;
}

} // namespace

FrameConverter::FrameConverter(const PixelRule& rule, const FrameLayout& layout) : rule_(rule), layout_(layout)
{
    if (layout_.width == 0 || layout_.height == 0)
        throw std::runtime_error("the camera reported an empty frame size");
    const size_t w = layout_.width, h = layout_.height;
    out_row_ = w * static_cast<size_t>(rule_.delivered_bits / 8);
    out_size_ = out_row_ * h;
    // The scaler's vector code writes whole blocks of pixels: for a width that is no multiple of
    // its block it writes up to 60 bytes past the last row, which must not be another's memory.
    out_.resize(out_size_ + scaler_slack);
    if (rule_.camera_bits > 0) {
        // NV12 has rows of one byte per pixel, followed by half as many rows of chroma.
        const size_t packed = rule_.conversion == Conversion::swscale && rule_.av_format == AV_PIX_FMT_NV12
                                  ? w
                                  : w * static_cast<size_t>(rule_.camera_bits / 8);
        camera_row_ = std::max<size_t>(layout_.bytes_per_line, packed);
        required_ = camera_row_ * h;
        if (rule_.av_format == AV_PIX_FMT_NV12)
            required_ += camera_row_ * ((h + 1) / 2);
        if (rule_.conversion == Conversion::swscale) {
            // The last row (of chroma, for NV12) starts one camera row before the frame's end.
            const size_t read_row = (packed + scaler_row_block - 1) / scaler_row_block * scaler_row_block;
            scaler_reach_ = required_ - camera_row_ + read_row;
        }
    }
    if (rule_.conversion == Conversion::mjpeg) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!codec)
            throw std::runtime_error("no MJPEG decoder is available");
        decoder_ = avcodec_alloc_context3(codec);
        picture_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!decoder_ || !picture_ || !packet_) {
            avcodec_free_context(&decoder_);
            av_frame_free(&picture_);
            av_packet_free(&packet_);
            throw std::runtime_error("out of memory for the MJPEG decoder");
        }
        // One frame in, one frame out: no frame threads that would hold frames back.
        decoder_->thread_count = 1;
        // A frame of another size than the stream's is dropped. One up to a few times larger is
        // still decoded, so the log can say its size; a damaged header that claims a far larger
        // picture is refused before it allocates gigabytes and stalls the capture thread.
        decoder_->max_pixels = 4 * static_cast<int64_t>(w) * static_cast<int64_t>(h);
        if (avcodec_open2(decoder_, codec, nullptr) < 0) {
            avcodec_free_context(&decoder_);
            av_frame_free(&picture_);
            av_packet_free(&packet_);
            throw std::runtime_error("the MJPEG decoder cannot be opened");
        }
    }
}

FrameConverter::~FrameConverter()
{
    sws_freeContext(sws_);
    avcodec_free_context(&decoder_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
}

bool FrameConverter::scale(const uint8_t* const planes[4], const int strides[4], int av_format, bool full_range)
{
    const int w = static_cast<int>(layout_.width), h = static_cast<int>(layout_.height);
    if (!sws_ || av_format != sws_format_ || full_range != sws_full_range_) {
        sws_freeContext(sws_);
        sws_ = sws_getContext(w, h, static_cast<AVPixelFormat>(av_format), w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
        sws_format_ = av_format;
        sws_full_range_ = full_range;
        if (!sws_)
            return false;
        if (is_yuv(av_format)) {
            const int matrix = layout_.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
            sws_setColorspaceDetails(sws_, sws_getCoefficients(matrix), full_range ? 1 : 0,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
    }
    // Written from the last row up: RGB frames are delivered bottom-up.
    uint8_t* dst[4] = {out_.data() + (static_cast<size_t>(h) - 1) * out_row_, nullptr, nullptr, nullptr};
    const int dst_stride[4] = {-static_cast<int>(out_row_), 0, 0, 0};
    return sws_scale(sws_, planes, strides, 0, h, dst, dst_stride) == h;
}

std::optional<FrameConverter::Output> FrameConverter::decode(const uint8_t* frame, size_t bytes_used,
                                                             std::string& why_dropped)
{
    if (bytes_used == 0) {
        why_dropped = "empty MJPEG frame";
        return std::nullopt;
    }
    // The decoder reads a little past the end of its input.
    packet_data_.assign(frame, frame + bytes_used);
    packet_data_.resize(bytes_used + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet_->data = packet_data_.data();
    packet_->size = static_cast<int>(bytes_used);
    const int sent = avcodec_send_packet(decoder_, packet_);
    av_packet_unref(packet_);
    if (sent < 0) {
        why_dropped = "MJPEG frame cannot be decoded";
        return std::nullopt;
    }
    if (avcodec_receive_frame(decoder_, picture_) < 0) {
        why_dropped = "MJPEG frame cannot be decoded";
        return std::nullopt;
    }
    std::optional<Output> result;
    if (picture_->width != static_cast<int>(layout_.width) || picture_->height != static_cast<int>(layout_.height)) {
        why_dropped = "MJPEG frame of " + std::to_string(picture_->width) + "x" + std::to_string(picture_->height) +
                      " in a stream of " + std::to_string(layout_.width) + "x" + std::to_string(layout_.height);
    } else {
        bool full_range = picture_->color_range == AVCOL_RANGE_JPEG;
        const int format = plain_format(picture_->format, full_range);
        // JPEG pictures use the whole range unless they say otherwise.
        if (picture_->color_range == AVCOL_RANGE_UNSPECIFIED)
            full_range = true;
        const uint8_t* planes[4] = {picture_->data[0], picture_->data[1], picture_->data[2], picture_->data[3]};
        const int strides[4] = {picture_->linesize[0], picture_->linesize[1], picture_->linesize[2],
                                picture_->linesize[3]};
        if (scale(planes, strides, format, full_range))
            result = Output{out_.data(), out_size_, false};
        else
            why_dropped = "decoded MJPEG frame cannot be converted";
    }
    av_frame_unref(picture_);
    return result;
}

std::optional<FrameConverter::Output> FrameConverter::convert(const uint8_t* frame, size_t bytes_used,
                                                              std::string& why_dropped)
{
    return convert(frame, bytes_used, bytes_used, why_dropped);
}

std::optional<FrameConverter::Output> FrameConverter::convert(const uint8_t* frame, size_t bytes_used, size_t readable,
                                                              std::string& why_dropped)
{
    if (rule_.conversion == Conversion::mjpeg)
        return decode(frame, bytes_used, why_dropped);
    if (bytes_used < required_) {
        why_dropped = "short frame (" + std::to_string(bytes_used) + " of " + std::to_string(required_) + " bytes)";
        return std::nullopt;
    }
    const size_t w = layout_.width, h = layout_.height;
    uint8_t* out = out_.data();
    switch (rule_.conversion) {
    case Conversion::pass_through:
        if (camera_row_ == out_row_)
            return Output{frame, out_size_, true};
        for (size_t y = 0; y < h; ++y)
            std::memcpy(out + y * out_row_, frame + y * camera_row_, out_row_);
        break;
    // Replicating the top bits into the bottom ones maps white to 65535.
    case Conversion::grey10:
        convert_samples(frame, camera_row_, out, out_row_, w, h, [](const uint8_t* s) {
            const uint32_t v = (s[0] | s[1] << 8) & 0x3ffu;
            return v << 6 | v >> 4;
        });
        break;
    case Conversion::grey12:
        convert_samples(frame, camera_row_, out, out_row_, w, h, [](const uint8_t* s) {
            const uint32_t v = (s[0] | s[1] << 8) & 0xfffu;
            return v << 4 | v >> 8;
        });
        break;
    case Conversion::swap16:
        convert_samples(frame, camera_row_, out, out_row_, w, h,
                        [](const uint8_t* s) { return static_cast<uint32_t>(s[0] << 8 | s[1]); });
        break;
    case Conversion::flip_rows:
        for (size_t y = 0; y < h; ++y)
            std::memcpy(out + (h - 1 - y) * out_row_, frame + y * camera_row_, out_row_);
        break;
    case Conversion::swscale: {
        // What the scaler reads past the frame must still be the frame's buffer: memory after it
        // may not be mapped. A frame whose last row it reads past, too near the end of its buffer,
        // goes through a copy; the common widths are whole blocks and never need one.
        const uint8_t* source = frame;
        if (readable < scaler_reach_) {
            // Made at the first such frame: most buffers leave room and never need it.
            if (in_.empty())
                in_.resize(scaler_reach_);
            std::memcpy(in_.data(), frame, required_);
            source = in_.data();
            ++scaler_copies_;
        }
        const uint8_t* planes[4] = {source, nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(camera_row_), 0, 0, 0};
        if (rule_.av_format == AV_PIX_FMT_NV12) {
            planes[1] = source + camera_row_ * h;
            strides[1] = static_cast<int>(camera_row_);
        }
        if (!scale(planes, strides, rule_.av_format, layout_.full_range)) {
            why_dropped = "frame cannot be converted";
            return std::nullopt;
        }
        break;
    }
    case Conversion::mjpeg:
        break;
    }
    return Output{out, out_size_, false};
}

} // namespace VcapLib::v4l2
