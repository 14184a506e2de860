#include "plugins/measure/core/workspace.h"

#include "plugins/measure/core/float_math.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/units.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Dodadar {

// The device a workspace is bound to, shared with the objects' edit callbacks and the transform
// helper's look-up, which may outlive the workspace or run on another thread.
struct Workspace::DeviceBinding {
    explicit DeviceBinding(std::shared_ptr<IDeviceLink> link_) : link(std::move(link_)) {}

    cvn_imagesource::DeviceID id() const
    {
        std::lock_guard lock(mutex);
        return device;
    }
    void set(cvn_imagesource::DeviceID id)
    {
        std::lock_guard lock(mutex);
        device = std::move(id);
    }
    cvngx::Vec2f formatSize() const { return link ? link->formatSize(id()) : cvngx::Vec2f(); }
    // The format as the objects see it: on its side while the view shows it so.
    cvngx::Vec2f shown(cvngx::Vec2f format) const
    {
        return quarterTurned ? cvngx::Vec2f(format.y, format.x) : format;
    }
    cvngx::Vec2f shownFormatSize() const { return shown(formatSize()); }
    std::shared_ptr<IViewSource> findView() const { return link ? link->findView(id()) : nullptr; }

    const std::shared_ptr<IDeviceLink> link;
    mutable std::mutex mutex;
    cvn_imagesource::DeviceID device;
    // Whether the view turn last applied to the objects puts the image on its side; read by
    // the objects' edit callbacks, which run without the workspace's lock.
    std::atomic<bool> quarterTurned{false};
};

namespace {

bool isEmpty(const cvn_imagesource::DeviceID& id)
{
    return id.name.empty() && id.serial.empty();
}

bool isCalibration(const std::shared_ptr<IMeasureObject>& object)
{
    return object && object->type() == TypeCalibration;
}

// Whether the view shows the image on its side.
bool isQuarterTurned(float degrees)
{
    const long quarter = std::lround(degrees / 90.f);
    return (quarter % 2) != 0;
}

} // namespace

Workspace::Workspace(app::Plugin::PluginContext* context, std::shared_ptr<IDeviceLink> link)
    : IWorkspace(context), binding_(std::make_shared<DeviceBinding>(std::move(link)))
{
    std::weak_ptr<DeviceBinding> weak = binding_;
    transformHelper_ = std::make_unique<TransformHelper>([weak]() -> std::shared_ptr<IViewSource> {
        const auto binding = weak.lock();
        return binding ? binding->findView() : nullptr;
    });
    std::lock_guard lock(mutex_);
    recordSnapshot(nullptr);
}

Workspace::~Workspace()
{
    if (!isEmpty(binding_->id()))
        saveConfig();
}

void Workspace::setDevice(cvn_imagesource::DeviceID id)
{
    if (!isEmpty(binding_->id()))
        saveConfig();
    IWorkspace::setDevice(id);
    binding_->set(id);
    transformHelper_->reset();
    if (isEmpty(id))
        return;
    loadConfig();
    // The objects now live in the coordinates this view shows.
    const auto view = transformHelper_->source();
    std::lock_guard lock(mutex_);
    if (view) {
        rotation_ = view->rotation();
        flipHorizontal_ = view->isHorizontalFlip();
        flipVertical_ = view->isVerticalFlip();
        binding_->quarterTurned = isQuarterTurned(rotation_);
    }
}

cvngx::Vec2f Workspace::formatSize() const
{
    return binding_->formatSize();
}

cvngx::Vec2f Workspace::shownSize(cvngx::Vec2f format) const
{
    return binding_->shown(format);
}

PictureFrame Workspace::pictureFrame() const
{
    std::lock_guard lock(mutex_);
    return pictureFrameLocked();
}

PictureFrame Workspace::pictureFrameLocked() const
{
    return {binding_->shownFormatSize(), turn_};
}

cvn_imagesource::DeviceID Workspace::boundDevice() const
{
    return binding_->id();
}

void Workspace::notifyChanged()
{
    if (changed)
        changed(this);
}

// --- ITransformContext

cvngx::Vec2f Workspace::imageToView(cvngx::Vec2f image)
{
    return transformHelper_->imageToView(image);
}

cvngx::Vec2f Workspace::viewToImage(cvngx::Vec2f view)
{
    return transformHelper_->viewToImage(view);
}

float Workspace::dotsPerUnit()
{
    const auto configuration = selectedConfiguration();
    return configuration ? configuration->dotsPerUnit() : 1.f;
}

std::shared_ptr<IMeasureObject> Workspace::activeObject()
{
    std::lock_guard lock(stateMutex_);
    return activeObject_;
}

std::vector<std::shared_ptr<IMeasureObject>> Workspace::selectedObjects()
{
    std::lock_guard lock(stateMutex_);
    return selection_;
}

cvngx::Rect Workspace::imageRectInView()
{
    const auto view = transformHelper_->source();
    cvngx::Vec2f size = formatSize();
    if (view && isQuarterTurned(view->rotation()))
        size = cvngx::Vec2f(size.y, size.x);
    const cvngx::Vec2f p0 = imageToView({0.f, 0.f});
    const cvngx::Vec2f p1 = imageToView({size.x, 0.f});
    const cvngx::Vec2f p2 = imageToView({size.y, size.y});
    return cvngx::Rect(truncToInt(p0.x), truncToInt(p0.y), truncToInt(p1.x), truncToInt(p0.y + p2.y - p1.y));
}

std::wstring Workspace::unitSymbol()
{
    const auto configuration = selectedConfiguration();
    if (!configuration) {
        spdlog::error("No microsscope/config selected.");
        return L"cm";
    }
    return Dodadar::unitSymbol(configuration->unit());
}

float Workspace::convertValue(float value)
{
    return value;
}

std::string Workspace::formatValue(float value)
{
    const auto configuration = selectedConfiguration();
    // Kept as read from the file, so limited here.
    const int decimals = configuration ? std::clamp(configuration->decimalPlanes(), 0, 6)
                                       : Configuration::defaultDecimalPlanes;
    return fmt::format("{:.{}f}", static_cast<double>(value), decimals);
}

// --- Objects

void Workspace::watch(const std::shared_ptr<IMeasureObject>& object) const
{
    std::weak_ptr<DeviceBinding> weak = binding_;
    auto refresh = [weak](IMeasureObject* o) {
        if (const auto binding = weak.lock())
            o->toRelative(binding->shownFormatSize());
    };
    object->setCallbacks(refresh, refresh);
}

void Workspace::addObject(std::shared_ptr<IMeasureObject> object)
{
    if (!object)
        return;
    watch(object);
    object->toRelative(binding_->shownFormatSize());
    {
        std::lock_guard lock(mutex_);
        objects_.push_back(object);
        recordSnapshot(object);
    }
    notifyChanged();
}

void Workspace::removeObject(const std::shared_ptr<IMeasureObject>& object)
{
    if (!object)
        return;
    {
        std::lock_guard lock(mutex_);
        std::erase(objects_, object);
        {
            std::lock_guard state(stateMutex_);
            std::erase(selection_, object);
            if (activeObject_ == object)
                activeObject_.reset();
        }
        recordSnapshot(object);
    }
    notifyChanged();
}

void Workspace::removeSelectedObjects()
{
    {
        std::lock_guard lock(mutex_);
        ObjectList removed;
        {
            std::lock_guard state(stateMutex_);
            removed.swap(selection_);
        }
        for (const auto& object : removed)
            std::erase(objects_, object);
        recordSnapshot(nullptr);
    }
    notifyChanged();
}

std::shared_ptr<IMeasureObject> Workspace::hitTest(cvngx::Vec2f view, bool includeEdges)
{
    std::shared_ptr<IMeasureObject> found;
    std::lock_guard lock(mutex_);
    for (const auto& object : objects_) {
        if (object->hitTest(view.x, view.y, includeEdges)) {
            found = object;
            break;
        }
    }
    std::lock_guard state(stateMutex_);
    activeObject_ = found;
    return found;
}

bool Workspace::isSelected(const std::shared_ptr<IMeasureObject>& object) const
{
    std::lock_guard lock(stateMutex_);
    return std::find(selection_.begin(), selection_.end(), object) != selection_.end();
}

void Workspace::select(std::shared_ptr<IMeasureObject> object, bool additive)
{
    std::lock_guard lock(stateMutex_);
    if (!additive)
        selection_.clear();
    if (object)
        selection_.push_back(std::move(object));
}

bool Workspace::selectionHasCalibration() const
{
    std::lock_guard lock(stateMutex_);
    return std::any_of(selection_.begin(), selection_.end(), isCalibration);
}

void Workspace::clearSelectionAndActive()
{
    std::lock_guard state(stateMutex_);
    selection_.clear();
    activeObject_.reset();
}

Workspace::ObjectList Workspace::objects() const
{
    std::lock_guard lock(mutex_);
    return objects_;
}

// --- View

app::ILiveView* Workspace::liveView()
{
    // Asked afresh each time: a view that was closed and opened again is a new one.
    const auto view = transformHelper_->source();
    return view ? view->view() : nullptr;
}

void Workspace::setViewTransform(float angle, bool flipHorizontal, bool flipVertical)
{
    // Asked before the lock: the device's answers never wait under it.
    const auto view = transformHelper_->source();
    const cvngx::Vec2f format = formatSize();
    std::lock_guard lock(mutex_);
    if (angle == rotation_ && flipHorizontal == flipHorizontal_ && flipVertical == flipVertical_)
        return;
    // The image as displayed after the change.
    cvngx::Vec2f size = format;
    if (view)
        size = view->displayedSize();
    else if (isQuarterTurned(angle))
        size = cvngx::Vec2f(size.y, size.x);
    const cvngx::Vec2f turned(size.y, size.x);

    if (angle != rotation_) {
        // Quarter turns clockwise from the old angle to the new one; each turn maps into the
        // size displayed after it, so a half turn is two quarter turns, not one back.
        const long quarters = ((std::lround((angle - rotation_) / 90.f) % 4) + 4) % 4;
        if (quarters == 3) {
            for (const auto& object : objects_)
                object->rotateCounterClockwise(size);
            turn_ = turn_.then(PictureTurn::counterClockwise());
        } else {
            for (long t = 1; t <= quarters; ++t) {
                const cvngx::Vec2f after = ((quarters - t) % 2) ? turned : size;
                for (const auto& object : objects_)
                    object->rotateClockwise(after);
                turn_ = turn_.then(PictureTurn::clockwise());
            }
        }
        rotation_ = angle;
        binding_->quarterTurned = isQuarterTurned(angle);
    }
    // The view mirrors the frame in the frame's own axes before it turns it: on its side, the
    // frame's rows run down the screen, so a horizontal flip mirrors the picture shown top to
    // bottom and a vertical flip left to right.
    const bool onItsSide = isQuarterTurned(angle);
    const auto mirrorLeftToRight = [&] {
        for (const auto& object : objects_)
            object->flipHorizontal(size);
        turn_ = turn_.then(PictureTurn::mirrorX());
    };
    const auto mirrorTopToBottom = [&] {
        for (const auto& object : objects_)
            object->flipVertical(size);
        turn_ = turn_.then(PictureTurn::mirrorY());
    };
    if (flipHorizontal != flipHorizontal_) {
        if (onItsSide)
            mirrorTopToBottom();
        else
            mirrorLeftToRight();
        flipHorizontal_ = flipHorizontal;
    }
    if (flipVertical != flipVertical_) {
        if (onItsSide)
            mirrorLeftToRight();
        else
            mirrorTopToBottom();
        flipVertical_ = flipVertical;
    }
    // The relative points follow the turned vertices; else a later change of video format would
    // rebuild the objects where they were before the turn.
    const cvngx::Vec2f shown = binding_->shown(format);
    for (const auto& object : objects_)
        object->toRelative(shown);
}

void Workspace::toRelative(float width, float height, bool valid)
{
    std::lock_guard lock(mutex_);
    objectsValid_ = valid;
    const cvngx::Vec2f shown = shownSize({width, height});
    for (const auto& object : objects_)
        object->toRelative(shown);
}

void Workspace::fromRelative(float width, float height)
{
    std::lock_guard lock(mutex_);
    const cvngx::Vec2f shown = shownSize({width, height});
    try {
        for (const auto& object : objects_)
            object->fromRelative(shown);
    } catch (const std::exception& e) {
        spdlog::error("Workspace::fromRelative failed. what(): {}", e.what());
    }
    objectsValid_ = true;
}

} // namespace Dodadar
