#pragma once

#include <array>

struct lua_State;

namespace app {

// A library function that calls back into the script (gsub's replacement function, a
// metamethod of table.concat) while it holds pointers into values of its own frame (the bytes
// of its argument strings, the storage of a string buffer) must find those values as they
// were: debug.setlocal reaches a running C function's values, and what it holds would be gone.
// The guard notes the values it watches before a call back and raises a script error after it
// if one was changed.
class ScriptFrameGuard {
public:
    static constexpr int MostWatched = 4;

    explicit ScriptFrameGuard(lua_State* L) : L(L) {}

    // Watches the value at `index` of the frame (an absolute index).
    void watch(int index);
    // Notes the watched values, as they are before a call back.
    void note();
    // Raises "<function>: a value it works on was changed while it ran" when one was.
    void check(const char* function) const;

private:
    lua_State* L;
    int count = 0;
    std::array<int, MostWatched> indices{};
    std::array<const void*, MostWatched> identities{};
};

} // namespace app
