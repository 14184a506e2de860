#pragma once

#include <cstddef>

struct lua_State;
struct luaL_Buffer;

namespace app {

// How the library functions that loop in the program's own code (the pattern functions, the
// table and utf8 functions, those that copy or build in proportion to their arguments) keep the
// script's time limit, which the count hook cannot see there: they count the work they do and
// look at the limit (the entry's timeUp, which the deadline sets) once for every Interval units
// of it, so that a call stops within a fraction of a millisecond past the deadline. (The look
// when they are entered, which stops a loop of short calls at the first call past the limit, is
// the one every library function but the cheapest has: ScriptCallLimits.) A unit is about one
// step of a loop over bytes or over a pattern's items, a few nanoseconds; work done in bulk is
// counted in units of the same worth.
class ScriptWorkMeter {
public:
    static constexpr ptrdiff_t Interval = ptrdiff_t(1) << 14;
    // Bytes that the C library copies, compares or searches in one unit.
    static constexpr size_t BytesPerUnit = 16;
    // One element read or written through the interpreter (a table's field, a comparison).
    static constexpr size_t ElementUnits = 16;
    // The bytes copied between two looks.
    static constexpr size_t PieceBytes = static_cast<size_t>(Interval) * BytesPerUnit;

    explicit ScriptWorkMeter(lua_State* L) : L(L) {}
    // Goes on with the count `carried` that earlier calls left, and leaves its own there: a
    // function called over and over in a loop for small pieces of work (an iterator) looks at
    // the limit once for every Interval units of their work together, not at every call.
    ScriptWorkMeter(lua_State* L, ptrdiff_t& carried) : L(L), left(carried), carried(&carried) {}
    ~ScriptWorkMeter()
    {
        if (carried)
            *carried = left;
    }
    ScriptWorkMeter(const ScriptWorkMeter&) = delete;
    ScriptWorkMeter& operator=(const ScriptWorkMeter&) = delete;

    void spend(size_t units)
    {
        left -= static_cast<ptrdiff_t>(units);
        if (left < 0)
            look();
    }
    void spendBytes(size_t bytes) { spend(1 + bytes / BytesPerUnit); }
    void spendElements(size_t elements) { spend(elements * ElementUnits); }

    // Adds bytes to a string buffer a piece at a time, counting each piece: a long copy looks
    // at the limit as it goes.
    void append(luaL_Buffer& buffer, const char* bytes, size_t size);
    // Adds the string or number on top of the stack (and pops it) so: a long one is held at
    // `place`, a place of the frame below the buffer, while it is copied.
    void appendValue(luaL_Buffer& buffer, int place);

    lua_State* state() const { return L; }

private:
    // The one place these functions look at the limit; raises "lua script timeout." when the
    // script's time is up.
    void look();

    lua_State* L;
    ptrdiff_t left = Interval;
    ptrdiff_t* carried = nullptr;
};

} // namespace app
