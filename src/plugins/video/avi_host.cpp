/*
 * Supplies a host's defaults: steady-clock time and a blocking wait that shows no text.
 */
#include "plugins/video/avi_host.h"

#include <thread>

namespace app {

std::chrono::steady_clock::time_point IAviHost::now()
{
    return std::chrono::steady_clock::now();
}

void IAviHost::waitWithProgress(const std::wstring&, const std::function<bool()>& done)
{
    // done() is asked before the first sleep, so finished work returns at once.
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace app
