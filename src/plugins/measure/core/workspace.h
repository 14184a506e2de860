#pragma once

#include "plugins/measure/core/configuration.h"
#include "plugins/measure/core/device_link.h"
#include "plugins/measure/core/microscope.h"
#include "plugins/measure/core/picture_frame.h"
#include "plugins/measure/core/transform_context.h"
#include "plugins/measure/core/transform_helper.h"
#include "ui/plugin/workspace.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Dodadar {

class IMeasureObject;

// The measurement state of one open device: its objects, the selection, the undo history, the
// microscopes and magnifications, and the transforms between view and image.
//
// Threads: everything runs on the GUI thread except the overlay passes of saved images and
// recorded frames, which draw the objects on frame threads. Whoever draws holds mutex(); every
// operation that changes the object list takes it too, and so does hit testing (it marks the
// hit vertex that drawing reads). The context operations (transforms, calibration, selection,
// active object) may be called from any thread. The undo history is the GUI thread's alone.
//
// Lock order: mutex() before the workspace's inner locks (selection, view state, microscopes,
// the transform helper's), which are never held while calling out.
class Workspace : public app::Plugin::IWorkspace, public ITransformContext {
public:
    using ObjectList = std::vector<std::shared_ptr<IMeasureObject>>;

    static constexpr int32_t undoLimit = 200;

    // Not bound to a device yet; the history holds the empty list.
    Workspace(app::Plugin::PluginContext* context, std::shared_ptr<IDeviceLink> link);
    // Saves the bound device's configuration.
    ~Workspace() override;

    // Saves the configuration of the device bound so far, binds this one and loads its
    // configuration; the objects stay.
    void setDevice(cvn_imagesource::DeviceID id) override;

    // --- ITransformContext
    cvngx::Vec2f imageToView(cvngx::Vec2f image) override;
    cvngx::Vec2f viewToImage(cvngx::Vec2f view) override;
    float dotsPerUnit() override;
    std::shared_ptr<IMeasureObject> activeObject() override;
    std::vector<std::shared_ptr<IMeasureObject>> selectedObjects() override;
    cvngx::Rect imageRectInView() override;
    std::wstring unitSymbol() override;
    float convertValue(float value) override;
    std::string formatValue(float value) override;

    // --- Objects
    // Appends the object (kept current in relative points from now on) and records an undo
    // step, unless it is the calibration line.
    void addObject(std::shared_ptr<IMeasureObject> object);
    // Removes every entry of the object from the list and the selection; records an undo step
    // unless it is the calibration line. An empty reference does nothing.
    void removeObject(const std::shared_ptr<IMeasureObject>& object);
    // Removes the selected objects and records an undo step, also when nothing was selected.
    void removeSelectedObjects();
    // The first object hit at the view point (vertices only, or with includeEdges also edges
    // and rims); it becomes the active object. Empty (and no active object) on a miss.
    std::shared_ptr<IMeasureObject> hitTest(cvngx::Vec2f view, bool includeEdges);
    bool isSelected(const std::shared_ptr<IMeasureObject>& object) const;
    // Replaces the selection by the object (or empties it), or with additive appends it.
    void select(std::shared_ptr<IMeasureObject> object, bool additive);
    bool selectionHasCalibration() const;

    // Held while the list is drawn or changed.
    std::mutex& mutex() const { return mutex_; }
    // The list; the caller holds mutex().
    const ObjectList& objectsLocked() const { return objects_; }
    // A copy of the list, taken under mutex().
    ObjectList objects() const;

    // --- Undo (GUI thread)
    // Records the current list as a new step, dropping the redo steps; nothing while a step is
    // being restored or when the object is the calibration line.
    void pushUndo(const std::shared_ptr<IMeasureObject>& object = nullptr);
    void undo();
    void redo();
    // 1-based position of the step the objects show, and the number of steps kept.
    int32_t undoIndex() const { return undoIndex_; }
    size_t snapshotCount() const { return snapshots_.size(); }
    bool canUndo() const { return undoIndex_ > 1; }
    bool canRedo() const { return static_cast<size_t>(undoIndex_) < snapshots_.size(); }

    // --- View
    // The device's live view; null without one.
    app::ILiveView* liveView();
    TransformHelper& transformHelper() { return *transformHelper_; }
    // Turns and mirrors the objects as the view changed since the last call (or since the
    // device was bound), exactly as the picture under them moved: the flips mirror the frame
    // before the view turns it.
    void setViewTransform(float angle, bool flipHorizontal, bool flipVertical);
    // Relative points are taken in the image as the view shows it (the objects' own frame), so
    // they survive a change of size in any turn; unturned they are the points over the format.
    // The sizes given here are the device's format, not turned.
    //
    // Stores every object's points relative to the size; valid says whether the points still
    // fit the image shown (objects are drawn only while they do).
    void toRelative(float width, float height, bool valid);
    // The points back from the relative points for the new size; the objects are valid again.
    void fromRelative(float width, float height);
    bool objectsValid() const { return objectsValid_.load(); }
    // The format as the objects see it: on its side while the view shows it so.
    cvngx::Vec2f shownSize(cvngx::Vec2f format) const;
    // The picture the objects' points lie in now: the format as shown and the turns and mirrors
    // the objects have followed. Points kept outside the objects (undo steps, a drawing not yet
    // finished) are moved with it to where the same spot of the picture lies now.
    PictureFrame pictureFrame() const;

    // --- Microscopes
    // Reads the device's configuration file; a missing file keeps the microscopes, a damaged one
    // (logged) and an empty list give "Microscope 1" with "1x".
    void loadConfig();
    // Writes the configuration file safely; false (logged) when it could not be written.
    bool saveConfig();
    // Appends a microscope with the magnification "1x"; it is not selected.
    void addMicroscope(const std::wstring& name);
    // The first microscope with exactly that name becomes selected; none: no change.
    void selectMicroscope(const std::wstring& name);
    // Removes the first microscope with exactly that name; the selection stays.
    void removeMicroscope(const std::wstring& name);
    std::vector<std::shared_ptr<Microscope>> microscopes() const;
    std::shared_ptr<Microscope> selectedMicroscope() const;
    // The selected magnification of the selected microscope; empty when either is missing.
    std::shared_ptr<Configuration> selectedConfiguration() const;

    // --- Files (none of them throws; failures are logged)
    // The objects-file text of the list; empty text when it cannot be made.
    std::string objectsToJson() const;
    // Appends the objects the text describes; false when the text was unreadable or elements
    // were skipped.
    bool objectsFromJson(const std::string& text);
    // Writes the objects file safely; false when nothing was written, and then, when asked for,
    // why in reason (the system's words where it gave them).
    bool saveObjects(const std::wstring& path, std::string* reason = nullptr);
    // Replaces the objects by those of the file (a relative path is taken in the settings
    // directory), fitted to the device's image, as one undo step. Unreadable text changes
    // nothing. False when the file was missing or unreadable or damaged elements were skipped.
    bool loadObjects(const std::string& path);
    // Writes the CSV file of the measurands safely; false when nothing was written (also
    // without objects).
    bool exportCSV(const std::wstring& path);

private:
    struct DeviceBinding;

    // An undo step: the objects' text and the picture their points were taken in.
    struct Snapshot {
        std::string text;
        PictureFrame frame;
    };

    // The undo step without the change notification; the caller holds mutex_.
    bool recordSnapshot(const std::shared_ptr<IMeasureObject>& object);
    // Replaces the list by the step's objects; throws when the step cannot be read.
    void restoreSnapshot(int32_t index);
    void restore(int32_t index);
    // Relative points refreshed after every edit of the object.
    void watch(const std::shared_ptr<IMeasureObject>& object) const;
    void clearSelectionAndActive();
    void notifyChanged();
    cvngx::Vec2f formatSize() const;
    // The caller holds mutex_.
    PictureFrame pictureFrameLocked() const;
    // The device bound now (the public field is the GUI thread's).
    cvn_imagesource::DeviceID boundDevice() const;

    mutable std::mutex mutex_;
    std::shared_ptr<DeviceBinding> binding_;
    std::unique_ptr<TransformHelper> transformHelper_;

    ObjectList objects_; // under mutex_

    mutable std::mutex stateMutex_;
    ObjectList selection_;                        // under stateMutex_
    std::shared_ptr<IMeasureObject> activeObject_; // under stateMutex_

    // The view transform last applied to the objects; under mutex_.
    float rotation_ = 0.f;
    bool flipHorizontal_ = false;
    bool flipVertical_ = false;
    // Every turn and mirror applied to the objects so far; under mutex_.
    PictureTurn turn_;

    mutable std::mutex configMutex_;
    std::vector<std::shared_ptr<Microscope>> microscopes_; // under configMutex_
    std::shared_ptr<Microscope> selectedMicroscope_;       // under configMutex_

    std::vector<Snapshot> snapshots_;
    int32_t undoIndex_ = 0;
    bool restoring_ = false;

    std::atomic<bool> objectsValid_{true};
};

} // namespace Dodadar
