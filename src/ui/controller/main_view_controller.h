#pragma once

#include "gx/types/color.h"
#include "gx/types/keys.h"
#include "gx/types/vec2.h"
#include "helper/parameter_container.h"
#include "helper/timeout_controller.h"
#include "imagesource/device_id.h"
#include "imagetypes/image_types.h"
#include "ui/controller/listener_gate.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cvngx {
class Graphics;
}

namespace app {
class IHistogramSettingsView;
class ImageBatch;
struct SaveFailure;
class ILiveView;
class IMainView;
class IMenuButton;
class IParameterView;
class IPropertyView;
class ISequenceSettingsView;
class ISequenceTimerView;
class DeviceInstance;
class IVideoformatFramerateDialog;
struct SequenceViewData;
class IViewBase;
class LiveViewController;
class MainModel;
class PropertyViewController;
class VideoDeviceController;
namespace Plugin {
class PluginBase;
class PluginContext;
} // namespace Plugin
} // namespace app

// The one controller between the main window, the device model and the plug-ins: it builds
// and removes the live views as devices open and close, hands every frame to its live view,
// the histogram and the plug-ins, runs the periodic work of the window's tick, and carries out
// the user's device, view and capture commands.
//
// Threads. Everything runs on the GUI thread except the frame path (on_new_frame and what it
// calls), find_live_view_controller and on_sequence_image_saved, which run on the devices'
// capture threads. The live-view map sits behind a lock of its own, held only to search or
// change the map and copy a pointer out. Every listener, deferred call and timeout of the
// controller catches and logs the standard exceptions of its work: one that reached Qt's
// event loop would end the program.
class MainViewController : public app::TimeoutController {
public:
    using PluginList = std::vector<std::shared_ptr<app::Plugin::PluginBase>>;
    // Makes the plug-ins, in registration order, with the plug-in context. The plug-ins live in
    // a layer above this one, so start-up hands the maker in.
    using PluginFactory = std::function<PluginList(app::Plugin::PluginContext*)>;

    MainViewController(std::shared_ptr<app::IMainView> view, std::shared_ptr<app::MainModel> model, bool snapMode,
                       std::wstring snapPath, PluginFactory makePlugins = {});
    // Touches no widget: the window may be gone. Devices still open are the model's.
    ~MainViewController();
    MainViewController(const MainViewController&) = delete;
    MainViewController& operator=(const MainViewController&) = delete;

    const std::shared_ptr<app::IMainView>& view() const { return view_; }
    const std::shared_ptr<app::MainModel>& model() const { return model_; }
    bool snapMode() const { return snapMode_; }
    // Whether the shut-down of the closing window has begun.
    bool closed() const { return closed_; }

    // --- Live views ---
    void open_live_view(const std::shared_ptr<app::VideoDeviceController>& device);
    void close_live_view(const cvn_imagesource::DeviceID& device);
    // Any thread.
    std::shared_ptr<app::LiveViewController> find_live_view_controller(const cvn_imagesource::DeviceID& device) const;
    std::shared_ptr<app::LiveViewController> currentLiveViewController() const { return currentController_; }
    app::ILiveView* currentLiveView() const { return currentLiveView_; }

    // --- Status bar and notices ---
    void updateDevcieInfo();
    void show_device_lost(const std::wstring& displayName);
    void show_no_images(const std::wstring& displayName, std::function<void()> closed);
    void show_start_failed(const std::shared_ptr<app::VideoDeviceController>& device,
                           const std::shared_ptr<app::ILiveView>& liveView);
    // The image at the path (empty when none was chosen yet) could not be saved, for the reason.
    void show_save_error(const std::wstring& path, const std::wstring& reason);
    // Nothing can be saved into the folder: the key's text names it ("{}") and says why.
    void show_folder_unreadable(const char* key, const std::wstring& folder);
    void notify_trigger_mode();
    // Loads the language chosen in the title bar. A language that cannot be loaded leaves the
    // texts as they are and says in a box which file and why.
    void change_language(const std::wstring& code);
    void open_format_dialog(const std::shared_ptr<app::VideoDeviceController>& device);

    // --- Tick, frames, shut-down ---
    void on_tick();
    void on_new_frame(app::VideoDeviceController* device, const cvn_imagesource::image_descriptor& frame);
    // Saves the window settings, closes every device, waits for the images still queued, ends
    // the plug-ins; then says in a box how many images could not be written, and where, when
    // any were not. Runs once.
    void on_closing();
    // The display has gone: the window can show nothing more and its events no longer come. Does
    // what on_closing has not begun yet, without the window (no live view is touched, no box or
    // progress shown; what a box would say is logged). Runs on the GUI thread, also while
    // on_closing waits below it: a step that has begun is not begun again (whatever it waits for
    // the later steps wait for too).
    void close_without_window();
    // Until the image writer is done, with the finishing progress after half a second (none
    // without the window).
    void wait_for_images();

    // --- Device commands ---
    void show_open_device_dialog();
    void open_device_by_name(const std::wstring& text);
    void close_selected_device();
    void update_device(const std::wstring& text);
    void select_live_view(app::ILiveView* sender);
    // Makes the device's live view the current one, when it is not.
    void mark_live_view(const cvn_imagesource::DeviceID& device);
    void on_start_failed(const std::shared_ptr<app::VideoDeviceController>& device);
    void on_format_dialog_closed(const std::shared_ptr<app::VideoDeviceController>& device,
                                 app::IVideoformatFramerateDialog* dialog, bool accepted);
    void discard_device(const std::shared_ptr<app::VideoDeviceController>& device);
    void on_stream_stalled(const std::shared_ptr<app::VideoDeviceController>& device);
    void fit_zoom_to_view(int32_t width, int32_t height, const std::shared_ptr<app::LiveViewController>& controller);

    // --- The Device tab ---
    void update_ribbon();
    void update_select_device_button();
    void update_pause_button();
    void update_pixelformat_button();
    void update_resolution_button();
    void update_framerate_button();
    void update_videonorm_button();
    void update_inputchannel_button();
    void update_binning_button();
    // The lists of what the selected device offers in its current mode (pixel formats, sizes,
    // rates, norms, input channels, binning modes), refilled after the model changed its mode.
    void update_format_lists();
    std::vector<std::wstring> selectable_device_names();

    // --- The docks' refreshes, called by update_ribbon: each closes its dock when no device is
    // selected ---
    void update_histogram_settings();
    void update_sequence_settings();
    void update_sequence_timer();
    void update_property_view();
    void release_property_controller();
    void update_filter_settings();

    // --- The settings docks' commands ---
    void show_histogram_settings();
    void show_filter_settings();
    void on_filter_enabled_changed(bool enabled);
    void show_property_view();
    // The property dock closes: its controller goes; the next show makes a new one.
    void on_property_dock_closed();
    std::shared_ptr<app::PropertyViewController> propertyController() const { return propertyController_; }

    // --- View commands, keys, help ---
    void zoom_fit();
    void zoom_fill();
    void zoom_to(float factor);
    void zoom_step(bool in);
    void rotate(bool left);
    void flip(bool horizontal);
    void on_key_pressed(cvngx::Keys key);
    void on_key_released(cvngx::Keys key);
    void show_help();

    // --- Capture ---
    void save_image();
    void save_to_sequence();
    void on_sequence_image_saved(app::VideoDeviceController& device, const std::wstring& path);
    void show_sequence_settings();
    void on_sequence_settings_changed(const app::SequenceViewData& data);
    void show_sequence_timer();
    void on_sequence_start_clicked();
    void on_sequence_stop_clicked();
    // Deferred from the model's sequence events to the next tick.
    void on_sequence_started();
    void on_sequence_stopped();
    // A sequence image could not be written; its sequence has stopped. Once the writer is done
    // with the run's images, a box says how many were not written, from which file on, where and
    // why (the loss's entry, taken from the untold ones).
    void on_sequence_write_failed(uint64_t loss);
    // A starting sequence may write over files of its folder (both in UTF-8): true goes on.
    bool ask_overwrite_sequence(const std::string& folder, const std::string& file);

    // The view-state texts ("Zoom", "Angle") shown in the status bar.
    const helper::ParameterContainer& viewState() const { return viewState_; }

    // The histogram dock the frame path serves; set when the dock is shown (any thread reads it).
    void setHistogramDock(const std::shared_ptr<app::IHistogramSettingsView>& dock);
    std::shared_ptr<app::IHistogramSettingsView> histogramDock() const;

private:
    // The steps of the close, in their order; each begins once.
    enum class CloseStep { settings, devices, images, plugins, count };
    void run_close_steps();
    template <typename Work>
    void close_step(CloseStep step, const char* operation, Work&& work);

    // Images the writer could not write, whose box has not been shown: noted on the writer's
    // thread, told at a tick, or by the close's box once the close has begun.
    struct UntoldLoss {
        uint64_t id = 0;
        std::wstring path;
        std::wstring reason;
        std::shared_ptr<const app::ImageBatch> batch; // the images that fell with it, if any
    };
    uint64_t note_loss(const app::SaveFailure& failure);
    std::optional<UntoldLoss> take_loss(uint64_t id);
    // Whether the loss is still untold and its batch still has images in the writer.
    bool loss_unsettled(uint64_t id) const;
    // How many images the loss stands for: its own and those of its batch that fell with it.
    static uint64_t images_of(const UntoldLoss& loss);
    // At the end of the close: one box with every loss not told yet, by folder.
    void tell_untold_losses();

    void subscribe_view();
    // Offers the histogram dock the channels the selected device's formats have, then shows that
    // device's own settings.
    void refresh_histogram_channels();
    void subscribe_model();
    void hand_frame_to_live_view(app::VideoDeviceController& device, const cvn_imagesource::DeviceID& id,
                                 const cvn_imagesource::image_descriptor& frame);
    void update_histogram(const cvn_imagesource::DeviceID& id, const cvn_imagesource::image_descriptor& frame);
    void render_overlays(app::LiveViewController* controller, cvngx::Graphics& graphics);
    void on_view_state_changed(app::LiveViewController* controller, float zoom, float angle, bool horizontalFlip,
                               bool verticalFlip);
    // The zoom and angle the status bar shows: the selected device's view's, empty without one.
    void show_view_state(float zoom, float angle);
    void clear_view_state();
    void on_pixel_position(app::LiveViewController* controller, cvngx::Vec2f position);
    void on_color_picked(cvngx::Vec2i position, const cvngx::Color& colour);
    void set_device_order();
    std::wstring resolve_import_name(const std::wstring& text, bool* cancelled);
    std::shared_ptr<app::LiveViewController> selected_live_view_controller();
    // Runs the step with the selected device's view settings and the current live view, then
    // stores the settings; false (and nothing run) without a selected device or live view.
    template <typename Step>
    bool change_view_settings(Step&& step);

    // Choice handlers of the Device tab.
    void on_device_selected(const std::wstring& text);
    void on_pixelformat_selected(int index);
    void on_resolution_selected(int index);
    void on_framerate_selected(int index);
    void on_videonorm_selected(const std::wstring& text);
    void on_inputchannel_selected(const std::wstring& text);
    void on_binning_selected(const std::wstring& text);
    void toggle_pause(app::IMenuButton* sender);
    void refresh_device_list();

    // The settings dock can be edited while the device it shows runs no sequence.
    void refresh_sequence_settings_enabled();
    // Start or Stop, by whether the selected device's sequence runs.
    void refresh_sequence_timer_buttons();
    // Once the selected device's stopped series is done with (finished), the timer dock shows it
    // once more: a shot the stop overtook is counted, and the writer writes or drops the images
    // still queued, after the refresh at the stop. Until then the tick does not refresh the dock.
    void refresh_sequence_timer_when_finished();
    // Whether the timer dock is open and names a next file that an image has taken since.
    bool sequence_timer_behind(const app::DeviceInstance& instance) const;

    std::shared_ptr<app::IMainView> view_;
    std::shared_ptr<app::MainModel> model_;
    // The model outlives the controller and keeps its listeners: they pass through this gate.
    std::shared_ptr<app::controller::ListenerGate> modelGate_ = std::make_shared<app::controller::ListenerGate>();
    helper::ParameterContainer viewState_;
    cvngx::Vec2i windowPosition_{256, 256};
    cvngx::Vec2i windowSize_{0, 0};

    mutable std::mutex liveViewMutex_; // liveViews_ only
    std::map<cvn_imagesource::DeviceID, std::shared_ptr<app::LiveViewController>> liveViews_;
    app::ILiveView* currentLiveView_ = nullptr;
    std::shared_ptr<app::LiveViewController> currentController_;

    // Whether the Device tab holds the Pause item, which a still image has not.
    bool pauseShown_ = false;

    // The docks the controller watches; their commands fill them in.
    std::weak_ptr<app::ISequenceSettingsView> sequenceSettingsDock_;
    std::weak_ptr<app::ISequenceTimerView> sequenceTimerDock_;
    int64_t lastSequenceRefresh_ = 0;
    std::wstring timerNextFile_; // the next file the timer dock names
    bool sequenceTimerAwaitsFinish_ = false; // refresh_sequence_timer_when_finished has a timeout
    mutable std::mutex histogramDockMutex_; // the capture threads lock the weak pointer
    std::weak_ptr<app::IHistogramSettingsView> histogramDock_;
    std::atomic<bool> histogramSettingsPending_{false}; // a channel refresh waits for the tick
    std::weak_ptr<app::IPropertyView> propertyDock_;
    std::shared_ptr<app::PropertyViewController> propertyController_;
    std::weak_ptr<app::IParameterView> filterDock_;

    bool snapMode_ = false;
    std::wstring snapPath_;
    std::filesystem::path lastSnapPath_; // its image may still wait for the writer
    bool closed_ = false;
    bool withoutWindow_ = false; // the display has gone
    bool closeBegun_[static_cast<size_t>(CloseStep::count)] = {};

    mutable std::mutex lossesMutex_; // untoldLosses_ and nextLoss_: the writer's threads add
    std::vector<UntoldLoss> untoldLosses_;
    uint64_t nextLoss_ = 0;

    // The pixel picked last, shown by the status bar; none since the selected device changed.
    struct PickedPixel {
        cvngx::Vec2i position;
        cvngx::Color colour;
    };
    std::optional<PickedPixel> pickedPixel_;

    std::unique_ptr<app::Plugin::PluginContext> pluginContext_;
};
