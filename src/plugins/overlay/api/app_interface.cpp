/*
 * Provides one shared object without state that answers every query with a constant or, for the
 * two point conversions, with the argument itself. Code without a bound live view can therefore
 * call through the same interface reference.
 */
#include "plugins/overlay/api/app_interface.h"

namespace LuaContext {

namespace {

class UnboundAppInterface final : public IAppInterface {
public:
    // This is the one answer a caller must test before use, since it is a null pointer.
    std::shared_ptr<IHistogramAccess> histogram() const override { return nullptr; }
    float liveViewZoomFactor() const override { return 1.0f; }
    int32_t liveViewAngle() const override { return 0; }
    bool liveViewVFlip() const override { return false; }
    bool liveViewHFlip() const override { return false; }
    cvngx::Vec2f windowPointFromDataPoint(cvngx::Vec2f point) const override { return point; }
    cvngx::Vec2f dataPointFromWindowPoint(cvngx::Vec2f point) const override { return point; }
    cvngx::Vec2i mousePosition() const override { return {0, 0}; }
    bool mouseDown(int32_t) const override { return false; }
    bool keyDown(int32_t) const override { return false; }
    cvngx::MouseState mouseState() const override { return {}; }
    std::wstring deviceName() const override { return {}; }
    std::wstring deviceSerial() const override { return {}; }
    std::wstring deviceVideoformat() const override { return {}; }
    cvngx::Vec2i deviceVideoformatSize() const override { return {0, 0}; }
};

} // namespace

const IAppInterface& unboundAppInterface()
{
    // Built on the first call, even if threads race for it, and kept until the program exits, so
    // callers may hold the reference but must not delete it.
    static const UnboundAppInterface unbound;
    return unbound;
}

} // namespace LuaContext
