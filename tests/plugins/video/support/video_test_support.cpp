/*
 * Draws synthetic video frames, and checks recordings of them both from outside the process and
 * from inside it. The outside checks share one process launcher: decode_errors and probe run
 * ffmpeg or ffprobe through run_program and interpret its output and exit code. The inside check,
 * decode, uses libavformat and libavcodec directly and turns each frame into tightly packed B, G,
 * R, A rows, the layout make_frame also produces. Pixels from either source can therefore be
 * measured with mean_channel. No state is kept between calls.
 */
#include "video_test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace videotest {

namespace {

// Saturated colours, none of them white (B, G, R).
constexpr std::array<std::array<uint8_t, 3>, 8> bars = {{
    {0, 0, 255},     // red
    {0, 255, 0},     // green
    {255, 0, 0},     // blue
    {0, 255, 255},   // yellow
    {255, 255, 0},   // cyan
    {255, 0, 255},   // magenta
    {60, 60, 60},    // dark grey
    {0, 128, 255},   // orange
}};

} // namespace

// Levels run from 16 (index 0) to 219 (index 29) in steps of 7, then repeat: index 30 gives 16
// again, so a level identifies a frame only within a run of 30.
int index_level(int index) { return 16 + 7 * (index % 30); }

std::vector<uint8_t> make_frame(int width, int height, int index)
{
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
    // The minimum of 1 keeps the division below valid for frames narrower than 8 pixels.
    const int barWidth = std::max(1, width / 8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = frame.data() + (static_cast<size_t>(y) * width + x) * 4;
            // At width 640 a bar is 80 pixels wide. In frame 0 the second bar starts at x = 80, in
            // frame 1 at x = 76, so the bars move left. The modulo wraps the colours round, also
            // for the pixels left over when the width is no multiple of 8.
            const auto& c = bars[static_cast<size_t>(((x + 4 * index) / barWidth) % 8)];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
            // White is tested first, so it wins where the two blocks overlap, which happens when
            // both width and height are below 96.
            if (x < block && y < block) {
                p[0] = p[1] = p[2] = 255;
            } else if (x >= width - block && y >= height - block) {
                p[0] = p[1] = p[2] = static_cast<uint8_t>(index_level(index));
            }
        }
    }
    return frame;
}

// The square starts at side / 2 before the centre: side 5 at x = 10 covers 8 to 12, side 4 covers
// 8 to 11. Nothing is clipped, so the caller must keep the whole square inside the frame and side
// above zero.
double mean_channel(const std::vector<uint8_t>& frame, int width, int x, int y, int side, int channel)
{
    double sum = 0;
    for (int j = y - side / 2; j < y - side / 2 + side; ++j)
        for (int i = x - side / 2; i < x - side / 2 + side; ++i)
            sum += pixel(frame, width, i, j)[channel];
    return sum / (side * side);
}

std::string run_program(const std::vector<std::string>& args, int& exit, bool with_errors)
{
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order they are added.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (with_errors)
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which outlive the spawn call.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        // Reading ends only when no write end is open any more, which is why the parent closes its
        // own copy before this loop.
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + args[0]);
    // Waiting comes after the output is drained; a child blocked on a full pipe would otherwise
    // never exit.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and is reported as -1.
    exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

std::string decode_errors(const std::filesystem::path& file)
{
    int exit = 0;
    std::string text =
        run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"}, exit, true);
    // A failure without any message must not look like a clean decode, so the exit code becomes
    // the text.
    if (exit != 0 && text.empty())
        text = "ffmpeg ended with " + std::to_string(exit);
    return text;
}

std::map<std::string, std::string> probe(const std::filesystem::path& file)
{
    int exit = 0;
    const std::string text =
        run_program({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                     "stream=codec_name,width,height,nb_frames,nb_read_frames,duration:format=duration", file.string()},
                    exit);
    if (exit != 0)
        throw std::runtime_error("ffprobe failed on " + file.string());
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line, prefix;
    // Section markers hold no '=' and store nothing. The prefix keeps the container's duration
    // under "format.duration", so it does not overwrite the stream's "duration".
    while (std::getline(lines, line)) {
        if (line == "[FORMAT]")
            prefix = "format.";
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[prefix + line.substr(0, eq)] = line.substr(eq + 1);
    }
    // ASF gives its streams no duration of their own.
    if (values["duration"].empty() || values["duration"] == "N/A")
        values["duration"] = values["format.duration"];
    return values;
}

Decoded decode(const std::filesystem::path& file)
{
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + file.string());
    // From here on the input is closed on every exit, including the throws below.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> inputRef(input,
                                                                          [](AVFormatContext* f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(input, nullptr) < 0)
        throw std::runtime_error("no stream info in " + file.string());
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        throw std::runtime_error("no video stream in " + file.string());
    AVStream* stream = input->streams[index];
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(avcodec_alloc_context3(codec),
                                                                       [](AVCodecContext* c) { avcodec_free_context(&c); });
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        throw std::runtime_error("cannot open the decoder");

    Decoded out;
    out.codec = codec->name;
    out.width = decoder->width;
    out.height = decoder->height;
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });

    // Collects all frames the decoder has ready. One packet may yield none, one or several, so
    // this runs until the decoder wants more input (EAGAIN) or is fully drained (EOF).
    auto take = [&]() {
        for (;;) {
            const int r = avcodec_receive_frame(decoder.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0)
                throw std::runtime_error("decoding failed");
            const int w = frame->width, h = frame->height;
            std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
            if (frame->format == AV_PIX_FMT_BGRA) {
                // Decoder rows may be padded to linesize; copying w * 4 bytes per row drops the
                // padding.
                av_image_copy_plane(bgra.data(), w * 4, frame->data[0], frame->linesize[0], w * 4, h);
            } else {
                SwsContext* sws = sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGRA,
                                                 SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                                 nullptr);
                // Any colour space other than BT.709 is converted as BT.601.
                const int matrix = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
                // The source counts as full range only when marked JPEG; the output is always full
                // range. Brightness 0 and 1 << 16 (1.0 in 16.16 fixed point) for contrast and
                // saturation leave the picture unadjusted.
                sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), frame->color_range == AVCOL_RANGE_JPEG,
                                         sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
                uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
                int dstStride[4] = {w * 4, 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
                sws_freeContext(sws);
            }
            out.frames.push_back(std::move(bgra));
            // Timestamps count in time_base units: 40 at 1/1000 becomes 0.04 seconds.
            out.seconds.push_back(static_cast<double>(frame->best_effort_timestamp) * av_q2d(stream->time_base));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input, packet.get()) >= 0) {
        if (packet->stream_index == index) {
            // The previous take() emptied the decoder, so it has room for this packet.
            if (avcodec_send_packet(decoder.get(), packet.get()) < 0)
                throw std::runtime_error("decoding failed");
            take();
        }
        // Packets of other streams are released here too, before the next read reuses the packet.
        av_packet_unref(packet.get());
    }
    // A null packet starts draining; without it, frames the decoder still holds back for
    // reordering would be missing from the end.
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    return out;
}

} // namespace videotest
