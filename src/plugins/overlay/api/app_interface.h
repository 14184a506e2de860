#pragma once

#include "gx/types/mouse_state.h"
#include "gx/types/vec2.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace LuaContext {

// A device's live histogram as the scripts read it.
class IHistogramAccess {
public:
    static constexpr int BinCount = 256;
    using Channel = std::array<float, BinCount>;

    virtual ~IHistogramAccess() = default;
    // Asks the frame path for a new histogram at its next due frame (also when no dock shows
    // the device), makes the newest published result the current one and copies channel k
    // (0 red, 1 green, 2 blue, 3 gray) of it while the result cannot be replaced. False, with
    // the values untouched, while there is no result yet.
    virtual bool readChannel(int channel, Channel& values) = 0;
};

// All an overlay script sees of the application: the live view's zoom, rotation and flips,
// conversions between image and view points, the live view's mouse and keys, the device's name,
// serial and video format, and its histogram. Every answer has a neutral form (zoom 1, angle 0,
// no flips, points unchanged, empty texts, size 0 by 0, mouse at (0, 0) with the buttons up, no
// histogram) for a script that runs while nothing is bound, or after the live view went away.
class IAppInterface {
public:
    virtual ~IAppInterface() = default;

    // Empty when the device has no histogram.
    virtual std::shared_ptr<IHistogramAccess> histogram() const = 0;
    virtual float liveViewZoomFactor() const = 0;
    // Degrees: 0, 90, 180 or 270.
    virtual int32_t liveViewAngle() const = 0;
    virtual bool liveViewVFlip() const = 0;
    virtual bool liveViewHFlip() const = 0;
    // An image point to the view pixel it is shown at, and back.
    virtual cvngx::Vec2f windowPointFromDataPoint(cvngx::Vec2f point) const = 0;
    virtual cvngx::Vec2f dataPointFromWindowPoint(cvngx::Vec2f point) const = 0;
    // View pixels of the live view.
    virtual cvngx::Vec2i mousePosition() const = 0;
    // 1 left, 2 middle, 3 right; any other number is no button.
    virtual bool mouseDown(int32_t button) const = 0;
    virtual bool keyDown(int32_t key) const = 0;
    virtual cvngx::MouseState mouseState() const = 0;
    virtual std::wstring deviceName() const = 0;
    // Lower-case hexadecimal, "0" when the device reports none.
    virtual std::wstring deviceSerial() const = 0;
    virtual std::wstring deviceVideoformat() const = 0;
    virtual cvngx::Vec2i deviceVideoformatSize() const = 0;
};

// The neutral answers, for a state block that has no interface.
const IAppInterface& unboundAppInterface();

} // namespace LuaContext
