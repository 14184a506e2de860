#include "gx/graphics_context.h"

#include <utility>

namespace cvngx {

uint64_t graphics_context::setResizeHandler(ResizeHandler handler)
{
    resizeHandler_ = std::move(handler);
    resizeTicket_ = ++lastTicket_;
    return resizeTicket_;
}

void graphics_context::removeResizeHandler(uint64_t ticket)
{
    if (ticket != 0 && ticket == resizeTicket_) {
        resizeHandler_ = nullptr;
        resizeTicket_ = 0;
    }
}

void graphics_context::notifyResize(int32_t width, int32_t height)
{
    if (resizeHandler_) {
        // A copy: the handler may install another one while it runs.
        const auto handler = resizeHandler_;
        handler(width, height);
    }
}

} // namespace cvngx
