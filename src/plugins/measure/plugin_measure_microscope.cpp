// The microscope dock: the selected device's microscopes and magnifications, their units and
// decimals, and the calibration that sets a magnification's dots per unit.
//
// The dock's handlers change the microscopes and the calibration under pluginMutex, which the
// render passes on frame threads hold; no row is touched while it is held, since the rows of
// the panel kit raise their events from their setters. Rows the plug-in fills itself are filled
// with filling_ set, and no handler of any row runs meanwhile, whatever the row raises: a refill
// moves a list's current entry and puts its name into the line edit, which the list reports as
// a selection and a rename. Each handler does its follow-up work itself.

#include "plugins/measure/plugin_measure.h"

#include "helper/localization.h"
#include "helper/text.h"
#include "helper/utf8.h"
#include "model/video_device_controller.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/units.h"
#include "plugins/measure/measure_workspace.h"
#include "plugins/measure/microscope_rows.h"
#include "plugins/measure/plugin_measure_handler.h"
#include "ui/panels/docks/property_view.h"
#include "ui/plugin/plugin_context.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cmath>

namespace app {


namespace {

// Six decimals with a point, whatever the user's locale.
std::wstring dotsText(float value)
{
    return fmt::format(L"{:f}", static_cast<double>(value));
}

std::vector<std::wstring> microscopeNames(const Dodadar::Workspace& workspace)
{
    // The names keep the workspace's order, and equal names are not merged.
    std::vector<std::wstring> names;
    for (const auto& microscope : workspace.microscopes())
        names.push_back(microscope->name());
    return names;
}

std::vector<std::wstring> magnificationNames(const Dodadar::Microscope& microscope)
{
    std::vector<std::wstring> names;
    for (const auto& magnification : microscope.magnifications())
        names.push_back(magnification->name());
    return names;
}

// Counts the plug-in's own filling of rows.
class Filling {
public:
    // A counter and not a flag, so that fillings can nest: when an inner one ends, the count falls
    // from 2 to 1 and the rows still count as being filled. The destructor lowers it even when a
    // row's setter throws; otherwise the user's input would be ignored from then on.
    explicit Filling(int& counter) : counter_(counter) { ++counter_; }
    ~Filling() { --counter_; }
    // A copy would lower the counter a second time without having raised it.
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

private:
    int& counter_;
};

} // namespace

// An open dock is refreshed and reused, so there is one at a time. The second check is needed
// because building can fail and leave microscopeDock null.
void PluginMeasure::showMicroscopeDialog()
{
    if (microscopeDock)
        updateSettingsDialog();
    else
        buildMicroscopeDock();
    if (microscopeDock)
        microscopeDock->bringToFront();
}

// Creates the rows from the current selection first, then connects their events, and last sets
// texts and states. Without a workspace, microscope or magnification the rows start empty, and the
// handlers look the selection up again at each event, so they follow a later change of device.
void PluginMeasure::buildMicroscopeDock()
{
    IPropertyView* dock = context ? context->createPropertyView(Localization::getString("Dodadar/Microscope")) : nullptr;
    if (!dock)
        return;
    microscopeDock = dock;
    rows_ = std::make_unique<MicroscopeRows>();
    // The dock's pointer is captured to tell docks apart: a close event from an earlier dock must
    // not tear down the one now open. The handler is not wrapped in user, so it works during a
    // filling as well. The calibration is cancelled first, since its Save button goes with the
    // dock.
    dock->closed += handler("PluginMeasure::microscopeClosed", [dock](PluginMeasure& p, IViewBase*) {
        if (p.microscopeDock != dock)
            return;
        p.cancelCalibration();
        p.forgetMicroscopeDock();
    });

    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    const std::shared_ptr<Dodadar::Microscope> microscope = workspace ? workspace->selectedMicroscope() : nullptr;
    const std::shared_ptr<Dodadar::Configuration> magnification =
        microscope ? microscope->selectedMagnification() : nullptr;
    const std::wstring page = Localization::getString("Dodadar/Configuration");
    const std::wstring microscopesGroup = Localization::getString("Dodadar/Microscopes");
    const std::wstring microscopeGroup = Localization::getString("Dodadar/Microscope");
    const std::wstring calibrationGroup = Localization::getString("Dodadar/Calibration");
    const std::wstring unit = magnification ? Dodadar::unitName(magnification->unit()) : std::wstring();
    MicroscopeRows& r = *rows_;
    // Lasts to the end of the function, so it also covers the setters called after the events are
    // connected.
    Filling filling(filling_);
    // What a row raises while the plug-in fills rows is the plug-in's own doing, not the user's.
    const auto user = [](auto body) {
        // The count is read when the event arrives, not when it is connected. Just the body is
        // skipped: handler() still asks for a repaint.
        return [body](PluginMeasure& p, IViewBase* sender, const auto&... arguments) {
            if (!p.filling_)
                body(p, sender, arguments...);
        };
    };

    r.microscopes = dock->addDynListParameter(
        page, microscopesGroup, Localization::getString("Dodadar/Microscopes"),
        workspace ? microscopeNames(*workspace) : std::vector<std::wstring>{},
        microscope ? microscope->name() : std::wstring());
    r.magnification = dock->addDynListParameter(page, microscopeGroup, Localization::getString("Dodadar/Magnification"),
                                                microscope ? magnificationNames(*microscope) : std::vector<std::wstring>{},
                                                magnification ? magnification->name() : std::wstring());
    // There are two unit rows for the one unit of the magnification, here and in the microscope
    // group. onUnitChosen keeps them alike.
    r.calibrationUnit = dock->addListParameter(page, calibrationGroup, Localization::getString("Dodadar/Unit"),
                                               Dodadar::unitNames(), unit);
    r.calibrate = dock->addPushParameter(page, calibrationGroup, Localization::getString("Dodadar/Calibration"));
    r.length = dock->addStringParameter(page, calibrationGroup, Localization::getString("Dodadar/Length"), L"");
    r.dotsPerUnit = dock->addStringParameter(page, calibrationGroup, Localization::getString("Dodadar/DotsPerUnit"),
                                             magnification ? dotsText(magnification->dotsPerUnit()) : std::wstring());
    r.unit = dock->addListParameter(page, microscopeGroup, Localization::getString("Dodadar/Unit"),
                                    Dodadar::unitNames(), unit);
    r.decimals = dock->addRangeParameter(page, microscopeGroup, Localization::getString("Dodadar/DecimalPlaces"),
                                         magnification ? magnification->decimalPlanes() : 0, 0, 6);

    if (r.microscopes) {
        r.microscopes->value_changed += handler<std::wstring>(
            "PluginMeasure::microscopeSelected",
            user([](PluginMeasure& p, IViewBase*, const std::wstring& name) { p.onMicroscopeSelected(name); }));
        // The event brings just the new name, so the rename goes to the microscope selected in the
        // workspace. That is why a refill must not pass for a rename: it would write one entry's
        // name onto another.
        r.microscopes->item_renamed += handler<std::wstring>(
            "PluginMeasure::microscopeRenamed", user([](PluginMeasure& p, IViewBase*, const std::wstring& text) {
                const auto workspace = p.currentWorkspace();
                std::lock_guard lock(p.pluginMutex);
                if (const auto microscope = workspace ? workspace->selectedMicroscope() : nullptr)
                    microscope->setName(text);
            }));
        r.microscopes->item_added += handler<std::wstring>(
            "PluginMeasure::microscopeAdded", user([](PluginMeasure& p, IViewBase*, const std::wstring& name) {
                const auto workspace = p.currentWorkspace();
                std::lock_guard lock(p.pluginMutex);
                if (workspace)
                    workspace->addMicroscope(name);
            }));
        // Removal goes by the entry's name, unlike renaming, which goes by the selection.
        r.microscopes->item_removed += handler<std::wstring>(
            "PluginMeasure::microscopeRemoved", user([](PluginMeasure& p, IViewBase*, const std::wstring& name) {
                const auto workspace = p.currentWorkspace();
                std::lock_guard lock(p.pluginMutex);
                if (workspace)
                    workspace->removeMicroscope(name);
            }));
    }
    if (r.magnification) {
        r.magnification->value_changed += handler<std::wstring>(
            "PluginMeasure::magnificationSelected",
            user([](PluginMeasure& p, IViewBase*, const std::wstring& name) { p.onMagnificationSelected(name); }));
        // The magnification's name is a parameter of its configuration and is set through it, as
        // are the unit, the decimals and the dots per unit.
        r.magnification->item_renamed += handler<std::wstring>(
            "PluginMeasure::magnificationRenamed", user([](PluginMeasure& p, IViewBase*, const std::wstring& text) {
                const auto workspace = p.currentWorkspace();
                std::lock_guard lock(p.pluginMutex);
                if (const auto magnification = workspace ? workspace->selectedConfiguration() : nullptr)
                    magnification->nameParameter->setValue(text);
            }));
        r.magnification->item_added += handler<std::wstring>(
            "PluginMeasure::magnificationAdded", user([](PluginMeasure& p, IViewBase*, const std::wstring& name) {
                const auto workspace = p.currentWorkspace();
                std::lock_guard lock(p.pluginMutex);
                // The new magnification is built from its name alone and goes to the selected
                // microscope; without one the entry has no counterpart in the workspace.
                if (const auto microscope = workspace ? workspace->selectedMicroscope() : nullptr)
                    microscope->addMagnification(std::make_shared<Dodadar::Configuration>(name));
            }));
        r.magnification->item_removed += handler<std::wstring>(
            "PluginMeasure::magnificationRemoved", user([](PluginMeasure& p, IViewBase*, const std::wstring& name) {
                const auto workspace = p.currentWorkspace();
                std::lock_guard lock(p.pluginMutex);
                if (const auto microscope = workspace ? workspace->selectedMicroscope() : nullptr)
                    microscope->removeMagnification(name);
            }));
    }
    // The flag tells onUnitChosen which of the two unit rows the choice came from, so that it
    // updates the other one.
    if (r.calibrationUnit)
        r.calibrationUnit->value_changed += handler<std::wstring>(
            "PluginMeasure::unitChosen",
            user([](PluginMeasure& p, IViewBase*, const std::wstring& name) { p.onUnitChosen(name, true); }));
    if (r.calibrate)
        r.calibrate->value_changed +=
            handler("PluginMeasure::onCalibrationClicked",
                    user([](PluginMeasure& p, IViewBase*) { p.onCalibrationClicked(); }));
    if (r.length) {
        // The length matters just while a calibration runs; setCalibrationRows opens the row at
        // the start and closes it at the end.
        r.length->setEnabled(false);
        r.length->setReadOnly(true);
        r.length->value_changed += handler<std::wstring>(
            "PluginMeasure::lengthChanged",
            user([](PluginMeasure& p, IViewBase*, const std::wstring& text) { p.onLengthChanged(text); }));
    }
    // Shown only: the value is set by calibrating or by a change of unit.
    if (r.dotsPerUnit)
        r.dotsPerUnit->setReadOnly(true);
    if (r.unit)
        r.unit->value_changed += handler<std::wstring>(
            "PluginMeasure::unitChosen",
            user([](PluginMeasure& p, IViewBase*, const std::wstring& name) { p.onUnitChosen(name, false); }));
    if (r.decimals)
        r.decimals->value_changed +=
            handler<int>("PluginMeasure::decimalsChanged", user([](PluginMeasure& p, IViewBase*, int value) {
                const auto workspace = p.currentWorkspace();
                std::lock_guard lock(p.pluginMutex);
                if (const auto magnification = workspace ? workspace->selectedConfiguration() : nullptr)
                    magnification->decimalPlanesParameter->setValue(value);
            }));
    if (r.calibrate)
        r.calibrate->setText(L"Start");
    // Pages are titled in the user's language.
    dock->restoreExpandedState(microscopeGroup);
}

// With rows_ gone, the handlers that work on rows return at their first check. The rows go
// together with the dock pointer, so that no later call reaches into a closed dock.
void PluginMeasure::forgetMicroscopeDock()
{
    microscopeDock = nullptr;
    rows_.reset();
}

// Selects under the lock, releases it, and then refills: first the list of magnifications, which
// differs for each microscope, then the values of the one selected in it.
void PluginMeasure::onMicroscopeSelected(const std::wstring& name)
{
    if (filling_ || !rows_)
        return;
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    if (!workspace)
        return;
    {
        std::lock_guard lock(pluginMutex);
        workspace->selectMicroscope(name);
    }
    fillMagnificationNames();
    showMagnification();
}

void PluginMeasure::fillMagnificationNames()
{
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    const auto microscope = workspace ? workspace->selectedMicroscope() : nullptr;
    if (!microscope || !rows_ || !rows_->magnification)
        return;
    // The selected magnification is fetched first and put back by name after setValues, which may
    // have moved the list's current entry. Since this happens as a filling, the workspace's own
    // selection is not changed by it.
    const auto magnification = microscope->selectedMagnification();
    Filling filling(filling_);
    rows_->magnification->setValues(magnificationNames(*microscope));
    if (magnification)
        rows_->magnification->setValue(magnification->name());
}

void PluginMeasure::onMagnificationSelected(const std::wstring& name)
{
    if (filling_ || !rows_)
        return;
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    const auto microscope = workspace ? workspace->selectedMicroscope() : nullptr;
    if (!microscope)
        return;
    {
        std::lock_guard lock(pluginMutex);
        microscope->selectMagnification(name);
    }
    showMagnification();
}

// Copies the selected magnification's unit, decimals and dots per unit into the rows. Without a
// magnification the rows keep what they show.
void PluginMeasure::showMagnification()
{
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    const auto magnification = workspace ? workspace->selectedConfiguration() : nullptr;
    if (!magnification || !rows_)
        return;
    const std::wstring unit = Dodadar::unitName(magnification->unit());
    Filling filling(filling_);
    if (rows_->unit)
        rows_->unit->setValue(unit);
    if (rows_->calibrationUnit)
        rows_->calibrationUnit->setValue(unit);
    if (rows_->decimals)
        rows_->decimals->setValue(magnification->decimalPlanes());
    if (rows_->dotsPerUnit)
        rows_->dotsPerUnit->setValue(dotsText(magnification->dotsPerUnit()));
}

// Brings the other unit row into line, converts the magnification under the lock, and shows the
// new dots per unit after the lock is released. The two rows are kept alike even when no
// magnification is selected.
void PluginMeasure::onUnitChosen(const std::wstring& name, bool fromCalibrationGroup)
{
    if (filling_ || !rows_)
        return;
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    const auto magnification = workspace ? workspace->selectedConfiguration() : nullptr;
    {
        // The other unit row shows the same unit.
        Filling filling(filling_);
        const auto& other = fromCalibrationGroup ? rows_->unit : rows_->calibrationUnit;
        if (other)
            other->setValue(name);
    }
    if (!magnification)
        return;
    {
        std::lock_guard lock(pluginMutex);
        const int chosen = Dodadar::unitFromName(name);
        const int current = magnification->unit();
        // Choosing the unit already set leaves the stored value untouched, which also spares it a
        // needless rounding to float.
        if (chosen != current) {
            // The calibration keeps its physical size: dots per new unit.
            const double perUnit = Dodadar::fromMetres(Dodadar::toMetres(1.0, current), chosen);
            // perUnit is how many new units make one old unit. For a new unit a thousand times
            // smaller it is 1000, so 500 dots per old unit become 0.5 dots per new one, and a
            // measured length stays physically the same.
            const double dots = static_cast<double>(magnification->dotsPerUnit()) / perUnit;
            magnification->unitParameter->setValue(Dodadar::unitName(chosen));
            magnification->dotsPerUnitParameter->setValue(static_cast<float>(dots));
        }
    }
    Filling filling(filling_);
    if (rows_->dotsPerUnit)
        rows_->dotsPerUnit->setValue(dotsText(magnification->dotsPerUnit()));
}

// Takes the length typed for the calibration line and decides whether it can be saved. "2.5" is
// stored and enables the button; "0", "-1" or "abc" keep the last stored length, mark the row
// invalid and disable the button.
void PluginMeasure::onLengthChanged(const std::wstring& text)
{
    if (filling_ || !rows_)
        return;
    bool usable = false;
    std::string utf8;
    // Text that cannot be converted is treated as empty. If the exception went on to handler(),
    // the row would keep its earlier valid mark and the button its earlier state.
    try {
        utf8 = helper::wide_to_utf8(text);
    } catch (const std::exception&) {
        utf8.clear();
    }
    // The C locale's notation, whatever the user's: "2.5" is two and a half everywhere.
    if (helper::is_float(utf8)) {
        const float value = helper::parse_float_c(utf8.c_str());
        std::lock_guard lock(pluginMutex);
        // An infinite or undefined value puts the length back to 100, yet still counts as
        // unusable, so it cannot be saved.
        if (!std::isfinite(value)) {
            calibrationLength = 100.f;
        } else if (value > 0.f) {
            calibrationLength = value;
            usable = true;
        }
    }
    // Remembered beyond this event, because setCalibrationRows needs it when the next calibration
    // starts: text still in the row from the last one may be usable already.
    rows_->lengthUsable = usable;
    if (rows_->length)
        rows_->length->setValid(usable);
    if (rows_->calibrate)
        rows_->calibrate->setEnabled(usable);
}

// One button both starts and saves; calibrating() decides which. A magnification is needed in
// either case, since it receives the result.
void PluginMeasure::onCalibrationClicked()
{
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    const auto magnification = workspace ? workspace->selectedConfiguration() : nullptr;
    if (!magnification) {
        spdlog::warn("PluginMeasure::onCalibrationClicked: No Magnification-config selected.");
        return;
    }
    if (calibrating()) {
        // Refused (no usable length, or a line shorter than a pixel): the calibration goes on.
        if (!saveCalibration(magnification))
            return;
        // The dock may be absent, so the rows are checked after the result is saved, not before.
        // The new dots per unit are shown as a filling, because the user did not type them.
        if (rows_) {
            Filling filling(filling_);
            if (rows_->dotsPerUnit)
                rows_->dotsPerUnit->setValue(dotsText(magnification->dotsPerUnit()));
            if (rows_->calibrate)
                rows_->calibrate->setText(L"Start");
        }
    } else {
        // Starting needs a selected device, as the calibration is set up with the width and height
        // of its video format. Without one nothing changes, not even the button's text.
        const std::shared_ptr<VideoDeviceController> device = context ? context->selectedDevice() : nullptr;
        if (!device)
            return;
        const cvn_imagesource::video_format_info format = device->get_videoformat();
        startCalibration(workspace, format.width, format.height);
        if (rows_ && rows_->calibrate)
            rows_->calibrate->setText(L"Save");
    }
    // Asks again instead of assuming, so the rows follow the state the calibration is really in
    // after the branches above.
    setCalibrationRows(calibrating());
    // With the select tool a press catches the calibration line, and dragSelection can then move
    // it; a drawing tool would collect points instead.
    selectTool(Dodadar::TypeSelect);
}

// Switches the rows between normal use and a running calibration. Microscope and magnification are
// locked meanwhile because saving writes to the magnification selected at that moment: another
// choice halfway would give it the result. The unit rows stay open.
void PluginMeasure::setCalibrationRows(bool running)
{
    if (!rows_)
        return;
    MicroscopeRows& r = *rows_;
    if (r.length) {
        r.length->setEnabled(running);
        r.length->setReadOnly(!running);
    }
    // The rows have different types, so each is cast to the common base to go through one loop. A
    // row the dock did not supply is null and is skipped.
    for (IPropertyViewParameter* row : {static_cast<IPropertyViewParameter*>(r.microscopes.get()),
                                        static_cast<IPropertyViewParameter*>(r.magnification.get()),
                                        static_cast<IPropertyViewParameter*>(r.decimals.get())})
        if (row)
            row->setEnabled(!running);
    // Start is always possible; Save only with a usable length.
    if (r.calibrate)
        r.calibrate->setEnabled(!running || r.lengthUsable);
}

void PluginMeasure::resetCalibration()
{
    // Comes before the check for a dock, so a calibration is ended even when there is no dock to
    // show it.
    cancelCalibration();
    if (!microscopeDock || !rows_)
        return;
    if (rows_->calibrate)
        rows_->calibrate->setText(L"Start");
    setCalibrationRows(false);
}

// Refreshes an open dock from the current workspace. The checks come before anything is changed:
// when the workspace, microscope or magnification is missing, the rows keep their contents and a
// running calibration goes on.
void PluginMeasure::updateSettingsDialog()
{
    if (!microscopeDock || !rows_)
        return;
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    if (!workspace) {
        spdlog::warn("PluginMeasure::updateSettingsDialog: No Workspace selected.");
        return;
    }
    const auto microscope = workspace->selectedMicroscope();
    if (!microscope) {
        spdlog::warn("PluginMeasure::updateSettingsDialog: No Microscope selected.");
        return;
    }
    const auto magnification = microscope->selectedMagnification();
    if (!magnification) {
        spdlog::warn("PluginMeasure::updateSettingsDialog: No Magnification-config selected.");
        return;
    }
    // A refresh ends a running calibration, and does so before the lists are filled, so the rows
    // are open again and the button reads Start when the new values appear.
    resetCalibration();
    {
        // Covers the list of microscopes alone; the two calls below each count their own filling.
        // Names come before values, as in onMicroscopeSelected.
        Filling filling(filling_);
        if (rows_->microscopes) {
            rows_->microscopes->setValues(microscopeNames(*workspace));
            rows_->microscopes->setValue(microscope->name());
        }
    }
    fillMagnificationNames();
    showMagnification();
}

} // namespace app
