/*
 * Builds a drawing stack over caller memory, in which context and driver share one painter
 * session.
 */
#include "gx/qt/memory_graphics.h"

#include "gx/graphics.h"
#include "gx/qt/qt_graphics_context.h"
#include "gx/qt/qt_graphics_driver.h"

namespace app::QtView {

std::shared_ptr<cvngx::Graphics> createMemoryGraphics(void* data, int32_t width, int32_t height, int32_t stride,
                                                      cvngx::PixelFormat format, bool wordOrder)
{
    auto context = std::make_shared<QtGraphicsContext>(data, width, height, stride, format, wordOrder);
    // The context comes first because the driver needs its session. The rectangle is what clear
    // fills, and it keeps this size when the context later begins on another block.
    auto driver = std::make_shared<QtGraphicsDriver>(context->painterSession(), QRect(0, 0, width, height));
    return std::make_shared<cvngx::Graphics>(std::move(driver), std::move(context));
}

} // namespace app::QtView
