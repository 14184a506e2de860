// string.find, string.match, string.gmatch and string.gsub as overlay scripts have them: the
// results and errors the language gives, on the program's own pattern machine.

#include "plugins/overlay/library/script_pattern_functions.h"

#include "plugins/overlay/host/script_work_meter.h"
#include "plugins/overlay/library/script_pattern_cache.h"
#include "plugins/overlay/library/script_pattern_machine.h"
#include "plugins/overlay/library/script_string_limits.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace app::ScriptPatterns {

namespace {

// The bytes that make a pattern more than plain text for string.find: without them it is
// searched for as it stands (a ')' or ']' of its own then is an ordinary byte, as the language
// has it).
constexpr std::array<bool, 256> MagicBytes = [] {
    std::array<bool, 256> magic{};
    for (const char c : std::string_view("%.[(*+-?^$"))
        magic[static_cast<unsigned char>(c)] = true;
    return magic;
}();

bool isPlainText(std::string_view pattern)
{
    return std::none_of(pattern.begin(), pattern.end(),
                        [](char c) { return MagicBytes[static_cast<unsigned char>(c)]; });
}

std::string_view checkString(lua_State* L, int arg)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, arg, &length);
    return {text, length};
}

// The offset in the subject where a search begins, from a start position as the string
// functions count it (1 the first byte, negative from the end, 0 as 1); past the end it may be
// beyond length + 1.
size_t startOffset(lua_Integer position, size_t length)
{
    if (position > 0)
        return static_cast<size_t>(position) - 1;
    if (position == 0)
        return 0;
    const lua_Unsigned back = lua_Unsigned(0) - static_cast<lua_Unsigned>(position);
    return back > length ? 0 : length - static_cast<size_t>(back);
}

// The first place from `from` where `text` is found in the subject, or NoMatch. A short text
// in a short subject is looked for by its first byte and compared where that is found (at most
// a few bytes compared per place); otherwise the C library's search, which takes time linear in
// the subject but longer to set up, goes over windows of the subject, so that the meter sees
// the work.
size_t findText(std::string_view subject, size_t from, std::string_view text, ScriptWorkMeter& meter)
{
    if (text.empty())
        return from;
    if (subject.size() - from < text.size())
        return NoMatch;
    constexpr size_t ShortText = 32;
    constexpr size_t ShortSubject = 4096;
    constexpr size_t Window = size_t(1) << 16;
    const size_t lastStart = subject.size() - text.size();
    if (text.size() <= ShortText && subject.size() - from <= ShortSubject) {
        for (size_t at = from; at <= lastStart;) {
            const size_t span = std::min(lastStart + 1 - at, Window);
            const void* found = std::memchr(subject.data() + at, text[0], span);
            if (!found) {
                meter.spendBytes(span);
                at += span;
                continue;
            }
            const auto place = static_cast<size_t>(static_cast<const char*>(found) - subject.data());
            meter.spendBytes(place - at + text.size());
            if (std::memcmp(subject.data() + place + 1, text.data() + 1, text.size() - 1) == 0)
                return place;
            at = place + 1;
        }
        return NoMatch;
    }
    const size_t step = std::max(Window, text.size());
    for (size_t at = from; at <= lastStart; at += step) {
        // The window holds every place from `at` to `at + step` where the text may begin.
        const size_t span = std::min(subject.size() - at, step + text.size() - 1);
        meter.spendBytes(span);
        if (const void* found = memmem(subject.data() + at, span, text.data(), text.size()))
            return static_cast<size_t>(static_cast<const char*>(found) - subject.data());
    }
    return NoMatch;
}

void pushCapture(lua_State* L, const Machine& machine, int index)
{
    const Capture& capture = machine.capture(index);
    if (capture.length == Capture::Unfinished)
        luaL_error(L, "unfinished capture");
    if (capture.length == Capture::IsPosition)
        lua_pushinteger(L, static_cast<lua_Integer>(capture.start) + 1);
    else
        lua_pushlstring(L, machine.subject().data() + capture.start, static_cast<size_t>(capture.length));
}

// Pushes the captures of the match; a pattern without captures gives the whole match when
// `wholeIfNone`. Returns how many values it pushed.
int pushCaptures(lua_State* L, const Machine& machine, size_t start, size_t end, bool wholeIfNone)
{
    const int count = machine.captureCount();
    if (count == 0 && wholeIfNone) {
        lua_pushlstring(L, machine.subject().data() + start, end - start);
        return 1;
    }
    luaL_checkstack(L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        pushCapture(L, machine, i);
    return count;
}

int findOrMatch(lua_State* L, bool find)
{
    ScriptWorkMeter meter(L);
    const std::string_view subject = checkString(L, 1);
    const std::string_view pattern = checkString(L, 2);
    const size_t from = startOffset(luaL_optinteger(L, 3, 1), subject.size());
    if (from > subject.size()) {
        lua_pushnil(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || isPlainText(pattern))) {
        const size_t at = findText(subject, from, pattern, meter);
        if (at == NoMatch) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushinteger(L, static_cast<lua_Integer>(at) + 1);
        lua_pushinteger(L, static_cast<lua_Integer>(at + pattern.size()));
        return 2;
    }
    const Program& program = *programCache(L).get(pattern, false, meter);
    Machine machine(program, subject, meter);
    size_t start = 0;
    const size_t end = machine.search(from, start);
    if (end == NoMatch) {
        lua_pushnil(L);
        return 1;
    }
    if (!find)
        return pushCaptures(L, machine, start, end, true);
    lua_pushinteger(L, static_cast<lua_Integer>(start) + 1);
    lua_pushinteger(L, static_cast<lua_Integer>(end));
    return 2 + pushCaptures(L, machine, start, end, false);
}

// Where a gmatch iterator goes on: its upvalue 3, a userdata only gmatch makes (the script may
// put anything there with debug.setupvalue; it can make no userdata that passes for this one).
struct IteratorState {
    static constexpr uint64_t Mark = 0x5363726970744974ull;
    uint64_t mark = Mark;
    size_t next = 0;
    // The end of the last match: no empty match is taken there.
    size_t lastEnd = NoMatch;
};

IteratorState* iteratorState(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(IteratorState))
        return nullptr;
    auto* state = static_cast<IteratorState*>(lua_touserdata(L, index));
    return state->mark == IteratorState::Mark ? state : nullptr;
}

bool upvalueText(lua_State* L, int index, std::string_view& text)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return false;
    size_t length = 0;
    const char* bytes = lua_tolstring(L, index, &length);
    text = {bytes, length};
    return true;
}

// A gmatch iterator's call. Scripts call it in a loop for each match: its work is counted
// with that of the calls before it.
int nextMatch(lua_State* L)
{
    ProgramCache& cache = programCache(L);
    ScriptWorkMeter meter(L, cache.iteratorWork);
    meter.spendElements(1);
    std::string_view subject;
    std::string_view pattern;
    IteratorState* state = iteratorState(L, lua_upvalueindex(3));
    if (!upvalueText(L, lua_upvalueindex(1), subject) || !upvalueText(L, lua_upvalueindex(2), pattern) || !state)
        return luaL_error(L, "gmatch iterator with a changed state");
    const Program& program = *cache.get(pattern, true, meter);
    Machine machine(program, subject, meter);
    for (size_t at = state->next; at <= subject.size(); ++at) {
        at = machine.candidate(at);
        if (at == NoMatch)
            break;
        const size_t end = machine.matchAt(at);
        if (end != NoMatch && end != state->lastEnd) {
            state->next = state->lastEnd = end;
            return pushCaptures(L, machine, at, end, true);
        }
    }
    state->next = subject.size() + 1;
    return 0;
}

// What gsub writes: the subject's bytes that stay as they are, copied only once a replacement
// changes something, and the replacements. Its size keeps within that of strings scripts may
// make.
class Output {
public:
    Output(lua_State* L, std::string_view subject, ScriptWorkMeter& meter)
        : L(L), subject(subject), meter(meter)
    {
        // A place below the buffer for a replacement value while it is added.
        lua_pushnil(L);
        held = lua_gettop(L);
        luaL_buffinit(L, &buffer);
    }

    // The subject up to `to` stays as it is.
    void keepUpTo(size_t to)
    {
        add(subject.data() + kept, to - kept);
        kept = to;
    }
    // The match from `start` to `end` is replaced (by what is then added).
    void replace(size_t start, size_t end)
    {
        keepUpTo(start);
        kept = end;
        changed = true;
    }
    void add(const char* bytes, size_t length)
    {
        reserve(length);
        meter.append(buffer, bytes, length);
    }
    // Adds the string or number on top of the stack, which it pops.
    void addValue()
    {
        size_t length = 0;
        lua_tolstring(L, -1, &length);
        reserve(length);
        meter.appendValue(buffer, held);
    }
    // The match from `start` to `end` is replaced by the value on top of the stack (popped).
    void replaceByValue(size_t start, size_t end)
    {
        lua_replace(L, held);
        replace(start, end);
        size_t length = 0;
        const char* bytes = lua_tolstring(L, held, &length);
        add(bytes, length);
    }
    // Pushes the result: the subject itself when nothing changed.
    void finish(int subjectIndex)
    {
        if (!changed) {
            lua_pushvalue(L, subjectIndex);
            return;
        }
        keepUpTo(subject.size());
        luaL_pushresult(&buffer);
    }

private:
    void reserve(size_t length) { ScriptStringLimits::checkSize(L, luaL_bufflen(&buffer) + length); }

    lua_State* L;
    std::string_view subject;
    ScriptWorkMeter& meter;
    int held = 0;
    luaL_Buffer buffer;
    size_t kept = 0;
    bool changed = false;
};

// gsub's replacement text (or number) for one match: '%0' to '%9' stand for the match and its
// captures, '%%' for '%'.
void addReplacementText(lua_State* L, std::string_view text, const Machine& machine, size_t start, size_t end,
                        Output& output, ScriptWorkMeter& meter)
{
    size_t at = 0;
    while (at < text.size()) {
        const void* escape = std::memchr(text.data() + at, '%', text.size() - at);
        const size_t plainEnd = escape ? static_cast<size_t>(static_cast<const char*>(escape) - text.data())
                                       : text.size();
        output.add(text.data() + at, plainEnd - at);
        if (!escape)
            return;
        meter.spend(1);
        at = plainEnd + 1;
        const char c = at < text.size() ? text[at] : '\0';
        ++at;
        if (c == '%') {
            output.add("%", 1);
        } else if (c == '0') {
            output.add(machine.subject().data() + start, end - start);
        } else if (c >= '1' && c <= '9') {
            const int index = c - '1';
            if (index >= machine.captureCount()) {
                if (index != 0)
                    luaL_error(L, "invalid capture index %%%d", index + 1);
                output.add(machine.subject().data() + start, end - start);
                continue;
            }
            const Capture& capture = machine.capture(index);
            if (capture.length >= 0) {
                output.add(machine.subject().data() + capture.start, static_cast<size_t>(capture.length));
            } else {
                pushCapture(L, machine, index);
                output.addValue();
            }
        } else {
            luaL_error(L, "invalid use of '%%' in replacement string");
        }
    }
}

// Pushes what gsub's replacement function (at 3) gives for the match, or its table's value
// for the first capture (the whole match without captures).
void pushReplacement(lua_State* L, bool byFunction, const Machine& machine, size_t start, size_t end)
{
    if (byFunction) {
        lua_pushvalue(L, 3);
        const int arguments = pushCaptures(L, machine, start, end, true);
        lua_call(L, arguments, 1);
        return;
    }
    if (machine.captureCount() == 0)
        lua_pushlstring(L, machine.subject().data() + start, end - start);
    else
        pushCapture(L, machine, 0);
    lua_gettable(L, 3);
}

} // namespace

int find(lua_State* L)
{
    return findOrMatch(L, true);
}

int match(lua_State* L)
{
    return findOrMatch(L, false);
}

int gmatch(lua_State* L)
{
    ScriptWorkMeter meter(L);
    const std::string_view subject = checkString(L, 1);
    checkString(L, 2);
    const size_t from = std::min(startOffset(luaL_optinteger(L, 3, 1), subject.size()), subject.size() + 1);
    lua_settop(L, 2);
    auto* state = static_cast<IteratorState*>(lua_newuserdatauv(L, sizeof(IteratorState), 0));
    *state = IteratorState{};
    state->next = from;
    lua_pushcclosure(L, &nextMatch, 3);
    return 1;
}

int gsub(lua_State* L)
{
    ScriptWorkMeter meter(L);
    const std::string_view subject = checkString(L, 1);
    const std::string_view pattern = checkString(L, 2);
    const int kind = lua_type(L, 3);
    const lua_Integer most = luaL_optinteger(L, 4, static_cast<lua_Integer>(subject.size()) + 1);
    luaL_argexpected(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                     "string/function/table");
    lua_settop(L, 4);
    const bool byText = kind == LUA_TNUMBER || kind == LUA_TSTRING;
    const std::string_view text = byText ? checkString(L, 3) : std::string_view();

    // A replacement function or table runs the script, which may match other patterns: the
    // program is then held here, not only by the cache.
    const std::shared_ptr<const Program>& found = programCache(L).get(pattern, false, meter);
    const std::shared_ptr<const Program> held = byText ? nullptr : found;
    const Program& program = *found;
    Machine machine(program, subject, meter);
    Output output(L, subject, meter);
    size_t at = 0;
    size_t lastEnd = NoMatch;
    lua_Integer count = 0;
    while (count < most) {
        const size_t start = program.anchored ? at : machine.candidate(at);
        if (start == NoMatch)
            break;
        const size_t end = machine.matchAt(start);
        if (end != NoMatch && end != lastEnd) {
            ++count;
            if (!byText) {
                pushReplacement(L, kind == LUA_TFUNCTION, machine, start, end);
                if (!lua_toboolean(L, -1)) {
                    lua_pop(L, 1);
                } else if (!lua_isstring(L, -1)) {
                    return luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
                } else {
                    output.replaceByValue(start, end);
                }
            } else {
                output.replace(start, end);
                addReplacementText(L, text, machine, start, end, output, meter);
            }
            at = lastEnd = end;
        } else if (start < subject.size()) {
            at = start + 1;
        } else {
            break;
        }
        if (program.anchored)
            break;
    }
    output.finish(1);
    lua_pushinteger(L, count);
    return 2;
}

} // namespace app::ScriptPatterns
