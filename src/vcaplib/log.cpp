#include "vcaplib/log.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace VcapLib {

namespace {

struct Hook {
    std::shared_mutex mutex; // shared while the handler runs, exclusive while it is replaced
    LogHandler handler;
};

// Never destroyed: the library's threads live on among the static objects at exit, and may
// log while those are destroyed in whatever order.
Hook& hook()
{
    static Hook* const instance = new Hook;
    return *instance;
}

} // namespace

void setLogHandler(LogHandler handler)
{
    LogHandler old;
    {
        std::unique_lock lock(hook().mutex);
        old = std::exchange(hook().handler, std::move(handler));
    }
}

void log(LogLevel level, const std::string& message)
{
    {
        std::shared_lock lock(hook().mutex);
        if (hook().handler) {
            try {
                hook().handler(level, message);
            } catch (...) {
                // A failing log sink must not take the streaming or notification thread down.
            }
            return;
        }
    }
    if (level != LogLevel::info)
        std::fprintf(stderr, "vcaplib: %s\n", message.c_str());
}

} // namespace VcapLib
