/*
 * Maps the pixel formats a camera sends to delivered types and lists what an open device offers.
 * enumerate_formats asks the driver for its formats, looks each one up with find_rule and walks
 * its frame sizes, and enumerate_intervals supplies the rates of each entry. Where a driver lists
 * no sizes, sizes_by_trying fills in a single entry instead. The list is sorted last, and
 * V4l2Handle relies on that order when it picks a default format.
 */
#include "vcaplib/v4l2/formats.h"

#include <linux/videodev2.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace VcapLib::v4l2 {

namespace {

// find_rule hands out pointers into this table and CameraFormat keeps them, so it needs static
// storage. The delivered bits and the camera's bits differ where the data is converted: a tight
// 640x480 NV12 picture takes 460800 bytes at 12 bits per pixel and becomes 1228800 bytes of RGB32.
constexpr PixelRule rules[] = {
    {V4L2_PIX_FMT_GREY, MediaSubtype::Y800, 8, Conversion::pass_through, -1, 8},
    {V4L2_PIX_FMT_Y16, MediaSubtype::Y16, 16, Conversion::pass_through, -1, 16},
    {V4L2_PIX_FMT_Y16_BE, MediaSubtype::Y16, 16, Conversion::swap16, -1, 16},
    {V4L2_PIX_FMT_Y10, MediaSubtype::Y16, 16, Conversion::grey10, -1, 16},
    {V4L2_PIX_FMT_Y12, MediaSubtype::Y16, 16, Conversion::grey12, -1, 16},
    {V4L2_PIX_FMT_BGR24, MediaSubtype::RGB24, 24, Conversion::flip_rows, -1, 24},
    {V4L2_PIX_FMT_BGR32, MediaSubtype::RGB32, 32, Conversion::flip_rows, -1, 32},
    {V4L2_PIX_FMT_XBGR32, MediaSubtype::RGB32, 32, Conversion::flip_rows, -1, 32},
    {V4L2_PIX_FMT_YUYV, MediaSubtype::RGB32, 32, Conversion::swscale, AV_PIX_FMT_YUYV422, 16},
    {V4L2_PIX_FMT_UYVY, MediaSubtype::RGB32, 32, Conversion::swscale, AV_PIX_FMT_UYVY422, 16},
    {V4L2_PIX_FMT_NV12, MediaSubtype::RGB32, 32, Conversion::swscale, AV_PIX_FMT_NV12, 12},
    {V4L2_PIX_FMT_SBGGR8, MediaSubtype::RGB32, 32, Conversion::swscale, AV_PIX_FMT_BAYER_BGGR8, 8},
    {V4L2_PIX_FMT_SGBRG8, MediaSubtype::RGB32, 32, Conversion::swscale, AV_PIX_FMT_BAYER_GBRG8, 8},
    {V4L2_PIX_FMT_SGRBG8, MediaSubtype::RGB32, 32, Conversion::swscale, AV_PIX_FMT_BAYER_GRBG8, 8},
    {V4L2_PIX_FMT_SRGGB8, MediaSubtype::RGB32, 32, Conversion::swscale, AV_PIX_FMT_BAYER_RGGB8, 8},
    {V4L2_PIX_FMT_SBGGR16, MediaSubtype::RGB32, 32, Conversion::swscale, AV_PIX_FMT_BAYER_BGGR16LE, 16},
    {V4L2_PIX_FMT_SGBRG16, MediaSubtype::RGB32, 32, Conversion::swscale, AV_PIX_FMT_BAYER_GBRG16LE, 16},
    {V4L2_PIX_FMT_SGRBG16, MediaSubtype::RGB32, 32, Conversion::swscale, AV_PIX_FMT_BAYER_GRBG16LE, 16},
    {V4L2_PIX_FMT_SRGGB16, MediaSubtype::RGB32, 32, Conversion::swscale, AV_PIX_FMT_BAYER_RGGB16LE, 16},
    {V4L2_PIX_FMT_MJPEG, MediaSubtype::RGB32, 32, Conversion::mjpeg, -1, 0},
    {V4L2_PIX_FMT_JPEG, MediaSubtype::RGB32, 32, Conversion::mjpeg, -1, 0},
};

// Rates offered between the ends of a continuous or stepwise interval range.
constexpr double common_rates[] = {240, 120, 100, 60, 50, 30, 25, 20, 15, 10, 7.5, 5, 2, 1};

// Widened before the multiplication, since 65536 x 65536 would not fit in 32 bits.
int64_t area(SIZE s)
{
    return static_cast<int64_t>(s.cx) * s.cy;
}

// Gives 0 for an empty list, so a format without known rates sorts after one of the same type and
// size that has them.
double best_rate(const std::vector<Interval>& intervals)
{
    double best = 0;
    for (const auto& i : intervals)
        best = std::max(best, i.rate());
    return best;
}

// For a driver that does not enumerate frame sizes (many analog grabbers): the range between
// the smallest and the largest size it makes of a request, or else the size it is set to.
bool sizes_by_trying(DeviceIo& io, int fd, v4l2_frmsizeenum& size)
{
    // VIDIOC_TRY_FMT leaves the device's settings alone. A driver may answer with another pixel
    // format instead of an error, so the returned format is compared as well.
    const auto attempt = [&](uint32_t width, uint32_t height, v4l2_pix_format& pix) {
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.pixelformat = size.pixel_format;
        f.fmt.pix.width = width;
        f.fmt.pix.height = height;
        f.fmt.pix.field = V4L2_FIELD_ANY;
        if (xioctl(io, fd, VIDIOC_TRY_FMT, &f) < 0 || f.fmt.pix.pixelformat != size.pixel_format)
            return false;
        pix = f.fmt.pix;
        return true;
    };
    v4l2_pix_format smallest{}, largest{};
    // Drivers pull an impossible size to the nearest one they support. If 1x1 comes back as 48x32
    // and 16384x16384 as 720x576, the range is 48 to 720 by 32 to 576. The step of 1 is an
    // assumption; V4l2Handle::prepare refuses a size that the driver then alters.
    if (attempt(1, 1, smallest) && attempt(16384, 16384, largest)) {
        size.type = V4L2_FRMSIZE_TYPE_STEPWISE;
        size.stepwise = {smallest.width, largest.width, 1, smallest.height, largest.height, 1};
        return true;
    }
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The size now set says something about this pixel format only if the device is currently in
    // it.
    if (xioctl(io, fd, VIDIOC_G_FMT, &current) < 0 || current.fmt.pix.pixelformat != size.pixel_format)
        return false;
    size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
    size.discrete = {current.fmt.pix.width, current.fmt.pix.height};
    return true;
}

} // namespace

const PixelRule* find_rule(uint32_t fourcc)
{
    for (const auto& r : rules)
        if (r.fourcc == fourcc)
            return &r;
    return nullptr;
}

std::string fourcc_text(uint32_t fourcc)
{
    std::string text;
    // The first character is in the lowest byte. The mask drops bit 31, the big-endian flag, from
    // the fourth character: 'Y', '1', '6', ' ' with that bit set gives "Y16 ", then "Y16" once the
    // blank is cut, and "Y16-BE" at the end.
    for (int i = 0; i < 4; ++i)
        text += static_cast<char>((fourcc >> (8 * i)) & 0x7f);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (fourcc & (1u << 31))
        text += "-BE";
    return text;
}

backend::FormatDesc CameraFormat::describe() const
{
    backend::FormatDesc d;
    d.subtype = rule->delivered;
    d.bits_per_pixel = rule->delivered_bits;
    d.camera_format = fourcc_text(fourcc);
    if (stepwise) {
        d.stepwise = true;
        d.min_size = min_size;
        d.max_size = max_size;
        d.step = step;
        // A range lists only its largest size here; the other sizes follow from the minimum,
        // maximum and step.
        d.sizes = {max_size};
    } else {
        d.sizes = {size};
    }
    return d;
}

std::vector<Interval> enumerate_intervals(DeviceIo& io, int fd, uint32_t fourcc, SIZE size)
{
    std::vector<Interval> intervals;
    v4l2_frmivalenum e{};
    e.pixel_format = fourcc;
    e.width = static_cast<uint32_t>(size.cx);
    e.height = static_cast<uint32_t>(size.cy);
    // This first query, for index 0, only tells which kind of answer the driver gives; the
    // discrete loop asks for index 0 again.
    if (xioctl(io, fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) < 0)
        return intervals;
    if (e.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        for (uint32_t index = 0;; ++index) {
            e.index = index;
            if (xioctl(io, fd, VIDIOC_ENUM_FRAMEINTERVALS, &e) < 0 || e.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                break;
            // An interval with a zero in either part has no usable rate and is left out.
            if (e.discrete.numerator && e.discrete.denominator)
                intervals.push_back({e.discrete.numerator, e.discrete.denominator});
        }
        return intervals;
    }
    // The shortest interval is the highest rate, so the list of a range runs from fast to slow.
    const Interval shortest{e.stepwise.min.numerator, e.stepwise.min.denominator};
    const Interval longest{e.stepwise.max.numerator, e.stepwise.max.denominator};
    if (shortest.rate() <= 0)
        return intervals;
    intervals.push_back(shortest);
    // Both bounds are exclusive, so the ends are not listed twice. For a range of 1/30 to 1/5 this
    // adds 25, 20, 15, 10 and 7.5 frames per second. The factor of 1000 keeps fractions whole: 7.5
    // becomes 1000/7500.
    for (const double rate : common_rates)
        if (rate < shortest.rate() && rate > longest.rate())
            intervals.push_back({1000, static_cast<uint32_t>(std::lround(rate * 1000))});
    if (longest.rate() > 0 && longest.rate() < shortest.rate())
        intervals.push_back(longest);
    return intervals;
}

std::vector<CameraFormat> enumerate_formats(DeviceIo& io, int fd)
{
    std::vector<CameraFormat> formats;
    for (uint32_t index = 0;; ++index) {
        v4l2_fmtdesc desc{};
        desc.index = index;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(io, fd, VIDIOC_ENUM_FMT, &desc) < 0)
            break;
        const PixelRule* rule = find_rule(desc.pixelformat);
        if (!rule)
            continue;
        bool tried = false; // sizes found by trying are the format's only entry
        for (uint32_t s = 0; !tried; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = desc.pixelformat;
            if (xioctl(io, fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) {
                // A failure at a later index is the end of the size list. At index 0 it means that
                // the driver lists no sizes, and trying is the last resort before the format is
                // passed over.
                if (s != 0 || !sizes_by_trying(io, fd, size))
                    break;
                tried = true;
            }
            CameraFormat f;
            f.fourcc = desc.pixelformat;
            f.rule = rule;
            f.enum_index = static_cast<int>(index);
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                f.size = {static_cast<int32_t>(size.discrete.width), static_cast<int32_t>(size.discrete.height)};
                if (f.size.cx <= 0 || f.size.cy <= 0)
                    continue;
                f.intervals = enumerate_intervals(io, fd, f.fourcc, f.size);
            } else {
                f.stepwise = true;
                f.min_size = {static_cast<int32_t>(size.stepwise.min_width), static_cast<int32_t>(size.stepwise.min_height)};
                f.max_size = {static_cast<int32_t>(size.stepwise.max_width), static_cast<int32_t>(size.stepwise.max_height)};
                // Keeps the step at 1 or more even where the driver reports 0.
                f.step = {std::max<int32_t>(1, static_cast<int32_t>(size.stepwise.step_width)),
                          std::max<int32_t>(1, static_cast<int32_t>(size.stepwise.step_height))};
                if (f.max_size.cx <= 0 || f.max_size.cy <= 0)
                    continue;
                // Read for the largest size only, because the rates may depend on the size;
                // V4l2Handle::intervals asks again for any other size in the range.
                f.intervals = enumerate_intervals(io, fd, f.fourcc, f.max_size);
            }
            f.best_rate = best_rate(f.intervals);
            formats.push_back(std::move(f));
            // Looks at size rather than f, which has just been moved from.
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break; // a range is the format's only entry
        }
    }

    // Delivered types keep the order in which the driver first lists them.
    std::vector<GUID> type_order;
    // Has to run before the sort, while formats is still in the driver's order.
    for (const auto& f : formats)
        if (std::find(type_order.begin(), type_order.end(), f.rule->delivered) == type_order.end())
            type_order.push_back(f.rule->delivered);
    const auto rank = [&](const CameraFormat& f) {
        return std::find(type_order.begin(), type_order.end(), f.rule->delivered) - type_order.begin();
    };
    const auto largest = [](const CameraFormat& f) { return f.stepwise ? f.max_size : f.size; };
    // YUYV at 10 and MJPEG at 30 frames per second, both delivered as RGB32 in 1280x720, end up
    // with MJPEG first. Entries equal in everything compared keep the driver's order, as the sort
    // is stable.
    std::stable_sort(formats.begin(), formats.end(), [&](const CameraFormat& a, const CameraFormat& b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        const SIZE sa = largest(a), sb = largest(b);
        if (area(sa) != area(sb))
            return area(sa) < area(sb);
        // Different shapes can share an area: 1200x1200 and 1600x900 both have 1440000 pixels.
        // Ordering them by width keeps entries of the same size next to each other, which the
        // default choice in V4l2Handle's constructor needs.
        if (sa.cx != sb.cx)
            return sa.cx < sb.cx;
        return a.best_rate > b.best_rate;
    });
    return formats;
}

} // namespace VcapLib::v4l2
