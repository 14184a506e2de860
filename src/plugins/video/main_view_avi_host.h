#pragma once

#include "plugins/video/avi_host.h"

#include <functional>
#include <memory>

namespace app {

class IMainView;

// The video plug-in's view of the program: ribbon items, docks and question boxes from the
// main window, the devices and whether a device is shown from the main controller. A device
// is recorded as its live view shows it: the rotation and flips come from its controller's view
// settings, which the main controller keeps in step with the view and which any thread may read.
class MainViewAviHost : public IAviHost {
public:
    struct Services {
        // The controllers of the open devices, in the model's order. Any thread.
        std::function<std::vector<std::shared_ptr<VideoDeviceController>>()> devices;
        // The selected device's controller, or empty. GUI thread.
        std::function<std::shared_ptr<VideoDeviceController>()> selected;
        // Whether the device has a live view now. Any thread, while views come and go.
        std::function<bool(const cvn_imagesource::DeviceID&)> hasLiveView;
        // The time recordings are timed with; the steady clock when not set. Any thread.
        std::function<std::chrono::steady_clock::time_point()> now;
    };

    // The window is not kept alive: once it is gone, no item or dock is made and a question
    // counts as answered Yes. A missing service answers as if there were no device or view.
    MainViewAviHost(std::weak_ptr<IMainView> window, Services services);

    std::vector<std::shared_ptr<VideoDeviceController>> getDevices() override;
    std::shared_ptr<VideoDeviceController> selectedDevice() override;
    std::optional<ViewSettings> findLiveView(const cvn_imagesource::DeviceID& device) override;
    IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    IMenuListButton* addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                       const std::wstring& item) override;
    IPropertyView* createPropertyView(const std::wstring& title) override;
    bool askYesNo(const std::wstring& title, const std::wstring& text) override;
    void showMessage(const std::wstring& title, const std::wstring& text) override;
    std::chrono::steady_clock::time_point now() override;
    // A modal progress dialog over the window while the window goes on painting; the user's
    // input waits.
    void waitWithProgress(const std::wstring& text, const std::function<bool()>& done) override;

private:
    const std::weak_ptr<IMainView> window_;
    const Services services_;
};

} // namespace app
