#include "plugins/overlay/library/script_call_limits.h"

#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/library/script_library_wrap.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace app::ScriptCallLimits {

namespace {

// What runs before a library function, in its frame: true to go on with the function; false
// when the call is done already, with its one result at the top.
using Prelude = bool (*)(lua_State*);

bool lookAtTheLimit(lua_State* L)
{
    ScriptTimeLimit::check(L);
    return true;
}

// A message handler past the limit hands the error on as it is.
bool handleWithinTheLimit(lua_State* L)
{
    if (!ScriptTimeLimit::timeIsUp(L))
        return true;
    lua_settop(L, 1);
    return false;
}

// A closure keeps at most 255 upvalues: the function's own and the function itself.
constexpr int MaxOwnUpvalues = 254;

// The C function kept as upvalue N + 1, run in this call's frame after the prelude. Its own N
// upvalues are this closure's first N, so it finds them where it left them.
template <Prelude Before, int N>
int inFrame(lua_State* L)
{
    if (!Before(L))
        return 1;
    return lua_tocfunction(L, lua_upvalueindex(N + 1))(L);
}

template <Prelude Before, int... N>
constexpr std::array<lua_CFunction, sizeof...(N)> inFrameFunctions(std::integer_sequence<int, N...>)
{
    return {&inFrame<Before, N>...};
}

// inFrame for every count of upvalues.
template <Prelude Before>
constexpr auto inFrameByUpvalues = inFrameFunctions<Before>(std::make_integer_sequence<int, MaxOwnUpvalues + 1>());

// Pushes the C function at the index with the prelude in front.
template <Prelude Before>
void pushWithPrelude(lua_State* L, int index)
{
    index = lua_absindex(L, index);
    luaL_checkstack(L, MaxOwnUpvalues + 2, "too many upvalues");
    int upvalues = 0;
    while (upvalues <= MaxOwnUpvalues && lua_getupvalue(L, index, upvalues + 1))
        ++upvalues;
    if (upvalues > MaxOwnUpvalues) {
        // No room for the function beside them (no library function has that many).
        lua_pop(L, upvalues);
        lua_pushvalue(L, index);
        return;
    }
    lua_pushvalue(L, index);
    lua_pushcclosure(L, inFrameByUpvalues<Before>[size_t(upvalues)], upvalues + 1);
}

// A message handler written in Lua (upvalue 1), called only while the time is not up.
int luaHandler(lua_State* L)
{
    if (!handleWithinTheLimit(L))
        return 1;
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// xpcall (the library's, upvalue 1) with its message handler called only while the time is not
// up. A handler of C runs in the frame the interpreter makes for it, as it would.
int xpcall(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TFUNCTION) {
        if (lua_iscfunction(L, 2)) {
            pushWithPrelude<&handleWithinTheLimit>(L, 2);
        } else {
            lua_pushvalue(L, 2);
            lua_pushcclosure(L, &luaHandler, 1);
        }
        lua_replace(L, 2);
    }
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

struct FunctionName {
    std::string_view library;
    std::string_view function;
    auto operator<=>(const FunctionName&) const = default;
};

// The functions left as the library (or our replacement of it) gives them: no look on entry.
// Once the time is up, the deadline has every thread of the entry stop at its next instruction,
// and a call from the script is an instruction, so a call the script makes never starts past
// the limit, look or not. The look is for the calls that library code makes with no instruction
// between them (a function given to pcall, a metamethod, a replacement of gsub, a comparison of
// sort, a reader of load), and those that repeat (the pattern, table and chunk functions) look
// themselves as they go. A function goes without it when one call of it costs no more than one
// instruction of the script can, whatever its arguments: a bounded amount of work besides
// reading each argument as an arithmetic or a comparison does (converting a numeral, comparing or
// hashing a string), no loop over a count, the arguments, a table, the stack or a file of the
// script's, no string built or copied, no file, process or system table read; and the script
// code it runs (a function it is given, __pairs) it runs through a call, as instructions under
// the deadline, or as a C function that is one of these or looks itself. Among them are the
// cheap calls scripts make most (math.floor, type, select), which the look made cost about
// twice the library's.
//
// Every other function keeps the look, among them: assert and error (they build the message,
// error walks the stack to its level), tostring (it builds a name), next (it scans a table's
// empty slots), print, warn, math.max and math.min (loops over the arguments), collectgarbage,
// xpcall (its message handler: see xpcall below), the coroutine functions that run a coroutine,
// debug.getinfo, getlocal, setlocal and traceback (they walk the stack), every function of
// files, processes and the file system, os.date and os.time (time zone files), and the string,
// table and utf8 functions that copy, build or loop.
constexpr FunctionName Unchecked[] = {
    {"_G", "getmetatable"},
    {"_G", "ipairs"},
    {"_G", "pairs"},
    {"_G", "pcall"},
    {"_G", "rawequal"},
    {"_G", "rawget"},
    {"_G", "rawlen"},
    {"_G", "rawset"},
    {"_G", "select"},
    {"_G", "setmetatable"},
    {"_G", "tonumber"},
    {"_G", "type"},
    {"coroutine", "create"},
    {"coroutine", "isyieldable"},
    {"coroutine", "running"},
    {"coroutine", "status"},
    {"coroutine", "yield"},
    {"debug", "getmetatable"},
    {"debug", "getregistry"},
    {"debug", "getupvalue"},
    {"debug", "getuservalue"},
    {"debug", "setcstacklimit"},
    {"debug", "setmetatable"},
    {"debug", "setupvalue"},
    {"debug", "setuservalue"},
    {"debug", "upvalueid"},
    {"debug", "upvaluejoin"},
    {"io", "type"},
    {"math", "abs"},
    {"math", "acos"},
    {"math", "asin"},
    {"math", "atan"},
    {"math", "ceil"},
    {"math", "cos"},
    {"math", "deg"},
    {"math", "exp"},
    {"math", "floor"},
    {"math", "fmod"},
    {"math", "log"},
    {"math", "modf"},
    {"math", "rad"},
    {"math", "random"},
    {"math", "randomseed"},
    {"math", "sin"},
    {"math", "sqrt"},
    {"math", "tan"},
    {"math", "tointeger"},
    {"math", "type"},
    {"math", "ult"},
    {"os", "clock"},
    {"os", "difftime"},
    {"os", "exit"},
    {"os", "getenv"},
    {"package", "loadlib"},
    {"string", "len"},
    {"utf8", "codes"},
};
static_assert(std::is_sorted(std::begin(Unchecked), std::end(Unchecked)));

bool looksOnEntry(std::string_view library, lua_State* L, int key)
{
    if (lua_type(L, key) != LUA_TSTRING)
        return true;
    return !std::binary_search(std::begin(Unchecked), std::end(Unchecked), FunctionName{library, lua_tostring(L, key)});
}

// Gives every C function among the fields of the table at the top (the library of that name) the
// look at the limit, once per table, but for those of Unchecked. A function found under several
// names (math.atan2 is math.atan) gets one checked function, kept in the table at `checked` by the
// function it checks, as the library has one.
void checkFunctionsOf(lua_State* L, std::string_view library, int checked, std::vector<const void*>& done)
{
    const void* table = lua_topointer(L, -1);
    if (lua_type(L, -1) != LUA_TTABLE || std::find(done.begin(), done.end(), table) != done.end())
        return;
    done.push_back(table);
    const int index = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (!lua_tocfunction(L, -1) || !looksOnEntry(library, L, -2)) {
            lua_pop(L, 1);
            continue;
        }
        // Key, function.
        lua_pushvalue(L, -1);
        if (lua_rawget(L, checked) == LUA_TNIL) {
            lua_pop(L, 1);
            pushWithPrelude<&lookAtTheLimit>(L, -1);
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, checked);
        }
        // Key, function, checked function.
        lua_replace(L, -2);
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        // Changing the value of an existing field keeps the traversal valid.
        lua_rawset(L, index);
    }
}

} // namespace

void install(lua_State* L)
{
    wrapLibraryFunction(L, LUA_GNAME, "xpcall", &xpcall);

    // The libraries as require knows them (the base library among them), and the methods of
    // files.
    const int top = lua_gettop(L);
    std::vector<const void*> done;
    lua_newtable(L);
    const int checked = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    const int loaded = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, loaded) != 0) {
        const char* library = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "";
        checkFunctionsOf(L, library, checked, done);
        lua_settop(L, loaded + 1);
    }
    if (luaL_getmetatable(L, LUA_FILEHANDLE) == LUA_TTABLE && lua_getfield(L, -1, "__index") == LUA_TTABLE)
        checkFunctionsOf(L, LUA_FILEHANDLE, checked, done);
    lua_settop(L, top);
}

} // namespace app::ScriptCallLimits
