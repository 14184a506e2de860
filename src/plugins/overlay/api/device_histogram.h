#pragma once

#include "plugins/overlay/api/app_interface.h"

#include <memory>

namespace app {
class Histogram;
}

namespace ScriptImpl {

// A device's live histogram as its scripts read it. It holds the histogram by weak reference
// (the device's instance owns it), so a script that runs after the device closed reads no
// counts rather than a destroyed histogram.
//
// No lock of its own: the workspace sets the target under the script manager's mutex, which
// every script callback holds.
class DeviceHistogram final : public LuaContext::IHistogramAccess {
public:
    void setTarget(std::weak_ptr<app::Histogram> histogram) { histogram_ = std::move(histogram); }
    bool hasTarget() const { return !histogram_.expired(); }

    bool readChannel(int channel, Channel& values) override;

private:
    std::weak_ptr<app::Histogram> histogram_;
};

} // namespace ScriptImpl
