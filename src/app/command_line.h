#pragma once

#include <string>

namespace app {

// The values record of the program's command line.
struct CommandLineOptions {
    bool snapmode = false; // -snapmode, inverted each time it is given
    std::string path;      // -path <directory>, UTF-8
};

// What the command line gives the main controller.
struct SnapSettings {
    bool snap_mode = false;
    std::wstring snap_directory; // empty when -path was not given
};

// Logs every argument (the program's own name included), then parses -snapmode and -path. A
// help switch, an unknown argument or a missing value is reported by the parser, which ends
// the process with exit code 1. Throws std::range_error("bad conversion") when the path is not
// valid UTF-8.
SnapSettings parse_command_line(int argc, char** argv);

} // namespace app
