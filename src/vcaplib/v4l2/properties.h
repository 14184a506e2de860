#pragma once

// The controls of an open V4L2 camera as the library's property objects (properties.h): the
// items, elements and interfaces ControlSet maps them to, with the GUIDs the camera source
// knows (property_guids.h). A control without an item of its own gets an item GUID of its own,
// stable per control id, so the device state finds it again.
//
// The objects hold the control set weakly: once the camera's handle is gone they fail with
// status::device_gone.

#include "vcaplib/properties.h"
#include "vcaplib/v4l2/controls.h"

#include <memory>

namespace VcapLib::v4l2 {

std::shared_ptr<IDevicePropertyItems> make_control_properties(const std::shared_ptr<ControlSet>& controls);

// The item GUID of a control without an item of its own.
GUID control_item_guid(uint32_t control);

} // namespace VcapLib::v4l2
