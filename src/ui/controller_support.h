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
// The pattern's "{}" receives the argument; a pattern that is not a valid format (a translation
// with an unmatched brace) is returned as it stands.
std::wstring format_text(const std::wstring& pattern, const std::wstring& argument);
// format_text of the key's translated text.
std::wstring formatted(const char* key, const std::wstring& argument);

// The Device tab's tab and group texts.
std::wstring deviceTab();
std::wstring deviceGroup();

} // namespace app::controller
