#pragma once

#include <memory>
#include <string>
#include <vector>

class MainViewController;

namespace cvn_imagesource {
struct DeviceID;
}

namespace app {
class Histogram;
class IMenuButton;
class IMenuListButton;
class IPropertyView;
class VideoDeviceController;
} // namespace app

namespace app::Plugin {

// What the plug-ins may reach of the rest of the program: the open devices, their histograms,
// and the main window's docks and buttons. The main controller creates the one instance and
// gives the plug-ins a plain pointer to it; the bodies live with the main controller, which
// they forward to.
class PluginContext {
public:
    explicit PluginContext(MainViewController* controller_);
    virtual ~PluginContext();
    PluginContext(const PluginContext&) = delete;
    PluginContext& operator=(const PluginContext&) = delete;

    // The controllers of the open devices, in the model's order (display names ascending).
    virtual std::vector<std::shared_ptr<VideoDeviceController>> getDevices();
    // A further property dock with this title, kept by the main window.
    virtual IPropertyView* createPropertyView(const std::wstring& title);
    // The ribbon button of this tab, group and text; found again when it exists.
    virtual IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item);
    // A new button with this text and icon file in the title bar.
    virtual IMenuButton* addQuickAccessButton(const std::wstring& name, const std::wstring& icon);
    // The ribbon drop-down button of this tab, group and text; found again when it exists.
    virtual IMenuListButton* addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                               const std::wstring& item);

    // The selected device's controller; empty when none is selected.
    std::shared_ptr<VideoDeviceController> selectedDevice();
    // The device's histogram; null when the device is not open.
    Histogram* findHistogram(const cvn_imagesource::DeviceID& device);

    MainViewController* controller; // not owned
};

} // namespace app::Plugin
