/*
 * Both overloads end in the cleaned display string of the device's identity, so a controller and
 * its id name the same files.
 */
#include "model/device_file_base.h"

#include "helper/device_file_name.h"
#include "model/video_device_controller.h"

namespace app {

std::wstring device_file_base(const cvn_imagesource::DeviceID& device)
{
    return helper::clean_file_base(device.display_name());
}

std::wstring device_file_base(const std::shared_ptr<VideoDeviceController>& controller)
{
    return device_file_base(controller->device_id());
}

} // namespace app
