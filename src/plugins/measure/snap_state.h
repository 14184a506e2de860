#pragma once

#include "gx/types/vec2.h"
#include "imageutil/image_util.h"
#include "plugins/measure/plugin_measure.h"
#include "plugins/measure/snap/snap_search.h"

#include <cstdint>
#include <vector>

namespace app {

// The edge-snapping state of the measurement plug-in, all under its snapMutex. The GUI thread
// leaves the cursor's image position and the view's orientation here, so that the frame thread's
// search never reads a live view.
struct PluginMeasure::SnapState {
    bool active = false;                       // Shift is held
    cvngx::Vec2f point{-1.f, -1.f};           // window pixels; (-1, -1) without one
    cvngx::Vec2f origin;                      // the window's top-left in image pixels
    std::vector<Dodadar::LineSegment> segments; // window pixels
    int64_t lastTime = 0;
    bool searched = false;
    ImageUtil::ImagePtr frame;
    Dodadar::SnapSearch search;

    // Written on the GUI thread at every pointer event and view change.
    bool cursorValid = false;
    cvngx::Vec2f cursor;
    Dodadar::ViewOrientation view;
};

} // namespace app
