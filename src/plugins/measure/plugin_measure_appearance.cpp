// The appearance dock: how objects, labels and the scale bar look, for every device at once.

#include "plugins/measure/plugin_measure.h"

#include "helper/localization.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/measure_workspace.h"
#include "plugins/measure/plugin_measure_handler.h"
#include "ui/panels/docks/property_view.h"
#include "ui/plugin/plugin_context.h"

namespace app {

namespace {

// Geometry rows change what the objects keep (line width, handle size); the others what the
// label styles keep.
enum class RowKind { Switch, Geometry, Range, Color };

// One dock row as data: showAppearanceDialog turns each entry into a control picked by kind. The
// group and label are localization keys, looked up when the dock is built.
struct AppearanceRow {
    const char* group;
    const char* label;
    RowKind kind;
    // The row handlers capture this bare pointer and use it long after the building loop has
    // ended, so it has to point to a string literal or other static storage.
    const wchar_t* parameter;
    // The limits reach only the Geometry and Range controls; Switch and Color entries carry 0, 0,
    // which nothing reads.
    int minimum;
    int maximum;
};

// Rows are added to the dock in this order.
constexpr AppearanceRow appearanceRowSpecs[] = {
    {"Dodadar/Miscellaneous", "Dodadar/ShowOverlay", RowKind::Switch, L"ShowOverlay", 0, 0},
    {"Dodadar/Miscellaneous", "Dodadar/ShowScaleBar", RowKind::Switch, L"ShowScaleBar", 0, 0},
    {"Dodadar/Objects", "Dodadar/LineWidth", RowKind::Geometry, L"LineWidth", 1, 10},
    {"Dodadar/Objects", "Dodadar/VertexSize", RowKind::Geometry, L"EdgeSize", 5, 10},
    {"Dodadar/Annotation", "Dodadar/TextColor", RowKind::Color, L"AnnotationTextColor", 0, 0},
    {"Dodadar/Annotation", "Dodadar/BorderColor", RowKind::Color, L"AnnotationBorderColor", 0, 0},
    {"Dodadar/Annotation", "Dodadar/BackgroundColor", RowKind::Color, L"AnnotationBackColor", 0, 0},
    {"Dodadar/Annotation", "Dodadar/FontSize", RowKind::Range, L"FontSize", 12, 30},
    {"Dodadar/Measurands", "Dodadar/ShowArea", RowKind::Switch, L"ShowAreaMeasurand", 0, 0},
    {"Dodadar/Measurands", "Dodadar/ShowArcAngle", RowKind::Switch, L"ShowArcAngle", 0, 0},
    {"Dodadar/Measurands", "Dodadar/ShowRect", RowKind::Switch, L"ShowRectMeasurand", 0, 0},
    {"Dodadar/Measurands", "Dodadar/ShowPerimeter", RowKind::Switch, L"ShowPerimeterMeasurand", 0, 0},
    {"Dodadar/Measurands", "Dodadar/ShowDiameter", RowKind::Switch, L"ShowDiameterMeasurand", 0, 0},
    {"Dodadar/Measurands", "Dodadar/ShowRadius", RowKind::Switch, L"ShowRadiusMeasurand", 0, 0},
    {"Dodadar/Measurands", "Dodadar/ShowLength", RowKind::Switch, L"ShowLengthMeasurand", 0, 0},
};

} // namespace

// Builds the dock if none is open, otherwise just raises the existing one. The rows take their
// values from the appearance parameters once, while being built.
void PluginMeasure::showAppearanceDialog()
{
    if (!appearanceDock) {
        IPropertyView* dock = context ? context->createPropertyView(Localization::getString("Dodadar/Appearance")) : nullptr;
        // Nothing has been stored yet, so the next call tries again.
        if (!dock)
            return;
        appearanceDock = dock;
        dock->closed += handler("PluginMeasure::appearanceClosed", [dock](PluginMeasure& p, IViewBase*) {
            // The dock is compared by its captured address: a close reported for an earlier dock
            // must not forget a newer one.
            if (p.appearanceDock != dock)
                return;
            // The main window owns the dock, so it is forgotten here and not deleted; the null
            // pointer makes the next call build a fresh one.
            p.appearanceDock = nullptr;
            p.appearanceRows.clear();
        });
        helper::ParameterContainer& look = Dodadar::appearanceParameters();
        const std::wstring page = Localization::getString("Dodadar/Configuration");
        for (const AppearanceRow& spec : appearanceRowSpecs) {
            const std::wstring group = Localization::getString(spec.group);
            const std::wstring label = Localization::getString(spec.label);
            // Copied out of spec because the handlers outlive the loop's reference.
            const wchar_t* name = spec.parameter;
            switch (spec.kind) {
            case RowKind::Switch: {
                auto row = dock->addSwitchParameter(page, group, label, look.getBoolParameter(name));
                if (row)
                    row->value_changed += handler<bool>("PluginMeasure::appearanceSwitch",
                                                        [name](PluginMeasure&, IViewBase*, bool on) {
                                                            Dodadar::appearanceParameters().setBoolParameter(name, on);
                                                        });
                // Stored even when null, so code walking appearanceRows must expect empty entries.
                appearanceRows.push_back(row);
                break;
            }
            case RowKind::Geometry:
            case RowKind::Range: {
                auto row = dock->addRangeParameter(page, group, label, look.getIntParameter(name), spec.minimum,
                                                   spec.maximum);
                // Both kinds share the slider; this flag alone decides whether onAppearanceInt
                // updates the objects or the label styles.
                const bool geometry = spec.kind == RowKind::Geometry;
                if (row)
                    row->value_changed += handler<int>("PluginMeasure::appearanceRange",
                                                       [name, geometry](PluginMeasure& p, IViewBase*, int value) {
                                                           p.onAppearanceInt(name, value, geometry);
                                                       });
                appearanceRows.push_back(row);
                break;
            }
            case RowKind::Color: {
                // Colours are stored as signed ints and the cast keeps their bits: a picked
                // 0x00336699 is stored as 0xFF336699, that is -13408615, and reads back here as
                // 0xFF336699.
                auto row = dock->addColorParameter(page, group, label,
                                                   static_cast<uint32_t>(look.getIntParameter(name)));
                if (row)
                    row->color_changed += handler<uint32_t>(
                        "PluginMeasure::appearanceColor", [name](PluginMeasure& p, IViewBase*, uint32_t color) {
                            // A picked colour is opaque, whatever the stored one was.
                            p.onAppearanceInt(name, static_cast<int32_t>(color | 0xFF000000u), false);
                        });
                appearanceRows.push_back(row);
                break;
            }
            }
        }
        dock->expandAll();
        dock->updateLayout();
    }
    appearanceDock->bringToFront();
}

// Stores the value, then passes the change on to every workspace. LineWidth set to 3 makes each
// object reapply its appearance; FontSize set to 20 only marks each workspace's label style dirty.
void PluginMeasure::onAppearanceInt(const wchar_t* name, int value, bool geometry)
{
    // Under the plug-in's lock: the render passes on frame threads read the objects'
    // appearance and the label styles under it.
    std::lock_guard lock(pluginMutex);
    // Must come before the loop below: the calls there are not handed the value.
    Dodadar::appearanceParameters().setIntParameter(name, value);
    // The shared pointers keep the workspaces alive once the map's lock is released.
    std::vector<std::shared_ptr<MeasureWorkspace>> snapshot;
    {
        // Held only for the copy. It nests inside pluginMutex, so code holding this lock must not
        // then wait for pluginMutex, or the two could deadlock.
        std::lock_guard map(mutex);
        for (const auto& [device, workspace] : workspaces)
            if (workspace)
                snapshot.push_back(std::static_pointer_cast<MeasureWorkspace>(workspace));
    }
    for (const auto& workspace : snapshot) {
        if (!geometry) {
            // One mark per workspace is enough here; the objects are left alone.
            workspace->markLabelStyleDirty();
            continue;
        }
        for (const auto& object : workspace->objects())
            object->applyAppearance();
    }
}

} // namespace app
