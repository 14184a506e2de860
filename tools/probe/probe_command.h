#pragma once

// dodadar-probe subcommands. Each subcommand lives in a file of its own and registers itself
// with a static ProbeCommand:
//
//   static const probe::ProbeCommand still_command{
//       "still", "FILE --frames N", "Opens a picture as a still-image source and prints its frames.",
//       &run_still};
//
// run receives the arguments after the subcommand's name and returns the exit code: 0, or
// kFailed when it refuses its arguments or what it checks fails (a subcommand that throws exits
// with kFailed too).

#include <string>
#include <vector>

namespace probe {

// The exit codes. A refusal or a failed check is not 1, which AddressSanitizer and UBSan exit
// with: a test that expects the probe to refuse tells the two apart.
constexpr int kFailed = 3;
constexpr int kUsage = 2; // no or an unknown subcommand

using Args = std::vector<std::string>;
using Run = int (*)(const Args& args);

struct ProbeCommand {
    ProbeCommand(const char* name, const char* usage, const char* summary, Run run);
    const char* name;
    const char* usage;
    const char* summary;
    Run run;
};

const std::vector<const ProbeCommand*>& commands();

// Small helpers for the subcommands' argument handling.
// The value after a named option ("--frames 30"; the first when it is repeated), or the fallback
// when the option is absent. Throws std::invalid_argument when the option is given without a
// value.
std::string option_value(const Args& args, const std::string& name, const std::string& fallback);
// Every value of a repeated option ("--set a=1 --set b=2").
std::vector<std::string> option_values(const Args& args, const std::string& name);
// The arguments that are not options or option values, for options that all take one value.
Args positionals(const Args& args);

} // namespace probe
