#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <memory>
#include <string>
#include <vector>

namespace cvn_imagesource {
class imagesource_base;
}

namespace app {

// The dialog in which the user chooses pixel format, resolution and frame rate of an open
// device. A chosen resolution is applied to the device at once; which frame rate the device
// finally uses the caller decides after onClose(true).
class IVideoformatFramerateDialog : public IViewBase {
public:
    ~IVideoformatFramerateDialog() override = default;

    // Offers the pixel-format names and shows the source's current format.
    virtual void fill(const std::vector<std::wstring>& pixelformats,
                      std::shared_ptr<cvn_imagesource::imagesource_base> source) = 0;
    virtual std::wstring pixelformat() = 0;
    virtual std::wstring resolution() = 0;
    // The chosen frame rate; std::invalid_argument ("invalid stof argument") when the row holds
    // no number, std::out_of_range ("stof argument out of range") beyond a float.
    virtual float framerate() = 0;

    // The dialog closed: true when the user confirmed with OK.
    Event<bool> onClose;

protected:
    IVideoformatFramerateDialog() = default;
};

} // namespace app
