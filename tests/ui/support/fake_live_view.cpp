/*
 * Builds the image first and then the graphics context that is given its address, so surface_ must
 * stay declared before context_.
 */
#include "fake_live_view.h"

namespace uitest {

FakeLiveView::FakeLiveView(cvngx::Vec2f size)
    : size(size), surface_(static_cast<int>(size.x), static_cast<int>(size.y), QImage::Format_ARGB32),
      context_(std::make_shared<app::QtView::QtGraphicsContext>(&surface_))
{
}

} // namespace uitest
