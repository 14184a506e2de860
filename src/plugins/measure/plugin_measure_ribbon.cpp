// The measurement plug-in's ribbon tab, its Undo and Redo buttons in the title bar, and how
// they follow the selected device.

#include "plugins/measure/plugin_measure.h"

#include "helper/localization.h"
#include "model/video_device_controller.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/measure_workspace.h"
#include "plugins/measure/plugin_measure_handler.h"
#include "ui/chrome/menu_button.h"
#include "ui/panels/docks/property_view.h"
#include "ui/plugin/plugin_context.h"

namespace app {

namespace {

// One tool button of the tab: key is looked up for the caption, icon is the picture's file name,
// and type is the tool that the button is registered under in setToolButton.
struct ToolButtonSpec {
    const char* key;
    const wchar_t* icon;
    int type;
};

// In the order they stand on the tab.
constexpr ToolButtonSpec toolSpecs[] = {
    {"Dodadar/Select", L"select.png", Dodadar::TypeSelect},
    {"Dodadar/Line", L"ruler1.png", Dodadar::TypeLine},
    {"Dodadar/Multiline", L"kruler.png", Dodadar::TypeMultiline},
    {"Dodadar/Polygon", L"polygon.png", Dodadar::TypePolygon},
    {"Dodadar/Rectangle", L"rectangle.png", Dodadar::TypeRectangle},
    {"Dodadar/Circle", L"circle.png", Dodadar::TypeCircle},
    {"Dodadar/Angle", L"angle.png", Dodadar::TypeAngle},
    {"Dodadar/Eraser", L"eraser.png", Dodadar::TypeEraser},
};

// Takes a null button without complaint, because a button that could not be added, or a ribbon
// that was not built for want of a context, leaves nothing to switch.
void enable(IMenuButton* button, bool enabled)
{
    if (button)
        button->setEnabled(enabled);
}

} // namespace

// Builds the tab in one go: dialog and file buttons first, then the tools, then Redo and Undo.
// Without a context nothing is added. Every place that uses a returned button tests it first,
// since adding one may yield null.
void PluginMeasure::buildRibbon()
{
    if (!context)
        return;
    const std::wstring tab = Localization::getString("Dodadar/Dodadar");
    const auto add = [&](const char* key, const wchar_t* group, const wchar_t* icon) {
        IMenuButton* button = context->addMenuButton(tab, group, Localization::getString(key));
        if (button)
            button->setIcon(icon);
        return button;
    };
    // A button whose click runs the action on the plug-in.
    const auto addAction = [&](const char* key, const wchar_t* group, const wchar_t* icon, const char* operation,
                               void (PluginMeasure::*action)()) {
        IMenuButton* button = add(key, group, icon);
        // The member pointer is captured by value: the click comes long after this function has
        // returned, when a reference to the parameter would dangle.
        if (button)
            button->clicked += handler(operation, [action](PluginMeasure& p, IViewBase*) { (p.*action)(); });
        return button;
    };

    microscopeButton = addAction("Dodadar/Microscope", L"dialogs", L"microscope.png",
                                 "PluginMeasure::showMicroscopeDialog", &PluginMeasure::showMicroscopeDialog);
    appearanceButton = addAction("Dodadar/Appearance", L"dialogs", L"appearance.png",
                                 "PluginMeasure::showAppearanceDialog", &PluginMeasure::showAppearanceDialog);
    saveButton = addAction("Dodadar/Save", L"test", L"save.png", "PluginMeasure::onSaveObjectsClicked",
                           &PluginMeasure::onSaveObjectsClicked);
    loadButton = addAction("Dodadar/Load", L"test", L"load.png", "PluginMeasure::onLoadObjectsClicked",
                           &PluginMeasure::onLoadObjectsClicked);
    exportCsvButton = addAction("Dodadar/ExportCSV", L"test", L"csv.png", "PluginMeasure::onExportCsvClicked",
                                &PluginMeasure::onExportCsvClicked);

    for (const ToolButtonSpec& spec : toolSpecs) {
        IMenuButton* button = add(spec.key, L"Tools", spec.icon);
        if (!button)
            continue;
        // Checkable, because the tool buttons act as a group in which onToolButtonClicked leaves
        // just the clicked one checked.
        button->setCheckable(true);
        button->clicked += handler("PluginMeasure::onToolButtonClicked",
                                   [](PluginMeasure& p, IViewBase* sender) { p.onToolButtonClicked(sender); });
        setToolButton(spec.type, button);
    }
    // Has to follow the loop, which registers the buttons: the tab starts with the select tool.
    selectTool(Dodadar::TypeSelect);

    redoButton = context->addQuickAccessButton(Localization::getString("Dodadar/Redo"), L"redo.png");
    if (redoButton)
        redoButton->clicked += handler("PluginMeasure::onRedoClicked", [](PluginMeasure& p, IViewBase*) { p.onRedoClicked(); });
    undoButton = context->addQuickAccessButton(Localization::getString("Dodadar/Undo"), L"undo.png");
    if (undoButton)
        undoButton->clicked += handler("PluginMeasure::onUndoClicked", [](PluginMeasure& p, IViewBase*) { p.onUndoClicked(); });
}

// Finds the clicked button by comparing the sender with each registered one, and makes its tool
// the current one. A sender that matches none unchecks all the buttons but leaves the current tool
// as it was.
void PluginMeasure::onToolButtonClicked(IViewBase* sender)
{
    bool cancels = false;
    {
        // The render pass reads the current tool and the collected points under this same mutex,
        // so both change in one step for it.
        std::lock_guard lock(pluginMutex);
        for (auto& [button, tool] : toolButtons) {
            if (!button)
                continue;
            const bool clicked = static_cast<IViewBase*>(button) == sender;
            button->setChecked(clicked);
            if (clicked)
                currentTool_ = tool;
        }
        // Picking the select tool lets a running calibration go on; any other current tool ends
        // it. The decision is taken under the lock, but resetCalibration is called only after the
        // scope has released it.
        cancels = currentTool_ && currentTool_->type() != Dodadar::TypeSelect;
        // Points of a half-drawn shape are dropped on every click, even one on the tool already
        // chosen. Kept, they would show up in the preview as points of the new tool's shape.
        collectedPoints.clear();
        firstPointView = nullptr;
    }
    if (cancels)
        resetCalibration();
}

// The workspace is looked up before pluginMutex is taken, the order the render pass keeps too.
void PluginMeasure::onUndoClicked()
{
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    if (!workspace)
        return;
    std::lock_guard lock(pluginMutex);
    // During a calibration its line is the only object shown: a step back would act unseen.
    if (!calibrating_)
        workspace->undo();
}

void PluginMeasure::onRedoClicked()
{
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    if (!workspace)
        return;
    // The lock covers the test and the step together, so a calibration guarded by the same mutex
    // cannot begin between them.
    std::lock_guard lock(pluginMutex);
    if (!calibrating_)
        workspace->redo();
}

// Runs inside pluginMutex too (the workspaces' change callbacks), so it takes no lock of the
// plug-in's but the workspace map's, and leaves closing the docks (whose handlers lock) to a
// deferred call.
void PluginMeasure::updateUi()
{
    // A missing context counts as no selected device: every button is then disabled.
    const std::shared_ptr<VideoDeviceController> device = context ? context->selectedDevice() : nullptr;
    // The exchange stands last, so the flag is set only when a dock really has to close. Further
    // updates then find it set and queue no second call, until closeDocksWithoutDevice clears it.
    if (!device && (microscopeDock || appearanceDock) && !closePending_.exchange(true))
        invokeLater([weak = std::weak_ptr<Alive>(alive_)] {
            // The plug-in may be gone by the time the deferred call runs, so it is reached through
            // the weak pointer and not through a captured this.
            const auto alive = weak.lock();
            if (!alive || !alive->plugin)
                return;
            try {
                alive->plugin->closeDocksWithoutDevice();
            } catch (const std::exception& e) {
                spdlog::error("PluginMeasure::updateUi: {}", e.what());
            }
        });
    const std::shared_ptr<MeasureWorkspace> workspace = device ? getWorkspace(device->device_id()) : nullptr;
    const bool selected = device != nullptr;
    // The undo index is compared with the number of snapshots: with three snapshots, index 3
    // allows only Undo, index 2 both, and index 1 only Redo. Without a workspace both values are 0
    // and both buttons are off.
    const int32_t p = workspace ? workspace->undoIndex() : 0;
    const int32_t n = workspace ? static_cast<int32_t>(workspace->snapshotCount()) : 0;
    // The calibration line is no object of the user's: it is neither saved nor exported.
    bool hasObjects = false;
    if (workspace)
        for (const auto& object : workspace->objects())
            hasObjects = hasObjects || object->type() != Dodadar::TypeCalibration;

    enable(redoButton, selected && p < n);
    enable(undoButton, selected && p > 1);
    // Loading needs only a device, as the dialogs and the tools do. Saving and exporting need
    // objects as well, which implies a device, since the workspace is looked up only for one.
    for (IMenuButton* button : {microscopeButton, appearanceButton, loadButton})
        enable(button, selected);
    for (const auto& entry : toolButtons)
        enable(entry.first, selected);
    enable(saveButton, hasObjects);
    enable(exportCsvButton, hasObjects);
}

void PluginMeasure::closeDocksWithoutDevice()
{
    // Cleared before anything else, so that an early return or an exception from a dock does not
    // block later requests to close.
    closePending_ = false;
    // Asked again because a device may have been selected between the queuing and this call; the
    // docks then stay open.
    if (context && context->selectedDevice())
        return;
    // Each dock's closed handler forgets it.
    if (microscopeDock)
        microscopeDock->close();
    if (appearanceDock)
        appearanceDock->close();
}

} // namespace app
