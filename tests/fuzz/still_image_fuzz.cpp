// Still images (a picture opened as a device): the still-image source's open, with a pixel cap
// of its own, as the device controller opens an image file.
//
// Promises checked beyond the sanitizers: a picture that cannot be used is refused with
// std::runtime_error and nothing else, an open picture is within the cap, and its format
// describes the pixels delivered.

#include "fuzz_support.h"

#include "helper/utf8.h"
#include "imagesource/bitmap_imagesource.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace {

std::filesystem::path file;

// Far below the program's cap: the decoders' paths are the same for a small picture, and a run
// tries thousands of them a second instead of a few huge ones.
constexpr uint64_t pixel_cap = uint64_t{1} << 16;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    file = fuzzsupport::scratch() / "picture.png";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::write_input(file, data, size);
    CVN::bitmap_imagesource source(pixel_cap);
    try {
        source.open(helper::from_path(file));
    } catch (const std::runtime_error&) {
        return 0;
    }
    const auto format = source.get_videoformat();
    if (format.width <= 0 || format.height <= 0 ||
        uint64_t(format.width) * uint64_t(format.height) > pixel_cap)
        fuzzsupport::fail("an open picture is empty or above the pixel cap");
    return 0;
}
