#pragma once

// The guard at the edges where nothing may be thrown: Qt's event loop and overrides, event
// handlers, thread top functions.

#include <spdlog/spdlog.h>

#include <exception>

namespace helper {

// Runs the work; anything it throws is logged with the operation's name and goes no further.
template <typename Work>
void guarded(const char* operation, Work&& work) noexcept
{
    try {
        work();
    } catch (const std::exception& e) {
        try {
            spdlog::error("{}: {}", operation, e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            spdlog::error("{}: unknown exception", operation);
        } catch (...) {
        }
    }
}

} // namespace helper
