#pragma once

#include "probe_command.h"

#include "imagesource/oq_imagesource.h"

#include <memory>

namespace probe {

// The camera named by the subcommand's one positional argument (display or friendly name),
// opened; throws std::invalid_argument without exactly one name, std::runtime_error when the
// device does not open.
std::shared_ptr<oq_imagesource> open_camera(const Args& args, const char* usage);

} // namespace probe
