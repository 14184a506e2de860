#pragma once

#include <array>

struct lua_State;

namespace app {

// A library function that calls back into the script (gsub's replacement function, a
// metamethod of table.concat) while it holds pointers into the values of its own frame (the
// bytes of its argument strings, the storage of a string buffer) must find those values as
// they were: debug.setlocal reaches a running C function's values, and what it holds would be
// gone. The guard notes the frame before a call back and raises a script error after it if a
// value was changed.
class ScriptFrameGuard {
public:
    static constexpr int MostValues = 8;

    explicit ScriptFrameGuard(lua_State* L) : L(L) {}

    // Notes the values of the frame, at most MostValues of them (the function keeps its frame
    // that small).
    void note();
    // Raises "<function>: a value it works on was changed while it ran" when one was.
    void check(const char* function) const;

private:
    struct Value {
        int type = 0;
        const void* identity = nullptr;
    };
    lua_State* L;
    int count = 0;
    std::array<Value, MostValues> values{};
};

} // namespace app
