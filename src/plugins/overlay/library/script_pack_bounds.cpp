#include "plugins/overlay/library/script_pack_bounds.h"

#include "plugins/overlay/host/script_refusal.h"
#include "plugins/overlay/library/script_library_wrap.h"
#include "plugins/overlay/library/script_string_limits.h"

#include <lua.hpp>

#include <climits>
#include <cstdint>

namespace app::ScriptPackBounds {

namespace {

// The largest size of an integer and alignment the library takes; the most an option aligned by
// "!" gains in padding.
constexpr size_t MaxIntegerSize = 16;
constexpr size_t MaxPadding = MaxIntegerSize - 1;

// The number that follows an option, or `missing` when none does.
size_t readNumber(const char*& p, const char* end, size_t missing)
{
    if (p == end || *p < '0' || *p > '9')
        return missing;
    size_t value = 0;
    // As many digits as the library reads.
    while (p < end && *p >= '0' && *p <= '9' && value <= (size_t(INT_MAX) - 9) / 10)
        value = value * 10 + size_t(*p++ - '0');
    return value;
}

void add(size_t& total, size_t more)
{
    total = more > SIZE_MAX - total ? SIZE_MAX : total + more;
}

} // namespace

void checkFormat(lua_State* L)
{
    if (const auto format = argumentText(L, 1); format && format->size() > MaxFormat)
        ScriptRefusal::argument(L, 1, "format too long (at most " + ScriptRefusal::sizeText(MaxFormat) +
                                          " in overlay scripts)");
}

void checkPack(lua_State* L)
{
    checkFormat(L);
    const auto format = argumentText(L, 1);
    if (!format)
        return;
    const char* p = format->data();
    const char* const end = p + format->size();
    size_t total = 0;
    bool aligned = false;
    int arg = 1;
    // Where the library refuses an option or its argument, it stops with its own error.
    while (p < end) {
        const char option = *p++;
        size_t size = 0;
        bool takesArgument = true;
        switch (option) {
        case ' ':
        case '<':
        case '>':
        case '=':
            continue;
        case '!': {
            const size_t alignment = readNumber(p, end, 8);
            if (alignment > MaxIntegerSize)
                return;
            aligned = alignment > 1;
            continue;
        }
        case 'x':
            size = 1;
            takesArgument = false;
            break;
        case 'X':
            // Padding to the alignment of the next option, which it consumes.
            if (p < end)
                ++p;
            readNumber(p, end, 0);
            size = MaxPadding;
            takesArgument = false;
            break;
        case 'b':
        case 'B':
            size = 1;
            break;
        case 'h':
        case 'H':
            size = 2;
            break;
        case 'f':
            size = 4;
            break;
        case 'l':
        case 'L':
        case 'j':
        case 'J':
        case 'T':
        case 'd':
        case 'n':
            size = 8;
            break;
        case 'i':
        case 'I':
            size = readNumber(p, end, 4);
            if (size > MaxIntegerSize)
                return;
            break;
        case 'c':
            size = readNumber(p, end, 0);
            break;
        case 's':
        case 'z': {
            size = option == 's' ? readNumber(p, end, 8) : 1;
            // The string or number packed, as the library reads it.
            const auto text = size > MaxIntegerSize || arg + 1 > lua_gettop(L) ? std::nullopt : argumentText(L, arg + 1);
            if (!text)
                return;
            add(size, text->size());
            break;
        }
        default:
            return;
        }
        if (takesArgument && ++arg > lua_gettop(L))
            return;
        add(total, size);
        if (aligned)
            add(total, MaxPadding);
        // As every string function of a script refuses a result too large.
        ScriptStringLimits::checkSize(L, total);
    }
}

} // namespace app::ScriptPackBounds
