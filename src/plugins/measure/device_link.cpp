/*
 * Lets measurement workspaces reach a device by its ID. findView asks the finder for the device's
 * live-view controller and wraps it in an adapter that forwards each call and shares ownership, so
 * the controller lives at least as long as the view source handed out. Format sizes take a
 * separate path: setFormatSize stores them, formatSize reads them back and forget drops them, all
 * under one mutex that the controller lookup does not take.
 */
#include "plugins/measure/device_link.h"

#include "liveview/live_view_controller.h"

namespace app {

namespace {

// A live-view controller as a workspace's view source; it keeps the controller alive.
class ControllerViewSource : public Dodadar::IViewSource {
public:
    explicit ControllerViewSource(std::shared_ptr<LiveViewController> controller) : controller_(std::move(controller))
    {
    }
    cvngx::Vec2f viewToImage(cvngx::Vec2f view) const override { return controller_->viewToImage(view); }
    cvngx::Vec2f imageToView(cvngx::Vec2f image) const override { return controller_->imageToView(image); }
    float rotation() const override { return controller_->rotation(); }
    bool isHorizontalFlip() const override { return controller_->isHorizontalFlip(); }
    bool isVerticalFlip() const override { return controller_->isVerticalFlip(); }
    cvngx::Vec2f displayedSize() const override { return controller_->imageSize(); }
    app::ILiveView* view() const override { return controller_->getLiveView().get(); }

private:
    std::shared_ptr<LiveViewController> controller_;
};

} // namespace

MeasureDeviceLink::MeasureDeviceLink(Finder finder) : finder_(std::move(finder)) {}

std::shared_ptr<LiveViewController> MeasureDeviceLink::findController(const cvn_imagesource::DeviceID& device) const
{
    // Calling an empty std::function would throw, so a link without a finder reports no controller
    // instead.
    return finder_ ? finder_(device) : nullptr;
}

std::shared_ptr<Dodadar::IViewSource> MeasureDeviceLink::findView(const cvn_imagesource::DeviceID& device)
{
    std::shared_ptr<LiveViewController> controller = findController(device);
    // The adapter uses its controller without checking it, so none is made around a null one.
    if (!controller)
        return nullptr;
    return std::make_shared<ControllerViewSource>(std::move(controller));
}

cvngx::Vec2f MeasureDeviceLink::formatSize(const cvn_imagesource::DeviceID& device)
{
    std::lock_guard lock(mutex_);
    const auto it = sizes_.find(device);
    // Looked up with find because operator[] would insert an entry for a device that is merely
    // asked about.
    return it == sizes_.end() ? cvngx::Vec2f{} : it->second;
}

void MeasureDeviceLink::setFormatSize(const cvn_imagesource::DeviceID& device, cvngx::Vec2f size)
{
    std::lock_guard lock(mutex_);
    sizes_[device] = size;
}

void MeasureDeviceLink::forget(const cvn_imagesource::DeviceID& device)
{
    std::lock_guard lock(mutex_);
    sizes_.erase(device);
}

} // namespace app
