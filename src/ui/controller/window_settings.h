#pragma once

#include "gx/types/rect.h"
#include "gx/types/vec2.h"

#include <string>
#include <vector>

// The user's language and the main window's place between runs: "window_settings.json" in the
// settings directory. Start-up reads it before the window exists, the main controller reads it
// again to place the window and writes it when the window closes.

// The window rectangle as edges (right and bottom exclusive).
struct WindowSettings {
    std::wstring language = L"en-US";
    int left = 64;
    int top = 64;
    int right = 1024;
    int bottom = 768;
};

inline constexpr const wchar_t* window_settings_file_name = L"window_settings.json";

// Reads the file: the language, then the window's size and position. A stored size with a zero
// width or height gives a 1024 x 768 window at the stored position. When the screens' available
// areas are given, the rectangle is placed on them (place_on_screens, which logs a move only
// when `log_moves` is set: a second reading at one start moves the window as the first did),
// and a language code that names no language file falls back to "en-US". Without the file the
// defaults are returned silently; any other failure is logged ("Failed to load file. what():
// ...") and keeps what was read before it. Never throws.
WindowSettings load_window_settings(const std::vector<cvngx::Rect>& screens = {}, bool log_moves = true);

// Writes the file (indent 4, keys in ascending order, text as UTF-8) safely over the old one.
// A failure is logged ("Failed to save file. what(): ..."). Never throws.
void save_window_settings(const std::wstring& language, cvngx::Vec2i position, cvngx::Vec2i size);
