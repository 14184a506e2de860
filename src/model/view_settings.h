#pragma once

namespace app {

// How a device's picture is shown: kept in step with its live view by the main controller,
// stored in "configuration.json" and used to turn saved images the same way.
struct ViewSettings {
    float zoom = 1.0f;
    float rotation = 0.0f; // degrees
    bool vertical_flip = false;
    bool horizontal_flip = false;
};

} // namespace app
