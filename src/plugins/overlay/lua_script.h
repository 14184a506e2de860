#pragma once

#include "helper/parameter_container.h"
#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_error_log.h"

#include <cstdint>
#include <memory>
#include <string>

struct lua_State;
struct ScriptState;

namespace cvngx {
class Graphics;
}

namespace app {

// One loaded overlay script: an interpreter of its own with the standard libraries, the key-code
// globals and the script functions, built from one file of the script folder, and the script's
// own parameters, which it declares through the script functions.
//
// The interpreter is not thread-safe: the owning script manager runs every callback under its
// mutex. The callbacks never throw; every failure is logged, and the interpreter stays usable
// with its globals for the next callback.
//
// A script cannot freeze, crash or end the program: its calls run under the time limit, its
// interpreter under the memory limit, its strings under a size limit, it loads text chunks
// only, no native code, gives no finalizer and cannot exit. A script that one of those bounds
// stops, or whose render runs past the time limit all the same, in StoppedRendersToSwitchOff of
// its last RecentRenders renders is switched off: its interpreter is closed, with the files it
// held, and none of its callbacks runs any more (a reload or a new enabling makes a new script
// object). The share counts, not a run in a row: a script stopped on every other render (one
// that keeps its memory at the limit, whose each failing allocation costs a full collection of
// it) holds the window for as long as it runs, and ten in a row are ten of the last forty.
//
// Its reports, those of the script functions it calls and its warnings go through its error
// log: each distinct line once, naming the script, then a count while it repeats. A script that does not
// compile, or whose top level fails, says why when it is loaded.
class LuaScript : public helper::ParameterContainer {
public:
    static constexpr int StoppedRendersToSwitchOff = 10;
    static constexpr int RecentRenders = 40;

    // Loads the script of that file name (no folder) from the settings directory's "scripts"
    // folder and runs its top-level code, which may define the callbacks. A missing file, a
    // syntax error or a failing top level leaves a script without those callbacks; a syntax
    // error is logged with the script's name, line and message, a top level that fails (an
    // error, the time limit) as a callback's failure is ("LUA: error running the top level of
    // script 'name.lua': ..."), and a precompiled file is refused with a logged error. The reports go to `log`, which the script's entry keeps from
    // one script object to the next (a log of its own when there is none). Throws
    // std::filesystem::filesystem_error ("exists") when the file's existence cannot be
    // determined.
    explicit LuaScript(const std::string& fileName, std::shared_ptr<ScriptErrorLog> log = nullptr);
    // Hands the interpreter over to be closed on the closing thread (ScriptClosing); does not run
    // onClose.
    ~LuaScript();
    LuaScript(const LuaScript&) = delete;
    LuaScript& operator=(const LuaScript&) = delete;

    void onLoad(ScriptState& state);
    void onInitialize(ScriptState& state);
    void onClose(ScriptState& state);
    // Runs the script's onRender on the surface: alpha blending, opaque white and the identity
    // matrix to start with; line width and font as the last drawing left them. Afterwards the
    // surface has its matrix and matrix stack back, whatever the script pushed or popped.
    void onRender(ScriptState& state, cvngx::Graphics& graphics);

    // Calls the script's global of that name without arguments, under the time limit, and logs
    // a missing function or a failed call.
    void callFunction(const std::string& name);

    // The text of the script file; empty when there is none.
    static std::string loadScriptText(const std::string& fileName);
    // The KEY_ globals.
    void registerKeys();

    // Null once the script is switched off.
    lua_State* interpreter() const { return luaState; }

private:
    void registerState(ScriptState& state);
    void runCallback(ScriptState& state, const char* name);
    void countRender(bool stopped);
    void closeInterpreter();
    void reportRefusedFiles();
    // Logs the failure (the status of a protected call, its error value on top of the stack) of
    // the callback of that name, or of the top level when the name is empty, and pops the value.
    void reportFailure(const std::string& callback, int status);

    const std::string fileName;
    bool stateRegistered = false;
    // Bit i: whether the render i renders ago was stopped; of the last RecentRenders renders.
    uint64_t recentStops = 0;
    int rendersCounted = 0;
    bool switchedOff = false;
    bool reportedRefusedFiles = false;
    lua_State* luaState = nullptr;
    ScriptCallRecord record;
    std::shared_ptr<ScriptErrorLog> errorLog;
};

} // namespace app
