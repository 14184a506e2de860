#pragma once

#include "imagesource/device_id.h"
#include "model/view_settings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

class IMenuButton;
class IMenuListButton;
class IPropertyView;
class VideoDeviceController;

// What the video plug-in and its workspaces ask of the program around them: the devices, how
// a device's live view shows it, and the main window's ribbon, docks and question boxes. The
// program implements it over the plug-in context; tests stand in their own.
class IAviHost {
public:
    virtual ~IAviHost() = default;

    // The controllers of the open devices, in the model's order.
    virtual std::vector<std::shared_ptr<VideoDeviceController>> getDevices() = 0;
    // The selected device's controller; empty when none is selected.
    virtual std::shared_ptr<VideoDeviceController> selectedDevice() = 0;
    // The rotation and flips of the device's live view; nothing when the device has no live
    // view. Frame threads ask while the user turns the view and views come and go, so the
    // answer must be safe against both; it is a copy.
    virtual std::optional<ViewSettings> findLiveView(const cvn_imagesource::DeviceID& device) = 0;
    // The time recordings are timed with: a frame is shown from the moment it reached the
    // recording. Any thread; the steady clock unless a host keeps time of its own.
    virtual std::chrono::steady_clock::time_point now();

    // --- GUI thread only ---

    // The ribbon item of this tab, group and text, found again when it exists.
    virtual IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group,
                                       const std::wstring& item) = 0;
    virtual IMenuListButton* addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                               const std::wstring& item) = 0;
    // A new dock of rows with that title, kept by the main window.
    virtual IPropertyView* createPropertyView(const std::wstring& title) = 0;
    // A modal question with Yes and No; true for Yes, and also when there is no window to ask.
    virtual bool askYesNo(const std::wstring& title, const std::wstring& text) = 0;
    // A modal message with OK; nothing when there is no window to show it.
    virtual void showMessage(const std::wstring& title, const std::wstring& text) = 0;
    // Waits until done() holds, showing the text in a modal progress dialog meanwhile; the
    // window goes on painting. Without a window it only waits.
    virtual void waitWithProgress(const std::wstring& text, const std::function<bool()>& done);
};

} // namespace app
