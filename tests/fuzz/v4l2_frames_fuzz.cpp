// The V4L2 back-end's conversion of camera frames into delivered frames: MJPEG and JPEG, the
// YUV layouts (YUYV, UYVY, NV12), 8- and 16-bit Bayer, 16-bit grey in its four layouts, BGR24
// and BGR32, with the frame's size, row length, range, matrix and byte count taken from the
// input, as a driver might report them.
//
// Input: byte 0 picks the camera format, bytes 1 and 2 the width and height (1 to 64), byte 3
// the row length (tight, up to 127 bytes padding, or a length below what the pixels need),
// byte 4 the range and matrix bits; the rest is the frame as the driver filled the buffer, its
// length the byte count the driver reported.
//
// Promises checked beyond the sanitizers: a frame is delivered whole (the size of a delivered
// frame of that format and size) or dropped with a reason, and never read beyond its bytes.

#include "fuzz_support.h"

#include "vcaplib/v4l2/convert.h"
#include "vcaplib/v4l2/formats.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using VcapLib::v4l2::FrameConverter;
using VcapLib::v4l2::FrameLayout;

const uint32_t formats[] = {
    V4L2_PIX_FMT_GREY,    V4L2_PIX_FMT_Y16,     V4L2_PIX_FMT_Y16_BE,  V4L2_PIX_FMT_Y10,     V4L2_PIX_FMT_Y12,
    V4L2_PIX_FMT_BGR24,   V4L2_PIX_FMT_BGR32,   V4L2_PIX_FMT_XBGR32,  V4L2_PIX_FMT_YUYV,    V4L2_PIX_FMT_UYVY,
    V4L2_PIX_FMT_NV12,    V4L2_PIX_FMT_SBGGR8,  V4L2_PIX_FMT_SGBRG8,  V4L2_PIX_FMT_SGRBG8,  V4L2_PIX_FMT_SRGGB8,
    V4L2_PIX_FMT_SBGGR16, V4L2_PIX_FMT_SGBRG16, V4L2_PIX_FMT_SGRBG16, V4L2_PIX_FMT_SRGGB16, V4L2_PIX_FMT_MJPEG,
    V4L2_PIX_FMT_JPEG,
};
constexpr size_t header_size = 5;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < header_size)
        return 0;
    const VcapLib::v4l2::PixelRule* rule = VcapLib::v4l2::find_rule(formats[data[0] % std::size(formats)]);
    if (!rule)
        fuzzsupport::fail("a format of the table has no rule");
    FrameLayout layout;
    layout.width = 1u + data[1] % 64u;
    layout.height = 1u + data[2] % 64u;
    // Rows padded as some drivers pad them, or a row length below what the pixels need, as a
    // driver may report it; 0: tight rows.
    const uint32_t packed = layout.width * uint32_t(std::max(rule->camera_bits, 8)) / 8u;
    layout.bytes_per_line = data[3] >= 128 ? packed + (data[3] - 128u) : data[3];
    layout.full_range = data[4] & 1;
    layout.bt709 = data[4] & 2;

    std::unique_ptr<FrameConverter> converter;
    try {
        converter = std::make_unique<FrameConverter>(*rule, layout);
    } catch (const std::runtime_error&) {
        return 0;
    }
    // Exactly the bytes the driver reported: the sanitizer sees any read beyond them.
    const std::vector<uint8_t> frame(data + header_size, data + size);
    std::string why;
    const auto out = converter->convert(frame.data(), frame.size(), why);
    const size_t expected = size_t(layout.width) * layout.height * size_t(rule->delivered_bits / 8);
    if (out) {
        if (out->size != expected)
            fuzzsupport::fail("a frame was delivered with " + std::to_string(out->size) + " bytes, not " +
                              std::to_string(expected));
        // Every byte delivered is read, as the program's hand-off reads it.
        [[maybe_unused]] static volatile unsigned sink;
        unsigned sum = 0;
        for (size_t i = 0; i < out->size; ++i)
            sum += out->data[i];
        sink = sum;
    } else if (why.empty()) {
        fuzzsupport::fail("a frame was dropped without a reason");
    }
    return 0;
}
