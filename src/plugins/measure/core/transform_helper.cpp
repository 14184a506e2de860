/*
 * Both transforms get their view source from source(), which reuses the weakly kept one and calls
 * the refresh function only when that has expired or been reset.
 */
#include "plugins/measure/core/transform_helper.h"

#include <utility>

namespace Dodadar {

TransformHelper::TransformHelper(Refresh refresh) : refresh_(std::move(refresh)) {}

std::shared_ptr<IViewSource> TransformHelper::source()
{
    {
        std::lock_guard lock(mutex_);
        if (auto kept = source_.lock())
            return kept;
    }
    // The look-up takes the controller map's lock: never under ours.
    std::shared_ptr<IViewSource> found = refresh_ ? refresh_() : nullptr;
    // Two threads may look up at once; the last to store wins, and an empty result makes the next
    // call look up again.
    std::lock_guard lock(mutex_);
    source_ = found;
    return found;
}

cvngx::Vec2f TransformHelper::viewToImage(cvngx::Vec2f view)
{
    const auto s = source();
    return s ? s->viewToImage(view) : cvngx::Vec2f();
}

cvngx::Vec2f TransformHelper::imageToView(cvngx::Vec2f image)
{
    const auto s = source();
    return s ? s->imageToView(image) : cvngx::Vec2f();
}

void TransformHelper::reset()
{
    std::lock_guard lock(mutex_);
    source_.reset();
}

} // namespace Dodadar
