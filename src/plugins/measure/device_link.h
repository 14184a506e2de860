#pragma once

#include "plugins/measure/core/device_link.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace app {

class LiveViewController;

// How the measurement workspaces reach their devices: the live view through the main
// controller's map of live-view controllers, and each device's format size as the plug-in last
// read it. It never asks a device for its format, so it can be called under any lock.
class MeasureDeviceLink : public Dodadar::IDeviceLink {
public:
    using Finder = std::function<std::shared_ptr<LiveViewController>(const cvn_imagesource::DeviceID&)>;

    explicit MeasureDeviceLink(Finder finder);

    std::shared_ptr<Dodadar::IViewSource> findView(const cvn_imagesource::DeviceID& device) override;
    cvngx::Vec2f formatSize(const cvn_imagesource::DeviceID& device) override;

    void setFormatSize(const cvn_imagesource::DeviceID& device, cvngx::Vec2f size);
    void forget(const cvn_imagesource::DeviceID& device);
    std::shared_ptr<LiveViewController> findController(const cvn_imagesource::DeviceID& device) const;

private:
    Finder finder_;
    mutable std::mutex mutex_;
    std::map<cvn_imagesource::DeviceID, cvngx::Vec2f> sizes_;
};

} // namespace app
