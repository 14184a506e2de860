#pragma once

#include "imagesource/device_id.h"

#include <memory>
#include <string>

namespace app {

class Histogram;
class IMenuButton;
class IPropertyView;
class LiveViewController;
class VideoDeviceController;

// What the overlay plug-in reaches of the rest of the program, all through the plug-in context:
// the model's devices and histograms, the main controller's live views, and the main window's
// docks, ribbon, message boxes and closing. The plug-in context implements it for the running
// program; tests put in their own.
class IOverlayHost {
public:
    virtual ~IOverlayHost() = default;

    // Empty when no device is selected.
    virtual std::shared_ptr<VideoDeviceController> selectedDevice() = 0;
    // An open device and the histogram its instance holds, found in one lookup: the render asks
    // for both on every frame.
    struct OpenDevice {
        std::shared_ptr<VideoDeviceController> controller;
        // Expires when the device closes.
        std::weak_ptr<Histogram> histogram;
    };

    // Empty when the device is not open.
    virtual OpenDevice findDevice(const cvn_imagesource::DeviceID& device) = 0;
    // Empty when the device has no live view. Any thread: frame threads render recorded frames
    // while the GUI thread adds and removes live views.
    virtual std::shared_ptr<LiveViewController> findLiveViewController(const cvn_imagesource::DeviceID& device) = 0;

    // GUI thread only.
    virtual IPropertyView* createPropertyView(const std::wstring& title) = 0;
    virtual IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) = 0;
    // A yes/no question on the main window; Yes when there is no main window.
    virtual bool askYesNo(const std::wstring& title, const std::wstring& text) = 0;
    // A message with OK on the main window; nothing when there is none.
    virtual void showMessage(const std::wstring& title, const std::wstring& text) = 0;
    // Raises the main window's closing event, which saves the settings, closes every device and
    // shuts the plug-ins down; false when there is no main window.
    virtual bool raiseClosing() = 0;
};

} // namespace app
