#pragma once

// The overlay plug-in's view of the program when only a device's name is known: the plug-in
// names its files after it and asks nothing else. Questions are answered "yes".

#include "plugins/overlay/overlay_host.h"

#include <memory>
#include <string>

namespace testsupport {

class NamedDeviceOverlayHost : public app::IOverlayHost {
public:
    std::shared_ptr<app::VideoDeviceController> selectedDevice() override { return nullptr; }
    OpenDevice findDevice(const cvn_imagesource::DeviceID&) override { return {}; }
    std::shared_ptr<app::LiveViewController> findLiveViewController(const cvn_imagesource::DeviceID&) override
    {
        return nullptr;
    }
    app::IPropertyView* createPropertyView(const std::wstring&) override { return nullptr; }
    app::IMenuButton* addMenuButton(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return nullptr;
    }
    bool askYesNo(const std::wstring&, const std::wstring&) override { return true; }
    void showMessage(const std::wstring&, const std::wstring&) override {}
    bool raiseClosing() override { return false; }
};

} // namespace testsupport
