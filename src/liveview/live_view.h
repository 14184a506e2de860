#pragma once

#include "gx/types/keys.h"
#include "gx/types/mouse_state.h"
#include "gx/types/vec2.h"
#include "helper/event.h"
#include "helper/view_base.h"
#include "imagesource/device_id.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace cvngx {
class GuiContext;
class Graphics;
class graphics_context;
} // namespace cvngx

namespace app {

// The live view of one device as the controllers and plug-ins see it: its size in device
// pixels, its selection mark, its drawing objects, and the events of the pointer, the keyboard,
// resizing and drawing. Everything here belongs to the GUI thread; frames never reach the view
// directly, only through the live-view controller's buffer pool.
class ILiveView : public IViewBase {
public:
    ~ILiveView() override = default;

    // The widget's size in device pixels; (0, 0) until the first resize.
    virtual cvngx::Vec2f physicalSize() const = 0;
    // Marks or unmarks the view as the current one; the next paint shows it.
    virtual void setSelected(bool selected) = 0;
    // Null until the view's drawing surface is initialised.
    virtual cvngx::GuiContext* guiContext() = 0;
    virtual cvngx::Graphics* graphics() = 0;
    // Device pixels per logical pixel; 1.0 until the first resize.
    virtual float devicePixelRatio() const = 0;
    // Records the view's keyboard and mouse; never empty.
    virtual std::shared_ptr<cvngx::graphics_context> graphicsContext() = 0;
    // Counts the sets of drawing objects the view has had: it changes whenever the graphics and
    // the GUI context are replaced (a new OpenGL context), so that what was made with the old
    // ones is made again. Views that never replace them keep 0.
    virtual uint64_t drawingGeneration() const { return 0; }

    // "Paint again": something the view shows has changed since its last paint (a frame was
    // handed over; the zoom, pan, turn, mirroring, size or selection changed; a label is shown
    // or fading; a plug-in's drawing changed). Any thread. A view is painted only when asked:
    // the main window's tick has exactly the views with a request painted, and a paint takes the
    // request as it starts, so whatever asks during the paint (an animation going on) gets the
    // next one.
    void requestPaint() { paintRequested_.store(true, std::memory_order_release); }
    bool paintRequested() const { return paintRequested_.load(std::memory_order_acquire); }
    // The paint's side: whether a paint was asked for since the last take.
    bool takePaintRequest() { return paintRequested_.exchange(false, std::memory_order_acq_rel); }

    // The device shown. The main controller writes it when it opens the view and again when the
    // device is reopened; the view itself never reads it.
    cvn_imagesource::DeviceID device;

    // Raised on the GUI thread with the view as sender.
    Event<cvngx::MouseState> mouse_move;
    // Subscribed by the main controller for the plug-ins; no view raises it.
    Event<cvngx::MouseState> mouse_reserved;
    Event<cvngx::MouseState> mouse_release;
    Event<cvngx::MouseState> mouse_press;
    // The keys argument is the view's graphics context: listeners may ask it about any key.
    Event<cvngx::IKeys*> key_down;
    Event<cvngx::IKeys*> key_up;
    Event<cvngx::IKeys*> key_pressed;
    // The last mouse position, in device pixels.
    Event<cvngx::Vec2f> wheel_up;
    Event<cvngx::Vec2f> wheel_down;
    // The pointer's movement in device pixels since the last drag step (right button held).
    Event<cvngx::Vec2f> drag;
    // The new size in logical pixels.
    Event<int, int> resize;
    // Once per paint, with the view's graphics; the live-view controller draws the frame here.
    Event<cvngx::Graphics&> draw;
    // Raised just before the graphics and the GUI context go (their OpenGL context ends, or the
    // view is destroyed), with that context still current: listeners drop their images, fonts,
    // labels and pixel buffers now, while they can still be freed.
    Event<> drawing_released;

protected:
    ILiveView() = default;

private:
    // A new view has never been painted.
    std::atomic<bool> paintRequested_{true};
};

} // namespace app
