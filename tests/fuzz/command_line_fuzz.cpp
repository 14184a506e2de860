// The command line: app::parse_command_line, as start-up parses the program's arguments. The
// input is the arguments separated by NUL bytes; the program's own name comes first.
//
// Promises checked beyond the sanitizers: the parser either gives settings, ends the process
// (here: the exit seam throws) or throws the documented "bad conversion" for a path that is not
// UTF-8.

#include "fuzz_support.h"

#include "app/command_line.h"
#include "helper/argument_parser.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct ProcessEnd {
    int code;
};

[[noreturn]] void throw_exit(int code)
{
    throw ProcessEnd{code};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    helper::test_seams::set_parser_exit(throw_exit);
    // The usage and the error lines go nowhere; libFuzzer and the sanitizers write to the
    // descriptor, not through these streams.
    std::FILE* nowhere = std::fopen("/dev/null", "w");
    if (!nowhere)
        fuzzsupport::fail("cannot open /dev/null");
    stdout = nowhere;
    stderr = nowhere;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments{"dodadar"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 0)
        arguments.push_back(current);
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    try {
        const app::SnapSettings settings = app::parse_command_line(static_cast<int>(arguments.size()), argv.data());
        static_cast<void>(settings);
    } catch (const ProcessEnd& end) {
        if (end.code != 1)
            fuzzsupport::fail("the parser ended the process with a code other than 1");
    } catch (const std::range_error&) {
    }
    return 0;
}
