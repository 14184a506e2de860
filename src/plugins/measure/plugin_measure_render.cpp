// The measurement plug-in's render pass and its edge-snap search.

#include "plugins/measure/plugin_measure.h"

#include "gx/controls/gui_context.h"
#include "gx/graphics.h"
#include "liveview/live_view.h"
#include "liveview/live_view_controller.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/scale_bar.h"
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/measure_workspace.h"
#include "plugins/measure/object_drawing.h"
#include "plugins/measure/snap_state.h"

#include <spdlog/spdlog.h>

namespace app {

namespace {

constexpr int64_t kSnapIntervalMs = 100;

// Takes the last point off again when the preview is drawn, or has thrown.
struct PointLoan {
    std::vector<cvngx::Vec2f>& points;
    ~PointLoan() { points.pop_back(); }
};

} // namespace

void PluginMeasure::onRender(ILiveView* view, cvn_imagesource::DeviceID device, cvngx::Graphics& graphics)
{
    try {
        renderPass(view, device, graphics);
    } catch (const std::exception& e) {
        spdlog::error("PluginMeasure::onRender: the overlay could not be drawn. what(): {}", e.what());
    }
}

void PluginMeasure::renderPass(ILiveView* view, const cvn_imagesource::DeviceID& device, cvngx::Graphics& graphics)
{
    const std::shared_ptr<LiveViewController> controller = findController(device);
    if (!controller)
        return;
    // On screen only the GUI thread is here and may read the view; off screen (saved images,
    // sequence shots, recorded frames, on frame threads) nothing of the view is touched.
    const bool onScreen = view != nullptr;
    const float zoom = onScreen ? controller->zoom() : 1.f;
    const float scale = onScreen ? view->devicePixelRatio() : 1.f;
    cvngx::GuiContext* gui = onScreen ? view->guiContext() : nullptr;
    const std::shared_ptr<MeasureWorkspace> workspace = getWorkspace(device);
    const helper::ParameterContainer& appearance = Dodadar::appearanceParameters();

    std::lock_guard lock(pluginMutex);
    if (gui) {
        gui->processEvents(graphics);
        workspace->beginScreenPass(*view, *gui);
        workspace->refreshLabelStyle(graphics, scale);
    }
    const DrawTarget target{graphics, *workspace, onScreen};
    cvn_imagesource::DeviceID selected;
    {
        std::lock_guard snapLock(snapMutex);
        selected = selectedDevice;
    }
    const bool isSelected = device == selected;

    if (calibrating_ && calibrationWorkspace == workspace) {
        if (calibrationObject) {
            std::lock_guard objects(workspace->mutex());
            workspace->drawObject(target, *calibrationObject);
        }
        workspace->drawHint(target, scale);
    } else {
        if (appearance.getBoolParameter(L"ShowOverlay") && workspace->objectsValid()) {
            std::lock_guard objects(workspace->mutex());
            for (const auto& object : workspace->objectsLocked())
                workspace->drawObject(target, *object);
        }
        if (isSelected) {
            if (currentTool_ && Dodadar::isDrawingTool(currentTool_->type())) {
                if (!collectedPoints.empty() && collectedWorkspace.lock() == workspace)
                    followPictureLocked(workspace);
                // The pointer's point joins the collected ones for this preview only: appended
                // and taken off again, so that no frame copies the list.
                collectedPoints.push_back(onScreen ? controller->viewToImage(mousePosition) : cursorImage);
                const PointLoan loan{collectedPoints};
                graphics.setLineWidth(static_cast<float>(appearance.getIntParameter(L"LineWidth")));
                drawPreview(target, currentTool_->type(), collectedPoints);
            }
            // The rubber band is the user's gesture on the screen, not part of the picture.
            if (onScreen && !labelDragging && rubberBandActive_) {
                const cvngx::Rect& r = rubberBand_;
                const float l = static_cast<float>(r.left), t = static_cast<float>(r.top);
                const float rt = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
                graphics.setBlendMode(cvngx::BlendMode_Alpha);
                graphics.setColor(0xFF007ACCu);
                graphics.setAlpha(0.3f);
                graphics.fillRect(l, t, rt - l, b - t);
                graphics.setAlpha(1.f);
                graphics.setLineWidth(1.f);
                graphics.drawLine(l, t, rt, t);
                graphics.drawLine(l, b, rt, b);
                graphics.drawLine(l, t, l, b + 1.f);
                graphics.drawLine(rt, t, rt, b);
            }
        }
        // The snap marks are view feedback as well.
        if (onScreen && isSelected && currentTool_ && !rubberBandActive_)
            drawSnapFeedback(graphics, *controller);
    }

    if (appearance.getBoolParameter(L"ShowScaleBar")) {
        const float pixelsPerUnit = workspace->dotsPerUnit() * zoom;
        // The box stays within the view (or the picture drawn into), however narrow.
        const auto choice = Dodadar::chooseScaleBar(pixelsPerUnit, appearance.getIntParameter(L"Max-Scaling-Width"),
                                                    Dodadar::scaleBarRoom(graphics.width()));
        const auto magnification = workspace->selectedConfiguration();
        // Without a choice or a magnification there is no unit to name: no bar.
        if (choice && magnification)
            workspace->drawScaleBar(target, choice->length, workspace->scaleBarText(choice->value, magnification->unit()),
                                    scale);
    }
}

void PluginMeasure::drawSnapFeedback(cvngx::Graphics& graphics, LiveViewController& controller)
{
    std::lock_guard snapLock(snapMutex);
    if (!snap_->active)
        return;
    const float zoom = controller.zoom();
    const cvngx::Vec2f origin = snap_->origin;
    graphics.setBlendMode(cvngx::BlendMode_Alpha);
    graphics.setLineWidth(1.f);
    graphics.setColor(0xFFFF0000u);
    graphics.setAlpha(0.35f);
    for (const auto& s : snap_->segments) {
        const cvngx::Vec2f a = controller.imageToView({s.x1 + origin.x, s.y1 + origin.y});
        const cvngx::Vec2f b = controller.imageToView({s.x2 + origin.x, s.y2 + origin.y});
        graphics.drawLine(a.x, a.y, b.x, b.y);
    }
    graphics.setColor(0xFFFFFF00u);
    graphics.setAlpha(0.175f);
    graphics.fillRect(mousePosition.x - 128.f * zoom, mousePosition.y - 128.f * zoom, 256.f * zoom, 256.f * zoom);
    if (snap_->point.x >= 0.f && snap_->point.y >= 0.f) {
        const cvngx::Vec2f v = controller.imageToView({origin.x + snap_->point.x, origin.y + snap_->point.y});
        graphics.setColor(0xFF00FF00u);
        graphics.setAlpha(1.f);
        graphics.setLineWidth(3.f);
        graphics.drawLine(v.x - 10.f, v.y - 10.f, v.x + 10.f, v.y + 10.f);
        graphics.drawLine(v.x - 10.f, v.y + 10.f, v.x + 10.f, v.y - 10.f);
    }
}

void PluginMeasure::onImage(const cvn_imagesource::DeviceID& device, const cvn_imagesource::image_descriptor& image)
{
    try {
        if (!image.data || image.width <= 0 || image.height <= 0)
            return;
        std::lock_guard lock(snapMutex);
        if (!(device == selectedDevice) || !snap_->active || !snap_->cursorValid)
            return;
        const bool turned = snap_->view.rotation == 90 || snap_->view.rotation == 270;
        const float w = static_cast<float>(turned ? image.height : image.width);
        const float h = static_cast<float>(turned ? image.width : image.height);
        const cvngx::Vec2f c = snap_->cursor;
        if (!(c.x >= 0.f && c.x < w && c.y >= 0.f && c.y < h))
            return;
        const int64_t now = clock_();
        if (snap_->searched && now - snap_->lastTime <= kSnapIntervalMs)
            return;
        // Only the presence of a live view is asked for, and only for a frame that is searched:
        // its state was left in the snap state by the GUI thread. The live-view map's lock is
        // held by nobody who then waits for the snap lock.
        const std::shared_ptr<LiveViewController> controller = findController(device);
        if (!controller)
            return;
        snap_->lastTime = now;
        snap_->searched = true;
        auto result = snap_->search.search(image, snap_->view, {c.x, c.y}, snap_->frame);
        if (!result)
            return;
        snap_->segments = std::move(result->segments);
        snap_->point = {result->snapPoint.x, result->snapPoint.y};
        snap_->origin = {static_cast<float>(result->window.x), static_cast<float>(result->window.y)};
        // The frame itself asked for its paint before this search: the marks need one more.
        controller->requestPaint();
    } catch (const std::exception& e) {
        spdlog::error("PluginMeasure::onImage: the snap search failed. what(): {}", e.what());
    }
}

} // namespace app
