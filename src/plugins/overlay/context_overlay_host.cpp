/*
 * Serves the overlay plug-in's requests through the plug-in context, either by the context itself
 * or by its main controller, whose model and window are asked for anew in each call. The context
 * and its controller must exist by the first call; the model and the window may be null, and each
 * method that uses one has an answer for that case.
 */
#include "plugins/overlay/context_overlay_host.h"

#include "model/device_instance.h"
#include "model/main_model.h"
#include "ui/controller/main_view.h"
#include "ui/controller/main_view_controller.h"
#include "ui/plugin/plugin_context.h"

namespace app {

ContextOverlayHost::ContextOverlayHost(Plugin::PluginContext* context) : context_(context) {}

std::shared_ptr<VideoDeviceController> ContextOverlayHost::selectedDevice()
{
    return context_->selectedDevice();
}

// Without a model or a matching instance both parts of the result are empty. The histogram pointer
// shares the instance's reference count, so holding it keeps the whole instance alive.
IOverlayHost::OpenDevice ContextOverlayHost::findDevice(const cvn_imagesource::DeviceID& device)
{
    const auto& model = context_->controller->model();
    const auto instance = model ? model->find_device_instance(device) : nullptr;
    if (!instance)
        return {};
    // The histogram lives in the device's instance: held through it, it expires with the device.
    return {instance->controller(), std::shared_ptr<Histogram>(instance, instance->histogram())};
}

std::shared_ptr<LiveViewController> ContextOverlayHost::findLiveViewController(const cvn_imagesource::DeviceID& device)
{
    return context_->controller->find_live_view_controller(device);
}

IPropertyView* ContextOverlayHost::createPropertyView(const std::wstring& title)
{
    return context_->createPropertyView(title);
}

IMenuButton* ContextOverlayHost::addMenuButton(const std::wstring& tab, const std::wstring& group,
                                               const std::wstring& item)
{
    return context_->addMenuButton(tab, group, item);
}

bool ContextOverlayHost::askYesNo(const std::wstring& title, const std::wstring& text)
{
    const auto& view = context_->controller->view();
    // Without a window nobody can be asked, and the answer counts as yes.
    return !view || view->showMessageBoxYesNo(title, text);
}

void ContextOverlayHost::showMessage(const std::wstring& title, const std::wstring& text)
{
    if (const auto& view = context_->controller->view())
        view->showMessageBox(title, text, nullptr, {});
}

bool ContextOverlayHost::raiseClosing()
{
    const auto& view = context_->controller->view();
    if (!view)
        return false;
    // True tells only that the event was raised with the window as its sender, not that the window
    // closed.
    view->closing.raise(view.get());
    return true;
}

} // namespace app
