/*
 * Ties the main window, the device model and the plug-ins together when the controller is built
 * and takes the ties apart when it is destroyed. Construction prepares the snap folder, registers
 * the plug-ins, restores the window's geometry and only then subscribes to the view and the model.
 * From there window events run through small handlers, mostly inside guarded, into the
 * controller's commands. Plug-ins go the other way: a PluginContext holds a plain pointer to the
 * controller and forwards their requests to its model or view. The live-view map and the histogram
 * dock are shared with the capture threads, so each is reached under its own mutex.
 */
#include "ui/controller/main_view_controller.h"

#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/plugin_broadcast.h"
#include "helper/product.h"
#include "helper/read_file.h"
#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "model/main_model.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view.h"
#include "ui/controller/plugin_registry.h"
#include "ui/controller/window_settings.h"
#include "ui/panels/docks/property_view_controller.h"
#include "ui/plugin/plugin_base.h"
#include "ui/plugin/plugin_context.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

using app::controller::formatted;
using app::controller::guarded;
using app::controller::text;

MainViewController::MainViewController(std::shared_ptr<app::IMainView> view, std::shared_ptr<app::MainModel> model,
                                       bool snapMode, std::wstring snapPath, PluginFactory makePlugins)
    : view_(std::move(view)), model_(std::move(model)), snapMode_(snapMode), snapPath_(std::move(snapPath))
{
    // Both entries exist, empty, before any listener is connected that could show a zoom or an
    // angle.
    viewState_.addStringParameter(L"Zoom", L"");
    viewState_.addStringParameter(L"Angle", L"");

    // One error code serves both calls. For a folder that is merely missing, exists returns false
    // and leaves the code clear, so creation goes on. A folder whose state cannot be read sets the
    // code: creation is skipped and the failure is logged. An empty path touches nothing. Either
    // way construction continues.
    if (snapMode_) {
        // Created with its parents: a snap folder the user named anew is there at the first save.
        std::error_code error;
        const std::filesystem::path folder = helper::to_path(snapPath_);
        if (!snapPath_.empty() && !std::filesystem::exists(folder, error) && !error)
            std::filesystem::create_directories(folder, error);
        if (error)
            spdlog::error("Failed to create Snap Mode Path {}.", error.message());
    }

    // Must exist before makePlugins runs, because the plug-ins receive this pointer.
    pluginContext_ = std::make_unique<app::Plugin::PluginContext>(this);
    // The model draws the plug-ins' overlays into saved images and tells them of closed devices.
    app::install_plugin_broadcast(PluginRegistry::instance());
    // Snap mode makes no plug-ins, even when a factory was handed in. Otherwise all of them are
    // added, in the factory's order, before the single initialize call, so the registry is
    // complete when initialisation starts.
    if (!snapMode_ && makePlugins) {
        for (auto& plugin : makePlugins(pluginContext_.get()))
            PluginRegistry::instance()->add(std::move(plugin));
        PluginRegistry::instance()->initialize();
    }

    view_->setTitle(helper::utf8_to_wide(helper::product_version_string()));
    // Placed on the screens there are now: a place saved on a screen that is gone would leave the
    // frameless window out of reach. Start-up read the file before the window existed and has
    // said what it moved.
    const WindowSettings settings = load_window_settings(view_->screenAreas(), false);
    // The settings hold edges, while the view takes a position and a size: left 100, top 50, right
    // 1380, bottom 770 become position (100, 50) and size (1280, 720). The members are set here
    // directly because the moved and resized handlers are not connected yet.
    windowPosition_ = {settings.left, settings.top};
    windowSize_ = {settings.right - settings.left, settings.bottom - settings.top};
    view_->setGeometry(windowPosition_, windowSize_);

    subscribe_view();
    subscribe_model();

    addTimeout(
        [this] {
            updateDevcieInfo();
            return true;
        },
        1000, -1);
    // The configured devices reopen at the first tick after the window was shown.
    view_->loaded += [this](app::IViewBase*) {
        invokeLater([this] {
            guarded("MainModel::load_application_settings", [this] { model_->load_application_settings(); });
        });
    };

    // Brings the Device tab and the docks to their first state; it comes last, when the plug-ins
    // and all listeners are in place.
    guarded("MainViewController::update_ribbon", [this] { update_ribbon(); });
}

MainViewController::~MainViewController()
{
    // No device may hand a frame to a controller that is gone, and no image writer error may
    // reach it: the model outlives the controller and keeps its listeners, which find the gate
    // shut from here on (a frame inside the controller now is waited for).
    modelGate_->close();
    if (model_) {
        // Emptied because the model lives on, while the window that would put the question to the
        // user belongs to this controller's time.
        model_->overwrite_question = nullptr;
        if (model_->device_count() != 0)
            spdlog::warn("MainViewController: devices still open at release");
        // The wait has a limit, so a slow disk delays the release by seconds at most and does not
        // hold it up for good.
        model_->wait_images_written(std::chrono::seconds(5));
    }
    {
        // The live-view controllers are shared and may outlive this map, so their callbacks are
        // emptied instead of relying on their destruction. The lock is needed because capture
        // threads search the same map.
        std::lock_guard lock(liveViewMutex_);
        for (auto& [id, controller] : liveViews_) {
            controller->drawCallback = nullptr;
            controller->viewChangedCallback = nullptr;
            controller->pixelPositionCallback = nullptr;
        }
    }
    // Withdrawn only while the registry is still the installed receiver; another one installed in
    // the meantime stays.
    if (app::plugin_broadcast().get() == PluginRegistry::instance().get())
        app::install_plugin_broadcast(nullptr);
}

// Connects each window event to one command. The name given to guarded identifies the failed
// operation, so a new handler whose work can throw needs the same wrapper and a name of its own.
void MainViewController::subscribe_view()
{
    using app::IViewBase;
    app::IMainView& v = *view_;
    v.tick += [this](IViewBase*) { on_tick(); };
    // Flushed at once: when stdout is a pipe or a file it is buffered, and a process waiting for
    // this line would get it late.
    v.loaded += [](IViewBase*) {
        std::fputs("mainview_on_load\n", stdout);
        std::fflush(stdout);
    };
    v.closing += [this](IViewBase*) { on_closing(); };
    // This and the next handler keep the last known geometry in the controller, so it can be read
    // without asking the window.
    v.resized += [this](IViewBase*, cvngx::Vec2i size) { windowSize_ = size; };
    v.moved += [this](IViewBase*, cvngx::Vec2i position) { windowPosition_ = position; };
    v.language_changed += [this](IViewBase*, std::wstring code) {
        guarded("MainViewController::change_language", [&] { change_language(code); });
    };
    v.help_clicked += [this](IViewBase*) { show_help(); };
    v.key_pressed += [this](IViewBase*, cvngx::Keys key) {
        guarded("MainViewController::on_key_pressed", [&] { on_key_pressed(key); });
    };
    v.key_released += [this](IViewBase*, cvngx::Keys key) {
        guarded("MainViewController::on_key_released", [&] { on_key_released(key); });
    };
    v.open_device_clicked += [this](IViewBase*, const std::wstring&) {
        guarded("MainViewController::show_open_device_dialog", [this] { show_open_device_dialog(); });
    };
    v.close_device_clicked += [this](IViewBase*) {
        guarded("MainViewController::close_selected_device", [this] { close_selected_device(); });
    };
    v.save_image_clicked += [this](IViewBase*) { save_image(); };
    v.save_to_sequence_clicked += [this](IViewBase*) {
        guarded("MainViewController::save_to_sequence", [this] { save_to_sequence(); });
    };
    // A sender that is not a live view turns into null in the cast, so select_live_view has to
    // cope with null.
    v.live_view_selected += [this](IViewBase* sender) {
        guarded("MainViewController::select_live_view",
                [&] { select_live_view(dynamic_cast<app::ILiveView*>(sender)); });
    };
    v.zoom_fit_clicked += [this](IViewBase*) { guarded("MainViewController::zoom_fit", [this] { zoom_fit(); }); };
    v.zoom_fill_clicked += [this](IViewBase*) { guarded("MainViewController::zoom_fill", [this] { zoom_fill(); }); };
    v.zoom_selected += [this](IViewBase*, float factor) {
        guarded("MainViewController::zoom_selected", [&] { zoom_to(factor); });
    };
    // The flag gives the direction here and in the handlers below: true is in, left or horizontal,
    // false is out, right or vertical.
    v.zoom_in_clicked += [this](IViewBase*) { guarded("MainViewController::zoom_in", [this] { zoom_step(true); }); };
    v.zoom_out_clicked += [this](IViewBase*) { guarded("MainViewController::zoom_out", [this] { zoom_step(false); }); };
    v.rotate_left_clicked += [this](IViewBase*) {
        guarded("MainViewController::rotate_left", [this] { rotate(true); });
    };
    v.rotate_right_clicked += [this](IViewBase*) {
        guarded("MainViewController::rotate_right", [this] { rotate(false); });
    };
    v.flip_horizontal_clicked += [this](IViewBase*) {
        guarded("MainViewController::flip_horizontal", [this] { flip(true); });
    };
    v.flip_vertical_clicked += [this](IViewBase*) {
        guarded("MainViewController::flip_vertical", [this] { flip(false); });
    };
    v.settings_clicked += [this](IViewBase*, const std::wstring&) {
        guarded("MainViewController::show_property_view", [this] { show_property_view(); });
    };
    v.sequence_settings_clicked += [this](IViewBase*) {
        guarded("MainViewController::show_sequence_settings", [this] { show_sequence_settings(); });
    };
    v.sequence_timer_clicked += [this](IViewBase*) {
        guarded("MainViewController::show_sequence_timer", [this] { show_sequence_timer(); });
    };
    v.histogram_clicked += [this](IViewBase*) {
        guarded("MainViewController::show_histogram_settings", [this] { show_histogram_settings(); });
    };
    v.filter_clicked += [this](IViewBase*) {
        guarded("MainViewController::show_filter_settings", [this] { show_filter_settings(); });
    };
}

// Success returns from inside the try block. Every other outcome, a plain false or an exception,
// fills in file, reason and logged and falls through to one shared log entry and one box. The
// std::exception handler has to stay last, since it would also catch the more specific types.
void MainViewController::change_language(const std::wstring& code)
{
    // The file looked for first, named when there is none at all.
    std::wstring file = helper::from_path(helper::to_path(helper::data_directory()) / (code + L".json"));
    // Two wordings of the same failure: reason is the localised text for the box, logged the
    // untranslated one for the log.
    std::wstring reason;
    std::string logged;
    try {
        if (Localization::loadLanguageFile(code))
            return;
        reason = text("Messages/OpenFileMissing");
        logged = "no language file for it exists";
    } catch (const helper::file_read_error& e) {
        file = helper::from_path(e.path1());
        reason = formatted("Messages/LanguageFileUnreadable", helper::wide_for_message(e.reason()));
        logged = e.what();
    } catch (const nlohmann::json::exception& e) {
        // A JSON exception carries no path, so the file is asked for separately. That lookup can
        // throw too; its own handler keeps such an exception from leaving change_language before
        // the user is told.
        try {
            if (const std::wstring chosen = Localization::languageFileOf(code); !chosen.empty())
                file = chosen;
        } catch (const std::exception&) {
            // The file that was there a moment ago: the path looked for first stands for it.
        }
        reason = formatted("Messages/LanguageFileDamaged", helper::wide_for_message(e.what()));
        logged = e.what();
    } catch (const std::filesystem::filesystem_error& e) {
        // The data directory cannot be listed.
        file = helper::from_path(e.path1());
        // The box already names the file, so it gets only the system's message for the error code;
        // the longer what() text goes to the log.
        reason = formatted("Messages/LanguageFileUnreadable", helper::wide_for_message(e.code().message()));
        logged = e.what();
    } catch (const std::exception& e) {
        reason = formatted("Messages/LanguageFileUnreadable", helper::wide_for_message(e.what()));
        logged = e.what();
    }
    spdlog::error("The language '{}' cannot be loaded from '{}': {}; the language stays '{}'",
                  helper::utf8_for_log(code), helper::utf8_for_log(file), logged,
                  helper::utf8_for_log(Localization::getLanguage()));
    view_->showMessageBox(text("Messages/ErrorMessageTitle"), formatted("Messages/LanguageFileFailed", file, reason),
                          view_, nullptr);
}

void MainViewController::setHistogramDock(const std::shared_ptr<app::IHistogramSettingsView>& dock)
{
    // Assigning a weak pointer while another thread locks it is a data race, so both accessors
    // take the mutex.
    std::lock_guard lock(histogramDockMutex_);
    histogramDock_ = dock;
}

std::shared_ptr<app::IHistogramSettingsView> MainViewController::histogramDock() const
{
    std::lock_guard lock(histogramDockMutex_);
    // The result keeps the dock alive for as long as the caller holds it. It is null when no dock
    // was set or the dock is gone, so callers must test it.
    return histogramDock_.lock();
}

// --- The plug-in context: the plug-ins' way to the devices and the window ---

namespace app::Plugin {

// The pointer is not owned. The controller owns this context and destroys it with itself, so the
// two end together.
PluginContext::PluginContext(MainViewController* controller_) : controller(controller_) {}

PluginContext::~PluginContext() = default;

// Collects shared pointers into a new list, so a plug-in can keep using an entry after the model
// has dropped the device. The list is a snapshot: devices opened later are missing from it, and it
// is empty when none is open.
std::vector<std::shared_ptr<VideoDeviceController>> PluginContext::getDevices()
{
    std::vector<std::shared_ptr<VideoDeviceController>> result;
    const std::shared_ptr<MainModel> model = controller->model();
    for (const auto& [id, instance] : model->devices())
        result.push_back(instance->controller());
    return result;
}

IPropertyView* PluginContext::createPropertyView(const std::wstring& title)
{
    // The local copy keeps the window object alive for the duration of the call, here and in the
    // button methods below.
    const std::shared_ptr<IMainView> view = controller->view();
    return view->createPropertyView(title);
}

IMenuButton* PluginContext::addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
{
    const std::shared_ptr<IMainView> view = controller->view();
    return view->addMenuButton(tab, group, item);
}

IMenuButton* PluginContext::addQuickAccessButton(const std::wstring& name, const std::wstring& icon)
{
    const std::shared_ptr<IMainView> view = controller->view();
    return view->addQuickAccessButton(name, icon);
}

IMenuListButton* PluginContext::addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                                  const std::wstring& item)
{
    const std::shared_ptr<IMainView> view = controller->view();
    return view->addMenuListButton(tab, group, item);
}

// Gives null when there is no model, so a plug-in has to check the result before using it.
std::shared_ptr<VideoDeviceController> PluginContext::selectedDevice()
{
    const std::shared_ptr<MainModel> model = controller->model();
    return model ? model->selected_device() : nullptr;
}

// Null also stands for a missing controller or model, not only for a search without a result. The
// raw pointer gives the caller no ownership of the histogram.
Histogram* PluginContext::findHistogram(const cvn_imagesource::DeviceID& device)
{
    const std::shared_ptr<MainModel> model = controller ? controller->model() : nullptr;
    return model ? model->find_histogram(device) : nullptr;
}

} // namespace app::Plugin
