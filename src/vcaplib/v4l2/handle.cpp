/*
 * Drives one open capture device: reads its inputs, norms and formats, holds the chosen format and
 * rate, and sets up streaming. The constructor reads inputs, norms, formats and rate in that
 * order, and a change of input or norm repeats the steps that depend on it. formats_ and descs_
 * run in parallel, and current_ indexes both. Choosing a format or rate changes members only;
 * prepare sends them to the driver and puts the buffers in prepared_, which start_stream passes on
 * to a stream.
 */
#include "vcaplib/v4l2/handle.h"

#include "vcaplib/failure_reason.h"
#include "vcaplib/log.h"
#include "vcaplib/v4l2/properties.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace VcapLib::v4l2 {

namespace {

constexpr uint32_t buffer_count = 4;

} // namespace

// capabilities describes the whole physical device, while device_caps describes just the opened
// node. A webcam's metadata node can show video capture in the first and not in the second, so
// device_caps is preferred wherever the driver fills it in.
uint32_t effective_caps(const v4l2_capability& cap)
{
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

// Memory-to-memory nodes, such as hardware codecs, and nodes that also output video are turned
// away even if they report capture, since they are not cameras.
bool captures_video(uint32_t caps)
{
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && !(caps & (V4L2_CAP_VIDEO_M2M | V4L2_CAP_VIDEO_M2M_MPLANE)) &&
           !(caps & V4L2_CAP_VIDEO_OUTPUT);
}

// Throws std::runtime_error with a text for the user when the device cannot be queried, does not
// capture video or has no format with a rule. Missing inputs, norms or rates are tolerated.
V4l2Handle::V4l2Handle(std::shared_ptr<DeviceFile> file) : file_(std::move(file))
{
    v4l2_capability cap{};
    if (file_->ioctl(VIDIOC_QUERYCAP, &cap) < 0)
        throw std::runtime_error(reason_for(errno, file_->devnode()));
    caps_ = effective_caps(cap);
    if (!captures_video(caps_))
        throw std::runtime_error("the device does not capture video");

    for (uint32_t index = 0;; ++index) {
        v4l2_input input{};
        input.index = index;
        if (file_->ioctl(VIDIOC_ENUMINPUT, &input) < 0)
            break;
        inputs_.push_back({input.index, fixed_text(input.name)});
    }
    int current_input = 0;
    // The driver answers with its own input index, whereas input_ is a position in inputs_, hence
    // the search.
    if (!inputs_.empty() && file_->ioctl(VIDIOC_G_INPUT, &current_input) == 0) {
        for (size_t i = 0; i < inputs_.size(); ++i)
            if (inputs_[i].index == static_cast<uint32_t>(current_input))
                input_ = i;
    }
    read_norms();
    read_formats();
    if (formats_.empty()) {
        // Enumerates once more without the filter of find_rule, so that the message can name the
        // formats that were passed over.
        std::string offered;
        for (uint32_t index = 0;; ++index) {
            v4l2_fmtdesc desc{};
            desc.index = index;
            desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (file_->ioctl(VIDIOC_ENUM_FMT, &desc) < 0)
                break;
            offered += (offered.empty() ? "" : ", ") + fourcc_text(desc.pixelformat);
        }
        throw std::runtime_error("the camera offers no format this program takes (it offers: " +
                                 (offered.empty() ? std::string("none") : offered) + ")");
    }

    // The camera opens in the format it was left in, where that is one of the offered ones.
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    bool matched = false;
    if (file_->ioctl(VIDIOC_G_FMT, &fmt) == 0) {
        const SIZE now{static_cast<int32_t>(fmt.fmt.pix.width), static_cast<int32_t>(fmt.fmt.pix.height)};
        // The first pass wants both the pixel format and the size the camera was left in. The
        // second settles for the same size in another pixel format, taking the first such entry in
        // the sorted order.
        for (size_t i = 0; i < formats_.size() && !matched; ++i) {
            if (formats_[i].fourcc == fmt.fmt.pix.pixelformat && descs_[i].is_valid_size(now)) {
                current_ = i;
                size_ = now;
                matched = true;
            }
        }
        for (size_t i = 0; i < formats_.size() && !matched; ++i) {
            if (descs_[i].is_valid_size(now)) {
                current_ = i;
                size_ = now;
                matched = true;
            }
        }
    }
    if (!matched) {
        // The largest size of the first delivered type, in its fastest camera format.
        size_t last = 0;
        // Within a delivered type the entries ascend by size, and equal sizes put the fastest
        // first. With 640x480, then 1280x720 at 30 and at 10 frames per second, last stops at
        // index 2 and the walk back ends at index 1.
        while (last + 1 < formats_.size() && formats_[last + 1].rule->delivered == formats_[0].rule->delivered)
            ++last;
        current_ = last;
        while (current_ > 0 && descs_[current_ - 1].largest() == descs_[last].largest())
            --current_;
        size_ = descs_[current_].largest();
    }

    std::optional<Interval> now;
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The interval means something only if the driver sets V4L2_CAP_TIMEPERFRAME. Without it now
    // stays empty and choose_rate takes the first interval listed.
    if (file_->ioctl(VIDIOC_G_PARM, &parm) == 0 && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME))
        now = Interval{parm.parm.capture.timeperframe.numerator, parm.parm.capture.timeperframe.denominator};
    choose_rate(now);

    controls_ = std::make_shared<ControlSet>(file_);
    properties_ = make_control_properties(controls_);
}

V4l2Handle::~V4l2Handle() = default;

// Logs the system's message and reports the reason meant for the user. The error comes in as a
// value because logging may change errno; the result is false so that callers can return it
// directly.
bool V4l2Handle::fail(const char* operation, int error)
{
    log(LogLevel::warning, file_->devnode() + ": " + operation + " failed: " + std::generic_category().message(error));
    reportFailure(reason_for(error, file_->devnode()));
    return false;
}

void V4l2Handle::read_norms()
{
    norms_.clear();
    norm_ = 0;
    for (uint32_t index = 0;; ++index) {
        v4l2_standard s{};
        s.index = index;
        if (file_->ioctl(VIDIOC_ENUMSTD, &s) < 0)
            break;
        norms_.push_back({s.id, fixed_text(s.name), {s.frameperiod.numerator, s.frameperiod.denominator}});
    }
    v4l2_std_id current = 0;
    // If the current norm cannot be read, the list is dropped too, so a non-empty norms_ means
    // that norm_ points at an entry.
    if (norms_.empty() || file_->ioctl(VIDIOC_G_STD, &current) < 0) {
        norms_.clear();
        return;
    }
    // Norm ids are sets of bits and can overlap. Going backwards leaves the lowest matching
    // position in norm_, and the next loop then prefers an exact match. With ids 0xff and 0x07 and
    // a current value of 0x07, this loop picks position 0 and the next one position 1.
    for (size_t i = norms_.size(); i-- > 0;)
        if (norms_[i].id & current)
            norm_ = i;
    for (size_t i = 0; i < norms_.size(); ++i)
        if (norms_[i].id == current)
            norm_ = i;
}

void V4l2Handle::read_formats()
{
    // Saved first, because current_ indexes the list that is about to be replaced.
    const bool had_format = !formats_.empty();
    const uint32_t fourcc_before = had_format ? formats_[current_].fourcc : 0;
    const SIZE size_before = size_;
    formats_ = enumerate_formats(file_->io(), file_->fd());
    descs_.clear();
    for (const auto& f : formats_)
        descs_.push_back(f.describe());
    // current_ and size_ keep their old values here, so code that indexes the lists must first
    // check that they are not empty, as format and prepare do.
    if (formats_.empty())
        return;
    // Keep the camera format and size across a norm or input change where they still exist.
    current_ = 0;
    size_ = descs_[0].largest();
    if (had_format) {
        for (size_t i = 0; i < formats_.size(); ++i) {
            if (formats_[i].fourcc == fourcc_before && descs_[i].is_valid_size(size_before)) {
                current_ = i;
                size_ = size_before;
                break;
            }
        }
    }
}

std::vector<Interval> V4l2Handle::intervals(size_t desc_index, SIZE size)
{
    std::vector<Interval> list;
    if (desc_index >= formats_.size() || !descs_[desc_index].is_valid_size(size))
        return list;
    const CameraFormat& f = formats_[desc_index];
    // A range stores the intervals of its largest size only, so the driver is asked again for the
    // size in question.
    list = !f.stepwise ? f.intervals : enumerate_intervals(file_->io(), file_->fd(), f.fourcc, size);
    if (list.empty() && !norms_.empty() && norms_[norm_].frame_period.numerator)
        list.push_back(norms_[norm_].frame_period); // an analog grabber runs at its norm's rate
    return list;
}

// Sets interval_ for the current format and size: the listed interval with the wanted rate, or
// else the first in the list. If nothing is listed, the wanted interval is kept as it is. Rates
// are compared rather than fractions, so 1/30 and 1000/30000 match.
void V4l2Handle::choose_rate(std::optional<Interval> wanted)
{
    const auto list = intervals(current_, size_);
    interval_ = list.empty() ? (wanted ? *wanted : Interval{}) : list.front();
    if (wanted)
        for (const auto& i : list)
            if (backend::same_rate(i.rate(), wanted->rate()))
                interval_ = i;
}

std::vector<std::string> V4l2Handle::norms()
{
    std::vector<std::string> names;
    for (const auto& n : norms_)
        names.push_back(n.name);
    return names;
}

std::string V4l2Handle::norm()
{
    return norms_.empty() ? std::string() : norms_[norm_].name;
}

// An unknown name gives false without a reported failure; a refusal by the driver is reported
// through fail.
bool V4l2Handle::set_norm(const std::string& name)
{
    for (size_t i = 0; i < norms_.size(); ++i) {
        if (norms_[i].name != name)
            continue;
        prepared_.reset(); // a driver refuses a new norm while it holds buffers
        v4l2_std_id id = norms_[i].id;
        if (file_->ioctl(VIDIOC_S_STD, &id) < 0)
            return fail("VIDIOC_S_STD", errno);
        norm_ = i;
        const Interval rate = interval_;
        // The sizes on offer can change with the norm (576 lines for PAL, 480 for NTSC), so the
        // formats are read again before the old rate is looked up among them.
        read_formats();
        choose_rate(rate);
        return true;
    }
    return false;
}

std::vector<std::string> V4l2Handle::input_channels()
{
    // One input is no choice: a webcam's single "Camera 1" is not offered as a channel.
    std::vector<std::string> names;
    if (inputs_.size() > 1)
        for (const auto& i : inputs_)
            names.push_back(i.name);
    return names;
}

std::string V4l2Handle::input_channel()
{
    return inputs_.size() > 1 ? inputs_[input_].name : std::string();
}

bool V4l2Handle::set_input_channel(const std::string& name)
{
    // Matches input_channels, which offers no names for a single input.
    if (inputs_.size() < 2)
        return false;
    for (size_t i = 0; i < inputs_.size(); ++i) {
        if (inputs_[i].name != name)
            continue;
        prepared_.reset();
        int index = static_cast<int>(inputs_[i].index);
        if (file_->ioctl(VIDIOC_S_INPUT, &index) < 0)
            return fail("VIDIOC_S_INPUT", errno);
        input_ = i;
        const Interval rate = interval_;
        // Norms belong to the input and have to be read before choose_rate, because intervals
        // falls back on the frame period of the current norm.
        read_norms();
        read_formats();
        choose_rate(rate);
        return true;
    }
    return false;
}

backend::CurrentFormat V4l2Handle::format()
{
    // A norm or input without formats leaves nothing current.
    return descs_.empty() ? backend::CurrentFormat{} : backend::CurrentFormat{current_, descs_[current_], size_};
}

bool V4l2Handle::set_format(size_t desc_index, SIZE size)
{
    if (desc_index >= descs_.size() || !descs_[desc_index].is_valid_size(size))
        return false;
    // Taken by prepare; the camera keeps its format until then, so that choosing one does not
    // fail while another program streams from it.
    const Interval rate = interval_;
    current_ = desc_index;
    size_ = size;
    // Comes after both assignments, as choose_rate works on current_ and size_. The earlier rate
    // is kept if the new format lists it.
    choose_rate(rate);
    return true;
}

std::vector<double> V4l2Handle::frame_rates(size_t desc_index, SIZE size)
{
    std::vector<double> rates;
    for (const auto& i : intervals(desc_index, size))
        rates.push_back(i.rate());
    return rates;
}

bool V4l2Handle::set_frame_rate(double rate)
{
    for (const auto& i : intervals(current_, size_)) {
        if (backend::same_rate(i.rate(), rate)) {
            // Keeps the driver's own fraction instead of the rate passed in, so that prepare can
            // send back exactly 1001/30000 for 29.97 frames per second.
            interval_ = i;
            return true;
        }
    }
    return false;
}

// Applies the chosen format and rate to the driver, then builds the converter and the buffers.
// Each failure is reported and leaves prepared_ empty.
bool V4l2Handle::prepare()
{
    // Old buffers have to go before VIDIOC_S_FMT, since drivers refuse a new format while buffers
    // are allocated.
    prepared_.reset();
    if (file_->lost()) {
        reportFailure(reason_for(ENODEV, file_->devnode()));
        return false;
    }
    if (!(caps_ & V4L2_CAP_STREAMING)) {
        reportFailure("the camera cannot stream into memory-mapped buffers");
        return false;
    }
    if (formats_.empty()) {
        reportFailure("the camera offers no format this program takes on this input");
        return false;
    }
    const CameraFormat& f = formats_[current_];
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<uint32_t>(size_.cx);
    fmt.fmt.pix.height = static_cast<uint32_t>(size_.cy);
    fmt.fmt.pix.pixelformat = f.fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (file_->ioctl(VIDIOC_S_FMT, &fmt) < 0)
        return fail("VIDIOC_S_FMT", errno);
    // VIDIOC_S_FMT may succeed with values other than those requested. If 800x600 turns into
    // 640x480, frames would not match the format already announced by format(), so this counts as
    // a failure.
    if (fmt.fmt.pix.pixelformat != f.fourcc || fmt.fmt.pix.width != static_cast<uint32_t>(size_.cx) ||
        fmt.fmt.pix.height != static_cast<uint32_t>(size_.cy)) {
        const std::string name = descs_[current_].format_name(size_);
        log(LogLevel::warning, file_->devnode() + ": the driver changed " + name + " to " +
                                   fourcc_text(fmt.fmt.pix.pixelformat) + " " + std::to_string(fmt.fmt.pix.width) +
                                   "x" + std::to_string(fmt.fmt.pix.height));
        reportFailure("the camera does not take the format " + name);
        return false;
    }
    // An interval of 0/0 means that no rate is known, and the driver keeps its own. The parameters
    // are read first so that only the interval changes in what is sent back. A refused rate is
    // merely logged, as the camera can still deliver frames.
    if (interval_.numerator && interval_.denominator) {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (file_->ioctl(VIDIOC_G_PARM, &parm) == 0 && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
            parm.parm.capture.timeperframe = {interval_.numerator, interval_.denominator};
            if (file_->ioctl(VIDIOC_S_PARM, &parm) < 0)
                log(LogLevel::warning, file_->devnode() + ": the frame rate was not taken: " + std::generic_category().message(errno));
        }
    }
    // Filled from the driver's answer, not from the request, because only the driver knows its row
    // length: a 640-pixel YUYV row holds 1280 bytes, but the driver may pad it.
    FrameLayout layout;
    layout.width = fmt.fmt.pix.width;
    layout.height = fmt.fmt.pix.height;
    layout.bytes_per_line = fmt.fmt.pix.bytesperline;
    layout.full_range = fmt.fmt.pix.quantization == V4L2_QUANTIZATION_FULL_RANGE;
    layout.bt709 = fmt.fmt.pix.ycbcr_enc == V4L2_YCBCR_ENC_709;
    std::unique_ptr<FrameConverter> converter;
    try {
        // Built before the buffers, which take ownership of it, so a format that cannot be
        // converted fails before any are requested.
        converter = std::make_unique<FrameConverter>(*f.rule, layout);
    } catch (const std::exception& e) {
        log(LogLevel::warning, file_->devnode() + ": " + e.what());
        reportFailure(e.what());
        return false;
    }
    try {
        prepared_ = std::make_unique<StreamBuffers>(file_, std::move(converter), buffer_count);
    } catch (const StreamError& e) {
        return fail(e.operation, e.error);
    }
    return true;
}

std::unique_ptr<backend::FrameStream> V4l2Handle::start_stream()
{
    // Calling prepare beforehand is optional; without it the work is done here. prepare has
    // already reported its own failure, so null is returned without a second report.
    if (!prepared_ && !prepare())
        return nullptr;
    try {
        return std::make_unique<V4l2Stream>(file_, std::move(prepared_));
    } catch (const StreamError& e) {
        fail(e.operation, e.error);
        return nullptr;
    }
}

} // namespace VcapLib::v4l2
