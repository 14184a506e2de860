#include "plugins/overlay/library/script_chunks.h"

#include "helper/read_file.h"
#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/library/script_library_bounds.h"
#include "plugins/overlay/library/script_library_wrap.h"
#include "plugins/overlay/library/script_named_files.h"
#include "plugins/overlay/library/script_search_path.h"

#include <lua.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace app::ScriptChunks {

namespace {

constexpr const char* TooLarge = "chunk too large (overlay scripts load at most 16 MiB of text)";
// Where a reader function's last piece is kept while the compiler reads it: above load's four
// arguments.
constexpr int ReaderSlot = 5;

// The mode the script asked for (argument `index`, "bt" when none) less binary chunks.
std::string textOnly(lua_State* L, int index)
{
    std::string mode = luaL_optstring(L, index, "bt");
    mode.erase(std::remove(mode.begin(), mode.end(), 'b'), mode.end());
    return mode;
}

struct TextPieces {
    std::string_view left;
    bool started = false;
    // A script file's own deadline; none for a chunk the script loads, which is within the
    // script's time limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

const char* readText(lua_State* L, void* data, size_t* size)
{
    auto& pieces = *static_cast<TextPieces*>(data);
    if (pieces.started && !pieces.deadline)
        ScriptTimeLimit::check(L);
    if (pieces.started && pieces.deadline && ScriptTimeLimit::now() > *pieces.deadline) {
        lua_pushstring(L, CompileTooLong);
        lua_error(L);
    }
    pieces.started = true;
    const std::string_view piece = pieces.left.substr(0, ChunkPiece);
    pieces.left.remove_prefix(piece.size());
    *size = piece.size();
    return piece.empty() ? nullptr : piece.data();
}

int loadText(lua_State* L, std::string_view text, const char* name, const std::string& mode)
{
    if (text.size() > MaxChunkSize) {
        lua_pushstring(L, TooLarge);
        return LUA_ERRSYNTAX;
    }
    TextPieces pieces{text, false, std::nullopt};
    return lua_load(L, &readText, &pieces, name, mode.c_str());
}

// The pieces of a reader function (argument 1).
struct FunctionPieces {
    size_t total = 0;
};

const char* readFunction(lua_State* L, void* data, size_t* size)
{
    auto& pieces = *static_cast<FunctionPieces*>(data);
    ScriptTimeLimit::check(L);
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "reader function must return a string");
    lua_replace(L, ReaderSlot);
    const char* piece = lua_tolstring(L, ReaderSlot, size);
    pieces.total += *size;
    if (pieces.total > MaxChunkSize) {
        lua_pushstring(L, TooLarge);
        lua_error(L);
    }
    return piece;
}

// The chunk of a file, or of standard input (no name), which reads as empty. Pushes the
// function, or the message.
int loadFile(lua_State* L, const char* name, const std::string& mode)
{
    std::string text;
    std::string chunkName = "=stdin";
    if (name) {
        chunkName = std::string("@") + name;
        // Looked at before it is opened: a device may change when it is opened.
        ScriptNamedFiles::Failure failure;
        if (!ScriptNamedFiles::mayOpen(name, failure)) {
            lua_pushfstring(L, "cannot open %s: %s", name, failure.reason.c_str());
            return LUA_ERRFILE;
        }
        try {
            std::optional<std::string> file = helper::read_file(std::filesystem::path(name), MaxChunkSize);
            if (!file) {
                // Absent, or a name the system takes for none: said with the system's reason, as
                // the library says it.
                const int code = ::access(name, F_OK) != 0 ? errno : ENOENT;
                lua_pushfstring(L, "cannot open %s: %s", name, std::strerror(code));
                return LUA_ERRFILE;
            }
            text = std::move(*file);
        } catch (const helper::file_read_error& e) {
            lua_pushfstring(L, "cannot open %s: %s", name, e.reason().c_str());
            return LUA_ERRFILE;
        }
    }
    // As the library reads a file: a byte-order mark and a first line of "#" (a command for the
    // system) are no code; the line end stays, so that the lines keep their numbers.
    std::string_view code = text;
    if (code.substr(0, 3) == "\xEF\xBB\xBF")
        code.remove_prefix(3);
    if (!code.empty() && code.front() == '#')
        code.remove_prefix(std::min(code.find('\n'), code.size()));
    return loadText(L, code, chunkName.c_str(), mode);
}

// The function, with the environment (argument env, none when 0) as its first upvalue; or fail
// and the message. A load that the time limit stopped stops the script here.
int loaded(lua_State* L, int status, int env)
{
    if (status != LUA_OK && ScriptTimeLimit::timeIsUp(L))
        return lua_error(L);
    if (status != LUA_OK) {
        luaL_pushfail(L);
        lua_insert(L, -2);
        return 2;
    }
    if (env != 0) {
        lua_pushvalue(L, env);
        if (!lua_setupvalue(L, -2, 1))
            lua_pop(L, 1);
    }
    return 1;
}

int load(lua_State* L)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    const std::string mode = textOnly(L, 3);
    const int env = lua_isnone(L, 4) ? 0 : 4;
    int status = LUA_OK;
    if (text) {
        const char* name = luaL_optstring(L, 2, text);
        status = loadText(L, std::string_view(text, length), name, mode);
    } else {
        const char* name = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, ReaderSlot);
        FunctionPieces pieces;
        status = lua_load(L, &readFunction, &pieces, name, mode.c_str());
    }
    return loaded(L, status, env);
}

int loadfile(lua_State* L)
{
    const char* name = ScriptNamedFiles::optionalName(L, 1);
    const std::string mode = textOnly(L, 2);
    const int env = lua_isnone(L, 3) ? 0 : 3;
    return loaded(L, loadFile(L, name, mode), env);
}

int dofileResults(lua_State* L, int, lua_KContext)
{
    return lua_gettop(L) - 1;
}

int dofile(lua_State* L)
{
    const char* name = ScriptNamedFiles::optionalName(L, 1);
    lua_settop(L, 1);
    if (loadFile(L, name, "t") != LUA_OK)
        return lua_error(L);
    lua_callk(L, 0, LUA_MULTRET, 0, &dofileResults);
    return dofileResults(L, 0, 0);
}

// require's searcher of Lua files: the file is found as package.searchpath finds it
// (ScriptSearchPath, whatever the script made of package.searchpath) over package.path (upvalue 1
// is the package table).
int searchLuaFiles(lua_State* L)
{
    size_t nameLength = 0;
    const char* name = luaL_checklstring(L, 1, &nameLength);
    // A number is a path too, its text, as the library's searcher takes it.
    lua_getfield(L, lua_upvalueindex(1), "path");
    const auto pathText = argumentText(L, -1);
    if (!pathText)
        return luaL_error(L, "'package.path' must be a string");
    const int results = ScriptSearchPath::searchWithinBounds(L, std::string_view(name, nameLength), *pathText);
    if (results == 0) {
        callRecord(L).stoppedByBound = true;
        // At the line of the script that called require.
        luaL_where(L, 2);
        lua_pushfstring(L, "'package.path' of require: %s", ScriptLibraryBounds::searchRefusal().c_str());
        lua_concat(L, 2);
        return lua_error(L);
    }
    if (results == 2)
        return 1; // the message of where it looked
    const char* file = lua_tostring(L, -1);
    if (loadFile(L, file, "t") != LUA_OK)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
    lua_pushstring(L, file);
    return 2;
}

} // namespace

int compileFile(lua_State* L, std::string_view text, const char* name)
{
    TextPieces pieces{text, false, ScriptTimeLimit::now() + CompileLimit};
    return lua_load(L, &readText, &pieces, name, "t");
}

void install(lua_State* L)
{
    const int top = lua_gettop(L);
    const luaL_Reg functions[] = {{"load", &load}, {"loadfile", &loadfile}, {"dofile", &dofile}, {nullptr, nullptr}};
    lua_pushglobaltable(L);
    luaL_setfuncs(L, functions, 0);
    lua_pop(L, 1);

    if (lua_getglobal(L, "package") == LUA_TTABLE) {
        const int package = lua_gettop(L);
        lua_pushcfunction(L, &ScriptSearchPath::search);
        lua_setfield(L, package, "searchpath");
        if (lua_getfield(L, package, "searchers") == LUA_TTABLE) {
            lua_pushvalue(L, package);
            lua_pushcclosure(L, &searchLuaFiles, 1);
            // The library's second searcher is the one of Lua files.
            lua_rawseti(L, -2, 2);
        }
    }
    lua_settop(L, top);
}

} // namespace app::ScriptChunks
