#pragma once

// The program's no-image watchdog and snap limit run on the real clock: on a busy machine, or
// under a sanitizer, a camera that is merely slow to send its frames would trip them, with boxes
// no test asked for.

#include "model/main_model.h"
#include "model/video_device_controller.h"

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace uitest {

// From now on, every device the model makes has its snap limited only against a hang (a minute)
// and its watchdog off, unless `watchdogClock`, asked as each device is made, gives a clock: the
// watchdog then runs on that one. A test of the snap limit sets its own on the device.
inline void keepDeviceTimersAway(app::MainModel& model,
                                 std::function<app::VideoDeviceController::Clock()> watchdogClock = {})
{
    model.controller_factory = [make = std::move(model.controller_factory),
                                watchdogClock = std::move(watchdogClock)](bool fromFile) {
        std::shared_ptr<app::VideoDeviceController> device = make(fromFile);
        if (!device)
            return device;
        device->snap_timeout = std::chrono::minutes(1);
        if (app::VideoDeviceController::Clock clock = watchdogClock ? watchdogClock() : nullptr)
            device->set_clock(std::move(clock));
        else
            device->set_stall_check_enabled(false);
        return device;
    };
}

} // namespace uitest
