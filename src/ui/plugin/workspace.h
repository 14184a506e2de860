#pragma once

#include "imagesource/device_id.h"

#include <functional>

namespace app::Plugin {

class PluginContext;

// One plug-in's state for one open device.
class IWorkspace {
public:
    virtual ~IWorkspace();
    IWorkspace(const IWorkspace&) = delete;
    IWorkspace& operator=(const IWorkspace&) = delete;

    // Stores the device's name and serial.
    virtual void setDevice(cvn_imagesource::DeviceID id);

    cvn_imagesource::DeviceID device;
    PluginContext* context = nullptr; // not owned
    // Set by the owning plug-in; the workspace calls it with itself when it changed.
    std::function<void(IWorkspace*)> changed;

protected:
    explicit IWorkspace(PluginContext* context_);
};

} // namespace app::Plugin
