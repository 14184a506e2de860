#pragma once

namespace cvngx {
class GraphicsDriver;
}

namespace app {

// Whether a driver draws a live view (the OpenGL driver) rather than an off-screen surface (a
// saved image, a sequence shot or a recorded video frame, drawn in image pixels). Scripts draw
// on live views always and map relative coordinates through the view only there.
bool isLiveViewDriver(const cvngx::GraphicsDriver& driver);

namespace test_seams {
// Decides in place of the driver's type which drivers count as live views, so that tests can
// stand a recording driver in for the OpenGL one; nullptr removes it.
using live_view_driver_check = bool (*)(const cvngx::GraphicsDriver& driver);
void set_live_view_driver_check(live_view_driver_check check);
} // namespace test_seams

} // namespace app
