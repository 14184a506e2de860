/*
 * Turns the program's arguments into the snap settings: the parser fills an options record through
 * member pointers, and its values are then copied over, the path converted from UTF-8 to a wide
 * string.
 */
#include "app/command_line.h"

#include "helper/argument_parser.h"
#include "helper/product.h"
#include "helper/utf8.h"

#include <spdlog/spdlog.h>

#include <stdexcept>

namespace app {

SnapSettings parse_command_line(int argc, char** argv)
{
    // Logged before parsing, since the parser can end the process on a bad argument.
    for (int i = 0; i < argc; ++i)
        spdlog::info("{}", argv[i]);

    ArgumentParser<CommandLineOptions> parser(helper::program_name, helper::program_description);
    parser.addOption(&CommandLineOptions::snapmode, "snapmode", "Starts application in snap mode.");
    parser.addOption(&CommandLineOptions::path, "path", "Path to temporary image directory.");
    const auto options = parser.parse(argc, argv);
    if (!options)
        throw std::runtime_error("Failed to parse args.");

    SnapSettings snap;
    if (options->snapmode) {
        spdlog::info("snapmode");
        snap.snap_mode = true;
    }
    if (!options->path.empty())
        snap.snap_directory = helper::utf8_to_wide(options->path);
    return snap;
}

} // namespace app
