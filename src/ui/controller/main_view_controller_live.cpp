// The main controller's live views, its tick, the frame path and the shut-down.

#include "ui/controller/main_view_controller.h"

#include "helper/clock.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "model/histogram.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view.h"
#include "ui/controller/plugin_registry.h"
#include "ui/controller/window_settings.h"
#include "ui/panels/docks/histogram_settings_view.h"
#include "ui/panels/docks/property_view_controller.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>

using app::controller::guarded;
using cvn_imagesource::DeviceID;
using ControllerPtr = std::shared_ptr<app::VideoDeviceController>;

namespace {

// The device's video format as the frame path read it last on this capture thread. Reading it
// asks the capture library (its lock, a format record, the format's name built as text), which
// costs a sizeable part of the hand-off itself. The stream stops for every format change, and a
// frame of a format has that format's size and pixel type, so a frame that matches the format
// read before is still of that format; the hand-off reads only the size, the pixel type and the
// bytes per pixel, which the pixel type fixes. Any other frame has the format read again.
struct LastFormat {
    const app::VideoDeviceController* device = nullptr;
    cvn_imagesource::video_format_info format;
};

thread_local LastFormat lastFormat;

bool matches(const cvn_imagesource::image_descriptor& frame, const cvn_imagesource::video_format_info& format)
{
    return frame.width == format.width && frame.height == format.height && frame.type == format.type;
}

const cvn_imagesource::video_format_info& formatOfFrame(app::VideoDeviceController& device,
                                                       const cvn_imagesource::image_descriptor& frame)
{
    if (lastFormat.device != &device || !matches(frame, lastFormat.format)) {
        // Forgotten first: a read that throws leaves nothing behind that a later frame could take.
        lastFormat.device = nullptr;
        lastFormat.format = device.get_videoformat();
        lastFormat.device = &device;
    }
    return lastFormat.format;
}

} // namespace

// --- Live views ---

void MainViewController::open_live_view(const ControllerPtr& device)
{
    const DeviceID id = device->device_id();
    const std::shared_ptr<app::ILiveView> liveView = view_->createLiveView(id.display_name());
    if (!liveView)
        return;
    liveView->device = id;

    app::ILiveView* sender = liveView.get();
    liveView->mouse_move += [sender](app::IViewBase*, cvngx::MouseState mouse) {
        guarded("onMouseMove", [&] { PluginRegistry::instance()->onMouseMove(sender, mouse); });
    };
    liveView->mouse_reserved += [sender](app::IViewBase*, cvngx::MouseState mouse) {
        guarded("onMouseReserved", [&] { PluginRegistry::instance()->onMouseReserved(sender, mouse); });
    };
    liveView->mouse_release += [sender](app::IViewBase*, cvngx::MouseState mouse) {
        guarded("onMouseRelease", [&] { PluginRegistry::instance()->onMouseRelease(sender, mouse); });
    };
    liveView->mouse_press += [sender](app::IViewBase*, cvngx::MouseState mouse) {
        guarded("onMousePress", [&] { PluginRegistry::instance()->onMousePress(sender, mouse); });
    };
    liveView->key_pressed += [sender](app::IViewBase*, cvngx::IKeys* keys) {
        guarded("onKeyPress", [&] { PluginRegistry::instance()->onKeyPress(sender, keys); });
    };
    liveView->key_down += [sender](app::IViewBase*, cvngx::IKeys* keys) {
        guarded("onKeyDown", [&] { PluginRegistry::instance()->onKeyDown(sender, keys); });
    };
    liveView->key_up += [sender](app::IViewBase*, cvngx::IKeys* keys) {
        guarded("onKeyUp", [&] { PluginRegistry::instance()->onKeyUp(sender, keys); });
    };

    auto controller = std::make_shared<app::LiveViewController>(liveView);
    // The first frame's display buffer is made while the view and the stream start up.
    guarded("LiveViewController::prepareFormat", [&] { controller->prepareFormat(device->get_videoformat()); });
    // Restored before the callbacks are set, so that nobody hears of the restoration.
    const app::ViewSettings settings = device->view_settings();
    controller->setRotation(settings.rotation);
    controller->setZoom(settings.zoom);
    if (settings.vertical_flip)
        controller->toggleVerticalFlip();
    if (settings.horizontal_flip)
        controller->toggleHorizontalFlip();
    controller->viewChangedCallback = [this](app::LiveViewController* c, float zoom, float angle, bool h, bool v) {
        guarded("MainViewController::on_view_state_changed", [&] { on_view_state_changed(c, zoom, angle, h, v); });
    };
    controller->pixelPositionCallback = [this](app::LiveViewController* c, cvngx::Vec2f position) {
        guarded("MainViewController::on_pixel_position", [&] { on_pixel_position(c, position); });
    };
    controller->drawCallback = [this](app::LiveViewController* c, cvngx::Graphics& graphics) {
        guarded("MainViewController::render_overlays", [&] { render_overlays(c, graphics); });
    };
    {
        std::lock_guard lock(liveViewMutex_);
        liveViews_[id] = controller;
    }
    view_->addLiveView(liveView);
}

void MainViewController::close_live_view(const DeviceID& device)
{
    std::shared_ptr<app::LiveViewController> controller;
    {
        std::lock_guard lock(liveViewMutex_);
        const auto it = liveViews_.find(device);
        if (it == liveViews_.end())
            return;
        controller = it->second;
        liveViews_.erase(it);
    }
    if (controller == currentController_) {
        currentController_.reset();
        currentLiveView_ = nullptr;
    }
    controller->drawCallback = nullptr;
    view_->removeLiveView(controller->getLiveView());
    update_ribbon();
}

std::shared_ptr<app::LiveViewController> MainViewController::find_live_view_controller(const DeviceID& device) const
{
    std::lock_guard lock(liveViewMutex_);
    const auto it = liveViews_.find(device);
    return it == liveViews_.end() ? nullptr : it->second;
}

void MainViewController::render_overlays(app::LiveViewController* controller, cvngx::Graphics& graphics)
{
    const std::shared_ptr<app::ILiveView> liveView = controller->getLiveView();
    if (!liveView)
        return;
    const DeviceID id = liveView->device;
    if (model_->find_device(id))
        PluginRegistry::instance()->onRender(liveView.get(), id, graphics);
}

void MainViewController::on_view_state_changed(app::LiveViewController* controller, float zoom, float angle,
                                               bool horizontalFlip, bool verticalFlip)
{
    const std::shared_ptr<app::ILiveView> liveView = controller->getLiveView();
    const DeviceID id = liveView ? liveView->device : DeviceID{};
    if (const ControllerPtr device = model_->find_device(id)) {
        // All four, not only the zoom: recordings and saved images turn frames by these, so they
        // must follow the view wherever its state came from (a live view kept for another device).
        app::ViewSettings settings;
        settings.zoom = zoom;
        settings.rotation = angle;
        settings.horizontal_flip = horizontalFlip;
        settings.vertical_flip = verticalFlip;
        device->set_view_settings(settings);
        const ControllerPtr selected = model_->selected_device();
        if (selected && selected->device_id() == id)
            updateDevcieInfo();
    }
    PluginRegistry::instance()->onViewTransform(id, zoom, angle, horizontalFlip, verticalFlip);
}

void MainViewController::show_view_state(float zoom, float angle)
{
    viewState_.setStringParameter(L"Angle", std::to_wstring(static_cast<int>(angle)));
    viewState_.setStringParameter(L"Zoom", std::to_wstring(static_cast<int>(zoom * 100.0f)) + L"%");
}

void MainViewController::clear_view_state()
{
    viewState_.setStringParameter(L"Angle", L"");
    viewState_.setStringParameter(L"Zoom", L"");
}

void MainViewController::on_pixel_position(app::LiveViewController* controller, cvngx::Vec2f position)
{
    const std::shared_ptr<app::ILiveView> liveView = controller->getLiveView();
    if (!liveView)
        return;
    // The status bar shows the pixel beside the selected device's name: a pixel of another
    // camera's picture would be read as one of the selected camera's.
    const ControllerPtr selected = model_->selected_device();
    if (selected && selected->device_id() == liveView->device)
        model_->pick_color(liveView->device, position);
}

// --- Tick ---

void MainViewController::on_tick()
{
    guarded("MainModel::update", [this] { model_->update(); });
    guarded("MainViewController::on_tick", [this] {
        if (const auto instance = model_->selected_instance()) {
            const int64_t now = helper::steady_time_ms();
            if (instance->sequence.isRunning()
                && (static_cast<uint64_t>(now - lastSequenceRefresh_) > 1000 || sequence_timer_behind(*instance))) {
                lastSequenceRefresh_ = now;
                update_sequence_timer();
            }
            if (propertyController_)
                propertyController_->update();
        }
    });
    // Each entry catches and logs its own errors.
    update();
    guarded("PluginRegistry::update", [] { PluginRegistry::instance()->update(); });
}

// --- The frame path, on the device's capture thread ---

void MainViewController::on_new_frame(app::VideoDeviceController* device, const cvn_imagesource::image_descriptor& frame)
{
    if (!device)
        return;
    // Built once: every copy of an identity allocates its two strings.
    const DeviceID id = device->device_id();
    hand_frame_to_live_view(*device, id, frame);
    update_histogram(id, frame);
    guarded("PluginRegistry::onImage", [&] { PluginRegistry::instance()->onImage(id, frame); });
}

void MainViewController::hand_frame_to_live_view(app::VideoDeviceController& device, const DeviceID& id,
                                                 const cvn_imagesource::image_descriptor& frame)
{
    try {
        if (view_->isMinimized())
            return;
        const std::shared_ptr<app::LiveViewController> controller = find_live_view_controller(id);
        if (!controller)
            return;
        const cvn_imagesource::video_format_info& format = formatOfFrame(device, frame);
        const bool trigger = device.is_trigger_enabled();
        controller->setThrottleFactor(static_cast<int>(model_->device_count()));
        // The paused device's picture is its last frame: the throttle must not drop it.
        controller->updateBuffer(frame, format, trigger, device.is_pause_picture());
    } catch (const std::exception& e) {
        spdlog::error("Failed to update liveView: {}", e.what());
    }
}

void MainViewController::update_histogram(const DeviceID& id, const cvn_imagesource::image_descriptor& frame)
{
    try {
        app::Histogram* histogram = model_->find_histogram(id);
        if (!histogram || !histogram->isDue())
            return;
        const ControllerPtr selected = model_->selected_device();
        std::shared_ptr<app::IHistogramSettingsView> dock = selected ? histogramDock() : nullptr;
        bool ofSelected = false;
        if (selected && dock) {
            // The dock's channel choices follow the device's formats, read at the next tick: asking
            // the camera for its format list here would cost the frame more than the histogram.
            if (!histogramSettingsPending_.exchange(true)) {
                invokeLater([this] {
                    histogramSettingsPending_ = false;
                    guarded("IHistogramSettingsView::setSettings", [this] { refresh_histogram_channels(); });
                });
            }
            ofSelected = app::MainModel::same_device(*selected, id);
        }
        if ((ofSelected && dock) || histogram->takeRequest()) {
            histogram->update(frame);
            dock.reset();
            if (const auto d = histogramDock())
                d->repaint();
        }
    } catch (const std::exception& e) {
        try {
            const std::string pattern = helper::wide_to_utf8(Localization::getString("Messages/FailedToUpdateHistogram"));
            spdlog::error("{}", fmt::format(fmt::runtime(pattern), e.what()));
        } catch (const std::exception&) {
            spdlog::error("Failed to update histogram: {}", e.what());
        }
    }
}

// --- Shut-down ---

void MainViewController::on_closing()
{
    if (closed_)
        return;
    closed_ = true;
    run_close_steps();
    guarded("MainViewController::tell_untold_losses", [this] { tell_untold_losses(); });
}

void MainViewController::close_without_window()
{
    withoutWindow_ = true;
    closed_ = true;
    run_close_steps();
    guarded("MainViewController::tell_untold_losses", [this] { tell_untold_losses(); });
}

template <typename Work>
void MainViewController::close_step(CloseStep step, const char* operation, Work&& work)
{
    bool& begun = closeBegun_[static_cast<size_t>(step)];
    if (begun)
        return;
    begun = true;
    guarded(operation, std::forward<Work>(work));
}

void MainViewController::run_close_steps()
{
    close_step(CloseStep::settings, "save_window_settings",
               [this] { save_window_settings(Localization::getLanguage(), windowPosition_, windowSize_); });
    close_step(CloseStep::devices, "MainModel::close_all_devices", [this] { model_->close_all_devices(); });
    close_step(CloseStep::images, "MainViewController::wait_for_images", [this] { wait_for_images(); });
    // The plug-ins finish the recordings, also those a step below this one stopped.
    close_step(CloseStep::plugins, "PluginRegistry::shutdown", [] { PluginRegistry::instance()->shutdown(); });
}

void MainViewController::wait_for_images()
{
    // The images a sequence queued before its device closed are written (or dropped after a
    // failed one) before the program ends; a wait the user would notice is shown, as the video
    // files' is.
    if (model_->wait_images_written(std::chrono::milliseconds(500)))
        return;
    if (withoutWindow_) {
        while (!model_->wait_images_written(std::chrono::seconds(1))) {
        }
        return;
    }
    view_->waitWithProgress(app::controller::text("Messages/FinishingImages"),
                            [this] { return model_->wait_images_written(std::chrono::milliseconds(0)); });
}
