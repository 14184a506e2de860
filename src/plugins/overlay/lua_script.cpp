#include "plugins/overlay/lua_script.h"

#include "gx/graphics.h"
#include "gx/types/matrix.h"
#include "gx/types/modes.h"
#include "helper/file_exists.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/overlay/api/script_api.h"
#include "plugins/overlay/api/script_keys.h"
#include "plugins/overlay/host/script_closing.h"
#include "plugins/overlay/host/script_host_error.h"
#include "plugins/overlay/host/script_memory_limit.h"
#include "plugins/overlay/host/script_state.h"
#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/host/script_warnings.h"
#include "plugins/overlay/library/script_call_limits.h"
#include "plugins/overlay/library/script_chunks.h"
#include "plugins/overlay/library/script_coroutines.h"
#include "plugins/overlay/library/script_debug_reach.h"
#include "plugins/overlay/library/script_execute.h"
#include "plugins/overlay/library/script_file_reads.h"
#include "plugins/overlay/library/script_files.h"
#include "plugins/overlay/library/script_finalizers.h"
#include "plugins/overlay/library/script_library_bounds.h"
#include "plugins/overlay/library/script_library_guards.h"
#include "plugins/overlay/library/script_string_limits.h"
#include "plugins/overlay/library/script_table_functions.h"
#include "plugins/overlay/library/script_writes.h"
#include "plugins/overlay/overlay_files.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>

namespace fs = std::filesystem;

namespace app {

namespace {

// The host's own steps on the interpreter run in protected mode: they may run out of memory,
// and they must not meet the script's metamethods (the globals are set raw).
bool runProtected(lua_State* L, lua_CFunction step, void* data, const char* what, ScriptErrorLog& log)
{
    lua_pushcfunction(L, step);
    lua_pushlightuserdata(L, data);
    if (lua_pcall(L, 1, 0, 0) == LUA_OK)
        return true;
    const char* message = lua_tostring(L, -1);
    log.report(fmt::format("LuaScript: {} failed: {}", what, message ? message : "(no message)"));
    lua_pop(L, 1);
    return false;
}

int registerGlobals(lua_State* L)
{
    static_cast<LuaScript*>(lua_touserdata(L, 1))->registerKeys();
    ScriptApi::registerFunctions(L);
    return 0;
}

int setStateGlobal(lua_State* L)
{
    lua_pushglobaltable(L);
    lua_pushstring(L, "_ScriptState_");
    lua_pushvalue(L, 1);
    lua_rawset(L, -3);
    return 0;
}

// Looks the callback up and calls it, in protected mode (the globals may have a metatable of
// the script's); the result says whether there was one.
int invokeGlobal(lua_State* L)
{
    const char* name = static_cast<const char*>(lua_touserdata(L, 1));
    if (lua_getglobal(L, name) == LUA_TNIL) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_call(L, 0, 0);
    lua_pushboolean(L, 1);
    return 1;
}

bool isSingleComponent(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos;
}

} // namespace

LuaScript::LuaScript(const std::string& fileName, std::shared_ptr<ScriptErrorLog> log)
    : fileName(fileName), errorLog(log ? std::move(log) : std::make_shared<ScriptErrorLog>(fileName))
{
    std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
    if (!state)
        throw std::bad_alloc();
    lua_State* L = state.get();
    luaState = L;
    record.mainThread = L;
    record.log = errorLog.get();
    attachCallRecord(L, &record);
    ScriptWarnings::install(L);
    ScriptMemoryLimit::attach(L);
    luaL_openlibs(L);
    ScriptWarnings::replaceWarn(L);
    ScriptTimeLimit::restrictLibraries(L);
    ScriptLibraryGuards::install(L);
    ScriptExecute::install(L);
    ScriptChunks::install(L);
    ScriptFiles::install(L);
    ScriptStringLimits::install(L);
    ScriptTableLimits::install(L);
    ScriptFinalizers::install(L);
    ScriptLibraryBounds::install(L);
    ScriptFileReads::install(L);
    ScriptWrites::install(L);
    ScriptCoroutines::install(L);
    // After every change that adds to the registry: what it holds now is the program's.
    ScriptDebugReach::install(L);
    // Last: it covers every function the tables hold by now.
    ScriptCallLimits::install(L);

    const std::string text = loadScriptText(fileName);
    if (ScriptLibraryGuards::isPrecompiled(text)) {
        // The interpreter would run it unchecked: a damaged one crashes the program.
        errorLog->report(fmt::format("LUA: script '{}' is precompiled; only script text is loaded.", fileName));
    } else if (ScriptChunks::compileFile(L, text, fileName.c_str()) == LUA_OK) {
        // Named by the bare file name, so that errors read [string "name.lua"]:3: ...
        int status = LUA_OK;
        {
            const ScriptTimeLimit::Entry entry(L);
            status = lua_pcall(L, 0, 0, 0);
        }
        // Said as a callback's failure is: the callbacks' reports of what is missing do not
        // tell that the top level ended before it defined them, nor why.
        if (status != LUA_OK)
            reportFailure("", status);
    } else {
        // Said once here: the callbacks' reports of what is missing do not tell why.
        const char* message = lua_tostring(L, -1);
        errorLog->report(
            fmt::format("LUA: script '{}' cannot be loaded: {}", fileName, message ? message : "(no message)"));
    }
    // A script that does not compile or whose top level fails is loaded all the same; it lacks
    // the callbacks it did not get to define, and each call of one reports that.
    lua_settop(L, 0);

    // After the top level: the script functions and the key codes exist in the callbacks only.
    runProtected(L, &registerGlobals, this, "registering the script functions", *errorLog);
    state.release();
}

LuaScript::~LuaScript()
{
    closeInterpreter();
}

void LuaScript::closeInterpreter()
{
    record.state = nullptr;
    // On the closing thread: whoever lets the script go (the window's thread switching it off
    // and on, the watcher reloading it, a device closing) waits neither for the freeing of all
    // it made nor for its commands.
    ScriptClosing::closeAway(std::exchange(luaState, nullptr));
}

std::string LuaScript::loadScriptText(const std::string& fileName)
{
    if (!isSingleComponent(fileName))
        return {};
    const fs::path path = helper::to_path(app::scriptFolderPath()) / fileName;
    if (!helper::file_exists(path))
        return {};
    return load_text_file(helper::from_path(path));
}

void LuaScript::registerKeys()
{
    lua_pushglobaltable(luaState);
    for (const ScriptKey& key : scriptKeys()) {
        lua_pushstring(luaState, key.name);
        lua_pushinteger(luaState, key.code);
        lua_rawset(luaState, -3);
    }
    lua_pop(luaState, 1);
}

void LuaScript::registerState(ScriptState& state)
{
    if (stateRegistered)
        return;
    if (runProtected(luaState, &setStateGlobal, &state, "setting _ScriptState_", *errorLog))
        stateRegistered = true;
}

void LuaScript::onLoad(ScriptState& state)
{
    runCallback(state, "onLoad");
}

void LuaScript::onInitialize(ScriptState& state)
{
    runCallback(state, "onInitialize");
}

void LuaScript::onClose(ScriptState& state)
{
    runCallback(state, "onClose");
}

void LuaScript::reportRefusedFiles()
{
    // Once: the script sees each refusal itself, as a failed open.
    if (!record.openRefused || reportedRefusedFiles)
        return;
    reportedRefusedFiles = true;
    errorLog->report(fmt::format("LUA: script '{}' holds {} open files, the most a script may; opening more fails "
                                "until it closes some.",
                                fileName, ScriptFiles::MaxOpenFiles));
}

void LuaScript::runCallback(ScriptState& state, const char* name)
{
    if (switchedOff)
        return;
    try {
        record.state = &state;
        registerState(state);
        state.mode = ScriptState::ModeCallback;
        state.relativeCoordinates = false;
        state.script = this;
        callFunction(name);
    } catch (const std::exception& e) {
        errorLog->report(fmt::format("Exception in LuaScript::{}:\n {}", name, e.what()));
    }
    state.mode = ScriptState::ModeIdle;
    record.state = nullptr;
    reportRefusedFiles();
}

void LuaScript::onRender(ScriptState& state, cvngx::Graphics& graphics)
{
    if (switchedOff)
        return;
    bool saved = false;
    bool stopped = false;
    try {
        record.state = &state;
        registerState(state);
        state.mode = ScriptState::ModeRender;
        state.script = this;
        state.graphics = &graphics;
        state.relativeCoordinates = false;
        graphics.setBlendMode(cvngx::BlendMode_Alpha);
        graphics.setColor(255.0f, 255.0f, 255.0f);
        graphics.setAlpha(1.0f);
        graphics.pushMatrix();
        saved = true;
        graphics.matrix = cvngx::Matrix();
        record.renderMatrixBase = graphics.matrixStackSize();
        record.coveredSinceWait = 0;
        callFunction("onRender");
        // A render that took longer than the limit costs the window as much, stopped or not.
        stopped = record.stoppedByBound || ScriptTimeLimit::timeIsUp(luaState);
    } catch (const std::exception& e) {
        errorLog->report(fmt::format("Exception in LuaScript::onRender:\n {}", e.what()));
    }
    state.mode = ScriptState::ModeIdle;
    record.state = nullptr;
    reportRefusedFiles();
    if (saved) {
        // Drop what the script left pushed, then take back the matrix of before the render.
        while (graphics.matrixStackSize() > record.renderMatrixBase)
            graphics.popMatrix();
        graphics.popMatrix();
    }
    countRender(stopped);
}

void LuaScript::countRender(bool stopped)
{
    static_assert(RecentRenders < 64 && StoppedRendersToSwitchOff <= RecentRenders);
    recentStops = ((recentStops << 1) | uint64_t(stopped)) & ((uint64_t(1) << RecentRenders) - 1);
    rendersCounted = std::min(rendersCounted + 1, RecentRenders);
    const int recentlyStopped = std::popcount(recentStops);
    if (!stopped || recentlyStopped < StoppedRendersToSwitchOff)
        return;
    // Each stopped render of such a script costs the window the time limit, or more (a full
    // collection of its heap at the memory limit). What it holds (its memory, its files) goes
    // with it: a reload or a new switching on starts afresh.
    switchedOff = true;
    // Closed on a thread of its own: freeing all it made and waiting for its pipes' commands
    // would hold the live view.
    record.state = nullptr;
    ScriptClosing::closeAway(std::exchange(luaState, nullptr));
    errorLog->report(fmt::format("LUA: script '{}' was stopped in {} of its last {} renders; it no longer runs until "
                                 "it is reloaded or switched on again.",
                                 fileName, recentlyStopped, rendersCounted));
}

void LuaScript::callFunction(const std::string& name)
{
    lua_State* L = luaState;
    if (!L)
        return;
    record.hostError.clear();
    int status = LUA_OK;
    {
        const ScriptTimeLimit::Entry entry(L);
        lua_pushcfunction(L, &invokeGlobal);
        lua_pushlightuserdata(L, const_cast<char*>(name.c_str()));
        status = lua_pcall(L, 1, 1, 0);
    }
    if (status == LUA_OK) {
        // Whatever a bound did to the call, the script got over it.
        record.stoppedByBound = false;
        const bool found = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        if (!found)
            errorLog->report(fmt::format("LUA: function '{}' is not implemenetd. (script '{}')", name, fileName));
        return;
    }
    reportFailure(name, status);
}

void LuaScript::reportFailure(const std::string& callback, int status)
{
    lua_State* L = luaState;
    if (status == LUA_ERRMEM)
        record.stoppedByBound = true;
    if (ScriptHostError::isMarker(L, -1)) {
        // Made by the script functions, which the top level does not have.
        errorLog->report(
            fmt::format("Exception in LuaScript::{}:\n {}", callback.empty() ? "LuaScript" : callback, record.hostError));
    } else if (const int type = lua_type(L, -1); type == LUA_TSTRING || type == LUA_TNUMBER) {
        // An error value without a text form (error({})) is the script's own business.
        const std::string message = lua_tostring(L, -1);
        if (callback.empty())
            errorLog->report(fmt::format("LUA: error running the top level of script '{}': {}", fileName, message));
        else
            errorLog->report(fmt::format("LUA: error running function {}: {}", callback, message));
    }
    lua_pop(L, 1);
}

} // namespace app
