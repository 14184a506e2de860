#pragma once

// The library's test API: attaches, removes and breaks simulated cameras, injects faults and
// steps frames one at a time. Only tests and the probe tool use it; nothing in the program's
// user interface reaches it.

#include "vcaplib/sim/camera.h"
#include "vcaplib/sim/test_pattern.h"
#include "vcaplib/wait_points.h"

#include <chrono>
#include <functional>
#include <string>

namespace VcapLib::TestApi {

using sim::CameraModel;

using sim::Fault;

// Back to the three standard cameras with no faults and no frame-step mode. Devices that were
// open are lost. Listeners hear of the list change.
void reset();

// Attaches a camera (listeners hear of the list change).
void plug(const CameraModel& model);
// Removes a camera; its open handle is lost. False when no camera has that friendly name.
bool unplug(const std::wstring& friendly_name);
// The camera's open handle is lost (the camera stays attached). False when it is not open.
bool lose(const std::wstring& friendly_name);

bool set_fault(const std::wstring& friendly_name, Fault fault, bool on = true);

// In frame-step mode a live camera produces a frame only when a step allows it. Switching it on
// returns once a frame already under way has been delivered (waiting at most 5 s for it).
bool set_frame_step(const std::wstring& friendly_name, bool on = true);
// Lets n frames through and waits until each has been delivered (or dropped while paused).
// False on timeout, e.g. when the camera is not live; the default only ends a hang, as a frame's
// work may take seconds on a busy machine or under a sanitizer.
bool step_frames(const std::wstring& friendly_name, unsigned n = 1,
                 std::chrono::milliseconds timeout = std::chrono::minutes(1));

// Calls the hook on the thread of a library operation that is about to block at a wait point
// (see wait_points.h), for either back-end; null removes it. The hook must only record the
// point (set an event): it must not call into the library. Removing it waits for a call under
// way.
void set_wait_hook(std::function<void(WaitPoint)> hook);

// Reads the simulated cameras' pattern from a frame (see sim/test_pattern.h).
pattern::Report read_pattern(const pattern::View& view);

} // namespace VcapLib::TestApi
