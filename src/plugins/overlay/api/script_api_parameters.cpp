// The script's own parameters. Scripts declare them outside onRender (an add inside onRender
// does nothing, so a render never changes what the settings dock shows) and read them in any
// callback.

#include "plugins/overlay/api/script_api_parameters.h"
#include "plugins/overlay/api/script_api_bounds.h"
#include "plugins/overlay/api/script_api_support.h"

#include "helper/parameter_container.h"
#include "helper/utf8.h"
#include "plugins/overlay/host/script_error_log.h"
#include "plugins/overlay/host/script_refusal.h"
#include "plugins/overlay/host/script_work_meter.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace app::ScriptApi {

namespace {

// The running script, to add parameters to; null inside onRender, where adding does nothing.
helper::ParameterContainer* addingScript(lua_State* L)
{
    const ScriptState& state = runningState(L);
    if (state.mode == ScriptState::ModeRender || !state.script)
        return nullptr;
    return state.script;
}

// The running script, whose parameters a getter reads.
helper::ParameterContainer& readingScript(lua_State* L)
{
    ScriptState& state = runningState(L);
    if (!state.script)
        throw std::runtime_error("No script callback is running.");
    return *state.script;
}

// The name argument of an add: a name the script has not declared yet is refused once the script
// has as many parameters as it may (a script that declares new names at every onInitialize would
// add more each time the user picks it in the dock).
std::wstring newNameArg(lua_State* L, const helper::ParameterContainer& script)
{
    std::wstring name = textArg(L, 1);
    if (script.parameterList().size() >= ScriptApiBounds::MaxParameters && script.parameterMap().count(name) == 0)
        ScriptRefusal::argument(L, 1, "too many parameters (at most " + std::to_string(ScriptApiBounds::MaxParameters) +
                                          ")");
    return name;
}

// The entries the script's lists hold together.
size_t listEntries(const helper::ParameterContainer& script)
{
    size_t entries = 0;
    for (const auto& parameter : script.parameterList())
        if (const auto* list = dynamic_cast<const helper::listParameter*>(parameter.get()))
            entries += list->values.size();
    return entries;
}

// The getters' name argument; a value without a text form is reported and gives nothing.
bool nameArg(lua_State* L, const char* function, std::wstring& name)
{
    if (!lua_isstring(L, 1)) {
        scriptLog(L).report(fmt::format("LUA: {} -> parameter name is empty.", function));
        return false;
    }
    name = textArg(L, 1);
    return true;
}

// The parameters' warnings about the names a script asks for go to the script's log.
helper::ParameterContainer::WarningSink scriptWarnings(lua_State* L)
{
    ScriptErrorLog& log = scriptLog(L);
    return [&log](const std::string& line) { log.report(line, ScriptErrorLog::Level::Warning); };
}

} // namespace

int addIntParameter(lua_State* L)
{
    if (helper::ParameterContainer* script = addingScript(L)) {
        const std::wstring name = newNameArg(L, *script);
        script->addIntParameter(name, integerArg(L, 2), integerArg(L, 3), integerArg(L, 4));
    }
    return 0;
}

int addFloatParameter(lua_State* L)
{
    if (helper::ParameterContainer* script = addingScript(L)) {
        const std::wstring name = newNameArg(L, *script);
        script->addFloatParameter(name, numberArg(L, 2), numberArg(L, 3), numberArg(L, 4));
    }
    return 0;
}

int addBoolParameter(lua_State* L)
{
    if (helper::ParameterContainer* script = addingScript(L)) {
        const std::wstring name = newNameArg(L, *script);
        script->addBoolParameter(name, lua_toboolean(L, 2) != 0);
    }
    return 0;
}

int addColorParameter(lua_State* L)
{
    if (helper::ParameterContainer* script = addingScript(L)) {
        const std::wstring name = newNameArg(L, *script);
        script->addColorParameter(name, colourArg(L, 2));
    }
    return 0;
}

// addListParamater (name, selected, values): the entries are values[1] .. values[#values] (the
// length without metamethods, each entry read with them), strings or numbers.
int addListParamater(lua_State* L)
{
    helper::ParameterContainer* script = addingScript(L);
    if (!script)
        return 0;
    const std::wstring name = newNameArg(L, *script);
    const std::wstring selected = textArg(L, 2);
    luaL_checktype(L, 3, LUA_TTABLE);
    lua_settop(L, 3);
    const lua_Unsigned count = lua_rawlen(L, 3);
    // A list declared before is kept as it is, whatever the table holds now.
    const size_t held = script->parameterMap().count(name) ? 0 : listEntries(*script);
    if (held + count > ScriptApiBounds::MaxListEntries)
        ScriptRefusal::argument(L, 3, "too many entries (at most " + std::to_string(ScriptApiBounds::MaxListEntries) +
                                          " in all the script's lists together)");
    ScriptWorkMeter meter(L);
    std::vector<std::wstring> values;
    for (lua_Unsigned i = 1; i <= count; ++i) {
        lua_geti(L, 3, static_cast<lua_Integer>(i));
        if (!lua_isstring(L, -1))
            luaL_argerror(L, 3, lua_pushfstring(L, "entry %d is a %s, not a string", static_cast<int>(i),
                                                luaL_typename(L, -1)));
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (length > ScriptApiBounds::MaxNameBytes)
            ScriptRefusal::argument(L, 3, "entry " + std::to_string(i) + " too long (at most " +
                                              ScriptRefusal::sizeText(ScriptApiBounds::MaxNameBytes) + ")");
        meter.spendElements(1);
        meter.spendBytes(length);
        values.push_back(helper::utf8_to_wide(std::string_view(text, length)));
        lua_pop(L, 1);
    }
    script->addListParameter(name, values, selected);
    return 0;
}

int getIntParameter(lua_State* L)
{
    helper::ParameterContainer& script = readingScript(L);
    std::wstring name;
    lua_pushinteger(L, nameArg(L, "getIntParameter", name) ? script.getIntParameter(name, scriptWarnings(L)) : 0);
    return 1;
}

int getFloatParameter(lua_State* L)
{
    helper::ParameterContainer& script = readingScript(L);
    std::wstring name;
    lua_pushnumber(L, nameArg(L, "getFloatParameter", name) ? script.getFloatParameter(name, scriptWarnings(L)) : 0.0f);
    return 1;
}

int getBoolParameter(lua_State* L)
{
    helper::ParameterContainer& script = readingScript(L);
    std::wstring name;
    lua_pushboolean(L, nameArg(L, "getBoolParameter", name) && script.getBoolParameter(name, scriptWarnings(L)));
    return 1;
}

int getListParameter(lua_State* L)
{
    helper::ParameterContainer& script = readingScript(L);
    std::wstring name;
    pushText(L, nameArg(L, "getListParameter", name) ? script.getListParameter(name, scriptWarnings(L)) : std::wstring());
    return 1;
}

// Red, green and blue of the colour 0xAARRGGBB; the alpha is not returned.
int getColorParameter(lua_State* L)
{
    helper::ParameterContainer& script = readingScript(L);
    std::wstring name;
    const uint32_t colour =
        nameArg(L, "getColorParameter", name) ? script.getColorParameter(name, scriptWarnings(L)) : 0u;
    lua_pushinteger(L, (colour >> 16) & 255);
    lua_pushinteger(L, (colour >> 8) & 255);
    lua_pushinteger(L, colour & 255);
    return 3;
}

} // namespace app::ScriptApi
