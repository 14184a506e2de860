// The Device tab of the ribbon: the eight items of the selected device, refreshed on every
// change of selection or format, and the choices made in them.

#include "ui/controller/main_view_controller.h"

#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/command_rules.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view.h"
#include "ui/controller/plugin_registry.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

using app::controller::deviceGroup;
using app::controller::deviceTab;
using app::controller::text;
using ControllerPtr = std::shared_ptr<app::VideoDeviceController>;

namespace {

// Builds both the list entries and the current size, for example "1920x1080". Since the checked
// entry is found by its text, both must come from here.
std::wstring sizeText(int width, int height)
{
    return std::to_wstring(width) + L"x" + std::to_wstring(height);
}

// Steps 2 to 6 of filling a list item: the entries, the checked one, and the handler as the
// item's only listener.
void fillList(app::IMenuListButton& item, const wchar_t* icon, const std::vector<std::wstring>& entries,
              const std::wstring* checked, Event<std::wstring, int>::Listener handler)
{
    // With the listeners gone first, events raised while the list is emptied and refilled reach no
    // handler, so a refresh is not mistaken for a choice.
    item.selected_index_changed.clear();
    item.clear();
    item.setIcon(icon);
    for (const auto& entry : entries)
        item.addItem(entry);
    // The entry is chosen by text, so checked must be spelled exactly like one of the entries;
    // null checks nothing.
    if (checked)
        item.setSelectedItem(*checked);
    // The handler is attached last, once the checked entry is set. Clearing again guarantees that
    // it is the only one, however often the list is refilled.
    item.selected_index_changed.clear();
    item.selected_index_changed += std::move(handler);
}

std::vector<std::wstring> wideList(const std::vector<std::string>& texts)
{
    std::vector<std::wstring> result;
    for (const auto& t : texts)
        result.push_back(helper::utf8_to_wide(t));
    return result;
}

} // namespace

// Brings the whole ribbon in line with the selected device. The device button comes before the
// format lists because it may remove their items so that these are made again after Pause.
// Plug-ins are told last, when the built-in items are up to date.
void MainViewController::update_ribbon()
{
    const bool selected = static_cast<bool>(model_->selected_device());
    update_select_device_button();
    update_format_lists();
    update_histogram_settings();
    update_sequence_settings();
    update_sequence_timer();
    update_property_view();
    update_filter_settings();
    view_->setCaptureEnabled(selected);
    view_->setViewEnabled(selected);
    view_->setDeviceEnabled(selected);
    // Without a device the flip buttons keep their last state; setViewEnabled(false) has already
    // been called for them by then.
    if (const ControllerPtr device = model_->selected_device()) {
        const app::ViewSettings settings = device->view_settings();
        view_->setFlipChecked(settings.vertical_flip, settings.horizontal_flip);
    }
    updateDevcieInfo();
    PluginRegistry::instance()->updateUi();
}

// A newly made item goes to the end of its group, so the order of these calls is the order in
// which fresh items appear on the tab.
void MainViewController::update_format_lists()
{
    update_pixelformat_button();
    update_resolution_button();
    update_framerate_button();
    update_videonorm_button();
    update_inputchannel_button();
    update_binning_button();
}

// Filters the device list down to what can be switched to: the selected device itself, the image
// import entry, and devices that no live view has open. With cameras A, B and C, where A is
// selected and B is open, the result is A and C.
std::vector<std::wstring> MainViewController::selectable_device_names()
{
    std::vector<std::wstring> names;
    const ControllerPtr selected = model_->selected_device();
    if (!selected)
        return names;
    // The import entry is recognised by its translated display name, so it is offered even while
    // an imported image is open.
    const std::wstring import = text("Messages/ImportImage");
    const app::MainModel::DeviceMap open = model_->devices();
    for (const auto& entry : app::VideoDeviceController::get_device_list()) {
        const std::wstring name = entry.display_name();
        // Whole identities: two cameras of one model may share a serial scheme, never both.
        if (entry == selected->device_id()) {
            names.push_back(name);
            continue;
        }
        if (name == import) {
            names.push_back(name);
            continue;
        }
        bool shown = false;
        // The comparison uses the identity held by each open controller, not the key of the map.
        for (const auto& [id, instance] : open)
            shown = shown || instance->controller()->device_id() == entry;
        if (!shown)
            names.push_back(name);
    }
    // A selected source that is no camera is appended by name, so that the list has an entry to
    // check for it.
    if (!selected->is_camera)
        names.push_back(selected->device_id().display_name());
    return names;
}

// Runs each time the list is about to open and fetches the device names anew. It changes only the
// entries and the checked one; the listeners set up by update_select_device_button stay, as one of
// them is running at this moment.
void MainViewController::refresh_device_list()
{
    app::IMenuListButton* item = view_->addMenuListButton(deviceTab(), deviceGroup(), text("Menu/Items/SelectDevice"));
    if (!item)
        return;
    item->clear();
    for (const auto& name : selectable_device_names())
        item->addItem(name);
    if (const ControllerPtr selected = model_->selected_device())
        item->setSelectedItem(selected->device_id().display_name());
}

// Without a device both the list and Pause disappear. With a selected device that is not valid the
// existing items are left untouched.
void MainViewController::update_select_device_button()
{
    const std::wstring key = text("Menu/Items/SelectDevice");
    const ControllerPtr selected = model_->selected_device();
    if (!selected) {
        view_->removeMenuButton(deviceTab(), deviceGroup(), key);
        view_->removeMenuButton(deviceTab(), deviceGroup(), text("Menu/Items/Pause"));
        // Must follow the removal: the flag tells the next camera that Pause will be a new item
        // and the group's order has to be rebuilt.
        pauseShown_ = false;
        return;
    }
    if (selected->is_valid()) {
        // The flag is false for the first camera after no device too; removing items that are not
        // there is harmless, since the view ignores unknown ones.
        if (selected->is_camera && !pauseShown_) {
            // Pause comes back after a still image, which kept items that belong after it. A new
            // item goes to the end of the group: those items go and the builders that follow
            // make them again, after Pause.
            for (const char* later : {"Menu/Items/Pixelformat", "Menu/Items/Resolution", "Menu/Items/Framerate",
                                      "Menu/Items/Videonorms", "Menu/Items/InputChannels", "Menu/Items/BinningFactor"})
                view_->removeMenuButton(deviceTab(), deviceGroup(), text(later));
        }
        if (app::IMenuListButton* item = view_->addMenuListButton(deviceTab(), deviceGroup(), key)) {
            // The same sequence as in fillList, written out because this item also has
            // about_to_show. No entry is checked here; refresh_device_list does that when the list
            // opens.
            item->selected_index_changed.clear();
            item->clear();
            item->setIcon(L"device.png");
            for (const auto& name : selectable_device_names())
                item->addItem(name);
            item->about_to_show.clear();
            // The list is refilled on opening, so a device opened or closed since the last ribbon
            // update is taken into account.
            item->about_to_show += [this](app::IViewBase*) {
                app::controller::guarded("MainViewController::refresh_device_list", [this] { refresh_device_list(); });
            };
            item->selected_index_changed.clear();
            // The name is passed on rather than the index, because the refill on opening can
            // change the positions. No guard is needed here: on_device_selected catches standard
            // exceptions itself.
            item->selected_index_changed += [this](app::IViewBase*, std::wstring chosen, int) {
                on_device_selected(chosen);
            };
        }
    }
    // Comes after the device list so that a new Pause item stands behind it, and before the format
    // lists are built.
    update_pause_button();
}

// Shows the action the next press will take: "Start" while paused, "Stop" while running. The
// format handlers call it again after a change, as that may have altered the paused state.
void MainViewController::update_pause_button()
{
    const ControllerPtr selected = model_->selected_device();
    if (!selected || !selected->is_valid())
        return;
    const std::wstring key = text("Menu/Items/Pause");
    // A still image has nothing to pause. Recording the removal lets a later camera restore the
    // order of the group.
    if (!selected->is_camera) {
        view_->removeMenuButton(deviceTab(), deviceGroup(), key);
        pauseShown_ = false;
        return;
    }
    app::IMenuButton* item = view_->addMenuButton(deviceTab(), deviceGroup(), key);
    // The view answers null when the three texts already name an item of the other kind; Pause
    // then counts as not shown.
    pauseShown_ = item != nullptr;
    if (!item)
        return;
    if (selected->is_paused()) {
        item->setText(text("Menu/Items/Start"));
        item->setIcon(L"start.png");
    } else {
        item->setText(text("Menu/Items/Stop"));
        item->setIcon(L"stop.png");
    }
    // This method runs many times on the same item. Without the clear, listeners would pile up,
    // and two of them would pause and resume on a single press.
    item->clicked.clear();
    item->clicked += [this](app::IViewBase* sender) {
        // A sender that is no menu button becomes null here, which toggle_pause accepts.
        app::controller::guarded("MainViewController::toggle_pause",
                                 [&] { toggle_pause(dynamic_cast<app::IMenuButton*>(sender)); });
    };
}

// Switches the stream first and then the label, so a failing pause or resume leaves the old text.
// The label is set directly instead of through update_pause_button, which would clear the clicked
// listeners while one of them is running.
void MainViewController::toggle_pause(app::IMenuButton* sender)
{
    const ControllerPtr selected = model_->selected_device();
    if (!selected)
        return;
    if (selected->is_paused()) {
        selected->resume();
        if (sender) {
            sender->setText(text("Menu/Items/Stop"));
            sender->setIcon(L"stop.png");
        }
    } else {
        selected->pause();
        if (sender) {
            sender->setText(text("Menu/Items/Start"));
            sender->setIcon(L"start.png");
        }
    }
    update_property_view();
}

void MainViewController::update_pixelformat_button()
{
    const std::wstring key = text("Menu/Items/Pixelformat");
    const ControllerPtr selected = model_->selected_device();
    if (!selected) {
        view_->removeMenuButton(deviceTab(), deviceGroup(), key);
        return;
    }
    // An invalid device leaves the item as it was, whereas a missing device or an empty list
    // removes it. The resolution and frame rate items follow the same rule.
    if (!selected->is_valid())
        return;
    const std::vector<int> types = selected->get_pixelformats();
    if (types.empty()) {
        view_->removeMenuButton(deviceTab(), deviceGroup(), key);
        return;
    }
    app::IMenuListButton* item = view_->addMenuListButton(deviceTab(), deviceGroup(), key);
    if (!item)
        return;
    // The names keep the order of get_pixelformats, because on_pixelformat_selected uses the
    // chosen index in that list.
    std::vector<std::wstring> names;
    for (const int type : types)
        names.push_back(helper::utf8_to_wide(cvn_imagesource::image_type_to_string(type)));
    const std::wstring current = helper::utf8_to_wide(cvn_imagesource::image_type_to_string(selected->get_videoformat().type));
    fillList(*item, L"Pixelformat.png", names, &current,
             [this](app::IViewBase*, std::wstring, int index) { on_pixelformat_selected(index); });
    updateDevcieInfo();
}

void MainViewController::update_resolution_button()
{
    const std::wstring key = text("Menu/Items/Resolution");
    const ControllerPtr selected = model_->selected_device();
    if (!selected) {
        view_->removeMenuButton(deviceTab(), deviceGroup(), key);
        return;
    }
    if (!selected->is_valid())
        return;
    const cvn_imagesource::video_format_info format = selected->get_videoformat();
    // Only the sizes of the current pixel format are offered, so this list has to be rebuilt when
    // the format changes.
    const auto sizes = selected->get_resolutions(format.type);
    if (sizes.empty()) {
        view_->removeMenuButton(deviceTab(), deviceGroup(), key);
        return;
    }
    app::IMenuListButton* item = view_->addMenuListButton(deviceTab(), deviceGroup(), key);
    if (!item)
        return;
    std::vector<std::wstring> names;
    for (const auto& [w, h] : sizes)
        names.push_back(sizeText(w, h));
    const std::wstring current = sizeText(format.width, format.height);
    fillList(*item, L"VideoFormat.png", names, &current,
             [this](app::IViewBase*, std::wstring, int index) { on_resolution_selected(index); });
    updateDevcieInfo();
}

void MainViewController::update_framerate_button()
{
    const std::wstring key = text("Menu/Items/Framerate");
    const ControllerPtr selected = model_->selected_device();
    if (!selected) {
        view_->removeMenuButton(deviceTab(), deviceGroup(), key);
        return;
    }
    if (!selected->is_valid())
        return;
    if (!selected->has_framerates()) {
        view_->removeMenuButton(deviceTab(), deviceGroup(), key);
        return;
    }
    app::IMenuListButton* item = view_->addMenuListButton(deviceTab(), deviceGroup(), key);
    if (!item)
        return;
    std::vector<std::wstring> names;
    for (const float rate : selected->get_framerates())
        names.push_back(helper::utf8_to_wide(app::format_framerate(rate)));
    // Current rate and entries are compared as two-decimal texts, so small float differences do
    // not matter: 29.97003 and 29.97 both read "29.97". The handler takes the index, which keeps
    // the exact value.
    const std::wstring current = helper::utf8_to_wide(app::format_framerate(selected->get_framerate()));
    fillList(*item, L"Framerate.png", names, &current,
             [this](app::IViewBase*, std::wstring, int index) { on_framerate_selected(index); });
}

namespace {

// The rule of the last three items: absent without a device and for a valid device without
// the feature; otherwise the item.
app::IMenuListButton* listButton(app::IMainView& view, const ControllerPtr& selected, const std::wstring& key,
                                 bool (app::VideoDeviceController::*has)())
{
    // An invalid device passes this test without being asked for the feature and gets its item,
    // unlike in the three builders above, which return early.
    if (!selected || (selected->is_valid() && !((*selected).*has)())) {
        view.removeMenuButton(deviceTab(), deviceGroup(), key);
        return nullptr;
    }
    return view.addMenuListButton(deviceTab(), deviceGroup(), key);
}

} // namespace

void MainViewController::update_videonorm_button()
{
    const ControllerPtr selected = model_->selected_device();
    app::IMenuListButton* item =
        listButton(*view_, selected, text("Menu/Items/Videonorms"), &app::VideoDeviceController::has_videonorms);
    if (!item)
        return;
    // Reached only with a device, since listButton answers null without one. The same holds for
    // the input channel and binning items.
    const std::wstring current = helper::utf8_to_wide(selected->get_videonorm());
    fillList(*item, L"videonorm.png", wideList(selected->get_videonorms()), &current,
             [this](app::IViewBase*, std::wstring chosen, int) { on_videonorm_selected(chosen); });
}

void MainViewController::update_inputchannel_button()
{
    const ControllerPtr selected = model_->selected_device();
    app::IMenuListButton* item = listButton(*view_, selected, text("Menu/Items/InputChannels"),
                                            &app::VideoDeviceController::has_inputchannels);
    if (!item)
        return;
    const std::wstring current = helper::utf8_to_wide(selected->get_inputchannel());
    fillList(*item, L"InputChannel.png", wideList(selected->get_inputchannels()), &current,
             [this](app::IViewBase*, std::wstring chosen, int) { on_inputchannel_selected(chosen); });
}

void MainViewController::update_binning_button()
{
    const ControllerPtr selected = model_->selected_device();
    app::IMenuListButton* item = listButton(*view_, selected, text("Menu/Items/BinningFactor"),
                                            &app::VideoDeviceController::has_BinningModes);
    if (!item)
        return;
    const std::wstring current = helper::utf8_to_wide(selected->get_BinningMode());
    fillList(*item, L"BinningSkipping.png", wideList(selected->get_BinningModes()), &current,
             [this](app::IViewBase*, std::wstring chosen, int) { on_binning_selected(chosen); });
}

// --- Choices ---

void MainViewController::on_device_selected(const std::wstring& chosen)
{
    // This runs as an event listener, so a failure to open the device is logged here instead of
    // travelling on into the code that raised the event.
    try {
        update_device(chosen);
    } catch (const std::exception& e) {
        spdlog::error("failed to set device: {} \n", e.what());
    }
}

// Keeps the picture size as close as the new format allows, since the old size may not exist
// there. Coming from 1920x1080 (2073600 pixels) with 1280x720 and 1600x1200 on offer, it takes
// 1600x1200.
void MainViewController::on_pixelformat_selected(int index)
{
    try {
        const ControllerPtr selected = model_->selected_device();
        if (!selected)
            return;
        // The list is read again, as the menu may have been filled from an older one; hence the
        // range check before the index is used.
        const std::vector<int> types = selected->get_pixelformats();
        if (index < 0 || static_cast<size_t>(index) >= types.size()) {
            spdlog::error("cmdPixelformat->selected_index_changed: Invalid index {}", index);
            return;
        }
        const int type = types[static_cast<size_t>(index)];
        const cvn_imagesource::video_format_info current = selected->get_videoformat();
        // Choosing the current format again must not set it and start the stream anew.
        if (type == current.type)
            return;
        const auto size = app::nearest_resolution(selected->get_resolutions(type), current.width, current.height);
        if (!size) {
            spdlog::error("cmdPixelformat->selected_index_changed: no size offered for {}",
                          cvn_imagesource::image_type_to_string(type));
            return;
        }
        // start follows the change so that the stream runs with the new format; the button and
        // property view are then refreshed from the resulting state.
        model_->set_videoformat(type, size->first, size->second);
        model_->start();
        update_pause_button();
        update_property_view();
    } catch (const std::exception& e) {
        spdlog::error("failed toset pixelformat: {} \n", e.what());
    }
}

void MainViewController::on_resolution_selected(int index)
{
    try {
        if (const ControllerPtr selected = model_->selected_device()) {
            const cvn_imagesource::video_format_info current = selected->get_videoformat();
            const auto sizes = selected->get_resolutions(current.type);
            if (index >= 0 && static_cast<size_t>(index) < sizes.size()) {
                const auto [width, height] = sizes[static_cast<size_t>(index)];
                // Leaves the whole method, so for an unchanged size neither the stream nor the
                // views are touched.
                if (width == current.width && height == current.height)
                    return;
                model_->set_videoformat(current.type, width, height);
                // The order matters: images of the old size are released and the zoom is fitted to
                // the new one before start lets new frames arrive. Plug-ins hear of the change
                // only once the stream has been started.
                if (currentController_)
                    currentController_->releaseImages();
                fit_zoom_to_view(width, height, currentController_);
                model_->start();
                PluginRegistry::instance()->onVideoFormatChanged(selected->device_id());
            } else {
                spdlog::error("cmdResolution->selected_index_changed: Invalid index {}", index);
            }
        }
        // Reached after an invalid index or without a device as well; both updates then merely
        // show the present state.
        update_pause_button();
        update_property_view();
    } catch (const std::exception& e) {
        spdlog::error("failed to set resolution: {} \n", e.what());
    }
}

void MainViewController::on_framerate_selected(int index)
{
    try {
        const ControllerPtr selected = model_->selected_device();
        if (!selected)
            return;
        const std::vector<float> rates = selected->get_framerates();
        // An index outside the list is ignored without a log entry. The rate is taken from the
        // list and not parsed from the menu text, which is rounded to two decimals.
        if (index < 0 || static_cast<size_t>(index) >= rates.size())
            return;
        model_->set_framerate(rates[static_cast<size_t>(index)]);
        update_pause_button();
        update_property_view();
    } catch (const std::exception& e) {
        spdlog::error("failed to set framerate: {} \n", e.what());
    }
}

void MainViewController::on_videonorm_selected(const std::wstring& chosen)
{
    try {
        // The entries were widened from the device's UTF-8 names, so converting back yields the
        // name the model is given. The input channel and binning handlers do the same.
        model_->set_videonorm(helper::wide_to_utf8(chosen));
        update_pause_button();
    } catch (const std::exception& e) {
        spdlog::error("failed to set videonorm: {} \n", e.what());
    }
}

void MainViewController::on_inputchannel_selected(const std::wstring& chosen)
{
    try {
        model_->set_inputchannel(helper::wide_to_utf8(chosen));
        update_pause_button();
    } catch (const std::exception& e) {
        spdlog::error("failed to set inputChannel: {} \n", e.what());
    }
}

void MainViewController::on_binning_selected(const std::wstring& chosen)
{
    try {
        // The inner try deals with a refused mode: the user is told and the stream started again,
        // after which the button and property view are still refreshed. The outer one logs
        // whatever fails in that recovery or in the refresh.
        try {
            model_->set_BinningMode(helper::wide_to_utf8(chosen));
        } catch (const std::exception& e) {
            // Passing view_ as the holder keeps the main view alive until the box has closed;
            // nothing needs to run afterwards, so closed is null.
            view_->showMessageBox(L"Error", helper::utf8_to_wide(fmt::format("Failed to set Binning/Skipping:\n{}", e.what())),
                                  view_, nullptr);
            model_->start();
        }
        update_pause_button();
        update_property_view();
    } catch (const std::exception& e) {
        spdlog::error("failed to set binning: {} \n", e.what());
    }
}
