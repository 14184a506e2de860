#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

struct lua_State;
struct lua_Debug;
struct ScriptState;

namespace app {

namespace ScriptPatterns {
class ProgramCache;
}
class ScriptErrorLog;

// What the host keeps about one script's interpreter while the program calls into it. The
// interpreter's extra space points here, and every coroutine the script makes inherits that
// pointer, so the time limit and the script functions find it from whichever thread runs; a
// script cannot reach or change it (unlike a global).
struct ScriptCallRecord {
    // The most coroutines an entry can have resumed one from another: the interpreter refuses
    // to nest more than about 200 (its C stack).
    static constexpr int MostRunning = 256;

    ScriptCallRecord() = default;
    ScriptCallRecord(const ScriptCallRecord&) = delete;
    ScriptCallRecord& operator=(const ScriptCallRecord&) = delete;

    // The thread the program enters the script on.
    lua_State* mainThread = nullptr;
    // The state block of the callback that runs; null while none does.
    ScriptState* state = nullptr;
    // When the current entry from the program began (the chunk, a callback).
    std::chrono::steady_clock::time_point entered{};
    // Set by the deadline timer once the current entry's time is up, and read by every look of
    // the time limit (ScriptTimeLimit); cleared when the next entry begins.
    std::atomic<bool> timeUp{false};
    // Whether the current entry is timed by a clock of the tests, which moves only when it is
    // read: the looks then read it, and the timer stays out.
    bool testClock = false;
    // Whether the deadline's signal stops the current entry by itself, so that its threads run
    // without a count hook until then (ScriptDeadline::interrupts, asked as the entry begins).
    bool interrupted = false;
    // The interpreter's threads that may be running in the current entry: the one the program
    // entered, then the coroutines resumed from it, the innermost last. Written only by the
    // entry's thread; the deadline's interruption reads them on that thread too, between any two
    // of its steps, hence the atomic count.
    std::array<lua_State*, MostRunning> running{};
    std::atomic<int> runningCount{0};
    // The count hook of the time limit, which the deadline switches to every instruction.
    void (*hook)(lua_State*, lua_Debug*) = nullptr;
    // The next entry open on the same thread (the deadline's list of them, which the
    // interruption reads).
    std::atomic<ScriptCallRecord*> nextOnThread{nullptr};
    // The render's matrix-stack depth after the host saved the surface's matrix: the scripts
    // never pop below it.
    size_t renderMatrixBase = 0;
    // The area, in surfaces, that the render's drawing on the live view covered since the
    // graphics card last caught up with it.
    float coveredSinceWait = 0;
    // The text of the last standard exception a script function turned into a script error.
    std::string hostError;
    // Where the script's reports go: its script object's error log.
    ScriptErrorLog* log = nullptr;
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

// A coroutine that ended while its entry's time was up is marked in its own extra space (the
// low bit of the record's pointer there, which the record's alignment leaves free): it may have
// stopped inside the count hook, where the interpreter leaves its hooks off, so none of its code
// may run again (its pending __close handlers among it).
void markStoppedByTheLimit(lua_State* co);
bool stoppedByTheLimit(lua_State* co);

} // namespace app
