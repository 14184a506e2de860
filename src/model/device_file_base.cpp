#include "model/device_file_base.h"

#include "model/video_device_controller.h"

namespace app {

namespace {

bool replaced(wchar_t c)
{
    switch (c) {
    case L'<':
    case L'>':
    case L':':
    case L'"':
    case L'/':
    case L'\\':
    case L'?':
    case L'*':
        return true;
    default:
        // C0 controls, DEL and the C1 controls: a newline or escape in a file name misleads
        // every listing that shows it.
        return c < 0x20 || (c >= 0x7F && c <= 0x9F);
    }
}

} // namespace

std::wstring clean_file_base(std::wstring_view display_name)
{
    std::wstring base(display_name);
    for (wchar_t& c : base) {
        if (replaced(c))
            c = L'_';
    }
    return base;
}

std::wstring device_file_base(const cvn_imagesource::DeviceID& device)
{
    return clean_file_base(device.display_name());
}

std::wstring device_file_base(const std::shared_ptr<VideoDeviceController>& controller)
{
    return device_file_base(controller->device_id());
}

} // namespace app
