#pragma once

// The places where a library operation blocks until another thread has got somewhere. Tests
// reach an interleaving by waiting until an operation is blocked at one of them (through
// TestApi::set_wait_hook) instead of sleeping and hoping the other thread got there first.

#include <functional>

namespace VcapLib {

enum class WaitPoint {
    // Ending or pausing live mode waits for the frame callback under way, or for the
    // streaming thread to end.
    delivery,
    // Removing a listener (or a grabber's listeners) waits for a call under way on the
    // notification thread.
    listener,
};

namespace detail {

// Installs the hook (null removes it). Returns after a call of the previous hook under way.
void set_wait_hook(std::function<void(WaitPoint)> hook);
// Called by the waiting thread right before it blocks. Costs one atomic load while no hook
// is installed.
void reached(WaitPoint point) noexcept;

} // namespace detail
} // namespace VcapLib
