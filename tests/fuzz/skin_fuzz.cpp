// The skin file (fonts, colours and styles of the live view's controls): a GUI context made
// over a memory surface with the skin file's path, as the live view makes its context, with
// the program's fonts in the data directory beside the executable.
//
// Promises checked beyond the sanitizers: no skin fails the context: one that does not parse,
// and every value of the wrong type in one that does, is only logged (an exception ends the run).

#include "fuzz_support.h"

#include "gx/controls/gui_context.h"
#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/qt/memory_graphics.h"
#include "gx/types/pixel_format.h"
#include "helper/directories.h"
#include "helper/utf8.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

std::filesystem::path file;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    fuzzsupport::qt_application();
    const auto data = helper::to_path(executable_directory()) / "data";
    set_resource_directory(helper::from_path(data));
    if (!std::filesystem::exists(data / "windows10.json"))
        fuzzsupport::fail("the data directory beside the target is missing: " + data.string());
    file = fuzzsupport::scratch() / "skin.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::write_input(file, data, size);
    std::vector<uint32_t> pixels(64 * 64);
    // A surface of its own for each input: fonts are kept by the surface's drawing object.
    auto g = app::QtView::createMemoryGraphics(pixels.data(), 64, 64, 64 * 4, cvngx::PixelFormat_RGB32, true);
    {
        cvngx::GuiContext gui(*g, helper::from_path(file));
    }
    g->context()->end();
    return 0;
}
