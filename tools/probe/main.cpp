// dodadar-probe: checks a layer of the program from the shell.

#include "probe_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace probe {

namespace {
// Holds the one command list that the constructor below fills and commands() hands out. The
// function-local static is built at its first use, so a ProbeCommand in another source file can
// register during static initialisation, whichever file is initialised first.
std::vector<const ProbeCommand*>& registry()
{
    static std::vector<const ProbeCommand*> list;
    return list;
}
} // namespace

ProbeCommand::ProbeCommand(const char* n, const char* u, const char* s, Run r) : name(n), usage(u), summary(s), run(r)
{
    // The list keeps the object's address, not a copy, so a ProbeCommand must live as long as
    // commands() is used; one at namespace scope does.
    registry().push_back(this);
}

const std::vector<const ProbeCommand*>& commands()
{
    auto& list = registry();
    // Registration order across source files is not fixed by the language, so the shared list is
    // sorted in place by name at each call.
    std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return std::strcmp(a->name, b->name) < 0; });
    return list;
}

std::vector<std::string> option_values(const Args& args, const std::string& name)
{
    std::vector<std::string> values;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == name) {
            if (i + 1 >= args.size())
                throw std::invalid_argument(name + " needs a value");
            // Stepping over the value keeps it from being matched as a name. It is taken whatever
            // it looks like: looking for "--a" in "--a --b" yields "--b".
            values.push_back(args[++i]);
        }
    }
    return values;
}

std::string option_value(const Args& args, const std::string& name, const std::string& fallback)
{
    const std::vector<std::string> values = option_values(args, name);
    return values.empty() ? fallback : values.front();
}

Args positionals(const Args& args)
{
    Args out;
    for (size_t i = 0; i < args.size(); ++i) {
        // A bare "--" and anything with a single dash, such as "-5", count as positional.
        if (args[i].rfind("--", 0) == 0 && args[i].size() > 2) {
            ++i; // skip the option's value
            continue;
        }
        out.push_back(args[i]);
    }
    return out;
}

} // namespace probe

namespace {

void print_help()
{
    std::printf("usage: dodadar-probe <command> [arguments]\n\n"
                "Checks a layer of OQ Dodadar from the shell.\n\n"
                "Exit codes: 0 done; %d refused or failed (the reason on standard error); %d no or an\n"
                "unknown command.\n\n"
                "Commands:\n",
                probe::kFailed, probe::kUsage);
    for (const auto* c : probe::commands())
        std::printf("  %s %s\n      %s\n", c->name, c->usage, c->summary);
    if (probe::commands().empty())
        std::printf("  (none yet)\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        print_help();
        return probe::kUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        print_help();
        return 0;
    }
    for (const auto* c : probe::commands()) {
        if (name == c->name) {
            try {
                // The arguments start after the program and command names; with argc 2 the list is
                // empty.
                return c->run(probe::Args(argv + 2, argv + argc));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "dodadar-probe %s: %s\n", c->name, e.what());
                return probe::kFailed;
            }
        }
    }
    std::fprintf(stderr, "dodadar-probe: unknown command \"%s\" (see dodadar-probe --help)\n", name.c_str());
    return probe::kUsage;
}
