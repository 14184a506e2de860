#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

struct lua_State;
struct ScriptState;

namespace app {

namespace ScriptPatterns {
class ProgramCache;
}

// What the host keeps about one script's interpreter while the program calls into it. The
// interpreter's extra space points here, and every coroutine the script makes inherits that
// pointer, so the time limit and the script functions find it from whichever thread runs; a
// script cannot reach or change it (unlike a global).
struct ScriptCallRecord {
    // The thread the program enters the script on.
    lua_State* mainThread = nullptr;
    // The state block of the callback that runs; null while none does.
    ScriptState* state = nullptr;
    // When the current entry from the program began (the chunk, a callback, the finalizers).
    std::chrono::steady_clock::time_point entered{};
    // The render's matrix-stack depth after the host saved the surface's matrix: the scripts
    // never pop below it.
    size_t renderMatrixBase = 0;
    // The area, in surfaces, that the render's drawing on the live view covered since the
    // graphics card last caught up with it.
    float coveredSinceWait = 0;
    // The text of the last standard exception a script function turned into a script error.
    std::string hostError;
    // The files the script holds open, and whether an open failed because it held as many as
    // it may (ScriptFiles).
    int openFiles = 0;
    bool openRefused = false;
    // What the interpreter holds, counted by its allocator, and what it may hold.
    size_t memoryInUse = 0;
    size_t memoryLimit = 0;
    // Whether one of the script's bounds (the time limit, the size of strings, the memory
    // limit) ended the current entry, as against an error of the script's own. Cleared at each
    // entry.
    bool stoppedByBound = false;
    // The patterns the script matched lately, read (the pattern functions keep them).
    std::shared_ptr<ScriptPatterns::ProgramCache> patterns;
};

// Points the interpreter's extra space at the record; threads made afterwards inherit it.
void attachCallRecord(lua_State* L, ScriptCallRecord* record);
// The record of the interpreter that L belongs to.
ScriptCallRecord& callRecord(lua_State* L);

} // namespace app
