#pragma once

#include "plugins/measure/core/workspace.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace cvngx {
class Graphics;
class GuiContext;
class Label;
class Style;
class graphics_context;
} // namespace cvngx

namespace app {

class ILiveView;
struct DrawTarget;

// A device's measurement workspace with what drawing its overlay needs: the shared label style,
// the scale-bar and hint labels on the live view, and, for off-screen targets (saved images,
// sequence shots, recorded frames), a GUI context of its own over the target so that nothing of
// the live view's control tree is touched off screen.
//
// Threads: the drawing members are used only by the plug-in's render pass, under its mutex.
class MeasureWorkspace : public Dodadar::Workspace {
public:
    MeasureWorkspace(Plugin::PluginContext* context, std::shared_ptr<Dodadar::IDeviceLink> link);
    ~MeasureWorkspace() override;

    // The appearance's colours or font size changed: the style follows at the next pass.
    void markLabelStyleDirty() { labelStyleDirty_ = true; }

    // Binds the on-screen drawing to the view's GUI context; labels made for an earlier context
    // are made again.
    void beginScreenPass(ILiveView& view, cvngx::GuiContext& gui);
    // Sets the font of the view's shared label style for the scale factor, and copies the
    // appearance's colours into it while it is marked dirty. Once per on-screen pass, before its
    // labels are drawn.
    void refreshLabelStyle(cvngx::Graphics& graphics, float scale);

    // The object's outline, handles and label.
    void drawObject(const DrawTarget& target, Dodadar::IMeasureObject& object);
    // The bar for the choice, at the bottom left of the target, and its text. On the screen its
    // label is laid out again only when the bar, the text, the view's height or the font change.
    void drawScaleBar(const DrawTarget& target, int32_t length, const std::wstring& text, float scale);
    // The scale bar's text for the value and the unit; made anew only when either changes.
    const std::wstring& scaleBarText(float value, int unit);
    // The calibration hint at (8, 8).
    void drawHint(const DrawTarget& target, float scale);

private:
    struct ScreenKit;
    struct OffscreenKit;

    OffscreenKit& offscreenKit(cvngx::Graphics& graphics);
    void drawScreenLabel(const DrawTarget& target, Dodadar::IMeasureObject& object);
    void drawOffscreenLabel(const DrawTarget& target, Dodadar::IMeasureObject& object);

    std::atomic<bool> labelStyleDirty_{true};
    float scaleBarValue_ = 0.f;
    int scaleBarUnit_ = 0;
    std::wstring scaleBarText_;
    std::unique_ptr<ScreenKit> screen_;
    std::unique_ptr<OffscreenKit> offscreen_;
};

} // namespace app
