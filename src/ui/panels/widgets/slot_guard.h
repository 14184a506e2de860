#pragma once

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace app::QtView {

// Runs the body of a Qt slot. Listeners of the kit's events are the owners' code and may throw;
// an exception must not unwind through Qt's event loop, so it is logged with the operation's
// name and the slot returns.
template <typename Body>
void guardSlot(const char* operation, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        spdlog::error("{}: {}", operation, e.what());
    } catch (...) {
        spdlog::error("{}: unknown exception", operation);
    }
}

} // namespace app::QtView
