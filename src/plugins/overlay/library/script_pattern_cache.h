#pragma once

#include "plugins/overlay/library/script_pattern_program.h"

#include <array>
#include <memory>
#include <string_view>

struct lua_State;

namespace app {
class ScriptWorkMeter;
}

namespace app::ScriptPatterns {

// The patterns a script matched lately, read: scripts match the same few patterns again and
// again, often on every frame. One cache for each interpreter; a pattern's string is found by
// its address (the interpreter keeps one copy of each short string, and a constant of the
// script is one string however often it runs) and checked byte by byte.
class ProgramCache {
public:
    // The program of the pattern: kept from an earlier call, or read now. The reference holds
    // until the next call of get, which a function that calls the script back while it matches
    // must take into account (by copying the pointer).
    const std::shared_ptr<const Program>& get(std::string_view pattern, bool forIterator, ScriptWorkMeter& meter);

    // The work of gmatch iterators not yet followed by a look at the limit (ScriptWorkMeter).
    ptrdiff_t iteratorWork = 0;

private:
    struct Entry {
        const char* key = nullptr;
        std::shared_ptr<const Program> program;
    };
    static constexpr size_t Entries = 64;
    std::array<Entry, Entries> entries;
    // A pattern too long to keep, read for the call.
    std::shared_ptr<const Program> passing;
};

// The cache of L's interpreter.
ProgramCache& programCache(lua_State* L);

} // namespace app::ScriptPatterns
