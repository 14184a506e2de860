// os.execute in a script: the library's answers for every way a command ends, and the program's
// own signal actions left as they are while it waits (the C library's system ignores SIGINT and
// SIGQUIT in the whole process meanwhile, so that the user's Ctrl-C would be lost).

#include "overlay_test_support.h"

#include "support/fixtures.h"

#include <filesystem>
#include <sstream>
#include <string>

namespace {

using overlaytest::ScriptHost;

// The library's own os.execute, in an interpreter of its own: its answers as eval shows them.
std::string libraryAnswers(const std::string& arguments)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string code = "local r = table.pack(os.execute(" + arguments +
        "))\n"
        "local t = {}\n"
        "for i = 1, r.n do t[i] = type(r[i]) == 'string' and \"'\" .. r[i] .. \"'\" or tostring(r[i]) end\n"
        "return table.concat(t, ' ')\n";
    const bool ran = luaL_dostring(L, code.c_str()) == LUA_OK;
    const std::string answers = (ran ? "" : "error: ") + std::string(lua_tostring(L, -1));
    lua_close(L);
    return answers;
}

class ScriptExecute : public ScriptHost {};

TEST_F(ScriptExecute, AnswersAsTheLibrary)
{
    const auto script = load("");
    for (const std::string arguments : {"", "'exit 0'", "'exit 3'", "'true'", "'kill -TERM $$'", "'kill -KILL $$'",
                                        "''", "'some-command-not-installed 2>/dev/null'"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(eval(*script, "os.execute(" + arguments + ")"), libraryAnswers(arguments));
    }
}

// The ignored and the caught signals of a process, as /proc shows them.
std::string signalActions(const std::string& status)
{
    std::string actions;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SigIgn:", 0) == 0 || line.rfind("SigCgt:", 0) == 0)
            actions += line + "\n";
    }
    return actions;
}

TEST_F(ScriptExecute, TheProgramKeepsItsSignalActionsWhileTheCommandRuns)
{
    const std::filesystem::path seen = home.path() / "seen.txt";
    const std::string before = signalActions(testsupport::read_file_bytes("/proc/self/status"));
    const auto script = load("");
    // The command's shell reads the status of its parent, this process, while it waits.
    EXPECT_EQ(eval(*script, "os.execute('cat /proc/$PPID/status > " + seen.string() + "')"), "true 'exit' 0");
    EXPECT_EQ(signalActions(testsupport::read_file_bytes(seen)), before);
}

} // namespace
