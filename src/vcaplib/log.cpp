#include "vcaplib/log.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace VcapLib {

namespace {
std::mutex& handler_mutex()
{
    static std::mutex m;
    return m;
}
std::shared_ptr<const LogHandler>& handler_slot()
{
    static std::shared_ptr<const LogHandler> slot;
    return slot;
}
} // namespace

void setLogHandler(LogHandler handler)
{
    auto next = handler ? std::make_shared<const LogHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(handler_mutex());
    handler_slot() = std::move(next);
}

void log(LogLevel level, const std::string& message)
{
    std::shared_ptr<const LogHandler> handler;
    {
        std::lock_guard lock(handler_mutex());
        handler = handler_slot();
    }
    if (handler) {
        try {
            (*handler)(level, message);
        } catch (...) {
            // A failing log sink must not take the streaming or notification thread down.
        }
        return;
    }
    if (level != LogLevel::info)
        std::fprintf(stderr, "vcaplib: %s\n", message.c_str());
}

} // namespace VcapLib
