// The undo history: the objects-file text of the list after every recorded step.

#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/objects_file.h"
#include "plugins/measure/core/vertex_object.h"
#include "plugins/measure/core/workspace.h"

#include <spdlog/spdlog.h>

namespace Dodadar {

namespace {

// The object's points moved from the picture they were recorded in to where the same spots lie
// in the picture now, as the objects shown were moved by every change of format, device or view
// transform since.
void follow(IMeasureObject& object, const PictureFrame& from, const PictureFrame& to)
{
    auto* vertices = dynamic_cast<VertexObject*>(&object);
    if (!vertices)
        return;
    std::vector<cvngx::Vec2f> points = vertices->points();
    for (auto& p : points)
        p = from.map(p, to);
    vertices->setPoints(std::move(points));
    vertices->updateGeometry();
    vertices->toRelative(to.size);
}

} // namespace

bool Workspace::recordSnapshot(const std::shared_ptr<IMeasureObject>& object)
{
    if (restoring_)
        return false;
    if (object && object->type() == TypeCalibration)
        return false;
    std::string snapshot = objectsToJson();
    // A list that cannot be written cannot be restored either: no step rather than a broken one.
    if (snapshot.empty())
        return false;
    if (static_cast<size_t>(undoIndex_) < snapshots_.size())
        snapshots_.resize(static_cast<size_t>(undoIndex_));
    ++undoIndex_;
    if (undoIndex_ > undoLimit) {
        snapshots_.erase(snapshots_.begin());
        --undoIndex_;
    }
    snapshots_.push_back({std::move(snapshot), pictureFrameLocked()});
    return true;
}

void Workspace::pushUndo(const std::shared_ptr<IMeasureObject>& object)
{
    bool recorded = false;
    {
        std::lock_guard lock(mutex_);
        recorded = recordSnapshot(object);
    }
    if (recorded)
        notifyChanged();
}

void Workspace::undo()
{
    if (canUndo())
        restore(undoIndex_ - 1);
}

void Workspace::redo()
{
    if (canRedo())
        restore(undoIndex_ + 1);
}

void Workspace::restore(int32_t index)
{
    restoring_ = true;
    try {
        restoreSnapshot(index);
        undoIndex_ = index;
    } catch (const std::exception& e) {
        spdlog::error("Failed to restore measure objects. what(): {}", e.what());
    }
    restoring_ = false;
    notifyChanged();
}

void Workspace::restoreSnapshot(int32_t index)
{
    // Read before anything changes: a step that cannot be read leaves the list as it is.
    const Snapshot& step = snapshots_.at(static_cast<size_t>(index - 1));
    ObjectsRead read = objectsFromText(step.text, this);
    // The step's points lie in the picture of its time; the format, the device or the view may
    // have changed since.
    const PictureFrame now = pictureFrame();
    if (!(step.frame == now))
        for (const auto& object : read.objects)
            follow(*object, step.frame, now);
    for (const auto& object : read.objects)
        watch(object);
    {
        std::lock_guard lock(mutex_);
        objects_.swap(read.objects);
        // The selection and the active object named the replaced objects: a Delete would remove
        // nothing, a drag would move objects no longer shown.
        clearSelectionAndActive();
    }
    // The replaced objects (and their labels) go here, outside the lock.
}

} // namespace Dodadar
