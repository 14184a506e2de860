#include "vcaplib/wait_points.h"

#include "vcaplib/log.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

namespace VcapLib::detail {

namespace {

std::atomic<bool> g_installed{false};
// Held while the hook runs, so that removing it waits for a call under way (the hook may
// refer to a test's objects that go away with it).
std::mutex g_mutex;
std::function<void(WaitPoint)> g_hook;

} // namespace

void set_wait_hook(std::function<void(WaitPoint)> hook)
{
    std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
    g_installed.store(static_cast<bool>(g_hook));
}

void reached(WaitPoint point) noexcept
{
    if (!g_installed.load())
        return;
    try {
        std::lock_guard lock(g_mutex);
        if (g_hook)
            g_hook(point);
    } catch (const std::exception& e) {
        log(LogLevel::error, std::string("wait hook failed: ") + e.what());
    } catch (...) {
        log(LogLevel::error, "wait hook failed with an unknown exception");
    }
}

} // namespace VcapLib::detail
