#pragma once

#include "plugins/overlay/overlay_host.h"

namespace app {

namespace Plugin {
class PluginContext;
}

// The running program behind the overlay plug-in, reached through the plug-in context: the
// main controller's live views, its model's devices and histograms, and its window's docks,
// ribbon, message boxes and closing.
class ContextOverlayHost final : public IOverlayHost {
public:
    explicit ContextOverlayHost(Plugin::PluginContext* context);

    std::shared_ptr<VideoDeviceController> selectedDevice() override;
    OpenDevice findDevice(const cvn_imagesource::DeviceID& device) override;
    std::shared_ptr<LiveViewController> findLiveViewController(const cvn_imagesource::DeviceID& device) override;
    IPropertyView* createPropertyView(const std::wstring& title) override;
    IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    bool askYesNo(const std::wstring& title, const std::wstring& text) override;
    void showMessage(const std::wstring& title, const std::wstring& text) override;
    bool raiseClosing() override;

private:
    Plugin::PluginContext* context_; // not owned; outlives the plug-ins
};

} // namespace app
