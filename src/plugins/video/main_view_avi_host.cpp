/*
 * Answers the video plug-in by passing its calls on: devices, live views and the time come from
 * the functions in services_, menus, docks and dialogs from the main window. Each window call
 * locks the weak pointer and holds the result until it returns, so the window cannot be destroyed
 * halfway. Each service is tested before use, because calling an empty std::function throws.
 */
#include "plugins/video/main_view_avi_host.h"

#include "model/video_device_controller.h"
#include "ui/controller/main_view.h"

#include <utility>

namespace app {

MainViewAviHost::MainViewAviHost(std::weak_ptr<IMainView> window, Services services)
    : window_(std::move(window)), services_(std::move(services))
{
}

std::vector<std::shared_ptr<VideoDeviceController>> MainViewAviHost::getDevices()
{
    return services_.devices ? services_.devices() : std::vector<std::shared_ptr<VideoDeviceController>>{};
}

std::shared_ptr<VideoDeviceController> MainViewAviHost::selectedDevice()
{
    return services_.selected ? services_.selected() : nullptr;
}

std::optional<ViewSettings> MainViewAviHost::findLiveView(const cvn_imagesource::DeviceID& device)
{
    // Asked first, so a device that is open but not shown gives no settings. One that is shown but
    // has no controller in the list gives none either.
    if (!services_.hasLiveView || !services_.hasLiveView(device))
        return std::nullopt;
    for (const auto& controller : getDevices()) {
        if (controller && controller->name == device.name && controller->serial == device.serial)
            return controller->view_settings();
    }
    return std::nullopt;
}

IMenuButton* MainViewAviHost::addMenuButton(const std::wstring& tab, const std::wstring& group,
                                            const std::wstring& item)
{
    // The window is held only for this call, so the returned pointer does not keep it alive, and
    // callers must expect null.
    const auto window = window_.lock();
    return window ? window->addMenuButton(tab, group, item) : nullptr;
}

IMenuListButton* MainViewAviHost::addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                                    const std::wstring& item)
{
    const auto window = window_.lock();
    return window ? window->addMenuListButton(tab, group, item) : nullptr;
}

IPropertyView* MainViewAviHost::createPropertyView(const std::wstring& title)
{
    const auto window = window_.lock();
    return window ? window->createPropertyView(title) : nullptr;
}

bool MainViewAviHost::askYesNo(const std::wstring& title, const std::wstring& text)
{
    const auto window = window_.lock();
    return window ? window->showMessageBoxYesNo(title, text) : true;
}

void MainViewAviHost::showMessage(const std::wstring& title, const std::wstring& text)
{
    // Without a window the message is dropped.
    if (const auto window = window_.lock())
        window->showMessageBox(title, text, nullptr, {});
}

std::chrono::steady_clock::time_point MainViewAviHost::now()
{
    return services_.now ? services_.now() : IAviHost::now();
}

void MainViewAviHost::waitWithProgress(const std::wstring& text, const std::function<bool()>& done)
{
    const auto window = window_.lock();
    if (!window) {
        // With no window to show progress on, the base class does the waiting, just as it gives
        // the time when no clock is set.
        IAviHost::waitWithProgress(text, done);
        return;
    }
    window->waitWithProgress(text, done);
}

} // namespace app
