// "window_settings.json" (language, window position and size): load_window_settings with two
// screens side by side, as start-up and the main controller read it.
//
// Promises checked beyond the sanitizers: loading never throws, the language is one the
// program offers, and the window rectangle has an area and meets a screen.

#include "fuzz_support.h"

#include "helper/static_tables.h"
#include "ui/controller/window_settings.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

std::filesystem::path file;
const std::vector<cvngx::Rect> screens{cvngx::Rect(0, 0, 1920, 1080), cvngx::Rect(1920, 0, 3840, 1200)};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    file = fuzzsupport::use_scratch_home() / window_settings_file_name;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::write_input(file, data, size);
    const WindowSettings s = load_window_settings(screens);

    if (std::none_of(LanguageCodes.begin(), LanguageCodes.end(), [&](const auto& e) { return e.second == s.language; }))
        fuzzsupport::fail("the language read is none the program offers");
    const cvngx::Rect window(s.left, s.top, s.right, s.bottom);
    if (window.width() <= 0 || window.height() <= 0)
        fuzzsupport::fail("the window read has no area");
    if (std::none_of(screens.begin(), screens.end(), [&](const cvngx::Rect& screen) {
            const cvngx::Rect common = cvngx::Rect::intersection(window, screen);
            return common.width() > 0 && common.height() > 0;
        }))
        fuzzsupport::fail("the window read lies on no screen");
    return 0;
}
