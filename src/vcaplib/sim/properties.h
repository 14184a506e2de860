#pragma once

// The camera properties of one open simulated camera: the values, starting at the defaults of
// the camera's property list, and the library's property objects over them. Trigger mode and
// the software trigger reach the camera's stream through its frame-step control.

#include "vcaplib/properties.h"

#include <memory>

namespace VcapLib::sim {

struct SimDevice;

class SimProperties {
public:
    explicit SimProperties(std::shared_ptr<SimDevice> device);
    ~SimProperties();
    SimProperties(const SimProperties&) = delete;
    SimProperties& operator=(const SimProperties&) = delete;

    // Null for a camera without properties.
    std::shared_ptr<IDevicePropertyItems> items() const { return items_; }
    // The device was closed or lost: every later call of the objects fails with
    // status::device_gone, and trigger mode ends.
    void close();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<IDevicePropertyItems> items_;
};

} // namespace VcapLib::sim
