// The measurement plug-in's mouse and key handlers. The live views are painted only when asked:
// a press, a release and a key may change what any of them shows; a move repaints the view it
// happens in while something follows the pointer.

#include "plugins/measure/plugin_measure.h"

#include "gx/types/keys.h"
#include "liveview/live_view.h"
#include "liveview/live_view_controller.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/vertex_object.h"
#include "plugins/measure/measure_workspace.h"
#include "plugins/measure/snap_state.h"

#include <algorithm>

namespace app {

namespace {

// Mouse coordinates become floats here because hit tests, viewToImage and the drag differences
// work on Vec2f. The result is still in view coordinates.
cvngx::Vec2f position(const cvngx::MouseState& mouse)
{
    return {static_cast<float>(mouse.x), static_cast<float>(mouse.y)};
}

} // namespace

// Publishes the pointer, in image coordinates and with the view's rotation and flips, to the snap
// state and returns whether snapping is on. It reads mousePosition, so the caller has to store the
// new position first. Without a controller the cursor is marked invalid. onMouseMove calls it with
// pluginMutex held, so snapMutex is the inner lock; the press and key handlers nest the two in the
// same order, and reversing it anywhere could deadlock.
bool PluginMeasure::updateSnapCursor(const std::shared_ptr<LiveViewController>& controller)
{
    cvngx::Vec2f image;
    Dodadar::ViewOrientation orientation;
    if (controller) {
        image = controller->viewToImage(mousePosition);
        orientation.rotation = static_cast<int>(controller->rotation());
        orientation.hflip = controller->isHorizontalFlip();
        orientation.vflip = controller->isVerticalFlip();
    }
    cursorImage = image;
    std::lock_guard lock(snapMutex);
    snap_->cursorValid = controller != nullptr;
    snap_->cursor = image;
    snap_->view = orientation;
    return snap_->active;
}

void PluginMeasure::onMousePress(IViewBase* view, cvngx::MouseState mouse)
{
    // The view's GUI context also hands the press to the measurand labels as it paints.
    repaintViews();
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    const std::shared_ptr<LiveViewController> controller = findController(selectedDeviceId());
    std::lock_guard lock(pluginMutex);
    if (!currentTool_ || !workspace)
        return;
    // The local copy keeps this tool alive and in use to the end of the press, although
    // selectToolLocked below may replace currentTool_.
    const std::shared_ptr<Dodadar::Tool> tool = currentTool_;
    const bool left = mouse.left == cvngx::ButtonPressed;
    const bool right = mouse.right == cvngx::ButtonPressed;
    // Runs for the first press while the left button is up. pressPosition becomes the anchor from
    // which a drag or a rubber band is measured later, so a further press with the left button
    // still held must not move it.
    if (!leftButtonDown) {
        leftButtonDown = left;
        mousePosition = pressPosition = position(mouse);
        if (left && tool->type() == Dodadar::TypeSelect) {
            firstPointView = view;
            vertexTarget = workspace->hitTest(pressPosition, false);
            const std::shared_ptr<Dodadar::IMeasureObject> hit = workspace->hitTest(pressPosition, true);
            // Held weakly: if the object is removed before the next move, the target has expired
            // and onMouseMove does not drag it. An object already selected keeps the selection as
            // it is, so that several objects can be dragged together.
            dragTarget = hit;
            if (!hit)
                workspace->select(nullptr, false);
            else if (!workspace->isSelected(hit))
                workspace->select(hit, false);
            return;
        }
        if (tool->type() == Dodadar::TypeEraser) {
            if (const auto hit = workspace->hitTest(mousePosition, true))
                workspace->removeObject(hit);
        }
    }
    if (left) {
        if (tool->type() == Dodadar::TypeSelect) {
            firstPointView = view;
        } else if (Dodadar::isDrawingTool(tool->type())) {
            if (collectedPoints.empty()) {
                firstPointView = view;
                mousePosition = position(mouse);
            }
            // Has to run before the new point is added: it brings the earlier points into the
            // current picture frame, the one the new point is measured in.
            followPictureLocked(workspace);
            if (view == firstPointView) {
                cvngx::Vec2f point = controller ? controller->viewToImage(position(mouse)) : cvngx::Vec2f{};
                {
                    std::lock_guard snapLock(snapMutex);
                    // A negative coordinate means there is no snap point. Otherwise the point is
                    // relative to origin: origin (100, 50) and point (4, 6) give (104, 56), which
                    // replaces the point under the pointer.
                    if (snap_->active && snap_->point.x >= 0.f && snap_->point.y >= 0.f)
                        point = {snap_->origin.x + snap_->point.x, snap_->origin.y + snap_->point.y};
                }
                collectedPoints.push_back(point);
            } else {
                // The points of one drawing belong to one view. A left press in another view drops
                // them, and the next press starts afresh there.
                collectedPoints.clear();
            }
        }
    }
    // Some tools try to create their object after each press, others wait for the right button.
    // When create returns nothing, the points collected so far stay and the drawing goes on. After
    // a success the tool goes back to selecting.
    if (tool->createOnEveryPress() || right) {
        if (auto object = tool->create(workspace.get(), collectedPoints)) {
            workspace->addObject(std::move(object));
            collectedPoints.clear();
            firstPointView = nullptr;
            selectToolLocked(Dodadar::TypeSelect);
        }
    }
}

// Keeps the points of an unfinished drawing on the same spot of the picture when its frame changes
// between two presses. The caller holds pluginMutex. With no points yet, or with points begun in
// another workspace, it just records the present frame as the new reference and maps nothing.
void PluginMeasure::followPictureLocked(const std::shared_ptr<MeasureWorkspace>& workspace)
{
    const Dodadar::PictureFrame now = workspace->pictureFrame();
    if (collectedPoints.empty() || collectedWorkspace.lock() != workspace) {
        collectedWorkspace = workspace;
        collectedFrame = now;
        return;
    }
    if (collectedFrame == now)
        return;
    for (auto& p : collectedPoints)
        p = collectedFrame.map(p, now);
    collectedFrame = now;
}

void PluginMeasure::onMouseMove(IViewBase* view, cvngx::MouseState mouse)
{
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    if (!workspace)
        return;
    const std::shared_ptr<LiveViewController> controller = findController(workspace->device);
    // Moves in a view other than that of the current workspace's device are ignored, since
    // mousePosition is converted with this device's controller.
    if (!controller || static_cast<IViewBase*>(controller->getLiveView().get()) != view)
        return;
    std::lock_guard lock(pluginMutex);
    mousePosition = position(mouse);
    const bool snapping = updateSnapCursor(controller);
    // The preview of a drawing, a drag of objects or labels, the rubber band, the snap marks.
    if (mouse.left == cvngx::ButtonPressed || !collectedPoints.empty() || snapping)
        controller->requestPaint();
    if (!currentTool_ || mouse.left != cvngx::ButtonPressed)
        return;
    const int type = currentTool_->type();
    if (type == Dodadar::TypeEraser) {
        // With the button held, the eraser removes whatever the pointer passes over, not just what
        // was pressed.
        if (const auto hit = workspace->hitTest(mousePosition, true))
            workspace->removeObject(hit);
    } else if (type == Dodadar::TypeSelect) {
        if (!dragTarget.expired()) {
            dragSelection(*workspace);
        } else if (!labelDragging && !calibrating_) {
            const int32_t l = static_cast<int32_t>(pressPosition.x);
            const int32_t t = static_cast<int32_t>(pressPosition.y);
            // The band may run backwards: a press at (100, 80) and a pointer at (40, 20) give left
            // 100 and right 40. onMouseRelease puts the edges in order before it tests against
            // them.
            rubberBand_ = cvngx::Rect(l, t, l + static_cast<int32_t>(mousePosition.x - pressPosition.x),
                                      t + static_cast<int32_t>(mousePosition.y - pressPosition.y));
            rubberBandActive_ = true;
        }
    }
    currentTool_->mouseMove(mouse);
}

void PluginMeasure::dragSelection(MeasureWorkspace& workspace)
{
    // While calibrating only a selection holding the calibration line moves.
    const bool blocked = calibrating_ && !workspace.selectionHasCalibration();
    // A vertex caught by the press takes precedence and is set to the pointer's position. The
    // return also applies when movement is blocked, so the selection is not dragged in its place.
    if (const auto vertex = vertexTarget.lock()) {
        if (!blocked) {
            vertex->moveVertex(workspace.viewToImage(mousePosition));
            dragged = true;
        }
        return;
    }
    const auto selection = workspace.selectedObjects();
    if (selection.empty())
        return;
    if (!blocked) {
        const cvngx::Vec2f to = workspace.viewToImage(mousePosition);
        const cvngx::Vec2f from = workspace.viewToImage(pressPosition);
        for (const auto& object : selection)
            object->move({to.x - from.x, to.y - from.y});
    }
    // The next move measures from here, so each step adds just the new distance. With pointer
    // offsets of 10 and then 14 the objects move 10 and then 4; from the old anchor they would end
    // at 24.
    pressPosition = mousePosition;
    dragged = true;
}

void PluginMeasure::onMouseRelease(IViewBase* /*view*/, cvngx::MouseState mouse)
{
    repaintViews();
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    std::lock_guard lock(pluginMutex);
    if (!workspace)
        return;
    if (currentTool_ && currentTool_->type() == Dodadar::TypeSelect && rubberBandActive_) {
        cvngx::Rect& r = rubberBand_;
        if (r.left > r.right)
            std::swap(r.left, r.right);
        if (r.top > r.bottom)
            std::swap(r.top, r.bottom);
        const float l = static_cast<float>(r.left), t = static_cast<float>(r.top);
        const float rt = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
        for (const auto& object : workspace->objects()) {
            const auto* vertexObject = dynamic_cast<const Dodadar::VertexObject*>(object.get());
            if (!vertexObject || workspace->isSelected(object))
                continue;
            // One vertex within the band, edges included, is enough to select the object. Vertices
            // are converted to view coordinates because the band is kept in them.
            const bool inside = std::any_of(vertexObject->points().begin(), vertexObject->points().end(),
                                            [&](cvngx::Vec2f p) {
                                                const cvngx::Vec2f v = workspace->imageToView(p);
                                                return v.x >= l && v.x <= rt && v.y >= t && v.y <= b;
                                            });
            if (inside)
                workspace->select(object, true);
        }
    }
    // A whole drag makes one undo step, not one per move. This must precede the reset of
    // dragTarget below, which pushUndo is given.
    if (dragged) {
        dragged = false;
        workspace->pushUndo(dragTarget.lock());
    }
    rubberBandActive_ = false;
    // Releasing the right button while the left one is held leaves the left press in force.
    leftButtonDown = leftButtonDown && mouse.left == cvngx::ButtonPressed;
    dragTarget.reset();
}

void PluginMeasure::onKeyPress(IViewBase* /*view*/, cvngx::IKeys* keys)
{
    if (!keys)
        return;
    repaintViews();
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    std::lock_guard lock(pluginMutex);
    // During a calibration the other objects are hidden: deleting them unseen, or the line
    // itself, would leave the calibration without its line.
    if (!workspace || calibrating_)
        return;
    if (keys->keyPressCount(cvngx::KEY_BACKSPACE) != 0 || keys->keyPressCount(cvngx::KEY_DELETE_) != 0)
        workspace->removeSelectedObjects();
}

void PluginMeasure::onKeyDown(IViewBase* /*view*/, cvngx::IKeys* keys)
{
    if (!keys)
        return;
    // Undo, redo, and Shift showing the snap marks.
    repaintViews();
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    if (!workspace)
        return;
    std::lock_guard lock(pluginMutex);
    if (!calibrating_ && ctrlDown) {
        if (keys->isKeyDown(cvngx::KEY_Z))
            workspace->undo();
        else if (keys->isKeyDown(cvngx::KEY_Y))
            workspace->redo();
    }
    std::lock_guard snapLock(snapMutex);
    // Follows Shift during a calibration too, as it stands outside the check above.
    snap_->active = keys->isKeyDown(cvngx::KEY_LEFTSHIFT);
}

void PluginMeasure::onKeyUp(IViewBase* /*view*/, cvngx::IKeys* keys)
{
    if (!keys)
        return;
    repaintViews();
    std::lock_guard lock(pluginMutex);
    ctrlDown = keys->isKeyDown(cvngx::KEY_LEFTCTRL);
    std::lock_guard snapLock(snapMutex);
    // Reads the state of Shift instead of the key released, so letting go of another key leaves
    // snapping on.
    snap_->active = keys->isKeyDown(cvngx::KEY_LEFTSHIFT);
}

// Gives the snap point in image coordinates, or (-1, -1) when there is none, by the same test and
// sum that onMousePress uses. It takes snapMutex itself.
cvngx::Vec2f PluginMeasure::snapImagePoint() const
{
    std::lock_guard lock(snapMutex);
    if (snap_->point.x < 0.f || snap_->point.y < 0.f)
        return {-1.f, -1.f};
    return {snap_->origin.x + snap_->point.x, snap_->origin.y + snap_->point.y};
}

} // namespace app
