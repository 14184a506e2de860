#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <string>
#include <vector>

namespace app {

// The dialog in which the user picks a device (or the image import) by its display name.
class IOpenDeviceView : public IViewBase {
public:
    ~IOpenDeviceView() override = default;

    // Shows the dialog and returns at once.
    virtual void show() = 0;
    // The name chosen last; empty after Cancel.
    virtual std::wstring selectedDevice() = 0;
    // Replaces the list, keeping the current name current when it is still listed.
    virtual void setDevices(const std::vector<std::wstring>& devices) = 0;

    // OK or a double click: the current row's name (empty when none).
    Event<const std::wstring&> device_chosen;

protected:
    IOpenDeviceView() = default;
};

} // namespace app
