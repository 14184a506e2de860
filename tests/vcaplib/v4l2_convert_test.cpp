// Each camera format the V4L2 back-end takes, turned into the delivered type and row order:
// checked on a picture of four coloured quadrants (exact where nothing is computed, within a
// tolerance for YUV, Bayer and MJPEG), and frames that must be dropped.

#include "vcaplib/v4l2/convert.h"
#include "vcaplib/v4l2/formats.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace VcapLib::v4l2;

namespace {

constexpr uint32_t W = 32, H = 16;

struct Rgb {
    int r, g, b;
};

// Red top left, green top right, blue bottom left, grey bottom right; the quadrants line up with
// chroma pairs, Bayer cells and JPEG blocks.
Rgb colour_at(uint32_t x, uint32_t y)
{
    if (y < H / 2)
        return x < W / 2 ? Rgb{200, 40, 40} : Rgb{40, 200, 40};
    return x < W / 2 ? Rgb{40, 40, 200} : Rgb{128, 128, 128};
}

uint8_t clamp8(double v)
{
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// BT.601 limited range, as UVC cameras send YUV.
std::array<uint8_t, 3> yuv_of(Rgb c)
{
    return {clamp8(16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b), clamp8(128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b),
            clamp8(128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b)};
}

std::vector<uint8_t> packed_yuv(bool uyvy, uint32_t padding = 0)
{
    const uint32_t row = W * 2 + padding;
    std::vector<uint8_t> f(row * H, 0xee);
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; x += 2) {
            const auto a = yuv_of(colour_at(x, y));
            const auto b = yuv_of(colour_at(x + 1, y));
            uint8_t* p = &f[y * row + x * 2];
            const uint8_t quad[4] = {a[0], a[1], b[0], a[2]}; // Y0 U Y1 V
            if (uyvy) {
                p[0] = quad[1], p[1] = quad[0], p[2] = quad[3], p[3] = quad[2];
            } else {
                std::copy(quad, quad + 4, p);
            }
        }
    }
    return f;
}

std::vector<uint8_t> nv12()
{
    std::vector<uint8_t> f(W * H * 3 / 2);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
            f[y * W + x] = yuv_of(colour_at(x, y))[0];
    for (uint32_t y = 0; y < H; y += 2) {
        for (uint32_t x = 0; x < W; x += 2) {
            const auto c = yuv_of(colour_at(x, y));
            f[W * H + (y / 2) * W + x] = c[1];
            f[W * H + (y / 2) * W + x + 1] = c[2];
        }
    }
    return f;
}

// A Bayer mosaic; order names the colours of the top-left 2x2 cell row by row ("BGGR").
std::vector<uint8_t> bayer(const std::string& order, int bytes)
{
    std::vector<uint8_t> f(W * H * bytes);
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x) {
            const Rgb c = colour_at(x, y);
            const char which = order[(y % 2) * 2 + (x % 2)];
            const int v = which == 'R' ? c.r : which == 'G' ? c.g : c.b;
            if (bytes == 1) {
                f[y * W + x] = static_cast<uint8_t>(v);
            } else {
                const int v16 = v << 8 | v;
                f[(y * W + x) * 2] = static_cast<uint8_t>(v16);
                f[(y * W + x) * 2 + 1] = static_cast<uint8_t>(v16 >> 8);
            }
        }
    }
    return f;
}

std::vector<uint8_t> bgr(int bytes, uint32_t padding = 0)
{
    const uint32_t row = W * bytes + padding;
    std::vector<uint8_t> f(row * H, 0xee);
    for (uint32_t y = 0; y < H; ++y) {
        for (uint32_t x = 0; x < W; ++x) {
            const Rgb c = colour_at(x, y);
            uint8_t* p = &f[y * row + x * bytes];
            p[0] = static_cast<uint8_t>(c.b), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.r);
            if (bytes == 4)
                p[3] = 0x5a;
        }
    }
    return f;
}

// A baseline JPEG of the picture (4:2:2, full-range YCbCr), as MJPEG cameras send each frame.
std::vector<uint8_t> jpeg(uint32_t width = W, uint32_t height = H)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return {};
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = static_cast<int>(width);
    ctx->height = static_cast<int>(height);
    ctx->pix_fmt = AV_PIX_FMT_YUVJ422P;
    ctx->time_base = {1, 30};
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 2;
    std::vector<uint8_t> out;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        AVFrame* frame = av_frame_alloc();
        frame->format = ctx->pix_fmt;
        frame->width = ctx->width;
        frame->height = ctx->height;
        frame->quality = ctx->global_quality;
        av_frame_get_buffer(frame, 0);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const Rgb c = colour_at(x * W / width, y * H / height);
                frame->data[0][y * frame->linesize[0] + x] = clamp8(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
                if (x % 2 == 0) {
                    frame->data[1][y * frame->linesize[1] + x / 2] =
                        clamp8(128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b);
                    frame->data[2][y * frame->linesize[2] + x / 2] =
                        clamp8(128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b);
                }
            }
        }
        AVPacket* packet = av_packet_alloc();
        if (avcodec_send_frame(ctx, frame) == 0 && avcodec_receive_packet(ctx, packet) == 0)
            out.assign(packet->data, packet->data + packet->size);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
    avcodec_free_context(&ctx);
    return out;
}

// The delivered RGB32 pixel at picture position (x, y): RGB frames are stored bottom-up.
Rgb rgb32_at(const FrameConverter::Output& out, uint32_t x, uint32_t y)
{
    const uint8_t* p = out.data + ((H - 1 - y) * W + x) * 4;
    return {p[2], p[1], p[0]};
}

const PixelRule& rule(uint32_t fourcc)
{
    const PixelRule* r = find_rule(fourcc);
    EXPECT_NE(r, nullptr);
    return *r;
}

TEST(V4l2Convert, ColourFormatsBecomeBottomUpRgb32)
{
    struct Case {
        const char* name;
        uint32_t fourcc;
        std::function<std::vector<uint8_t>()> frame;
        int tolerance;
        uint32_t padding = 0;
    };
    const Case cases[] = {
        {"YUYV", V4L2_PIX_FMT_YUYV, [] { return packed_yuv(false); }, 4},
        {"YUYV with row padding", V4L2_PIX_FMT_YUYV, [] { return packed_yuv(false, 16); }, 4, 16},
        {"UYVY", V4L2_PIX_FMT_UYVY, [] { return packed_yuv(true); }, 4},
        {"NV12", V4L2_PIX_FMT_NV12, [] { return nv12(); }, 4},
        {"BGGR8", V4L2_PIX_FMT_SBGGR8, [] { return bayer("BGGR", 1); }, 2},
        {"GBRG8", V4L2_PIX_FMT_SGBRG8, [] { return bayer("GBRG", 1); }, 2},
        {"GRBG8", V4L2_PIX_FMT_SGRBG8, [] { return bayer("GRBG", 1); }, 2},
        {"RGGB8", V4L2_PIX_FMT_SRGGB8, [] { return bayer("RGGB", 1); }, 2},
        {"BGGR16", V4L2_PIX_FMT_SBGGR16, [] { return bayer("BGGR", 2); }, 2},
        {"RGGB16", V4L2_PIX_FMT_SRGGB16, [] { return bayer("RGGB", 2); }, 2},
        {"MJPG", V4L2_PIX_FMT_MJPEG, [] { return jpeg(); }, 10},
        {"BGR32", V4L2_PIX_FMT_BGR32, [] { return bgr(4); }, 0},
        {"XBGR32 with row padding", V4L2_PIX_FMT_XBGR32, [] { return bgr(4, 8); }, 0, 8},
    };
    // Quadrant centres, away from the edges that interpolation blends.
    const uint32_t probes[][2] = {{W / 4, H / 4}, {3 * W / 4, H / 4}, {W / 4, 3 * H / 4}, {3 * W / 4, 3 * H / 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelRule& r = rule(c.fourcc);
        EXPECT_EQ(r.delivered, VcapLib::MediaSubtype::RGB32);
        FrameLayout layout{W, H, r.camera_bits ? W * r.camera_bits / 8 + c.padding : 0, false, false};
        if (c.fourcc == V4L2_PIX_FMT_NV12)
            layout.bytes_per_line = W;
        FrameConverter converter(r, layout);
        const auto frame = c.frame();
        ASSERT_FALSE(frame.empty());
        std::string why;
        const auto out = converter.convert(frame.data(), frame.size(), why);
        ASSERT_TRUE(out) << why;
        EXPECT_EQ(out->size, W * H * 4u);
        EXPECT_FALSE(out->borrowed);
        for (const auto& p : probes) {
            const Rgb want = colour_at(p[0], p[1]);
            const Rgb got = rgb32_at(*out, p[0], p[1]);
            SCOPED_TRACE("at " + std::to_string(p[0]) + "," + std::to_string(p[1]));
            EXPECT_NEAR(got.r, want.r, c.tolerance);
            EXPECT_NEAR(got.g, want.g, c.tolerance);
            EXPECT_NEAR(got.b, want.b, c.tolerance);
        }
    }
}

TEST(V4l2Convert, Bgr24KeepsItsBytesTurnedBottomUp)
{
    const PixelRule& r = rule(V4L2_PIX_FMT_BGR24);
    EXPECT_EQ(r.delivered, VcapLib::MediaSubtype::RGB24);
    FrameConverter converter(r, {W, H, W * 3 + 4, false, false});
    const auto frame = bgr(3, 4);
    std::string why;
    const auto out = converter.convert(frame.data(), frame.size(), why);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size, W * H * 3u);
    for (uint32_t y = 0; y < H; ++y)
        EXPECT_EQ(0, std::memcmp(out->data + (H - 1 - y) * W * 3, frame.data() + y * (W * 3 + 4), W * 3)) << "row " << y;
}

TEST(V4l2Convert, GreyFormatsPassOrAreScaledToSixteenBits)
{
    struct Case {
        const char* name;
        uint32_t fourcc;
        std::vector<uint8_t> in;    // two rows of two pixels
        std::vector<uint8_t> want;  // delivered, top-down
        bool borrowed;
    };
    const Case cases[] = {
        {"GREY", V4L2_PIX_FMT_GREY, {1, 2, 3, 4}, {1, 2, 3, 4}, true},
        {"Y16", V4L2_PIX_FMT_Y16, {0x01, 0x80, 0xff, 0xff, 0, 0, 0x34, 0x12}, {0x01, 0x80, 0xff, 0xff, 0, 0, 0x34, 0x12}, true},
        {"Y16 big-endian", V4L2_PIX_FMT_Y16_BE, {0x80, 0x01, 0xff, 0xfe, 0, 0, 0x12, 0x34},
         {0x01, 0x80, 0xfe, 0xff, 0, 0, 0x34, 0x12}, false},
        // 10 bits: white to 65535, 512 to 0x8020, stray high bits ignored.
        {"Y10", V4L2_PIX_FMT_Y10, {0xff, 0x03, 0x00, 0x02, 0x00, 0x00, 0x01, 0xfc},
         {0xff, 0xff, 0x20, 0x80, 0, 0, 0x40, 0x00}, false},
        {"Y12", V4L2_PIX_FMT_Y12, {0xff, 0x0f, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00},
         {0xff, 0xff, 0x08, 0x80, 0, 0, 0x10, 0x00}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelRule& r = rule(c.fourcc);
        EXPECT_EQ(r.delivered, c.fourcc == V4L2_PIX_FMT_GREY ? VcapLib::MediaSubtype::Y800 : VcapLib::MediaSubtype::Y16);
        FrameConverter converter(r, {2, 2, 0, false, false});
        std::string why;
        const auto out = converter.convert(c.in.data(), c.in.size(), why);
        ASSERT_TRUE(out) << why;
        EXPECT_EQ(out->borrowed, c.borrowed);
        if (c.borrowed) {
            EXPECT_EQ(out->data, c.in.data()) << "tight rows are delivered without a copy";
        }
        EXPECT_EQ(std::vector<uint8_t>(out->data, out->data + out->size), c.want);
    }

    // Padded grey rows are copied tight, still top-down.
    FrameConverter padded(rule(V4L2_PIX_FMT_GREY), {2, 2, 4, false, false});
    const std::vector<uint8_t> in = {1, 2, 0xee, 0xee, 3, 4, 0xee, 0xee};
    std::string why;
    const auto out = padded.convert(in.data(), in.size(), why);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->borrowed);
    EXPECT_EQ(std::vector<uint8_t>(out->data, out->data + out->size), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(V4l2Convert, FramesThatCannotBeDeliveredAreRefused)
{
    std::string why;
    FrameConverter yuyv(rule(V4L2_PIX_FMT_YUYV), {W, H, W * 2, false, false});
    const auto full = packed_yuv(false);
    EXPECT_FALSE(yuyv.convert(full.data(), full.size() - 1, why));
    EXPECT_EQ(why, "short frame (1023 of 1024 bytes)");
    FrameConverter nv(rule(V4L2_PIX_FMT_NV12), {W, H, W, false, false});
    const auto planes = nv12();
    EXPECT_FALSE(nv.convert(planes.data(), W * H, why)) << "the chroma plane is missing";

    FrameConverter mjpeg(rule(V4L2_PIX_FMT_MJPEG), {W, H, 0, false, false});
    const auto good = jpeg();
    ASSERT_FALSE(good.empty());
    const std::vector<uint8_t> garbage(500, 0x42);
    const auto other_size = jpeg(W * 2, H);
    EXPECT_FALSE(mjpeg.convert(garbage.data(), garbage.size(), why));
    EXPECT_FALSE(mjpeg.convert(good.data(), 0, why));
    EXPECT_FALSE(mjpeg.convert(other_size.data(), other_size.size(), why));
    EXPECT_EQ(why, "MJPEG frame of 64x16 in a stream of 32x16");
    // A picture far larger than the stream's is refused before the decoder makes room for it.
    const auto far_larger = jpeg(W * 8, H * 8);
    EXPECT_FALSE(mjpeg.convert(far_larger.data(), far_larger.size(), why));
    EXPECT_EQ(why, "MJPEG frame cannot be decoded");
    EXPECT_TRUE(mjpeg.convert(good.data(), good.size(), why)) << "the decoder recovers for the next good frame";
}

// Room for a camera frame that ends right before a page that cannot be read, as a frame ends
// that fills a driver's buffer of exactly its size.
class BeforeAnUnreadablePage {
public:
    BeforeAnUnreadablePage()
    {
        void* mapped = mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED && mprotect(static_cast<uint8_t*>(mapped) + room, page, PROT_NONE) == 0)
            base_ = static_cast<uint8_t*>(mapped);
    }
    ~BeforeAnUnreadablePage()
    {
        if (base_)
            munmap(base_, room + page);
    }
    BeforeAnUnreadablePage(const BeforeAnUnreadablePage&) = delete;
    BeforeAnUnreadablePage& operator=(const BeforeAnUnreadablePage&) = delete;

    bool ready() const { return base_ != nullptr; }
    // A frame of that many bytes, filled with a pattern, its last byte right before the page.
    uint8_t* frame(size_t bytes)
    {
        uint8_t* frame = bytes <= room ? base_ + room - bytes : nullptr;
        for (size_t i = 0; frame && i < bytes; ++i)
            frame[i] = static_cast<uint8_t>(i * 7);
        return frame;
    }

    // Bytes of a camera row, and of a tight camera frame (NV12: the rows of chroma after those
    // of luma).
    static size_t row_bytes(uint32_t fourcc, uint32_t w)
    {
        return fourcc == V4L2_PIX_FMT_NV12 ? w : w * static_cast<size_t>(rule(fourcc).camera_bits) / 8;
    }
    static size_t frame_bytes(uint32_t fourcc, uint32_t w, uint32_t h)
    {
        return row_bytes(fourcc, w) * (fourcc == V4L2_PIX_FMT_NV12 ? h + (h + 1) / 2 : h);
    }

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t room = 16 * page;

private:
    uint8_t* base_ = nullptr;
};

// A frame that ends right where the camera's buffer ends, before memory that cannot be read, as a
// driver's buffer of exactly the frame's size may: converting it reads nothing past its last byte.
// Every format the scaler converts, at widths that are no multiple of its blocks.
TEST(V4l2Convert, AFrameAtTheVeryEndOfItsBufferIsReadNoFurther)
{
    BeforeAnUnreadablePage memory;
    ASSERT_TRUE(memory.ready());
    const uint32_t formats[] = {V4L2_PIX_FMT_YUYV,    V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_NV12,
                                V4L2_PIX_FMT_SBGGR8,  V4L2_PIX_FMT_SRGGB8, V4L2_PIX_FMT_SGBRG16,
                                V4L2_PIX_FMT_SRGGB16, V4L2_PIX_FMT_SGRBG8, V4L2_PIX_FMT_SBGGR16};
    const uint32_t sizes[][2] = {{8, 4}, {2, 2}, {6, 3}, {30, 7}, {33, 5}, {64, 2}, {100, 9}, {1279, 3}};
    // In a child process: a read into the closed page ends it with a signal.
    EXPECT_EXIT(
        {
            for (const uint32_t fourcc : formats) {
                for (const auto& [w, h] : sizes) {
                    FrameConverter converter(rule(fourcc), {w, h, 0, false, false});
                    const size_t bytes = BeforeAnUnreadablePage::frame_bytes(fourcc, w, h);
                    uint8_t* frame = memory.frame(bytes);
                    if (!frame)
                        std::_Exit(3);
                    std::string why;
                    const auto out = converter.convert(frame, bytes, why);
                    if (!out) {
                        std::fprintf(stderr, "%ux%u of format %08x dropped: %s\n", w, h, fourcc, why.c_str());
                        std::_Exit(1);
                    }
                    const std::vector<uint8_t> atTheEnd(out->data, out->data + out->size);
                    // The same frame in a buffer with room after it gives the same picture.
                    std::vector<uint8_t> buffer(bytes + memory.page);
                    std::copy_n(frame, bytes, buffer.begin());
                    const auto inPlace = converter.convert(buffer.data(), bytes, buffer.size(), why);
                    if (!inPlace || std::vector<uint8_t>(inPlace->data, inPlace->data + inPlace->size) != atTheEnd) {
                        std::fprintf(stderr, "%ux%u of format %08x differs with room after it\n", w, h, fourcc);
                        std::_Exit(2);
                    }
                }
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Runs `work` in a child process and gives its exit code, or `read_past_code` when the child touched
// memory it may not read. The child's own handler ends it: the sanitizers' handlers would report
// the fault as a finding of this program.
constexpr int read_past_code = 99;

int in_child(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        struct sigaction fault {};
        fault.sa_handler = [](int) { std::_Exit(read_past_code); };
        ::sigaction(SIGSEGV, &fault, nullptr);
        ::sigaction(SIGBUS, &fault, nullptr);
        std::_Exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A driver's buffer of exactly the frame's size that fills whole pages (640x480 YUYV fills 150)
// ends right where the frame ends. The scaler reads each row in whole blocks, so at other widths
// it would read past the frame's last row: only those frames go through a copy, the common
// widths are converted where they lie. The converter leaves room for readers of 64 bytes, wider
// than those of the installed scaler, which reads YUV rows in blocks of 32 bytes and Bayer rows
// in pairs of pixels: a frame whose rows are whole blocks of 32 bytes but not of 64 is copied
// too, although this scaler would not read past it. Every format the scaler converts, the frame
// right before an unreadable page: the installed scaler itself shows which widths it reads past.
TEST(V4l2Convert, OnlyAFrameTheScalerWouldReadPastIsCopied)
{
    BeforeAnUnreadablePage memory;
    ASSERT_TRUE(memory.ready());
    // Rows of one byte a pixel (NV12's luma and chroma rows, 8-bit Bayer) and of two (YUYV,
    // UYVY, 16-bit Bayer).
    const uint32_t yuv[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_NV12};
    const uint32_t bayer[] = {V4L2_PIX_FMT_SBGGR8,  V4L2_PIX_FMT_SGBRG8,  V4L2_PIX_FMT_SGRBG8,  V4L2_PIX_FMT_SRGGB8,
                              V4L2_PIX_FMT_SBGGR16, V4L2_PIX_FMT_SGBRG16, V4L2_PIX_FMT_SGRBG16, V4L2_PIX_FMT_SRGGB16};
    const auto two_bytes = [](uint32_t fourcc) {
        return fourcc != V4L2_PIX_FMT_NV12 && rule(fourcc).camera_bits != 8;
    };
    // What the installed scaler reads past (YUV rows of one and of two bytes a pixel, Bayer),
    // and which frames the converter copies (rows of one byte a pixel, of two).
    const struct {
        uint32_t width;
        bool yuv_read_past_1;
        bool yuv_read_past_2;
        bool bayer_read_past;
        bool copied_1;
        bool copied_2;
    } widths[] = {
        {640, false, false, false, false, false},  {1024, false, false, false, false, false},
        {1280, false, false, false, false, false}, {642, true, true, false, true, true},
        {1000, true, true, false, true, true},     {641, true, true, true, true, true},
        // Rows of whole 32-byte blocks that are no whole 64-byte blocks: 800 and 672 bytes of
        // NV12 or 8-bit Bayer, 1632 bytes of YUYV or 16-bit Bayer.
        {800, false, false, false, true, false},   {672, false, false, false, true, false},
        {816, true, false, false, true, true},
    };
    const uint32_t h = 6;
    const auto check = [&](uint32_t fourcc, uint32_t w, bool read_past, bool copied) {
        SCOPED_TRACE(fourcc_text(fourcc) + " " + std::to_string(w) + "x" + std::to_string(h));
        const PixelRule& r = rule(fourcc);
        const size_t row = BeforeAnUnreadablePage::row_bytes(fourcc, w);
        const size_t bytes = BeforeAnUnreadablePage::frame_bytes(fourcc, w, h);
        const uint8_t* frame = memory.frame(bytes);
        ASSERT_NE(frame, nullptr);
        const int scaled = in_child([&] {
            const int iw = static_cast<int>(w), ih = static_cast<int>(h), stride = static_cast<int>(row);
            SwsContext* sws = sws_getContext(iw, ih, static_cast<AVPixelFormat>(r.av_format), iw, ih, AV_PIX_FMT_BGRA,
                                             SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!sws)
                return 1;
            std::vector<uint8_t> out(w * 4 * h + 4096);
            const uint8_t* chroma = fourcc == V4L2_PIX_FMT_NV12 ? frame + row * h : nullptr;
            const uint8_t* planes[4] = {frame, chroma, nullptr, nullptr};
            const int strides[4] = {stride, stride, 0, 0};
            uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
            const int dst_strides[4] = {iw * 4, 0, 0, 0};
            return sws_scale(sws, planes, strides, 0, ih, dst, dst_strides) == ih ? 0 : 2;
        });
        EXPECT_EQ(scaled, read_past ? read_past_code : 0) << "the scaler on its own";
        // The margin holds for the installed scaler: what it reads past is always copied.
        EXPECT_TRUE(copied || !read_past);
        const int converted = in_child([&] {
            FrameConverter converter(r, {w, h, 0, false, false});
            std::string why;
            if (!converter.convert(frame, bytes, bytes, why))
                return 2;
            return converter.scaler_copies() == 1 ? 1 : 0;
        });
        EXPECT_EQ(converted, copied ? 1 : 0) << "1: converted from a copy, 0: where it lies";
    };
    for (const auto& width : widths) {
        for (const uint32_t fourcc : yuv) {
            const bool two = two_bytes(fourcc);
            check(fourcc, width.width, two ? width.yuv_read_past_2 : width.yuv_read_past_1,
                  two ? width.copied_2 : width.copied_1);
        }
        for (const uint32_t fourcc : bayer)
            check(fourcc, width.width, width.bayer_read_past, two_bytes(fourcc) ? width.copied_2 : width.copied_1);
    }
}

} // namespace
