#include "plugins/overlay/library/script_format.h"

#include "plugins/overlay/host/script_work_meter.h"
#include "plugins/overlay/library/script_format_bounds.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace app::ScriptFormat {

namespace {

using ScriptFormatBounds::Conversion;

// Results up to this size the library makes in one go, in well under a millisecond.
constexpr size_t ShortResult = ScriptWorkMeter::PieceBytes;

int library(lua_State* L)
{
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

bool hasToString(lua_State* L, int index)
{
    if (luaL_getmetafield(L, index, "__tostring") == LUA_TNIL)
        return false;
    lua_pop(L, 1);
    return true;
}

struct Texts {
    // Arguments of %q in the literal form the script's __tostring gave them.
    std::vector<int> literal;
    // Whether the library, given the arguments as they are now, would run the script's code
    // to turn one into text again.
    bool turnedAgain = false;
};

// Turns every argument of %s that is not text already (or whose text the script's __tostring
// makes) into text, as the library would, and the nil and boolean arguments of %q that have a
// __tostring; up to the first conversion the library refuses.
Texts turnIntoText(lua_State* L, std::string_view format, int top)
{
    Texts texts;
    bool anyString = false;
    int arg = 1;
    ScriptFormatBounds::walk(
        format, [](const char*, size_t) {},
        [&](const Conversion& c) {
            // The library refuses a conversion of another letter before it reads any argument
            // after it.
            if (c.letter == '\0' || !std::strchr("aAcdiouxXeEfFgGqsp", c.letter) || ++arg > top)
                return false;
            const int type = lua_type(L, arg);
            if (c.letter == 's') {
                anyString = true;
                if ((type == LUA_TSTRING || type == LUA_TNUMBER) && !hasToString(L, arg))
                    return true;
            } else if (c.letter != 'q' || (type != LUA_TNIL && type != LUA_TBOOLEAN) || !hasToString(L, arg)) {
                return true;
            } else {
                texts.literal.push_back(arg);
            }
            luaL_tolstring(L, arg, nullptr);
            lua_replace(L, arg);
            return true;
        },
        [](std::string_view) {});
    if (anyString) {
        lua_pushliteral(L, "");
        texts.turnedAgain = hasToString(L, -1);
        lua_pop(L, 1);
    }
    texts.turnedAgain = texts.turnedAgain || !texts.literal.empty();
    return texts;
}

// Raises the library's own error for the conversion `rest` begins with, the `before`
// conversions ahead of it given arguments that the library turns into text without a
// question (and without the work of the text around them).
[[noreturn]] void refuse(lua_State* L, int top, int before, std::string_view rest)
{
    lua_settop(L, top);
    std::string format;
    for (int i = 0; i < before; ++i)
        format += "%p";
    format.append(rest);
    lua_pushlstring(L, format.data(), format.size());
    lua_replace(L, 1);
    library(L);
    luaL_error(L, "invalid conversion to 'format'");
    std::abort();
}

// The text of one conversion by the library, pushed; false when the library refuses it.
bool byTheLibrary(lua_State* L, std::string_view spec, int arg)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushlstring(L, spec.data(), spec.size());
    lua_pushvalue(L, arg);
    if (lua_pcall(L, 2, 1, 0) == LUA_OK)
        return true;
    lua_pop(L, 1);
    return false;
}

// Whether a text may end before `at` of the quoted string: the library writes a control
// character as a decimal escape, whose length depends on whether a digit follows it.
bool quotableApart(std::string_view text, size_t at)
{
    const auto before = static_cast<unsigned char>(text[at - 1]);
    return !(text[at] >= '0' && text[at] <= '9') || (before >= 0x20 && before < 0x7F);
}

class Writer {
public:
    Writer(lua_State* L, int top, const Texts& texts) : L(L), top(top), texts(texts), meter(L)
    {
        // Below the buffer: where a piece the library made is held while it is copied.
        lua_pushnil(L);
        held = lua_gettop(L);
        luaL_buffinit(L, &buffer);
    }

    int write()
    {
        size_t length = 0;
        const char* format = lua_tolstring(L, 1, &length);
        ScriptFormatBounds::walk(
            std::string_view(format, length),
            [&](const char* bytes, size_t size) { meter.append(buffer, bytes, size); },
            [&](const Conversion& c) {
                convert(c);
                ++before;
                return true;
            },
            [&](std::string_view rest) { refuse(L, top, before, rest); });
        luaL_pushresult(&buffer);
        return 1;
    }

private:
    void convert(const Conversion& c)
    {
        const int arg = before + 2;
        if (arg > top)
            refuse(L, top, before, c.text);
        if (c.letter == 's')
            text(c, arg);
        else if (c.letter == 'q' && std::find(texts.literal.begin(), texts.literal.end(), arg) != texts.literal.end())
            literal(c, arg);
        else if (c.letter == 'q' && lua_type(L, arg) == LUA_TSTRING)
            quoted(c, arg);
        else
            appendLibrarys(c.text, arg, c);
    }

    // The library's text of one conversion, or its error.
    void appendLibrarys(std::string_view spec, int arg, const Conversion& c)
    {
        if (!byTheLibrary(L, spec, arg))
            refuse(L, top, before, c.text);
        size_t size = 0;
        const char* made = lua_tolstring(L, -1, &size);
        lua_replace(L, held);
        meter.append(buffer, made, size);
    }

    // %s of a string (or a number, which turns into text without the script).
    void text(const Conversion& c, int arg)
    {
        size_t length = 0;
        const char* bytes = lua_tolstring(L, arg, &length);
        if (c.text.size() == 2) {
            meter.append(buffer, bytes, length);
            return;
        }
        if (c.flags.find_first_not_of('-') != std::string_view::npos)
            refuse(L, top, before, c.text);
        for (size_t at = 0; at < length; at += ScriptWorkMeter::PieceBytes) {
            const size_t piece = std::min(length - at, ScriptWorkMeter::PieceBytes);
            if (std::memchr(bytes + at, '\0', piece))
                refuse(L, top, before, c.text);
            meter.spendBytes(piece);
        }
        // A width of two digits cannot lengthen a text of 100 bytes.
        const size_t shown = c.hasPrecision ? std::min(length, c.precision) : length;
        const size_t padding = c.width > shown ? c.width - shown : 0;
        const bool left = !c.flags.empty();
        if (!left)
            luaL_addlstring(&buffer, std::string(padding, ' ').c_str(), padding);
        meter.append(buffer, bytes, shown);
        if (left)
            luaL_addlstring(&buffer, std::string(padding, ' ').c_str(), padding);
    }

    void literal(const Conversion& c, int arg)
    {
        if (c.text.size() != 2)
            refuse(L, top, before, c.text);
        size_t length = 0;
        const char* bytes = lua_tolstring(L, arg, &length);
        meter.append(buffer, bytes, length);
    }

    // %q of a string: the library quotes it a piece at a time, and the pieces are joined
    // between one pair of quotes.
    void quoted(const Conversion& c, int arg)
    {
        size_t length = 0;
        const char* bytes = lua_tolstring(L, arg, &length);
        if (c.text.size() != 2 || length <= ScriptWorkMeter::PieceBytes) {
            appendLibrarys(c.text, arg, c);
            return;
        }
        const std::string_view text(bytes, length);
        luaL_addchar(&buffer, '"');
        for (size_t at = 0; at < length;) {
            size_t end = std::min(length, at + ScriptWorkMeter::PieceBytes);
            while (end < length && !quotableApart(text, end))
                ++end;
            lua_pushlstring(L, bytes + at, end - at);
            lua_replace(L, held);
            if (!byTheLibrary(L, c.text, held))
                refuse(L, top, before, c.text);
            size_t size = 0;
            const char* made = lua_tolstring(L, -1, &size);
            lua_replace(L, held);
            meter.append(buffer, made + 1, size - 2);
            at = end;
        }
        luaL_addchar(&buffer, '"');
    }

    lua_State* L;
    const int top;
    const Texts& texts;
    ScriptWorkMeter meter;
    int held = 0;
    luaL_Buffer buffer;
    // The conversions done.
    int before = 0;
};

} // namespace

int format(lua_State* L)
{
    const int top = lua_gettop(L);
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
        return library(L);
    size_t length = 0;
    const char* format = lua_tolstring(L, 1, &length);
    const Texts texts = turnIntoText(L, std::string_view(format, length), top);
    const size_t size = ScriptFormatBounds::check(L);
    if (!texts.turnedAgain && size <= ShortResult)
        return library(L);
    return Writer(L, top, texts).write();
}

} // namespace app::ScriptFormat
