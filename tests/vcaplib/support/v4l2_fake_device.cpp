/*
 * Plays a V4L2 driver in memory: a test attaches cameras and pushes frames, while the code under
 * test opens descriptors and makes device calls on them. Those calls reach a camera's state
 * through descriptors_, the test's calls reach it by node name through find(), and one mutex
 * guards both. A pushed frame waits in pending until the camera streams and a buffer is queued;
 * transfer() then fills the buffer and moves it to done, where poll reports it and VIDIOC_DQBUF
 * takes it. Blocked polls and the waiting functions sleep on cv_ and check their condition again
 * whenever it is notified.
 */
#include "v4l2_fake.h"

#include "vcaplib/v4l2/formats.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace v4l2fake {

namespace {

// N comes from the destination array, so the copy cannot overrun it. Zeroing first clears what the
// caller had there: "fake" in the 16-byte driver field is followed by 12 zero bytes.
template <size_t N>
void copy_text(__u8 (&dest)[N], const std::string& text)
{
    std::memset(dest, 0, N);
    std::memcpy(dest, text.data(), std::min(N, text.size())); // as drivers do: may fill all N
}

uint32_t bits_per_pixel(uint32_t fourcc)
{
    switch (fourcc) {
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_SBGGR8:
    case V4L2_PIX_FMT_SGBRG8:
    case V4L2_PIX_FMT_SGRBG8:
    case V4L2_PIX_FMT_SRGGB8:
        return 8;
    case V4L2_PIX_FMT_NV12:
        return 12;
    case V4L2_PIX_FMT_BGR24:
        return 24;
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32:
        return 32;
    // Covers YUYV and Y16, and also Y10, whose 10 bits are stored in two bytes. A new format of
    // another depth needs its own case, or fill_format computes wrong row and image sizes.
    default:
        return 16;
    }
}

// Decides both the flag in VIDIOC_ENUM_FMT and the size rule in fill_format, where a compressed
// format has no row length.
bool compressed(uint32_t fourcc)
{
    return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG || fourcc == V4L2_PIX_FMT_H264;
}

std::string fourcc_name(uint32_t fourcc)
{
    return VcapLib::v4l2::fourcc_text(fourcc);
}

} // namespace

Fake::Fake() = default;
Fake::~Fake() = default;

// The caller must hold mutex_; locking here would deadlock, as the mutex is not recursive. Removed
// cameras stay in cameras_ but are skipped, so a new camera can take over a node name. The pointer
// stays good when cameras_ grows, since the vector holds shared pointers.
Fake::State* Fake::find(const std::string& devnode)
{
    for (auto& c : cameras_)
        if (c->attached && c->model.devnode == devnode)
            return c.get();
    return nullptr;
}

void Fake::attach(const Camera& camera)
{
    auto s = std::make_shared<State>();
    s->model = camera;
    std::lock_guard lock(mutex_);
    cameras_.push_back(std::move(s));
}

// Two flags do different work: attached hides the camera from find() and nodes(), while lost turns
// its open descriptors into errors. The state itself is kept, so buffers can still be unmapped
// afterwards. The notification wakes a blocked poll, which then reports POLLERR.
void Fake::unplug(const std::string& devnode)
{
    std::lock_guard lock(mutex_);
    if (State* s = find(devnode)) {
        s->attached = false;
        s->lost = true;
    }
    cv_.notify_all();
}

void Fake::renumber(const std::string& devnode, const std::string& new_devnode)
{
    std::lock_guard lock(mutex_);
    if (State* s = find(devnode)) {
        // The copy carries the format, control values and faults to the new node. Queues, counters
        // and the call log start afresh, and descriptors opened on the old node answer as after an
        // unplug.
        Camera model = s->model;
        s->attached = false;
        s->lost = true;
        model.devnode = new_devnode;
        auto next = std::make_shared<State>();
        next->model = model;
        cameras_.push_back(std::move(next));
    }
    cv_.notify_all();
}

void Fake::push_frame(const std::string& devnode, std::vector<uint8_t> bytes, uint32_t flags,
                      std::optional<uint32_t> bytes_used)
{
    std::lock_guard lock(mutex_);
    State* s = find(devnode);
    if (!s)
        return;
    // bytes_used changes the reported count, not what is copied: 100 bytes pushed with bytes_used
    // 40 are all copied if the buffer has room, and VIDIOC_DQBUF reports 40.
    s->pending.push_back({std::move(bytes), flags, bytes_used});
    transfer(*s);
    cv_.notify_all();
}

// A frame counts as taken once VIDIOC_DQBUF has removed it from done, even if its buffer is still
// in use. A camera that is not attached also ends the wait with true, unlike in wait_handled.
bool Fake::wait_taken(const std::string& devnode, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
        State* s = find(devnode);
        return !s || (s->pending.empty() && s->done.empty());
    });
}

std::vector<std::string> Fake::calls(const std::string& devnode)
{
    std::lock_guard lock(mutex_);
    State* s = find(devnode);
    return s ? s->calls : std::vector<std::string>{};
}

void Fake::clear_calls(const std::string& devnode)
{
    std::lock_guard lock(mutex_);
    if (State* s = find(devnode))
        s->calls.clear();
}

// Takes no lock itself because calls() does, and then works on the returned copy. The match is at
// the start of the entry: "S_FMT" counts "S_FMT YUYV 640x480".
int Fake::count_calls(const std::string& devnode, const std::string& prefix)
{
    int n = 0;
    for (const auto& c : calls(devnode))
        n += c.rfind(prefix, 0) == 0;
    return n;
}

int Fake::control_enumerations(const std::string& devnode)
{
    std::lock_guard lock(mutex_);
    State* s = find(devnode);
    return s ? s->enumerations : 0;
}

// Reads the stored value whatever the control's flags, so it also works for a write-only control,
// which VIDIOC_G_CTRL refuses.
int32_t Fake::control_value(const std::string& devnode, uint32_t id)
{
    std::lock_guard lock(mutex_);
    for (const auto& k : find(devnode)->model.controls)
        if (k.id == id)
            return k.value;
    return -1;
}

bool Fake::streaming(const std::string& devnode)
{
    std::lock_guard lock(mutex_);
    State* s = find(devnode);
    return s && s->streaming;
}

int Fake::poll_timeouts()
{
    std::lock_guard lock(mutex_);
    return poll_timeouts_;
}

// Wake-up descriptors count too, as they live in the same map as the cameras' descriptors.
int Fake::open_descriptors()
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(descriptors_.size());
}

int Fake::mapped_buffers()
{
    std::lock_guard lock(mutex_);
    int n = 0;
    // Removed cameras are included, because their buffers may be unmapped after the unplug.
    for (const auto& c : cameras_)
        n += c->mapped;
    return n;
}

// Nodes come in the order of attaching, so a renumbered camera moves to the end. A camera with
// open_error set is still listed.
std::vector<VcapLib::v4l2::VideoNode> Fake::nodes()
{
    std::lock_guard lock(mutex_);
    std::vector<VcapLib::v4l2::VideoNode> list;
    for (const auto& c : cameras_) {
        if (!c->attached)
            continue;
        VcapLib::v4l2::VideoNode n;
        n.devnode = c->model.devnode;
        n.port_path = c->model.port_path;
        n.index = c->model.index;
        n.usb_serial = c->model.usb_serial;
        n.product = c->model.card;
        n.capabilities = c->model.udev_capabilities;
        list.push_back(std::move(n));
    }
    return list;
}

int Fake::open(const char* path, int)
{
    std::lock_guard lock(mutex_);
    State* s = find(path);
    if (!s) {
        errno = ENOENT;
        return -1;
    }
    if (s->model.open_error) {
        errno = s->model.open_error;
        return -1;
    }
    // find() gives a plain pointer, but the descriptor must share ownership of the state, so the
    // matching shared pointer is looked up.
    std::shared_ptr<State> shared;
    for (auto& c : cameras_)
        if (c.get() == s)
            shared = c;
    // Numbers are not reused, so a closed descriptor keeps answering EBADF instead of reaching
    // another camera. They mean nothing to the operating system and work only with this class's
    // calls.
    const int fd = next_fd_++;
    descriptors_[fd] = Descriptor{shared, false};
    return fd;
}

int Fake::close(int fd)
{
    std::lock_guard lock(mutex_);
    const auto it = descriptors_.find(fd);
    if (it == descriptors_.end()) {
        errno = EBADF;
        return -1;
    }
    // Closing a descriptor that does not own the buffers leaves the stream alone. Frames in
    // pending survive even the owner's close and go to the next stream.
    if (auto& s = it->second.camera; s && s->owner == fd) {
        // Closing the owner releases the queue, as videobuf2 does.
        s->owner = -1;
        s->streaming = false;
        s->queued.clear();
        s->done.clear();
        // Buffers that are still mapped are kept, because mmap handed out pointers straight into
        // these vectors.
        if (s->mapped == 0) {
            s->buffers.clear();
            s->queued_flags.clear();
        }
    }
    descriptors_.erase(it);
    return 0;
}

int Fake::make_wakeup()
{
    std::lock_guard lock(mutex_);
    const int fd = next_fd_++;
    // The null camera is what marks a wake-up descriptor; poll, signal_wakeup, mmap and ioctl all
    // test for it.
    descriptors_[fd] = Descriptor{nullptr, false};
    return fd;
}

int Fake::signal_wakeup(int fd)
{
    std::lock_guard lock(mutex_);
    const auto it = descriptors_.find(fd);
    if (it == descriptors_.end() || it->second.camera) {
        errno = EBADF;
        return -1;
    }
    // Nothing resets this flag, so once signalled the descriptor makes each later poll return at
    // once until it is closed.
    it->second.signalled = true;
    cv_.notify_all();
    return 0;
}

// Looks at every descriptor again after each wake-up, because cv_ is shared by all cameras and a
// notification may concern something else. Returns the number of descriptors with an event, or 0
// when the time is up.
int Fake::poll(pollfd* fds, nfds_t count, int timeout_ms)
{
    std::unique_lock lock(mutex_);
    // With a negative timeout this moment is already past, but it is not used: both places below
    // test timeout_ms first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int ready = 0;
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = 0;
            const auto it = descriptors_.find(fds[i].fd);
            if (it == descriptors_.end()) {
                // Counts as ready, so a poll on a closed descriptor returns instead of blocking.
                fds[i].revents = POLLNVAL;
            } else if (!it->second.camera) {
                if (it->second.signalled)
                    fds[i].revents = POLLIN;
            } else {
                const State& s = *it->second.camera;
                // videobuf2: an error when the queue is not streaming or the device is gone.
                if (s.lost || !s.streaming)
                    fds[i].revents = POLLERR;
                else if (!s.done.empty())
                    fds[i].revents = POLLIN;
            }
            ready += fds[i].revents != 0;
        }
        if (ready > 0)
            return ready;
        // The test comes after the look at the descriptors, so a timeout of 0 still reports what
        // is ready. Such a poll also counts as timed out when it finds nothing.
        if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) {
            ++poll_timeouts_;
            return 0;
        }
        // Blocked: a test may wait for this moment (wait_polling).
        std::vector<std::shared_ptr<State>> waiting;
        // The wait below releases the mutex, so a descriptor may be closed meanwhile. Holding the
        // states themselves lets the same counters be lowered afterwards without another lookup.
        for (nfds_t i = 0; i < count; ++i)
            if (const auto it = descriptors_.find(fds[i].fd); it != descriptors_.end() && it->second.camera)
                waiting.push_back(it->second.camera);
        for (const auto& w : waiting)
            ++w->polling;
        // Wakes wait_polling. The mutex stays held until the wait releases it, so the test goes on
        // only once this thread is really waiting.
        cv_.notify_all();
        if (timeout_ms < 0)
            cv_.wait(lock);
        else
            cv_.wait_until(lock, deadline);
        for (const auto& w : waiting)
            --w->polling;
    }
}

// A buffer's flag is false from the moment transfer() fills it until it is queued again, so with 4
// buffers all 4 flags must be true. If streaming stops, the condition stays false and the call
// runs to its timeout unless streaming resumes.
bool Fake::wait_handled(const std::string& devnode, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
        const State* s = find(devnode);
        return s && s->streaming && s->pending.empty() && s->done.empty() &&
               std::count(s->queued_flags.begin(), s->queued_flags.end(), true) ==
                   static_cast<std::ptrdiff_t>(s->buffers.size());
    });
}

// The counter is raised and lowered under mutex_, so a value above zero means a thread is inside
// the wait in poll().
bool Fake::wait_polling(const std::string& devnode, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
        const State* s = find(devnode);
        return s && s->polling > 0;
    });
}

void* Fake::mmap(size_t length, int, int, int fd, off_t offset)
{
    std::lock_guard lock(mutex_);
    const auto it = descriptors_.find(fd);
    if (it == descriptors_.end() || !it->second.camera) {
        errno = EBADF;
        return MAP_FAILED;
    }
    State& s = *it->second.camera;
    // The offset is a token from VIDIOC_QUERYBUF, not a position in memory: 0x200000 means buffer
    // 2. The constant must match the one used there.
    const size_t index = static_cast<size_t>(offset) / 0x100000;
    if (index >= s.buffers.size() || length > s.buffer_length) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // While this count is above zero, VIDIOC_REQBUFS with a count of 0 is refused, which keeps the
    // returned pointer valid.
    ++s.mapped;
    return s.buffers[index].data();
}

// The mapping is recognised by its start address alone; the length is ignored. All cameras are
// searched, removed ones too, so cleaning up after an unplug works.
int Fake::munmap(void* address, size_t)
{
    std::lock_guard lock(mutex_);
    for (auto& c : cameras_) {
        for (auto& b : c->buffers) {
            if (b.data() == address) {
                --c->mapped;
                return 0;
            }
        }
    }
    errno = EINVAL;
    return -1;
}

int Fake::ioctl(int fd, unsigned long request, void* arg)
{
    std::lock_guard lock(mutex_);
    const auto it = descriptors_.find(fd);
    if (it == descriptors_.end() || !it->second.camera) {
        errno = EBADF;
        return -1;
    }
    const auto keep = it->second.camera; // the state outlives a close from another thread
    const int result = camera_ioctl(fd, *keep, request, arg);
    // Almost any call may change what a waiter looks for: queuing a buffer can complete a frame,
    // dequeuing can empty done, and stopping the stream turns a blocked poll into an error.
    cv_.notify_all();
    return result;
}

// Sets only these fields; others in the structure, such as the colour space, keep the caller's
// values.
void Fake::fill_format(const State& s, v4l2_pix_format& pix) const
{
    pix.width = s.model.width;
    pix.height = s.model.height;
    pix.pixelformat = s.model.fourcc;
    pix.field = V4L2_FIELD_NONE;
    pix.quantization = s.model.quantization;
    if (compressed(s.model.fourcc)) {
        pix.bytesperline = 0;
        // There is no real row length, so the buffer gets two bytes per pixel as room for a frame:
        // 1,843,200 bytes for 1280x720.
        pix.sizeimage = s.model.width * s.model.height * 2;
    } else {
        const uint32_t bpp = bits_per_pixel(s.model.fourcc);
        // An NV12 row is its luma row, one byte per pixel, and the chroma adds half the height
        // again: 640x480 gives 640 * 480 * 3 / 2 = 460,800 bytes. YUYV at that size has rows of
        // 1280 bytes and 614,400 in all, before padding.
        const uint32_t row = (s.model.fourcc == V4L2_PIX_FMT_NV12 ? s.model.width : s.model.width * bpp / 8);
        pix.bytesperline = row + s.model.row_padding;
        pix.sizeimage = s.model.fourcc == V4L2_PIX_FMT_NV12 ? pix.bytesperline * s.model.height * 3 / 2
                                                           : pix.bytesperline * s.model.height;
    }
}

// Pairs the oldest queued buffer with the oldest pushed frame. It runs after each step that can
// complete a pair: pushing a frame, queuing a buffer and starting the stream. The caller holds
// mutex_.
void Fake::transfer(State& s)
{
    while (s.streaming && !s.queued.empty() && !s.pending.empty()) {
        const uint32_t index = s.queued.front();
        s.queued.pop_front();
        s.queued_flags[index] = false;
        Pending p = std::move(s.pending.front());
        s.pending.pop_front();
        auto& buffer = s.buffers[index];
        // A frame longer than the buffer is cut. After a shorter one, the rest of the buffer keeps
        // its earlier contents.
        const size_t n = std::min<size_t>(s.buffer_length, p.bytes.size());
        std::copy_n(p.bytes.begin(), n, buffer.begin());
        s.done.push_back({index, p.bytes_used ? *p.bytes_used : static_cast<uint32_t>(n), p.flags});
    }
}

// Runs with mutex_ held by ioctl(). Requests that change the device are logged in calls when they
// succeed; plain queries are not.
int Fake::camera_ioctl(int fd, State& s, unsigned long request, void* arg)
{
    const auto fail = [](int error) {
        errno = error;
        return -1;
    };
    // Comes before the switch so that each request on a removed camera fails the same way,
    // whatever its arguments.
    if (s.lost)
        return fail(ENODEV);
    Camera& c = s.model;
    // The owner is the descriptor that allocated the buffers. Others are kept from streaming and
    // from changing the format or interval, but can still use the controls and queries.
    const bool busy = s.owner != -1 && s.owner != fd;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto& cap = *static_cast<v4l2_capability*>(arg);
        cap = {};
        copy_text(cap.driver, "fake");
        copy_text(cap.card, c.card);
        copy_text(cap.bus_info, "usb-fake");
        cap.device_caps = c.device_caps;
        // The extra bit tells the caller that device_caps is filled in.
        cap.capabilities = c.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        auto& in = *static_cast<v4l2_input*>(arg);
        if (in.index >= c.inputs.size())
            return fail(EINVAL);
        // Saved first, because clearing the structure would wipe the index the caller passed in.
        const uint32_t index = in.index;
        in = {};
        in.index = index;
        copy_text(in.name, c.inputs[index]);
        for (const auto& st : c.standards)
            in.std |= st.id;
        return 0;
    }
    case VIDIOC_G_INPUT:
        *static_cast<int*>(arg) = static_cast<int>(s.input);
        return 0;
    case VIDIOC_S_INPUT: {
        const int index = *static_cast<int*>(arg);
        if (index < 0 || static_cast<size_t>(index) >= c.inputs.size())
            return fail(EINVAL);
        if (!s.buffers.empty())
            return fail(EBUSY);
        s.input = static_cast<uint32_t>(index);
        s.calls.push_back("S_INPUT " + c.inputs[s.input]);
        return 0;
    }
    case VIDIOC_ENUMSTD: {
        auto& st = *static_cast<v4l2_standard*>(arg);
        // The two errors differ: ENODATA means there are no norms at all, EINVAL that the list has
        // ended.
        if (c.standards.empty())
            return fail(ENODATA);
        if (st.index >= c.standards.size())
            return fail(EINVAL);
        const uint32_t index = st.index;
        st = {};
        st.index = index;
        st.id = c.standards[index].id;
        copy_text(st.name, c.standards[index].name);
        st.frameperiod = c.standards[index].frame_period;
        return 0;
    }
    case VIDIOC_G_STD:
        if (c.standards.empty())
            return fail(ENODATA);
        *static_cast<v4l2_std_id*>(arg) = c.standards[s.standard].id;
        return 0;
    case VIDIOC_S_STD: {
        if (c.standards.empty())
            return fail(ENODATA);
        if (!s.buffers.empty())
            return fail(EBUSY);
        const v4l2_std_id id = *static_cast<v4l2_std_id*>(arg);
        for (size_t i = 0; i < c.standards.size(); ++i) {
            // The request is a mask, and the first norm sharing a bit with it wins: asking for PAL
            // and NTSC together selects PAL.
            if (c.standards[i].id & id) {
                s.standard = i;
                s.calls.push_back("S_STD " + c.standards[i].name);
                return 0;
            }
        }
        return fail(EINVAL);
    }
    case VIDIOC_ENUM_FMT: {
        auto& d = *static_cast<v4l2_fmtdesc*>(arg);
        if (d.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d.index >= c.formats.size())
            return fail(EINVAL);
        d.pixelformat = c.formats[d.index].fourcc;
        d.flags = compressed(d.pixelformat) ? V4L2_FMT_FLAG_COMPRESSED : 0;
        copy_text(d.description, fourcc_name(d.pixelformat));
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto& e = *static_cast<v4l2_frmsizeenum*>(arg);
        for (const auto& f : c.formats) {
            if (f.fourcc != e.pixel_format)
                continue;
            // ENOTTY is the answer for a request the driver lacks, which leaves VIDIOC_TRY_FMT as
            // the way to find the limits.
            if (!f.enumerates_sizes)
                return fail(ENOTTY);
            if (f.range) {
                // A range is a single answer, so the enumeration ends at index 1.
                if (e.index != 0)
                    return fail(EINVAL);
                e.type = V4L2_FRMSIZE_TYPE_STEPWISE;
                e.stepwise = *f.range;
                return 0;
            }
            if (e.index >= f.sizes.size())
                return fail(EINVAL);
            e.type = V4L2_FRMSIZE_TYPE_DISCRETE;
            e.discrete = {f.sizes[e.index].width, f.sizes[e.index].height};
            return 0;
        }
        return fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto& e = *static_cast<v4l2_frmivalenum*>(arg);
        for (const auto& f : c.formats) {
            if (f.fourcc != e.pixel_format)
                continue;
            // Stays null when no discrete size matches, which ends in EINVAL below.
            const std::vector<v4l2_fract>* list = nullptr;
            if (f.range)
                list = &f.range_intervals;
            for (const auto& sz : f.sizes) {
                if (sz.width != e.width || sz.height != e.height)
                    continue;
                if (sz.interval_range) {
                    if (e.index != 0)
                        return fail(EINVAL);
                    e.type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
                    e.stepwise = *sz.interval_range;
                    return 0;
                }
                list = &sz.intervals;
            }
            if (!list || e.index >= list->size())
                return fail(EINVAL);
            e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
            e.discrete = (*list)[e.index];
            return 0;
        }
        return fail(EINVAL);
    }
    case VIDIOC_G_FMT: {
        auto& f = *static_cast<v4l2_format*>(arg);
        if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        fill_format(s, f.fmt.pix);
        return 0;
    }
    case VIDIOC_S_FMT: {
        auto& f = *static_cast<v4l2_format*>(arg);
        if (c.s_fmt_error)
            return fail(c.s_fmt_error);
        // Allocated buffers block a new format even when the stream is stopped, since their length
        // was fixed from the old one. They must be released with a VIDIOC_REQBUFS count of 0
        // first.
        if (busy || s.streaming || !s.buffers.empty())
            return fail(EBUSY);
        // An unknown fourcc is no error: the first format is used and reported back, so the caller
        // has to compare the reply with its request.
        const Format* chosen = &c.formats.front();
        for (const auto& fmt : c.formats)
            if (fmt.fourcc == f.fmt.pix.pixelformat)
                chosen = &fmt;
        c.fourcc = chosen->fourcc;
        c.width = f.fmt.pix.width;
        c.height = f.fmt.pix.height;
        // A format with a range takes the size as asked; one with discrete sizes falls back to its
        // first. The result is kept in the camera's model, so it outlasts the descriptor.
        if (!chosen->range) {
            bool listed = false;
            for (const auto& sz : chosen->sizes)
                listed = listed || (sz.width == c.width && sz.height == c.height);
            if (!listed) {
                c.width = chosen->sizes.front().width;
                c.height = chosen->sizes.front().height;
            }
        }
        fill_format(s, f.fmt.pix);
        s.calls.push_back("S_FMT " + fourcc_name(c.fourcc) + " " + std::to_string(c.width) + "x" +
                          std::to_string(c.height));
        return 0;
    }
    case VIDIOC_TRY_FMT: {
        auto& f = *static_cast<v4l2_format*>(arg);
        const Format* chosen = &c.formats.front();
        for (const auto& fmt : c.formats)
            if (fmt.fourcc == f.fmt.pix.pixelformat)
                chosen = &fmt;
        if (!chosen->range)
            return fail(ENOTTY);
        f.fmt.pix.pixelformat = chosen->fourcc;
        // Clamps the reply without changing the camera: on the mono camera 100x9999 comes back as
        // 256x2048.
        f.fmt.pix.width = std::clamp(f.fmt.pix.width, chosen->range->min_width, chosen->range->max_width);
        f.fmt.pix.height = std::clamp(f.fmt.pix.height, chosen->range->min_height, chosen->range->max_height);
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto& p = *static_cast<v4l2_streamparm*>(arg);
        if (request == VIDIOC_S_PARM) {
            if (busy)
                return fail(EBUSY);
            // Must be read before the reply clears the same structure. The interval is stored as
            // asked, without a check against the list.
            c.interval = p.parm.capture.timeperframe;
            s.calls.push_back("S_PARM " + std::to_string(c.interval.numerator) + "/" +
                              std::to_string(c.interval.denominator));
        }
        p.parm.capture = {};
        p.parm.capture.capability = c.standards.empty() ? V4L2_CAP_TIMEPERFRAME : 0;
        p.parm.capture.timeperframe = c.interval;
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto& r = *static_cast<v4l2_requestbuffers*>(arg);
        if (r.memory != V4L2_MEMORY_MMAP || r.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return fail(EINVAL);
        // The fault spares a count of 0, so releasing buffers still works.
        if (c.reqbufs_error && r.count > 0)
            return fail(c.reqbufs_error);
        if (busy || s.streaming)
            return fail(EBUSY);
        if (r.count == 0) {
            if (s.mapped > 0)
                return fail(EBUSY); // this fake insists on buffers being unmapped first
            s.buffers.clear();
            s.queued_flags.clear();
            s.queued.clear();
            s.done.clear();
            // Giving up ownership lets another descriptor allocate buffers or set the format.
            s.owner = -1;
            s.calls.push_back("REQBUFS 0");
            return 0;
        }
        v4l2_pix_format pix{};
        fill_format(s, pix);
        // The count may shrink: a request for 20 yields 8, and the caller must go by the value
        // written back.
        r.count = std::min<uint32_t>(r.count, 8);
        // A mapping holds whole pages, as the driver's does: the buffer's length is what
        // QUERYBUF says, the memory behind it is rounded up to the page.
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        s.buffer_length = pix.sizeimage;
        // For example, MJPEG at 1920x1080 needs 4,147,200 bytes, which is 1012.5 pages of 4096, so
        // each vector gets 1013 pages or 4,149,248 bytes.
        s.buffers.assign(r.count, std::vector<uint8_t>((pix.sizeimage + page - 1) / page * page));
        s.queued_flags.assign(r.count, false);
        s.owner = fd;
        s.calls.push_back("REQBUFS " + std::to_string(r.count));
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto& b = *static_cast<v4l2_buffer*>(arg);
        if (busy || b.index >= s.buffers.size())
            return fail(EINVAL);
        b.length = s.buffer_length;
        b.m.offset = b.index * 0x100000;
        return 0;
    }
    case VIDIOC_QBUF: {
        auto& b = *static_cast<v4l2_buffer*>(arg);
        if (busy)
            return fail(EBUSY);
        if (b.index >= s.buffers.size() || s.queued_flags[b.index])
            return fail(EINVAL);
        // Set before transfer(), which clears it again at once if a pushed frame is already
        // waiting. Before the stream starts, the buffer just stays queued.
        s.queued_flags[b.index] = true;
        s.queued.push_back(b.index);
        transfer(s);
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto& b = *static_cast<v4l2_buffer*>(arg);
        if (busy)
            return fail(EBUSY);
        // Behaves like a descriptor opened non-blocking: it does not wait for a frame, so waiting
        // is left to poll.
        if (s.done.empty())
            return fail(EAGAIN);
        const Done d = s.done.front();
        s.done.pop_front();
        b.index = d.index;
        b.bytesused = d.bytes_used;
        b.flags = d.flags;
        // Numbers the frames as they are dequeued. Stopping the stream or allocating new buffers
        // does not restart the count.
        b.sequence = s.sequence++;
        return 0;
    }
    case VIDIOC_STREAMON:
        if (busy)
            return fail(EBUSY);
        if (c.streamon_error)
            return fail(c.streamon_error);
        if (s.buffers.empty())
            return fail(EINVAL);
        s.streaming = true;
        s.calls.push_back("STREAMON");
        // Frames pushed before the start fill the buffers already queued.
        transfer(s);
        return 0;
    case VIDIOC_STREAMOFF:
        if (busy)
            return fail(EBUSY);
        // Stopping an idle stream succeeds but leaves no log entry, so the log shows real stops.
        if (s.streaming)
            s.calls.push_back("STREAMOFF");
        s.streaming = false;
        // Filled buffers not yet dequeued lose their frames, while those in pending wait for the
        // next start. All buffers go back to the caller, who must queue them again.
        s.queued.clear();
        s.done.clear();
        std::fill(s.queued_flags.begin(), s.queued_flags.end(), false);
        return 0;
    case VIDIOC_QUERYCTRL: {
        auto& q = *static_cast<v4l2_queryctrl*>(arg);
        // The controls in id order, with a class control ahead of each class.
        std::vector<Control> all = c.controls;
        std::vector<uint32_t> classes;
        for (const auto& k : c.controls)
            if (std::find(classes.begin(), classes.end(), V4L2_CTRL_ID2CLASS(k.id)) == classes.end())
                classes.push_back(V4L2_CTRL_ID2CLASS(k.id));
        // A class's own id ends in 1, below its controls, so sorting puts it in front: 0x00980001
        // comes before brightness at 0x00980900.
        for (const uint32_t cls : classes)
            all.push_back({cls | 1, V4L2_CTRL_TYPE_CTRL_CLASS,
                           cls == V4L2_CTRL_CLASS_USER ? "User Controls" : "Camera Controls", 0, 0, 0, 0,
                           V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY, {}, 0});
        std::sort(all.begin(), all.end(), [](const Control& a, const Control& b) { return a.id < b.id; });
        const bool next = q.id & V4L2_CTRL_FLAG_NEXT_CTRL;
        const uint32_t id = q.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        // A walk through the controls starts from id 0 and then passes the last id found, so only
        // its first call is counted.
        if (next && id == 0)
            ++s.enumerations;
        for (const auto& k : all) {
            // With the next flag this finds the smallest id above the given one, which works
            // because the list is sorted; without it the id must match exactly.
            if (next ? k.id > id : k.id == id) {
                q = {};
                q.id = k.id;
                q.type = k.type;
                copy_text(q.name, k.name);
                q.minimum = k.minimum;
                q.maximum = k.maximum;
                q.step = k.step;
                q.default_value = k.default_value;
                q.flags = k.flags;
                return 0;
            }
        }
        return fail(EINVAL);
    }
    case VIDIOC_QUERYMENU: {
        auto& m = *static_cast<v4l2_querymenu*>(arg);
        for (const auto& k : c.controls) {
            if (k.id != m.id)
                continue;
            const auto e = k.menu.find(m.index);
            // A gap in the menu gives the same error as an index past the end, so a caller has to
            // try each index from minimum to maximum.
            if (e == k.menu.end())
                return fail(EINVAL);
            // An integer menu answers with a number made from the index, 1000 for entry 0 and 2000
            // for entry 1; the stored text is not used.
            if (k.type == V4L2_CTRL_TYPE_INTEGER_MENU)
                m.value = 1000 * (m.index + 1);
            else
                std::memcpy(m.name, e->second.data(), std::min(sizeof m.name, e->second.size()));
            return 0;
        }
        return fail(EINVAL);
    }
    case VIDIOC_G_CTRL: {
        auto& v = *static_cast<v4l2_control*>(arg);
        for (const auto& k : c.controls) {
            if (k.id != v.id)
                continue;
            if (k.flags & V4L2_CTRL_FLAG_WRITE_ONLY)
                return fail(EACCES);
            v.value = k.value;
            return 0;
        }
        return fail(EINVAL);
    }
    case VIDIOC_S_CTRL: {
        auto& v = *static_cast<v4l2_control*>(arg);
        for (auto& k : c.controls) {
            if (k.id != v.id)
                continue;
            if (k.flags & V4L2_CTRL_FLAG_READ_ONLY)
                return fail(EACCES);
            // Being within the range is not enough for a menu: the webcam's exposure mode 2 lies
            // between 0 and 3 but is refused.
            if (k.type == V4L2_CTRL_TYPE_MENU && !k.menu.count(static_cast<uint32_t>(v.value)))
                return fail(EINVAL);
            // The clamped value also goes back to the caller and into the log: brightness 300
            // becomes 255. A button stores nothing, but its press is logged. The inactive flag is
            // not checked here.
            if (k.type != V4L2_CTRL_TYPE_BUTTON)
                k.value = v.value = std::clamp(v.value, k.minimum, k.maximum);
            char id[16];
            std::snprintf(id, sizeof id, "0x%08x", k.id);
            s.calls.push_back("S_CTRL " + std::string(id) + "=" + std::to_string(v.value));
            return 0;
        }
        return fail(EINVAL);
    }
    // Requests the fake does not know get the kernel's answer for an unsupported ioctl.
    default:
        return fail(ENOTTY);
    }
}

} // namespace v4l2fake
