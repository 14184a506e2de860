// The help document as shipped beside the program: self-contained, its links and pictures
// resolve, and it describes every function and key global a script really gets.

#include "language_support.h"

#include "plugins/overlay/lua_script.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

fs::path helpDocument()
{
    return testsupport::bin_directory() / "doc" / "OQ Dodadar 3.0 Help.html";
}

std::string readDocument()
{
    std::ifstream in(helpDocument(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text without its tags and with the few entities the document uses decoded, so that a name
// split by markup ("<code>drawString</code>(x, y)") reads as in a script.
std::string plainText(const std::string& html)
{
    std::string text = std::regex_replace(html, std::regex("<[^>]*>"), " ");
    for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}}) {
        size_t at = 0;
        while ((at = text.find(entity, at)) != std::string::npos) {
            text.replace(at, entity.size(), character);
            at += character.size();
        }
    }
    return text;
}

bool mentions(const std::string& text, const std::string& name)
{
    return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_])" + name + "($|[^A-Za-z0-9_])"));
}

// Global names of an interpreter that hold a value of that Lua type.
std::set<std::string> globalsOfType(lua_State* L, int type)
{
    std::set<std::string> names;
    lua_pushglobaltable(L);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == type)
            names.insert(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return names;
}

TEST(HelpDocument, IsShippedAndSelfContained)
{
    ASSERT_TRUE(fs::is_regular_file(helpDocument())) << helpDocument();
    const std::string html = readDocument();
    EXPECT_NE(html.find("<title>"), std::string::npos);
    // Nothing is fetched from elsewhere: no scripts, style sheets, pictures or frames by address.
    static const std::regex outside(R"re(\b(src|href)\s*=\s*["']?\s*(https?:|//|file:|ftp:))re", std::regex::icase);
    EXPECT_FALSE(std::regex_search(html, outside));
    EXPECT_FALSE(std::regex_search(html, std::regex(R"(@import|url\s*\(\s*['"]?(https?:|//))", std::regex::icase)));
}

TEST(HelpDocument, LinksAndPicturesResolve)
{
    const std::string html = readDocument();
    std::set<std::string> ids;
    static const std::regex idAttribute(R"re(\b(?:id|name)\s*=\s*"([^"]+)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), idAttribute); it != std::sregex_iterator(); ++it)
        ids.insert((*it)[1]);

    static const std::regex reference(R"re(\b(href|src)\s*=\s*"([^"]*)")re");
    int links = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[2];
        ++links;
        if (target.rfind("#", 0) == 0) {
            EXPECT_TRUE(ids.count(target.substr(1))) << "no anchor for " << target;
        } else if (target.rfind("data:", 0) != 0) {
            const std::string file = target.substr(0, target.find('#'));
            EXPECT_TRUE(fs::is_regular_file(helpDocument().parent_path() / file)) << "missing file " << target;
        }
    }
    // The table of contents reaches every chapter.
    EXPECT_GE(links, 15);
}

TEST(HelpDocument, DescribesEveryScriptFunctionAndKeyGlobal)
{
    testsupport::TempDir home("help-doc");
    testsupport::ScopedEnv homeEnv("HOME", home.path().string());
    testsupport::ScopedEnv configEnv("XDG_CONFIG_HOME", (home.path() / ".config").string());
    app::LuaScript script("none.lua");
    lua_State* L = script.interpreter();

    // What a script has beyond Lua's own libraries.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    const auto standard = globalsOfType(plain, LUA_TFUNCTION);
    lua_close(plain);
    std::set<std::string> functions;
    for (const auto& name : globalsOfType(L, LUA_TFUNCTION))
        if (!standard.count(name))
            functions.insert(name);
    std::set<std::string> keys;
    for (const auto& name : globalsOfType(L, LUA_TNUMBER))
        if (name.rfind("KEY_", 0) == 0)
            keys.insert(name);
    ASSERT_GE(functions.size(), 40u);
    ASSERT_GE(keys.size(), 90u);

    const std::string text = plainText(readDocument());
    for (const auto& name : functions)
        EXPECT_TRUE(mentions(text, name)) << "the help does not describe the script function " << name;
    for (const auto& name : keys)
        EXPECT_TRUE(mentions(text, name)) << "the help does not list " << name;
    // The callbacks a script defines and its time limit.
    for (const char* callback : {"onLoad", "onInitialize", "onRender", "onClose"})
        EXPECT_TRUE(mentions(text, callback)) << callback;
    EXPECT_NE(text.find("33 ms"), std::string::npos);
}

} // namespace
