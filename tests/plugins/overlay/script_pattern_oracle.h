#pragma once

// The pattern functions of two interpreters, called alike and their outcomes written as text, so
// that the scripts' functions can be compared call by call with the Lua library's own (the
// oracle: the library run in a plain interpreter).

#include <lua.hpp>

#include <string>

namespace patterntest {

// The values from index `from` to the top, each with its kind: integer 3, float 3.0,
// string "a\0b" (escaped as string.format's %q does), nil, true, false; others by their type.
inline std::string describeValues(lua_State* L, int from)
{
    std::string out;
    for (int i = from; i <= lua_gettop(L); ++i) {
        if (!out.empty())
            out += ", ";
        switch (lua_type(L, i)) {
        case LUA_TNUMBER:
            out += lua_isinteger(L, i) ? "integer " : "float ";
            lua_pushvalue(L, i);
            out += lua_tostring(L, -1);
            lua_pop(L, 1);
            break;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* s = lua_tolstring(L, i, &length);
            out += "string \"";
            for (size_t k = 0; k < length; ++k) {
                const auto c = static_cast<unsigned char>(s[k]);
                if (c == '"' || c == '\\') {
                    out += '\\';
                    out += char(c);
                } else if (c < 32 || c > 126) {
                    out += '\\' + std::to_string(c);
                    out += ';';
                } else {
                    out += char(c);
                }
            }
            out += '"';
            break;
        }
        case LUA_TBOOLEAN:
            out += lua_toboolean(L, i) ? "true" : "false";
            break;
        default:
            out += luaL_typename(L, i);
            break;
        }
    }
    return out;
}

// Calls f (below its `arguments` arguments on the top of the stack) in protected mode and
// describes the outcome: "ok: <values>" or "error: <message>". The stack is left as it was below f.
inline std::string protectedCall(lua_State* L, int arguments)
{
    const int base = lua_gettop(L) - arguments;
    const int status = lua_pcall(L, arguments, LUA_MULTRET, 0);
    std::string out = status == LUA_OK ? "ok: " + describeValues(L, base) : "error: " + describeValues(L, base);
    lua_settop(L, base - 1);
    return out;
}

// The outcome of the chunk run in L, as protectedCall describes it; "chunk: <message>" when it
// does not compile.
inline std::string chunkOutcome(lua_State* L, const std::string& chunk)
{
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK) {
        std::string message = std::string("chunk: ") + lua_tostring(L, -1);
        lua_settop(L, 0);
        return message;
    }
    return protectedCall(L, 0);
}

// The outcome of string.<function> of L with the `arguments` values on the top of the stack,
// which it takes. For gmatch, also the outcome of each call of the iterator (up to `rounds`),
// until one ends the loop or fails: a later call after an error is not compared, since the
// library's own iterator is not usable again after "pattern too complex".
inline std::string call(lua_State* L, const char* function, int arguments, int rounds = 64)
{
    lua_getglobal(L, "string");
    lua_getfield(L, -1, function);
    lua_remove(L, -2);
    lua_insert(L, -1 - arguments);
    const int base = lua_gettop(L) - arguments;
    if (std::string(function) != "gmatch")
        return protectedCall(L, arguments);
    if (lua_pcall(L, arguments, 1, 0) != LUA_OK) {
        std::string out = "error: " + describeValues(L, base);
        lua_settop(L, base - 1);
        return out;
    }
    std::string out = "iterator";
    for (int round = 0; round < rounds; ++round) {
        lua_pushvalue(L, base);
        const std::string outcome = protectedCall(L, 0);
        out += " | " + outcome;
        if (outcome == "ok: " || outcome == "ok: nil" || outcome.rfind("error: ", 0) == 0)
            break;
    }
    lua_settop(L, base - 1);
    return out;
}

// Whether the scripts' outcome of a call agrees with the library's. They agree when they are
// the same, and in one case more: where the library gives up with "pattern too complex" (at a
// bound of its own on how deep its matcher nests), the scripts' matcher, which keeps its
// choices on a stack of its own, may go on; for gmatch, the calls of the iterator before that
// one must agree.
inline bool agree(const std::string& ours, const std::string& library)
{
    const std::string tooComplex = "error: string \"pattern too complex\"";
    if (ours == library)
        return true;
    if (library.size() < tooComplex.size() ||
        library.compare(library.size() - tooComplex.size(), tooComplex.size(), tooComplex) != 0)
        return false;
    return ours.compare(0, library.size() - tooComplex.size(), library, 0, library.size() - tooComplex.size()) == 0;
}

} // namespace patterntest
