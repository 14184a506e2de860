/*
 * Passes the test calls on to the simulation back-end of the library's one core, which does the
 * work and gives the results. The wait hook and the pattern reader do not go through the
 * simulation: one is set in the library's detail layer, the other only reads the given view.
 */
#include "vcaplib/test_api.h"

#include "vcaplib/core.h"
#include "vcaplib/sim/backend.h"

#include <utility>

namespace VcapLib::TestApi {

namespace {
sim::SimBackend& simulation()
{
    // Looked up on every call, so no reference to the back-end is kept between calls.
    return detail::LibraryCore::instance()->simulation();
}
} // namespace

void reset() { simulation().reset(); }
void plug(const CameraModel& model) { simulation().plug(model); }
bool unplug(const std::wstring& friendly_name) { return simulation().unplug(friendly_name); }
bool lose(const std::wstring& friendly_name) { return simulation().lose(friendly_name); }

bool set_fault(const std::wstring& friendly_name, Fault fault, bool on)
{
    return simulation().set_fault(friendly_name, fault, on);
}

bool set_frame_step(const std::wstring& friendly_name, bool on)
{
    return simulation().set_frame_step(friendly_name, on);
}

bool step_frames(const std::wstring& friendly_name, unsigned n, std::chrono::milliseconds timeout)
{
    return simulation().step_frames(friendly_name, n, timeout);
}

void set_wait_hook(std::function<void(WaitPoint)> hook) { detail::set_wait_hook(std::move(hook)); }

pattern::Report read_pattern(const pattern::View& view) { return pattern::read(view); }

} // namespace VcapLib::TestApi
