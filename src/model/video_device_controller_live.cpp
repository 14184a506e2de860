// The frame hand-off, live control and snap of the device controller.

#include "model/video_device_controller.h"

#include "helper/profiler.h"
#include "helper/sole_holder.h"

#include <spdlog/spdlog.h>

#include <cstring>

using cvn_imagesource::image_descriptor;

namespace app {

namespace {

size_t frame_bytes(const image_descriptor& frame)
{
    if (frame.stride <= 0 || frame.height <= 0)
        return 0;
    return size_t(frame.stride) * size_t(frame.height);
}

} // namespace

void VideoDeviceController::tick_meter()
{
    std::lock_guard lock(meter_mutex_);
    if (meter_.tick())
        current_fps = meter_.fps;
}

// The road of every frame, on the source's delivery thread.
void VideoDeviceController::imageready_handler(const image_descriptor& frame)
{
    ProfileScope scope("VideoDeviceController::imageready_handler");
    tick_meter();
    if (!live_ || pause_picture_ == PausePicture::taken)
        return;

    std::lock_guard lock(device_mutex);
    frame_snap_ = waiting_snap();
    image_descriptor working = frame;
    if (!run_filters(frame, working) && !filter_buffer_.empty()) {
        filter_buffer_.resize(0);
        filter_output_ = {};
    }
    last_frame_ = working;

    if (frame_callback) {
        // Whatever the listeners do, the frame still counts and a waiting snap is served.
        try {
            frame_callback(*this, working);
        } catch (const std::exception& e) {
            spdlog::error("VideoDeviceController::imageready_handler: {}", e.what());
        } catch (...) {
            spdlog::error("VideoDeviceController::imageready_handler: unknown exception");
        }
    }

    if (frame_snap_.request != 0 && serve_snap(working, frame_snap_.request) && frame_snap_.pause_picture) {
        auto wanted = PausePicture::wanted;
        pause_picture_.compare_exchange_strong(wanted, PausePicture::taken);
    }
    frame_snap_ = {};
    // The descriptor points into the source's buffer, valid only during this call.
    last_frame_ = {};
    ++frame_count_;
}

bool VideoDeviceController::run_filters(const image_descriptor& frame, image_descriptor& working)
{
    // One reading decides both whether the filter buffer is handed on and what the pipeline
    // runs: a filter switched off (or a format that allows none set) between two readings would
    // leave the buffer unwritten, holding zeros or the frame before.
    const FilterPipeline::Selection selection = filters_.selection();
    if (!selection.filters())
        return false;
    try {
        // The output keeps the frame's type, size, stride and row order; a buffer made for
        // another byte size (a wider stride, say) would be overrun.
        const size_t bytes = frame_bytes(frame);
        if (filter_buffer_.empty() || filter_buffer_.size() != bytes || filter_output_.width != frame.width ||
            filter_output_.height != frame.height || filter_output_.type != frame.type ||
            filter_output_.stride != frame.stride || filter_output_.bottom_up != frame.bottom_up) {
            filter_output_ = {};
            filter_buffer_.resize(bytes);
            filter_output_ = frame;
            filter_output_.data = filter_buffer_.data();
        }
        filters_.process(frame, filter_output_, selection);
        working = filter_output_;
        last_filter_error_.clear();
    } catch (const std::exception& e) {
        report_filter_error(e.what());
    }
    return true;
}

void VideoDeviceController::report_filter_error(const char* text)
{
    // A chain that fails fails on every frame: say so once, and again when the reason changes
    // or after it worked in between.
    if (last_filter_error_ == text)
        return;
    last_filter_error_ = text;
    spdlog::error("{}", text);
}

VideoDeviceController::FrameSnap VideoDeviceController::waiting_snap()
{
    if (!snap_request_)
        return {};
    std::lock_guard lock(snap_mutex_);
    if (!snap_request_)
        return {};
    return {snap_number_, snap_for_pause_};
}

bool VideoDeviceController::serve_snap(const image_descriptor& frame, uint64_t request)
{
    // The picture before the current one is filled again when nobody holds it any more: a
    // fresh buffer of a large frame costs more in page faults than the copy itself.
    std::shared_ptr<SnapImage> image = std::move(spare_snapshot_);
    try {
        if (!image || !helper::sole_holder(image)) // else the last reader is done with it
            image = std::make_shared<SnapImage>();
        const size_t bytes = frame.data ? frame_bytes(frame) : 0;
        image->pixels.resize(bytes);
        if (bytes)
            std::memcpy(image->pixels.data(), frame.data, bytes);
        image->descriptor = frame;
        image->descriptor.data = bytes ? image->pixels.data() : nullptr;
    } catch (const std::exception& e) {
        // The waiting snap times out; the frame path goes on.
        spdlog::error("VideoDeviceController::imageready_handler: snap: {}", e.what());
        return false;
    }
    {
        std::lock_guard lock(snap_mutex_);
        if (!snap_request_ || snap_number_ != request) {
            // Withdrawn by a snap that gave up meanwhile (a later request waits for a later frame).
            spare_snapshot_ = std::move(image);
            return false;
        }
        spare_snapshot_ = std::move(snapshot_);
        snapshot_ = std::move(image);
        snap_request_ = false;
        snap_done_ = true;
    }
    snap_done_cv_.notify_all();
    return true;
}

std::shared_ptr<const SnapImage> VideoDeviceController::stored_snapshot()
{
    std::lock_guard lock(snap_mutex_);
    return snapshot_;
}

SnapResult VideoDeviceController::snap_image()
{
    return snap(false);
}

SnapResult VideoDeviceController::snap(bool pause_picture)
{
    try {
        std::lock_guard call(snap_call_mutex_);
        if (source->is_paused()) {
            auto picture = stored_snapshot();
            const bool has = picture != nullptr;
            return {std::move(picture), has};
        }
        std::unique_lock lock(snap_mutex_);
        snap_done_ = false;
        ++snap_number_;
        snap_for_pause_ = pause_picture;
        snap_request_ = true;
        const bool arrived = snap_done_cv_.wait_for(lock, snap_timeout, [this] { return snap_done_; });
        if (!arrived)
            snap_request_ = false;
        return {snapshot_, arrived};
    } catch (const std::system_error& e) {
        spdlog::error("VideoDeviceController::snap_image: {}", e.what());
        std::lock_guard lock(snap_mutex_);
        snap_request_ = false;
        return {snapshot_, false};
    }
}

// --- Live control ---
//
// The live-control operations are serialised by the control mutex, which the frame path never
// takes. The source itself is called without the device mutex: its stop and pause wait for a
// delivery that may be waiting for that mutex, and the still-image source's start and resume
// take its own delivery mutex, which a delivery holds while it waits for ours.

bool VideoDeviceController::prepare_start()
{
    std::lock_guard lock(device_mutex);
    if (!source->is_valid() || source->is_live())
        return false;
    pause_picture_ = PausePicture::none;
    {
        std::lock_guard meter(meter_mutex_);
        meter_.reset();
    }
    current_fps = source->get_framerate();
    rearm_watchdog(true);
    return true;
}

void VideoDeviceController::start()
{
    std::lock_guard control(control_mutex_);
    if (!prepare_start())
        return;
    source->start(); // frames before live is set are dropped at the gate
    std::lock_guard lock(device_mutex);
    live_ = true;
}

void VideoDeviceController::stop()
{
    std::lock_guard control(control_mutex_);
    {
        std::lock_guard lock(device_mutex);
        live_ = false;
        pause_picture_ = PausePicture::none;
    }
    if (!source->is_valid())
        return;
    // A paused device stops too, and must not come back paused at the next start. Frames the
    // resume lets through are dropped at the gate.
    if (source->is_paused())
        source->resume();
    if (source->is_live())
        source->stop();
}

void VideoDeviceController::pause()
{
    std::lock_guard control(control_mutex_);
    if (source->is_paused())
        return;
    pause_picture_ = PausePicture::wanted;
    snap(true); // the paused device's picture
    pause_picture_ = PausePicture::taken;
    source->pause();
    if (!source->is_paused())
        pause_picture_ = PausePicture::none;
}

void VideoDeviceController::resume()
{
    std::lock_guard control(control_mutex_);
    if (source->is_paused()) {
        pause_picture_ = PausePicture::none;
        source->resume();
    }
}

bool VideoDeviceController::is_paused() const
{
    return source->is_paused();
}

} // namespace app
