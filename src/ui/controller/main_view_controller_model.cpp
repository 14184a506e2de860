// The main controller's listeners on the model's events, its notices and the status bar.

#include "ui/controller/main_view_controller.h"

#include "helper/localization.h"
#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view.h"
#include "ui/controller/plugin_registry.h"

#include <spdlog/spdlog.h>

using app::controller::formatted;
using app::controller::guarded;
using app::controller::text;
using cvn_imagesource::DeviceID;
using ControllerPtr = std::shared_ptr<app::VideoDeviceController>;

// Connects the model's events to the controller: failed writes and sequence starts and stops are
// deferred through invokeLater, the other listeners call their handler at once. What they change
// reaches the user through the view: updateDevcieInfo gathers the selected device's state for the
// status bar, and the show_ methods put up message boxes. pickedPixel_ links three of the steps:
// the colour event fills it, a change of selection clears it, and the status bar reads it.
void MainViewController::subscribe_model()
{
    using app::IViewBase;
    app::MainModel& m = *model_;
    // Each listener added with += below is wrapped over the same modelGate_, and a new one belongs
    // behind it too. overwrite_question is assigned, not added, and does not pass through it.
    const auto gate = [this](auto listener) { return app::controller::ListenerGate::guard(modelGate_, listener); };
    m.color_picked += gate([this](IViewBase*, cvngx::Vec2i position, const cvngx::Color& colour) {
        guarded("MainViewController::on_color_picked", [&] { on_color_picked(position, colour); });
    });
    m.device_opened += gate([this](IViewBase*, ControllerPtr device) {
        guarded("MainViewController::device_opened", [&] {
            // The live view comes first and the order last: set_device_order reads the order back
            // from the view, which must know the new device by then.
            open_live_view(device);
            notify_trigger_mode();
            PluginRegistry::instance()->onDeviceOpened(device->device_id());
            set_device_order();
        });
    });
    m.device_closed += gate([this](IViewBase*, const DeviceID& id) {
        guarded("MainViewController::device_closed", [&] {
            // The event hands over a reference. The copy stays usable through the calls below even
            // if one of them releases the object that owns the id.
            const DeviceID copy = id;
            PluginRegistry::instance()->onDeviceClosed(copy);
            // Without the display the live views stay as they are: removing one would talk to it.
            if (withoutWindow_)
                return;
            // Closed before set_device_order, so that the order read back from the view no longer
            // holds this device.
            close_live_view(copy);
            update_ribbon();
            set_device_order();
        });
    });
    m.device_selected += gate([this](IViewBase*, ControllerPtr device) {
        // The pixel read last is another device's.
        pickedPixel_.reset();
        // A selection of nothing has still cleared the pixel above; the plugins, the marked view
        // and the ribbon are not told.
        if (!device)
            return;
        guarded("MainViewController::device_selected", [&] {
            PluginRegistry::instance()->onDeviceSelected(device->device_id());
            mark_live_view(device->device_id());
            update_ribbon();
        });
    });
    m.device_lost += gate([this](IViewBase*, ControllerPtr device) {
        guarded("MainViewController::show_device_lost", [&] { show_device_lost(device->device_id().display_name()); });
    });
    m.stream_stalled += gate([this](IViewBase*, ControllerPtr device) {
        guarded("MainViewController::on_stream_stalled", [&] { on_stream_stalled(device); });
    });
    m.device_failed_to_start += gate([this](IViewBase*, ControllerPtr device) {
        guarded("MainViewController::on_start_failed", [&] { on_start_failed(device); });
    });
    // Passed on without guarded or invokeLater: the handler works within the event's own call, so
    // time spent in it holds up whoever raised the event.
    m.new_frame += gate([this](IViewBase*, app::VideoDeviceController* device, cvn_imagesource::image_descriptor frame) {
        on_new_frame(device, frame);
    });
    m.sequence_image_saved += gate([this](IViewBase*, app::VideoDeviceController& device, const std::wstring& path) {
        guarded("MainViewController::on_sequence_image_saved", [&] { on_sequence_image_saved(device, path); });
    });
    // note_loss runs while the lambda is being built, still on the writer's thread, so the loss is
    // in the list before anything is deferred. Only its id travels to the tick.
    m.save_error += gate([this](IViewBase*, const app::SaveFailure& failure) {
        // The writer's thread: the box comes at the next tick, or with the close's once the
        // close has begun.
        invokeLater([this, loss = note_loss(failure)] {
            guarded("MainViewController::show_save_error", [&] {
                // Returning here leaves the loss in the list, where tell_untold_losses finds it.
                if (closed_)
                    return;
                // take_loss gives each loss out once: if tell_untold_losses has emptied the list
                // meanwhile, nothing comes back and no second box appears.
                if (const std::optional<UntoldLoss> told = take_loss(loss))
                    show_save_error(told->path, told->reason);
            });
        });
    });
    // Unlike a single image's loss, this one is not taken at the first tick:
    // on_sequence_write_failed keeps the id until the batch has settled.
    m.sequence_write_failed += gate([this](IViewBase*, const DeviceID&, const app::SaveFailure& failure) {
        // The writer's thread: the sequence has stopped; the docks and the box follow at the tick.
        invokeLater([this, loss = note_loss(failure)] {
            guarded("MainViewController::on_sequence_write_failed", [&] { on_sequence_write_failed(loss); });
        });
    });
    m.sequence_started += gate([this](IViewBase*, app::VideoDeviceController&) {
        invokeLater([this] { guarded("MainViewController::on_sequence_started", [this] { on_sequence_started(); }); });
    });
    // Also raised on a capture thread, when a sequence ends by itself: only deferred work here.
    m.sequence_stopped += gate([this](IViewBase*, app::VideoDeviceController&) {
        invokeLater([this] { guarded("MainViewController::on_sequence_stopped", [this] { on_sequence_stopped(); }); });
    });
    m.format_changed += gate([this](IViewBase*, ControllerPtr device) {
        guarded("MainViewController::update_format_lists", [&] {
            // The lists show the selected device's formats, so a change on another camera must not
            // refill them.
            if (device == model_->selected_device())
                update_format_lists();
        });
    });
    m.filter_availability_changed += gate([this](IViewBase*, app::VideoDeviceController&) {
        guarded("MainViewController::update_filter_settings", [this] { update_filter_settings(); });
    });
    // One function instead of an event, because the caller needs the yes or no back as a return
    // value.
    m.overwrite_question = [this](std::string folder, std::string file) {
        return ask_overwrite_sequence(folder, file);
    };
}

void MainViewController::set_device_order()
{
    // The order goes from the view to the model and replaces what the model held, so call this
    // after live views were added or removed, not before.
    model_->device_order = view_->liveViewDevices();
}

void MainViewController::on_color_picked(cvngx::Vec2i position, const cvngx::Color& colour)
{
    // Stored before the refresh, which reads the pixel from here and not from its arguments.
    pickedPixel_ = PickedPixel{position, colour};
    updateDevcieInfo();
}

void MainViewController::updateDevcieInfo()
{
    app::StatusBarInfo info;
    // With no pixel read, the colour stays white (255, 255, 255).
    info.red = info.green = info.blue = 255;
    // Every text is the selected device's, the zoom and angle of its own live view among them:
    // the pointer over another camera's view changes that view, not what the bar says.
    std::shared_ptr<app::LiveViewController> live;
    // If a device call throws, the bar still shows what was gathered up to then: a throw from
    // get_framerate leaves the name, the measured rate and the format in place.
    try {
        const ControllerPtr device = model_->selected_device();
        if (device)
            live = find_live_view_controller(device->device_id());
        // A lost device gives no name, pixel or rates, but its live view was looked up before this
        // test, so zoom and angle are still shown.
        if (device && !device->device_lost.load()) {
            if (pickedPixel_) {
                info.pixelRead = true;
                info.pixelX = pickedPixel_->position.x;
                info.pixelY = pickedPixel_->position.y;
                info.red = pickedPixel_->colour.r;
                info.green = pickedPixel_->colour.g;
                info.blue = pickedPixel_->colour.b;
            }
            info.deviceName = device->device_id().display_name();
            info.measuredFrameRate = device->current_fps.load();
            // The measured rate is shown either way; format and nominal rate are asked only of a
            // valid device.
            if (device->is_valid()) {
                info.videoFormat = device->get_videoformat_name();
                info.frameRate = device->get_framerate();
            }
        }
    } catch (const std::exception&) {
        spdlog::warn("Error in :.updateDevcieInfo():");
    }
    // Settles the view state before updateViewState passes it on below. Without a live view it is
    // cleared, so that the previous camera's zoom and angle do not linger.
    if (live)
        show_view_state(live->zoom(), live->rotation());
    else
        clear_view_state();
    view_->updateStatusBar(info);
    view_->updateViewState(viewState_);
}

void MainViewController::show_device_lost(const std::wstring& displayName)
{
    view_->showMessageBox(text("Messages/ErrorMessageTitle"), formatted("Messages/DeviceLost", displayName), view_,
                          nullptr);
}

void MainViewController::show_no_images(const std::wstring& displayName, std::function<void()> closed)
{
    view_->showMessageBox(text("Messages/ErrorMessageTitle"), formatted("Messages/NoImagesInLiveMode", displayName),
                          view_, std::move(closed));
}

void MainViewController::show_start_failed(const ControllerPtr& device, const std::shared_ptr<app::ILiveView>& liveView)
{
    // The box may stay open longer than the device lives. A weak pointer does not hold the device,
    // and if it is gone, closing the box opens no dialog.
    std::weak_ptr<app::VideoDeviceController> weak = device;
    view_->showMessageBox(device->name, text("Messages/StartLiveFailed"), liveView, [this, weak] {
        guarded("MainViewController::open_format_dialog", [&] {
            if (const ControllerPtr d = weak.lock())
                open_format_dialog(d);
        });
    });
}

void MainViewController::show_save_error(const std::wstring& path, const std::wstring& reason)
{
    // Before a file was chosen (no frame came) there is no file to name, only the reason.
    const std::wstring message = path.empty() ? text("Messages/FailedToSaveImage") + L"\n" + reason
                                              : formatted("Messages/ImageNotSaved", path, reason);
    view_->showMessageBox(text("Messages/ErrorMessageTitle"), message, view_, nullptr);
}

void MainViewController::show_folder_unreadable(const char* key, const std::wstring& folder)
{
    view_->showMessageBox(text("Messages/ErrorMessageTitle"), formatted(key, folder), view_, nullptr);
}

void MainViewController::notify_trigger_mode()
{
    // This asks about the selected device, not about one passed in. The ribbon is refreshed for
    // any selection, the box appears only with the trigger enabled.
    const ControllerPtr selected = model_->selected_device();
    if (!selected)
        return;
    update_ribbon();
    if (selected->is_trigger_enabled()) {
        view_->showMessageBox(text("Messages/InfoMessageTitle") + L": " + selected->device_id().display_name(),
                              text("Messages/DeviceStartedInTriggerMode"), view_, nullptr);
    }
}

void MainViewController::open_format_dialog(const ControllerPtr& device)
{
    if (!device->is_valid())
        return;
    device->stop();
    const std::shared_ptr<app::IVideoformatFramerateDialog> dialog = view_->showVideoformatFramerateDialog();
    if (!dialog)
        return;
    // The handler is stored in the dialog's own event. A shared pointer captured there would make
    // the dialog keep itself alive, so it holds a plain one, used while the dialog raises the
    // event.
    app::IVideoformatFramerateDialog* raw = dialog.get();
    // The device may be gone when the dialog closes; on_format_dialog_closed then gets a null
    // pointer.
    std::weak_ptr<app::VideoDeviceController> weak = device;
    dialog->onClose += [this, weak, raw](app::IViewBase*, bool accepted) {
        guarded("MainViewController::on_format_dialog_closed",
                [&] { on_format_dialog_closed(weak.lock(), raw, accepted); });
    };
    std::vector<std::wstring> names;
    for (const int type : device->get_pixelformats())
        names.push_back(helper::utf8_to_wide(cvn_imagesource::image_type_to_string(type)));
    dialog->fill(names, device->source);
}
