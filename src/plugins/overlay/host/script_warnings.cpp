#include "plugins/overlay/host/script_warnings.h"

#include "plugins/overlay/host/script_call_record.h"
#include "plugins/overlay/host/script_error_log.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

namespace app::ScriptWarnings {

namespace {

constexpr std::string_view Prefix = "LUA: warning: ";

void add(ScriptWarning& warning, std::string_view piece)
{
    size_t kept = 0;
    if (warning.charactersNotKept == 0) {
        for (; kept < piece.size(); ++kept)
            if (ScriptErrorLog::beginsCharacter(piece[kept]) &&
                warning.charactersKept++ == ScriptErrorLog::MaxLineCharacters)
                break;
        warning.line.append(piece.substr(0, kept));
    }
    warning.charactersNotKept +=
        size_t(std::count_if(piece.begin() + std::ptrdiff_t(kept), piece.end(), &ScriptErrorLog::beginsCharacter));
}

void warn(void* mainThread, const char* message, int continued)
{
    ScriptCallRecord& record = callRecord(static_cast<lua_State*>(mainThread));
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
        add(warning, message);
        warning.continuing = continued != 0;
        if (warning.continuing)
            return;
        if (record.log)
            record.log->report(warning.line, ScriptErrorLog::Level::Warning, warning.charactersNotKept);
    } catch (const std::exception&) {
        // A warning that cannot be written is lost; the script goes on.
        warning.continuing = continued != 0;
    }
}

} // namespace

void install(lua_State* L) { lua_setwarnf(L, &warn, L); }

} // namespace app::ScriptWarnings
