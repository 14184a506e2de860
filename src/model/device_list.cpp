// The devices the user can choose from.

#include "model/video_device_controller.h"

#include "helper/localization.h"
#include "imagesource/oq_imagesource.h"

namespace app {

std::vector<cvn_imagesource::DeviceID> VideoDeviceController::get_device_list()
{
    // Built anew on every call: the library rebuilds its list when cameras come and go.
    std::vector<cvn_imagesource::DeviceID> devices;
    devices.push_back({Localization::getString("Messages/ImportImage"), L""});
    for (auto& d : oq_imagesource::get_available_devices())
        devices.push_back(std::move(d));
    return devices;
}

} // namespace app
