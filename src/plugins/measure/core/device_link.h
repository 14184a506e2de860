#pragma once

#include "gx/types/vec2.h"
#include "imagesource/device_id.h"

#include <memory>

namespace app {
class ILiveView;
}

namespace Dodadar {

// What a workspace needs of its device's live view: the transforms between view pixels and the
// pixels of the image as displayed, and the view's state. The measurement plug-in implements it
// over the device's live-view controller; it is called on the GUI thread and, during the overlay
// passes of saved images and recorded frames, on frame threads.
class IViewSource {
public:
    virtual ~IViewSource() = default;

    virtual cvngx::Vec2f viewToImage(cvngx::Vec2f view) const = 0;
    virtual cvngx::Vec2f imageToView(cvngx::Vec2f image) const = 0;
    // Degrees: 0, 90, 180 or 270.
    virtual float rotation() const = 0;
    virtual bool isHorizontalFlip() const = 0;
    virtual bool isVerticalFlip() const = 0;
    // The image's size as displayed: width and height swapped at 90 and 270 degrees.
    virtual cvngx::Vec2f displayedSize() const = 0;
    // Which view this is; compared with the view an input event came from.
    virtual app::ILiveView* view() const = 0;
};

// How a workspace reaches its device. Safe to call from any thread; also called while the
// workspace's lock is held (objects keep their relative points current as they are edited), so
// an answer must never wait for a frame delivery or for a lock the frame path holds.
class IDeviceLink {
public:
    virtual ~IDeviceLink() = default;

    // The device's live view; empty while it has none. A source that lives as long as the view
    // lets the workspace keep it between calls; one made fresh for each call works too, at the
    // price of a look-up per transform.
    virtual std::shared_ptr<IViewSource> findView(const cvn_imagesource::DeviceID& device) = 0;
    // The device's current video format in pixels, not turned by the view; (0, 0) when the
    // device is not open or has no format.
    virtual cvngx::Vec2f formatSize(const cvn_imagesource::DeviceID& device) = 0;
};

} // namespace Dodadar
