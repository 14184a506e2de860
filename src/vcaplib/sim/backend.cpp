/*
 * Offers simulated cameras through the back-end interfaces. SimBackend keeps the attached devices,
 * open hands out a SimHandle with the camera's settings, and start_stream copies those settings
 * into a SimStream that draws frames. Each SimDevice is shared by these objects and carries the
 * fault switches and the StepControl, whose mutex and condition variable link the stream to the
 * step, trigger and pause controls. A frame runs from next to release, and only release counts it
 * as processed. Losing a device goes through mark_lost, which wakes a waiting stream and then
 * tells the lost handler.
 */
#include "vcaplib/sim/backend.h"

#include "vcaplib/log.h"
#include "vcaplib/sim/properties.h"
#include "vcaplib/sim/test_pattern.h"

#include <algorithm>
#include <exception>

namespace VcapLib::sim {

namespace {

using Clock = std::chrono::steady_clock;

// next and release belong to one consumer, because the buffer, due time and frame number are used
// without a lock. cancel and pause may come from other threads and take the step mutex.
class SimStream final : public backend::FrameStream {
public:
    // The period is the inverse of the rate, so 25 frames per second gives 40 ms; a rate of zero
    // or less gives one second. The due time starts at now, so a free-running stream delivers its
    // first frame without waiting.
    SimStream(std::shared_ptr<backend::DeviceHandle> handle, std::shared_ptr<StepControl> step,
              const backend::FormatDesc& desc, SIZE size, double rate)
        : handle_(std::move(handle)), step_(std::move(step)),
          renderer_(desc.subtype, size.cx, size.cy, desc.bits_per_pixel / 8),
          period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(rate > 0 ? 1.0 / rate : 1.0))),
          due_(Clock::now())
    {
        // Permits left from an earlier stream are dropped, so in frame-step mode this one waits
        // for a new step.
        std::lock_guard lock(step_->mutex);
        step_->permits = 0;
    }

    // Waits until a frame is allowed by the clock, a step or a trigger, then draws it. After each
    // wait the loop tests everything again, so spurious wake-ups and mode changes during a wait do
    // no harm.
    backend::StreamFrame next() override
    {
        {
            std::unique_lock lock(step_->mutex);
            for (;;) {
                // Cancel and loss are tested before the pause, so that a paused stream can still
                // end.
                if (cancelled_)
                    return {backend::StreamFrame::Status::cancelled};
                if (handle_->lost())
                    return {backend::StreamFrame::Status::lost};
                if (paused_) {
                    waitPaused(lock);
                    continue;
                }
                if (step_->trigger_mode) {
                    // A frame answers a software trigger at once (and needs a step permit too
                    // in frame-step mode).
                    if (step_->triggers == 0 || (step_->enabled && step_->permits == 0)) {
                        step_->cv.wait(lock);
                        continue;
                    }
                    --step_->triggers;
                    if (step_->enabled)
                        --step_->permits;
                    break;
                }
                if (step_->enabled) {
                    if (step_->permits > 0) {
                        --step_->permits;
                        break;
                    }
                    step_->cv.wait(lock);
                    continue;
                }
                if (Clock::now() >= due_)
                    break;
                // A timed wait on the condition variable rather than a sleep, so cancel, pause or
                // a switch to step mode takes effect before the frame is due.
                step_->cv.wait_until(lock, due_);
            }
            // Set while the lock is still held, so set_frame_step cannot miss a frame that has
            // been let through but not yet released. Drawing happens after the lock is dropped.
            step_->in_flight = true;
        }
        // Keeps the rhythm but builds up no backlog. With a 40 ms period and a frame due at 100
        // ms, taking it at 105 makes the next due at 140; taking it at 190 makes it due at 190,
        // and the missed slots are skipped.
        due_ = std::max(due_ + period_, Clock::now());
        // The picture's memory is made with the first frame, on this thread: like a camera's,
        // the start returns before the first exposure is done.
        if (buffer_.empty())
            buffer_.resize(renderer_.frame_size());
        renderer_.render(static_cast<uint32_t>(number_), buffer_.data());
        // The frame points into buffer_, which the following call of next overwrites, so the
        // consumer must finish with it first. Numbers start at 0.
        return {backend::StreamFrame::Status::frame, buffer_.data(), buffer_.size(), number_++};
    }

    // Counting here and not in next means that step_frames returns only once the consumer has
    // finished with the frames. Clearing in_flight also frees a set_frame_step that is waiting.
    void release(const backend::StreamFrame&) override
    {
        std::lock_guard lock(step_->mutex);
        ++step_->processed;
        step_->in_flight = false;
        step_->cv.notify_all();
    }

    void cancel() override
    {
        std::lock_guard lock(step_->mutex);
        cancelled_ = true;
        step_->cv.notify_all();
    }

    void pause(bool paused) override
    {
        std::lock_guard lock(step_->mutex);
        paused_ = paused;
        step_->cv.notify_all();
    }

private:
    // Paused, no picture is made: nobody would receive it. A step or a trigger that comes
    // meanwhile is answered as a frame that the pause dropped, so whoever waits for it goes on.
    void waitPaused(std::unique_lock<std::mutex>& lock)
    {
        const bool stepAllows = !step_->enabled || step_->permits > 0;
        // A free-running stream has nobody waiting for a particular frame, so while paused it only
        // waits. With a trigger and frame-step mode together, both a trigger and a permit must be
        // there.
        const bool answered = step_->trigger_mode ? step_->triggers > 0 && stepAllows
                                                  : step_->enabled && step_->permits > 0;
        if (!answered) {
            step_->cv.wait(lock);
            return;
        }
        if (step_->trigger_mode)
            --step_->triggers;
        if (step_->enabled)
            --step_->permits;
        // Counts without using a frame number. If step_frames asks for 3 during a pause, three
        // passes of the loop use up the permits and raise processed by 3, which meets its target.
        ++step_->processed;
        step_->cv.notify_all();
    }

    // Keeps the handle alive as long as the stream, so the device still counts as open until both
    // are released.
    std::shared_ptr<backend::DeviceHandle> handle_;
    std::shared_ptr<StepControl> step_;
    pattern::Renderer renderer_;
    std::vector<uint8_t> buffer_;
    Clock::duration period_;
    Clock::time_point due_;
    uint64_t number_ = 0;
    bool cancelled_ = false; // guarded by step_->mutex
    bool paused_ = false;    // guarded by step_->mutex
};

} // namespace

// Must be owned by a shared_ptr, as open arranges, because start_stream passes shared_from_this to
// the stream.
class SimHandle final : public backend::DeviceHandle, public std::enable_shared_from_this<SimHandle> {
public:
    // properties_ and the settings are initialised from device_, directly or through model(), so
    // device_ has to stay declared before them.
    explicit SimHandle(std::shared_ptr<SimDevice> device)
        : device_(std::move(device)), properties_(device_), norm_(model().default_norm), desc_(model().default_desc),
          size_(model().default_size), rate_(model().default_rate)
    {
    }

    bool lost() const override { return lost_.load(); }

    // Handles both orders of events: before the loss the handler is stored, after it the handler
    // runs at once on the calling thread. Testing the flag under lost_mutex_ leaves no gap in
    // which a loss could go unreported.
    void set_lost_handler(std::function<void()> handler) override
    {
        bool already = false;
        {
            std::lock_guard lock(lost_mutex_);
            already = lost_.load();
            if (!already)
                handler_ = handler;
        }
        if (already && handler)
            handler();
    }

    void mark_lost()
    {
        std::function<void()> handler;
        {
            std::lock_guard lock(lost_mutex_);
            // The exchange lets only the first caller continue, so the properties are closed and
            // the stored handler is called once.
            if (lost_.exchange(true))
                return;
            handler = std::move(handler_);
        }
        properties_.close();
        {
            // The stream holds this mutex from its test of lost() until it waits. Taking it before
            // notifying means the stream either sees the flag or is already waiting and gets
            // woken.
            std::lock_guard lock(device_->step->mutex);
            device_->step->cv.notify_all();
        }
        // Called with no lock of this class held, so the handler may call back into the handle.
        if (handler)
            handler();
    }

    std::vector<std::string> norms() override
    {
        std::vector<std::string> names;
        if (model().has_norms())
            for (const auto& n : model().norms)
                names.push_back(n.name);
        return names;
    }

    std::string norm() override { return model().has_norms() ? current_norm().name : std::string(); }

    bool set_norm(const std::string& name) override
    {
        if (device_->fault(Fault::setters) || !model().has_norms())
            return false;
        for (size_t i = 0; i < model().norms.size(); ++i) {
            if (model().norms[i].name != name)
                continue;
            const auto& old = current_desc();
            const auto& next = model().norms[i];
            // Keep the kind of format where the new norm has it, in the same size if it can.
            size_t desc = 0;
            // Without a match the index stays 0, the new norm's first format; with several matches
            // the last one wins.
            for (size_t d = 0; d < next.descs.size(); ++d)
                if (next.descs[d].subtype == old.subtype)
                    desc = d;
            const auto& nd = next.descs[desc];
            size_ = nd.is_valid_size(size_) ? size_ : nd.largest();
            desc_ = desc;
            if (std::find(next.frame_rates.begin(), next.frame_rates.end(), rate_) == next.frame_rates.end())
                rate_ = next.frame_rates.front();
            // desc_ is an index into the norm's own list, so the two have to change together for
            // current_desc() to stay in range.
            norm_ = i;
            return true;
        }
        return false;
    }

    std::vector<std::string> input_channels() override { return model().input_channels; }

    std::string input_channel() override
    {
        return model().input_channels.empty() ? std::string() : model().input_channels[channel_];
    }

    bool set_input_channel(const std::string& name) override
    {
        if (device_->fault(Fault::setters))
            return false;
        const auto& channels = model().input_channels;
        const auto it = std::find(channels.begin(), channels.end(), name);
        if (it == channels.end())
            return false;
        channel_ = static_cast<size_t>(it - channels.begin());
        return true;
    }

    std::optional<std::vector<backend::FormatDesc>> format_descs() override
    {
        if (device_->fault(Fault::no_descriptions))
            return std::nullopt;
        return current_norm().descs;
    }

    backend::CurrentFormat format() override { return {desc_, current_desc(), size_}; }

    // The size is checked against the chosen format of the current norm, and a refusal changes
    // nothing. The rate can stay, since rates belong to the norm and not to the format.
    bool set_format(size_t desc_index, SIZE size) override
    {
        const auto& descs = current_norm().descs;
        if (device_->fault(Fault::setters) || desc_index >= descs.size() || !descs[desc_index].is_valid_size(size))
            return false;
        desc_ = desc_index;
        size_ = size;
        return true;
    }

    std::vector<double> frame_rates(size_t desc_index, SIZE size) override
    {
        const auto& n = current_norm();
        if (desc_index >= n.descs.size() || !n.descs[desc_index].is_valid_size(size))
            return {};
        return n.frame_rates;
    }

    double frame_rate() override { return rate_; }

    bool set_frame_rate(double rate) override
    {
        const auto& rates = current_norm().frame_rates;
        // Compares doubles exactly, so pass a value obtained from frame_rates. If the list holds
        // 30000.0/1001, then 29.97 is refused.
        if (device_->fault(Fault::setters) || std::find(rates.begin(), rates.end(), rate) == rates.end())
            return false;
        rate_ = rate;
        return true;
    }

    bool prepare() override { return !device_->fault(Fault::prepare) && !lost(); }

    std::shared_ptr<IDevicePropertyItems> properties() override { return properties_.items(); }

    std::unique_ptr<backend::FrameStream> start_stream() override
    {
        if (device_->fault(Fault::start) || lost())
            return nullptr;
        try {
            // The stream gets the settings as they are now; later changes on the handle do not
            // reach a running stream.
            return std::make_unique<SimStream>(shared_from_this(), device_->step, current_desc(), size_, rate_);
        } catch (const std::exception& e) {
            log(LogLevel::error, std::string("simulated camera cannot stream: ") + e.what());
            return nullptr;
        }
    }

private:
    const CameraModel& model() const { return device_->model; }
    // Formats and rates come from here even for a model without selectable norms, so each model
    // needs at least one entry in norms.
    const NormModel& current_norm() const { return model().norms[norm_]; }
    const backend::FormatDesc& current_desc() const { return current_norm().descs[desc_]; }

    // Shared ownership keeps the device's data valid for an open handle after the backend has
    // removed the device from its list.
    std::shared_ptr<SimDevice> device_;
    SimProperties properties_;
    std::atomic<bool> lost_{false};
    std::mutex lost_mutex_;
    std::function<void()> handler_;
    // The settings; the grabber serialises the calls that touch them.
    size_t norm_;
    size_t desc_;
    SIZE size_;
    double rate_;
    size_t channel_ = 0;
};

SimBackend::SimBackend()
{
    std::lock_guard lock(mutex_);
    for (const auto& model : {colour_camera(), mono_camera(), analog_grabber()})
        attach_locked(model);
}

std::vector<backend::DeviceInfo> SimBackend::devices()
{
    std::lock_guard lock(mutex_);
    std::vector<backend::DeviceInfo> list;
    for (const auto& a : attached_)
        list.push_back({a.device->id, a.device->model.friendly_name, a.device->model.base_name, a.device->model.serial});
    return list;
}

std::shared_ptr<backend::DeviceHandle> SimBackend::open(const std::string& id)
{
    std::lock_guard lock(mutex_);
    for (auto& a : attached_) {
        if (a.device->id != id)
            continue;
        // One open handle per device, as with a real camera.
        if (a.device->fault(Fault::open) || !a.handle.expired())
            return nullptr;
        auto handle = std::make_shared<SimHandle>(a.device);
        a.handle = handle;
        return handle;
    }
    return nullptr;
}

// Call with mutex_ held. Ids count up and are not reused, so unplugging a camera and plugging in
// the same model gives a new id and a fresh device with its own faults and step state.
std::shared_ptr<SimDevice> SimBackend::attach_locked(const CameraModel& model)
{
    auto device = std::make_shared<SimDevice>();
    device->id = "sim:" + std::to_string(next_id_++);
    device->model = model;
    attached_.push_back({device, {}});
    return device;
}

// Call with mutex_ held, and use the result only until attached_ changes, as it points into that
// vector. With equal names, the first attached device is found.
SimBackend::Attached* SimBackend::find_locked(const std::wstring& friendly_name)
{
    for (auto& a : attached_)
        if (a.device->model.friendly_name == friendly_name)
            return &a;
    return nullptr;
}

void SimBackend::reset()
{
    // Open handles are collected under the lock but marked lost after it is released, because
    // mark_lost runs handlers that may call the backend again.
    std::vector<std::shared_ptr<SimHandle>> open;
    {
        std::lock_guard lock(mutex_);
        for (auto& a : attached_)
            if (auto h = a.handle.lock())
                open.push_back(std::move(h));
        attached_.clear();
        for (const auto& model : {colour_camera(), mono_camera(), analog_grabber()})
            attach_locked(model);
    }
    for (auto& h : open)
        h->mark_lost();
    list_changed();
}

void SimBackend::plug(const CameraModel& model)
{
    {
        std::lock_guard lock(mutex_);
        attach_locked(model);
    }
    list_changed();
}

bool SimBackend::unplug(const std::wstring& friendly_name)
{
    std::shared_ptr<SimHandle> open;
    {
        std::lock_guard lock(mutex_);
        auto* a = find_locked(friendly_name);
        if (!a)
            return false;
        // Taken before the erase, which destroys the entry that a points to.
        open = a->handle.lock();
        attached_.erase(attached_.begin() + (a - attached_.data()));
    }
    if (open)
        open->mark_lost();
    list_changed();
    return true;
}

// Unlike unplug, this leaves the device in the list and does not announce a list change. The
// answer is false both for an unknown name and for a device without an open handle.
bool SimBackend::lose(const std::wstring& friendly_name)
{
    std::shared_ptr<SimHandle> open;
    {
        std::lock_guard lock(mutex_);
        auto* a = find_locked(friendly_name);
        if (!a)
            return false;
        open = a->handle.lock();
    }
    if (open)
        open->mark_lost();
    return open != nullptr;
}

std::shared_ptr<SimDevice> SimBackend::find(const std::wstring& friendly_name)
{
    std::lock_guard lock(mutex_);
    auto* a = find_locked(friendly_name);
    return a ? a->device : nullptr;
}

// The flags are read when an operation is called, so a fault acts from the next such call on and
// can be switched off again.
bool SimBackend::set_fault(const std::wstring& friendly_name, Fault fault, bool on)
{
    const auto device = find(friendly_name);
    if (!device)
        return false;
    device->faults[static_cast<int>(fault)] = on;
    return true;
}

bool SimBackend::set_frame_step(const std::wstring& friendly_name, bool on)
{
    const auto device = find(friendly_name);
    if (!device)
        return false;
    const auto& step = device->step;
    std::unique_lock lock(step->mutex);
    step->enabled = on;
    // Cleared in both directions, so unused steps do not let frames through when the mode is next
    // switched on.
    step->permits = 0;
    step->cv.notify_all();
    // A frame that left the stream before the switch is delivered first, so that once this
    // returns no frame comes unless a step allows it. The wait is bounded: a caller that holds
    // up the delivery itself gets the mode all the same.
    if (on)
        step->cv.wait_for(lock, std::chrono::seconds(5), [&] { return !step->in_flight; });
    return true;
}

// With 10 frames processed and n of 3, it waits until the count reaches 13. On a timeout it
// returns false, and the permits not yet used stay available to the stream. In trigger mode each
// frame needs a trigger as well.
bool SimBackend::step_frames(const std::wstring& friendly_name, unsigned n, std::chrono::milliseconds timeout)
{
    const auto device = find(friendly_name);
    if (!device)
        return false;
    const auto& step = device->step;
    std::unique_lock lock(step->mutex);
    if (!step->enabled)
        return false;
    const uint64_t target = step->processed + n;
    step->permits += n;
    step->cv.notify_all();
    return step->cv.wait_for(lock, timeout, [&] { return step->processed >= target; });
}

} // namespace VcapLib::sim
