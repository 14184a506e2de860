#include "plugins/overlay/api/live_view_driver.h"

#include "gx/opengl/gl_graphics.h"

#include <atomic>

namespace app {

namespace {

std::atomic<test_seams::live_view_driver_check> liveViewCheck{nullptr};

} // namespace

bool isLiveViewDriver(const cvngx::GraphicsDriver& driver)
{
    if (const auto check = liveViewCheck.load(std::memory_order_acquire))
        return check(driver);
    // Live views draw with OpenGL; every off-screen surface with the QPainter driver.
    return dynamic_cast<const cvngx::OpenGL::glGraphics*>(&driver) != nullptr;
}

namespace test_seams {

void set_live_view_driver_check(live_view_driver_check check)
{
    liveViewCheck.store(check, std::memory_order_release);
}

} // namespace test_seams

} // namespace app
