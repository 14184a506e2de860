#pragma once

// Small helpers of the main controller's files: the guard that keeps a standard exception out of
// Qt's event loop and the capture threads, and the translated texts it shows.

#include <spdlog/spdlog.h>

#include <exception>
#include <string>

namespace app::controller {

// Runs the work; a standard exception it throws is logged with the operation's name and goes
// no further.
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
    }
}

// The translated text of the key.
std::wstring text(const char* key);
// The translated text of the key used as a format whose "{}" receives the argument; a
// translation that is not a valid format is shown as it stands.
std::wstring formatted(const char* key, const std::wstring& argument);

// The Device tab's tab and group texts.
std::wstring deviceTab();
std::wstring deviceGroup();

} // namespace app::controller
