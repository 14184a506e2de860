#include "plugins/overlay/host/script_warnings.h"

#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_error_log.h"
#include "plugins/overlay/host/script_work_meter.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

namespace app::ScriptWarnings {

namespace {

constexpr std::string_view Prefix = "LUA: warning: ";

// Adds the stretch (no zero byte in it) to the line: kept up to the cut, past it only counted.
void addStretch(ScriptWarning& warning, std::string_view stretch)
{
    size_t kept = 0;
    if (warning.charactersNotKept == 0) {
        for (; kept < stretch.size(); ++kept)
            if (ScriptErrorLog::beginsCharacter(stretch[kept]) &&
                warning.charactersKept++ == ScriptErrorLog::MaxLineCharacters)
                break;
        warning.line.append(stretch.substr(0, kept));
    }
    warning.charactersNotKept +=
        size_t(std::count_if(stretch.begin() + std::ptrdiff_t(kept), stretch.end(), &ScriptErrorLog::beginsCharacter));
}

// Adds the piece up to its first zero byte, as the library's warning function takes a message. A
// piece can be as long as a string may be, and a message can hold the same one many times: with
// a meter, it is counted a stretch at a time, the meter looking at the time limit between them.
void add(ScriptWarning& warning, std::string_view piece, ScriptWorkMeter* meter)
{
    for (size_t from = 0; from < piece.size();) {
        std::string_view stretch = piece.substr(from, ScriptWorkMeter::PieceBytes);
        const size_t zero = stretch.find('\0');
        if (zero != std::string_view::npos)
            stretch = stretch.substr(0, zero);
        addStretch(warning, stretch);
        if (meter)
            meter->spendBytes(stretch.size());
        if (zero != std::string_view::npos)
            return;
        from += stretch.size();
    }
}

// One piece of a warning, continued when more pieces of it follow. `message` ends with a zero
// byte at `length` (or before it, where the message ends).
void emit(ScriptCallRecord& record, const char* message, size_t length, bool continued, ScriptWorkMeter* meter)
{
    ScriptWarning& warning = record.warning;
    try {
        if (!warning.continuing) {
            // As in the library: a message that is not continued and begins with '@' controls the
            // warnings, and one it does not know is ignored.
            if (!continued && *message == '@') {
                if (std::strcmp(message + 1, "on") == 0)
                    warning.on = true;
                else if (std::strcmp(message + 1, "off") == 0)
                    warning.on = false;
                return;
            }
            if (!warning.on)
                return;
            warning.line = Prefix;
            warning.charactersKept = Prefix.size();
            warning.charactersNotKept = 0;
        }
        warning.continuing = continued;
        add(warning, std::string_view(message, length), meter);
        if (warning.continuing)
            return;
        if (record.log)
            record.log->report(warning.line, ScriptErrorLog::Level::Warning, warning.charactersNotKept);
    } catch (const std::exception&) {
        // A warning that cannot be written is lost; the script goes on.
        warning.continuing = continued;
    }
}

// The warnings of the interpreter itself (an error in a __close handler of a coroutine closed).
void warnOfTheInterpreter(void* mainThread, const char* message, int continued)
{
    emit(callRecord(static_cast<lua_State*>(mainThread)), message, std::strlen(message), continued != 0, nullptr);
}

// A message that the time limit stopped before its last piece is dropped: what the script warns
// next is a message of its own.
class Unfinished {
public:
    explicit Unfinished(ScriptWarning& warning) : warning_(warning) {}
    ~Unfinished()
    {
        if (!finished)
            warning_.continuing = false;
    }
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;

    bool finished = false;

private:
    ScriptWarning& warning_;
};

// warn, as the library's: every argument a string (a number is turned into one), then the
// pieces in order, one message.
int warn(lua_State* L)
{
    const int pieces = lua_gettop(L);
    luaL_checkstring(L, 1);
    for (int piece = 2; piece <= pieces; ++piece)
        luaL_checkstring(L, piece);
    ScriptCallRecord& record = callRecord(L);
    ScriptWorkMeter meter(L);
    Unfinished unfinished(record.warning);
    for (int piece = 1; piece <= pieces; ++piece) {
        size_t length = 0;
        const char* message = lua_tolstring(L, piece, &length);
        emit(record, message, length, piece < pieces, &meter);
        // Between pieces too: a piece can cost next to nothing (warnings off, a short piece),
        // and there can be a million of them.
        meter.spend(1);
    }
    unfinished.finished = true;
    return 0;
}

} // namespace

void install(lua_State* L) { lua_setwarnf(L, &warnOfTheInterpreter, L); }

void replaceWarn(lua_State* L)
{
    lua_pushcfunction(L, &warn);
    lua_setglobal(L, "warn");
}

} // namespace app::ScriptWarnings
