#pragma once

// A device for the measurement targets: no live view, and a 640 x 480 format.

#include "plugins/measure/core/device_link.h"

namespace fuzzsupport {

class FixedFormatLink : public Dodadar::IDeviceLink {
public:
    std::shared_ptr<Dodadar::IViewSource> findView(const cvn_imagesource::DeviceID&) override { return nullptr; }
    cvngx::Vec2f formatSize(const cvn_imagesource::DeviceID&) override { return {640.f, 480.f}; }
};

} // namespace fuzzsupport
