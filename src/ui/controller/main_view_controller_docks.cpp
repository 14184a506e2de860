// The main controller's settings docks of the selected device: the histogram, the filters and
// the camera properties.

#include "ui/controller/main_view_controller.h"

#include "filter/filter_pipeline.h"
#include "model/histogram.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view.h"
#include "ui/panels/docks/histogram_settings_view.h"
#include "ui/panels/docks/parameter_view.h"
#include "ui/panels/docks/property_view.h"
#include "ui/panels/docks/property_view_controller.h"

#include <algorithm>
#include <functional>
#include <utility>

using app::controller::guarded;
using ControllerPtr = std::shared_ptr<app::VideoDeviceController>;

namespace {

// The histogram of the selected device; null when none is selected.
app::Histogram* selected_histogram(const app::MainModel& model)
{
    const ControllerPtr selected = model.selected_device();
    return selected ? model.find_histogram(selected->device_id()) : nullptr;
}

// Changes a setting of the selected device's histogram and has the dock draw it again at once:
// a stopped or paused device sends no frame that would, and the curves of the old setting would
// stay. A paused device is drawn from its picture, which is what its view shows.
void change_histogram_setting(const app::MainModel& model, const std::shared_ptr<app::IHistogramSettingsView>& dock,
                              const std::function<void(app::Histogram&)>& change)
{
    const ControllerPtr selected = model.selected_device();
    app::Histogram* histogram = selected ? model.find_histogram(selected->device_id()) : nullptr;
    if (!histogram)
        return;
    change(*histogram);
    if (selected->is_paused()) {
        const app::SnapResult picture = selected->snap_image();
        if (picture.image)
            histogram->update(picture.image->descriptor);
    }
    if (dock)
        dock->repaint();
}

std::vector<std::wstring> filter_names(const std::vector<FilterPipeline::FilterPtr>& filters)
{
    std::vector<std::wstring> names;
    for (const auto& filter : filters)
        names.push_back(filter->name);
    return names;
}

} // namespace

// --- Histogram ---

void MainViewController::show_histogram_settings()
{
    const std::shared_ptr<app::IHistogramSettingsView> dock = view_->showHistogramSettings();
    if (!dock)
        return;
    if (!histogramDock()) {
        dock->channels_changed += [this](app::IViewBase*, std::wstring channels) {
            guarded("Histogram::setChannels", [&] {
                change_histogram_setting(*model_, histogramDock(), [&](app::Histogram& h) { h.setChannels(channels); });
            });
        };
        dock->display_mode_changed += [this](app::IViewBase*, std::wstring mode) {
            guarded("Histogram::setDisplayMode", [&] {
                change_histogram_setting(*model_, histogramDock(), [&](app::Histogram& h) { h.setDisplayMode(mode); });
            });
        };
        dock->show_zeros_changed += [this](app::IViewBase*, bool show) {
            guarded("Histogram::setShowZeros", [&] {
                change_histogram_setting(*model_, histogramDock(), [&](app::Histogram& h) { h.setShowZeros(show); });
            });
        };
        dock->draw += [this](app::IViewBase*, cvngx::Graphics& graphics, int width, int height) {
            guarded("Histogram::draw", [&] {
                // Three strips of this height stack in the area; a dock too low for one draws nothing.
                const int strip = height / 3 - 13;
                if (strip <= 0)
                    return;
                if (app::Histogram* histogram = selected_histogram(*model_))
                    histogram->draw(graphics, 0, 5, width, strip);
            });
        };
        setHistogramDock(dock);
    }
    refresh_histogram_channels();
}

void MainViewController::refresh_histogram_channels()
{
    const auto dock = histogramDock();
    const ControllerPtr selected = model_->selected_device();
    app::Histogram* histogram = selected_histogram(*model_);
    if (!dock || !selected || !histogram)
        return;
    const auto colour = [](int type) { return type != cvn_imagesource::MONO8 && type != cvn_imagesource::MONO16; };
    const std::vector<int> types = selected->get_pixelformats();
    dock->setSettings(colour(selected->get_videoformat().type), std::any_of(types.begin(), types.end(), colour));
    // A refilled list keeps the text it showed, which may be another device's: the device shown
    // now gets its own back, as soon as its choices are offered.
    dock->setSelection(histogram->getShowZeros(), histogram->getDisplayMode(), histogram->getChannels());
}

void MainViewController::update_histogram_settings()
{
    const auto dock = histogramDock();
    if (!dock)
        return;
    if (selected_histogram(*model_)) {
        refresh_histogram_channels();
        return;
    }
    setHistogramDock(nullptr);
    view_->closeHistogramSettings();
}

// --- Filters ---

void MainViewController::show_filter_settings()
{
    const std::shared_ptr<app::IParameterView> dock = view_->showFilterSettings();
    if (!dock || filterDock_.lock())
        return;
    const ControllerPtr selected = model_->selected_device();
    // Without a device the dock stays empty and unwatched: the next command with one fills it.
    if (!selected)
        return;
    dock->setContainerNames(filter_names(selected->filters().getFilters()));
    dock->enabled_changed += [this](app::IViewBase*, bool enabled) {
        guarded("MainViewController::on_filter_enabled_changed", [&] { on_filter_enabled_changed(enabled); });
    };
    dock->container_selected += [this](app::IViewBase*, std::wstring) {
        guarded("MainViewController::update_filter_settings", [this] { update_filter_settings(); });
    };
    filterDock_ = dock;
    update_filter_settings();
}

void MainViewController::update_filter_settings()
{
    const auto dock = filterDock_.lock();
    if (!dock)
        return;
    dock->clearParameters();
    const ControllerPtr selected = model_->selected_device();
    if (!selected) {
        filterDock_.reset();
        view_->closeFilterSettings();
        return;
    }
    const bool allowed = selected->filters_allowed();
    const std::wstring name = dock->currentContainerName();
    for (const auto& filter : selected->filters().getFilters()) {
        if (filter->name != name)
            continue;
        const bool enabled = filter->isEnabled();
        if (enabled)
            dock->showParameters(filter->parameterList());
        dock->setContainerEnabled(enabled);
        break;
    }
    dock->setEnabled(allowed);
}

void MainViewController::on_filter_enabled_changed(bool enabled)
{
    const auto dock = filterDock_.lock();
    const ControllerPtr selected = model_->selected_device();
    if (!dock || !selected)
        return;
    const std::wstring name = dock->currentContainerName();
    for (const auto& filter : selected->filters().getFilters()) {
        if (filter->name == name)
            filter->setBoolParameter(L"Enabled", enabled);
    }
    update_filter_settings();
}

// --- Camera properties ---

void MainViewController::show_property_view()
{
    if (!model_->selected_device())
        return;
    const std::shared_ptr<app::IPropertyView> dock = view_->showPropertyView();
    if (!dock)
        return;
    if (!propertyDock_.lock()) {
        dock->closed += [this](app::IViewBase*) {
            guarded("MainViewController::on_property_dock_closed", [this] { on_property_dock_closed(); });
        };
        propertyDock_ = dock;
    }
    if (!propertyController_) {
        propertyController_ = std::make_shared<app::PropertyViewController>(dock.get());
        update_property_view();
    }
}

void MainViewController::on_property_dock_closed()
{
    release_property_controller();
}

void MainViewController::release_property_controller()
{
    // Released before it is cleared: a failing clear must not keep it for the next dock.
    if (const auto controller = std::exchange(propertyController_, nullptr))
        controller->clear();
}

void MainViewController::update_property_view()
{
    if (!propertyController_)
        return;
    if (const ControllerPtr selected = model_->selected_device()) {
        propertyController_->set_device(selected);
        return;
    }
    release_property_controller();
    propertyDock_.reset();
    view_->closePropertyView();
}
