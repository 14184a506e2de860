/*
 * Turns a subcommand's arguments into an opened camera: it insists on exactly one positional name
 * before initialising the library, then opens that device and throws if the source is not valid.
 */
#include "open_camera.h"

#include "helper/utf8.h"

#include <stdexcept>
#include <string>

namespace probe {

std::shared_ptr<oq_imagesource> open_camera(const Args& args, const char* usage)
{
    const Args names = positionals(args);
    if (names.size() != 1)
        throw std::invalid_argument(std::string("expects one device name (usage: ") + usage + ")");

    oq_imagesource::init_library();
    const auto source = oq_imagesource::create();
    source->open(helper::utf8_to_wide(names[0]));
    if (!source->is_valid())
        throw std::runtime_error("the device did not open");
    return source;
}

} // namespace probe
