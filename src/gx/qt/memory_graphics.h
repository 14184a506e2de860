#pragma once

#include <cstdint>
#include <memory>

#include "gx/types/pixel_format.h"

namespace cvngx {
class Graphics;
}

namespace app::QtView {

// Graphics that draw into a block of caller memory through the QPainter back-end, with a
// painter of their own (surfaces on different threads never share one). The block must outlive
// the drawing; re-point the same Graphics at another block with context()->begin(...) and
// finish with context()->end(). wordOrder: see PixelFormatToQImageFormat. Throws for a format
// the painter cannot draw on.
std::shared_ptr<cvngx::Graphics> createMemoryGraphics(void* data, int32_t width, int32_t height, int32_t stride,
                                                      cvngx::PixelFormat format, bool wordOrder);

} // namespace app::QtView
