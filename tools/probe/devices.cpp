// dodadar-probe devices: lists the attached cameras by the display names that open them.

#include "probe_command.h"

#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"

#include <cstdio>
#include <stdexcept>

namespace {

int run_devices(const probe::Args& args)
{
    if (!args.empty())
        throw std::invalid_argument("takes no arguments");
    oq_imagesource::init_library();
    for (const auto& device : oq_imagesource::get_available_devices())
        std::printf("%s\n", helper::wide_to_utf8(device.display_name()).c_str());
    return 0;
}

const probe::ProbeCommand devices_command{"devices", "",
    "Lists the attached cameras (simulated ones last), one display name per line.", &run_devices};

} // namespace
