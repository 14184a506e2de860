/*
 * Holds one process-wide broadcast behind a mutex and hands out shared copies of it. The lock
 * covers only the swap or the copy, so a caller runs its broadcast's methods without holding it.
 */
#include "helper/plugin_broadcast.h"

#include <mutex>
#include <utility>

namespace app {

namespace {

class NoPlugins final : public IPluginBroadcast {
public:
    bool renders() const override { return false; }
    void onRender(const cvn_imagesource::DeviceID&, cvngx::Graphics&) override {}
    void onDeviceClosed(const cvn_imagesource::DeviceID&) override {}
};

std::mutex g_mutex;
std::shared_ptr<IPluginBroadcast> g_installed;

} // namespace

void install_plugin_broadcast(std::shared_ptr<IPluginBroadcast> broadcast)
{
    std::lock_guard lock(g_mutex);
    // The one released here may be destroyed only after the lock is gone.
    std::swap(g_installed, broadcast);
}

std::shared_ptr<IPluginBroadcast> plugin_broadcast()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_installed)
            return g_installed;
    }
    // Built once, on the first call that finds nothing installed, so callers need no null check.
    static const std::shared_ptr<IPluginBroadcast> none = std::make_shared<NoPlugins>();
    return none;
}

} // namespace app
