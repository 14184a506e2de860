#pragma once

// The rows of the microscope dock, kept while the dock exists (GUI thread only).

#include "plugins/measure/plugin_measure.h"
#include "ui/panels/docks/property_view_parameter.h"

#include <memory>

namespace app {

struct PluginMeasure::MicroscopeRows {
    std::shared_ptr<IPropertyViewDynListParameter> microscopes;   // 1
    std::shared_ptr<IPropertyViewDynListParameter> magnification; // 2
    std::shared_ptr<IPropertyViewListParameter> calibrationUnit;  // 3
    std::shared_ptr<IPropertyViewPushParamater> calibrate;        // 4
    std::shared_ptr<IPropertyViewStringParameter> length;         // 5
    std::shared_ptr<IPropertyViewStringParameter> dotsPerUnit;    // 6
    std::shared_ptr<IPropertyViewListParameter> unit;             // 7
    std::shared_ptr<IPropertyViewRangeParameter> decimals;        // 8
    // Whether the last length typed can calibrate (the default length can).
    bool lengthUsable = true;
};

} // namespace app
