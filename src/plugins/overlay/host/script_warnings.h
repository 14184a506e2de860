#pragma once

#include <cstddef>
#include <string>

struct lua_State;

namespace app {

// Where a script's warnings (warn, and those of Lua itself) are at: the library's default
// writes them to the program's standard error, unnamed, uncut and uncounted, so a script
// warning a megabyte at every render writes gigabytes there. A script's warnings go to its
// error log instead, at warning level, as "LUA: warning: " and the message, named, cut and
// counted as every other line of the script's. The control messages keep their meaning as in
// the library: warnings are off until "@on", and "@off" turns them off again; a message of
// several pieces is one line. Its pieces are counted a stretch at a time under the time limit:
// one warn of a thousand references to one long string would otherwise hold the script's thread
// for as long as counting all of them takes; a message the limit stops is dropped.
struct ScriptWarning {
    bool on = false;
    // A message whose pieces are still coming.
    bool continuing = false;
    // The line so far, kept up to as many characters as the log keeps of a line, and the count
    // of the characters not kept: a message of many pieces can be far larger than the script's
    // memory (one long string given a thousand times).
    std::string line;
    size_t charactersKept = 0;
    size_t charactersNotKept = 0;
};

namespace ScriptWarnings {

// Sends the warnings of L, which has its call record attached, to the record's log (none while
// it has none: an interpreter being closed away from its script).
void install(lua_State* L);
// Puts the script's warn in place of the library's, in the opened base library of L.
void replaceWarn(lua_State* L);

} // namespace ScriptWarnings

} // namespace app
