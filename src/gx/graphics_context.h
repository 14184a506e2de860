#pragma once

#include <cstdint>
#include <functional>

#include "gx/types/keys.h"
#include "gx/types/mouse_state.h"
#include "gx/types/pixel_format.h"

namespace cvngx {

// A drawing surface: its size, and for interactive surfaces the keyboard and mouse state.
// A memory-backed surface is pointed at a block of pixels with begin and released with end;
// the same surface can be re-pointed for every frame.
class graphics_context : public IKeys {
public:
    using ResizeHandler = std::function<void(int32_t width, int32_t height)>;

    // Sets every key-press count and the wheel delta to 0.
    virtual void resetKeyPresses() = 0;
    virtual bool isValid() const = 0;
    virtual MouseState mouseState() const = 0;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // Starts painting on the block; returns whether painting could start.
    virtual bool begin(void* data, int32_t width, int32_t height, int32_t stride, PixelFormat format,
                       bool wordOrder) = 0;
    virtual void end() = 0;
    virtual void keyDown(Keys key) = 0;
    // Releases the key and counts one press, held or not.
    virtual void keyUp(Keys key) = 0;

    // One handler is called when the surface changes size. Installing replaces the previous
    // one and returns a ticket; removing with a ticket that is no longer the installed one's
    // changes nothing, so a Graphics that goes away never removes a newer Graphics' handler
    // and is never called after it is gone.
    uint64_t setResizeHandler(ResizeHandler handler);
    void removeResizeHandler(uint64_t ticket);
    bool hasResizeHandler() const { return static_cast<bool>(resizeHandler_); }

protected:
    void notifyResize(int32_t width, int32_t height);

private:
    ResizeHandler resizeHandler_;
    uint64_t resizeTicket_ = 0;
    uint64_t lastTicket_ = 0;
};

} // namespace cvngx
