// The main controller's device commands: open, close, replace, select, and the recovery from a
// device that fails to start or stops delivering.

#include "ui/controller/main_view_controller.h"

#include "helper/application_context.h"
#include "helper/directories.h"
#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "model/main_model.h"
#include "model/pictures_folder.h"
#include "model/video_device_controller.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view.h"
#include "ui/controller/plugin_registry.h"

#include <spdlog/spdlog.h>

using app::controller::guarded;
using app::controller::text;
using cvn_imagesource::DeviceID;
using ControllerPtr = std::shared_ptr<app::VideoDeviceController>;

// The chosen name comes back through the callback, which runs open_device_by_name inside guarded,
// so an error there is handled under that operation's name.
void MainViewController::show_open_device_dialog()
{
    view_->showOpenDeviceDialog(model_->get_device_list(), [this](const std::wstring& chosen) {
        guarded("MainViewController::open_device_by_name", [&] { open_device_by_name(chosen); });
    });
    // Each run asks the model for the device list afresh, so the open dialog can follow devices
    // that come and go; what updateOpenDeviceList returns is passed on as the timer callback's
    // result.
    addTimeout([this] { return view_->updateOpenDeviceList(model_->get_device_list()); }, 1000, -1);
}

// Turns the import entry of the device list into the path of a picked file and returns other text
// unchanged. The caller must test the flag, not the text: a cancelled import still returns the
// entry's own text. The flag is written first, so the pointer must not be null.
std::wstring MainViewController::resolve_import_name(const std::wstring& text_, bool* cancelled)
{
    *cancelled = false;
    const std::wstring import = text("Messages/ImportImage");
    if (text_ != import)
        return text_;
    const auto context = application::get_application_context();
    std::wstring path;
    std::wstring directory = helper::special_folder_path(helper::folder_pictures);
    // Missing, the dialog would open elsewhere with the folder's name as the file name.
    app::create_default_pictures_folder(directory);
    // Without an application context no dialog can be shown, and the import ends as cancelled,
    // just as when the user picks nothing.
    if (context
        && context->open_file_dialog(import, L"Image Files", {{L"BMP", L".bmp"}, {L"PNG", L".png"}}, path, directory))
        return path;
    // Nothing chosen: the pseudo device's text is no file to open.
    *cancelled = true;
    return text_;
}

void MainViewController::open_device_by_name(const std::wstring& chosen)
{
    bool cancelled = false;
    const std::wstring name = resolve_import_name(chosen, &cancelled);
    if (cancelled)
        return;
    // Stays false when the open throws, so a refusal and an exception both end in the one message
    // box below.
    bool opened = false;
    try {
        opened = model_->open_device(name, true);
    } catch (const std::exception& e) {
        // A file-system query that failed is reported like any other failed open.
        spdlog::error("MainViewController::open_device_by_name: {}", e.what());
    }
    if (opened) {
        model_->start();
        // A shown property view still holds the device selected before; this hands it the model's
        // current selection.
        update_property_view();
        return;
    }
    view_->showMessageBox(L"Error", L"Failed to open device: " + name + L". Check log file for more detrails.",
                          nullptr, nullptr);
}

void MainViewController::close_selected_device()
{
    if (const ControllerPtr selected = model_->selected_device())
        model_->remove_device(selected, true, true);
}

// Swaps the selected device for the chosen one while its live view stays. The model changes first,
// then the view's map entry and identity follow, then the plug-ins hear of it, and last the stream
// starts.
void MainViewController::update_device(const std::wstring& chosen)
{
    const ControllerPtr selected = model_->selected_device();
    if (!selected)
        return;
    // Taken before the swap, because the live view is still filed under this identity when it is
    // looked up afterwards.
    const DeviceID old = selected->device_id();
    bool cancelled = false;
    const std::wstring target = resolve_import_name(chosen, &cancelled);
    // Picking the device that is already shown leaves its stream running undisturbed.
    if (cancelled || target == old.display_name())
        return;
    // Comes after the early returns, so a cancelled import or an unchanged choice announces
    // nothing to the plug-ins.
    PluginRegistry::instance()->onDeviceChanging();
    bool changed = false;
    try {
        changed = model_->close_device(target);
    } catch (...) {
        // The shown device stays: the plug-ins must not wait for a change that never comes.
        PluginRegistry::instance()->onDeviceChangeFailed();
        // Passed on to the caller; the steps below assume a replaced device and must not run.
        throw;
    }
    if (!changed) {
        PluginRegistry::instance()->onDeviceChangeFailed();
        view_->showMessageBox(text("Messages/Error"),
                              text("Messages/FailedToOpenDevice") + target + L". " + text("Messages/CheckLogFile"),
                              nullptr, nullptr);
        return;
    }
    try {
        const ControllerPtr now = model_->selected_device();
        const DeviceID id = now ? now->device_id() : DeviceID{};
        std::shared_ptr<app::LiveViewController> controller;
        {
            // Frames look up their live view under this mutex on a capture thread. The lock covers
            // just the move to the new key and is released before the view and the plug-ins are
            // called.
            std::lock_guard lock(liveViewMutex_);
            const auto it = liveViews_.find(old);
            if (it != liveViews_.end()) {
                // Copied before the erase, which drops the map's own reference and makes the
                // iterator invalid.
                controller = it->second;
                liveViews_.erase(it);
                liveViews_[id] = controller;
            }
        }
        if (controller) {
            // The view callbacks find their device by this identity, so it must be the new one
            // before the view's state is announced below; otherwise the settings would be looked
            // up under the old device.
            if (const auto liveView = controller->getLiveView())
                liveView->device = id;
            // The view keeps its rotation and flips; the new device takes them on.
            controller->notifyViewChanged();
            controller->releaseImages();
            if (now) {
                const auto format = now->get_videoformat();
                fit_zoom_to_view(format.width, format.height, controller);
            }
            PluginRegistry::instance()->onDeviceChanged(id);
            set_device_order();
        }
    } catch (const std::exception& e) {
        // Only logged: a failure while moving the view over does not keep the new device from
        // being started.
        spdlog::error("MainViewController::update_device() failed: {}", e.what());
    }
    model_->start();
    notify_trigger_mode();
}

// A null sender takes the mark off the current view but leaves the current controller and the
// model's selected device as they were.
void MainViewController::select_live_view(app::ILiveView* sender)
{
    if (currentLiveView_)
        currentLiveView_->setSelected(false);
    currentLiveView_ = sender;
    if (!sender)
        return;
    sender->setSelected(true);
    currentController_ = find_live_view_controller(sender->device);
    model_->select_device(sender->device);
    update_ribbon();
}

void MainViewController::mark_live_view(const DeviceID& device)
{
    const std::shared_ptr<app::LiveViewController> controller = find_live_view_controller(device);
    if (!controller)
        return;
    // Through the window, as a press does: its current view is the one a press compares with.
    if (const std::shared_ptr<app::ILiveView> liveView = controller->getLiveView())
        view_->selectLiveView(liveView.get());
}

void MainViewController::on_start_failed(const ControllerPtr& device)
{
    const std::shared_ptr<app::LiveViewController> controller = find_live_view_controller(device->device_id());
    if (!controller)
        return;
    if (const std::shared_ptr<app::ILiveView> liveView = controller->getLiveView())
        show_start_failed(device, liveView);
}

// Declining the dialog removes the device; accepting applies the choices and starts it.
void MainViewController::on_format_dialog_closed(const ControllerPtr& device, app::IVideoformatFramerateDialog* dialog,
                                                 bool accepted)
{
    if (!device)
        return;
    if (!accepted) {
        discard_device(device);
        return;
    }
    try {
        // The format, frame rate and start calls below name no device, so the right one has to be
        // selected first.
        model_->select_device(device->device_id());
        // Builds the format's name from the two choices: "RGB32" and "640x480" become "RGB32
        // (640x480)".
        model_->set_videoformat(dialog->pixelformat() + L" (" + dialog->resolution() + L")");
        model_->set_framerate(dialog->framerate());
        model_->start();
        if (currentController_) {
            const auto format = device->get_videoformat();
            fit_zoom_to_view(format.width, format.height, currentController_);
        }
    } catch (const std::exception& e) {
        spdlog::warn("Failed to start Live stream: {}", e.what());
        spdlog::warn("-> model->device_failed_to_start += (..){ VideoformatFramerateDialog::onClose }");
    }
}

void MainViewController::discard_device(const ControllerPtr& device)
{
    if (device)
        model_->remove_device(device, true, true);
}

void MainViewController::on_stream_stalled(const ControllerPtr& device)
{
    // Silent while the user reads the message; a full period anew once the box is closed.
    device->set_stall_check_enabled(false);
    // Held weakly, so an open message box does not keep a device alive that is closed in the
    // meantime.
    std::weak_ptr<app::VideoDeviceController> weak = device;
    show_no_images(device->device_id().display_name(), [weak] {
        if (const ControllerPtr d = weak.lock())
            d->set_stall_check_enabled(true);
    });
}

// Picks the largest zoom at which the whole picture fits the view less a margin of 15 in each
// direction. For 1920x1080 in a view of 975x825 the ratios are 960/1920 = 0.5 and 810/1080 = 0.75,
// so the zoom is 0.5. Sizes of zero or less are refused, which also keeps the divisions valid.
void MainViewController::fit_zoom_to_view(int32_t width, int32_t height,
                                          const std::shared_ptr<app::LiveViewController>& controller)
{
    if (!controller || width <= 0 || height <= 0)
        return;
    const std::shared_ptr<app::ILiveView> liveView = controller->getLiveView();
    if (!liveView)
        return;
    float w = static_cast<float>(width);
    float h = static_cast<float>(height);
    const float rotation = controller->rotation();
    // A quarter turn exchanges the sides the view has to hold: the same picture at 90 degrees
    // counts as 1080x1920, giving about 0.89 and 0.42, so the height now decides.
    if (rotation == 90.0f || rotation == 270.0f)
        std::swap(w, h);
    const cvngx::Vec2f size = liveView->physicalSize();
    // A view smaller than the margin would get a zoom of zero or less.
    if (size.x <= 15.0f || size.y <= 15.0f)
        return;
    const float horizontal = (size.x - 15.0f) / w;
    const float vertical = (size.y - 15.0f) / h;
    const float zoom = horizontal <= vertical ? horizontal : vertical;
    // Receives the sides after the exchange, so a picture turned by 90 degrees is reported as
    // 1080x1920.
    controller->setImageSize(static_cast<int>(w), static_cast<int>(h));
    controller->setZoom(zoom);
}
