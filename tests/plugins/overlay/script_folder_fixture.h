#pragma once

// Fixtures of the script folder's and manager's tests: a settings directory and a data directory
// of the test's own, the process's script folder made afresh for each test, and scripts that
// keep count of their callbacks in globals the test reads.

#include "gx/gx_test_support.h"

#include "gx/graphics.h"
#include "helper/directories.h"
#include "helper/utf8.h"
#include "plugins/overlay/lua_script.h"
#include "plugins/overlay/script_folder.h"
#include "plugins/overlay/script_manager.h"
#include "script_clock.h"
#include "support/fixtures.h"

#include <lua.hpp>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace overlaytest {

// A script that counts its callbacks in globals (loads, inits, closes, renders), tells its
// version (the text it was written with) and declares an int parameter "size" (1 to 100, 10) and
// a bool "on" in onInitialize. onRender draws a line of length version.
inline std::string countingScript(int version, const std::string& extra = "")
{
    return "version = " + std::to_string(version) + "\n" +
        "loads, inits, closes, renders = 0, 0, 0, 0\n"
        "function onLoad() loads = loads + 1 end\n"
        "function onInitialize()\n"
        "  inits = inits + 1\n"
        "  addIntParameter('size', 1, 100, 10)\n"
        "  addBoolParameter('on', false)\n"
        "end\n"
        "function onClose() closes = closes + 1 end\n"
        "function onRender() renders = renders + 1; drawLine(0, 0, version, 0) end\n" +
        extra;
}

// Time stands still for the time limit (tests of the limit itself choose their clock).
class ScriptFolderFixture : public ::testing::Test {
protected:
    ScriptFolderFixture()
    {
        app::test_seams::reset_script_folder();
        // The tests step the watcher themselves; those that need its thread ask for it.
        app::test_seams::set_script_watch_interval(3600 * 1000);
        std::filesystem::create_directories(dataDir());
        helper::set_app_directories(helper::from_path(dataDir()), L"");
    }
    ~ScriptFolderFixture() override
    {
        app::test_seams::reset_script_folder();
        app::test_seams::set_script_watch_interval(0);
        helper::set_app_directories(L"", L"");
    }

    // Folders made from now on run the watcher thread once a second.
    static void runWatcherThread() { app::test_seams::set_script_watch_interval(0); }

    std::filesystem::path dataDir() const { return home.path() / "data"; }
    std::filesystem::path scriptDir() const { return helper::to_path(settings_directory()) / "scripts"; }

    void writeData(const std::string& name, const std::string& text) const
    {
        testsupport::write_file_bytes(dataDir() / name, text);
    }

    // Writes a file of the script folder with a write time surely other than the one before, in
    // one step (written beside it, then renamed), so a watcher never sees half of it.
    void writeScript(const std::string& name, const std::string& text)
    {
        const auto path = scriptDir() / name;
        auto temporary = path;
        temporary += ".part";
        std::filesystem::create_directories(path.parent_path());
        // Also when the file was removed in between: a file made again gets another time.
        const auto known = written.find(name);
        auto before = known == written.end() ? std::filesystem::file_time_type::min() : known->second;
        std::error_code ec;
        if (std::filesystem::exists(path, ec))
            before = std::max(before, std::filesystem::last_write_time(path));
        testsupport::write_file_bytes(temporary, text);
        auto time = std::filesystem::last_write_time(temporary);
        if (time <= before)
            time = before + std::chrono::seconds(1);
        std::filesystem::last_write_time(temporary, time);
        std::filesystem::rename(temporary, path);
        written[name] = time;
    }

    // A global of the script as text ("nil" when unset); only while no other thread runs it.
    static std::string global(app::LuaScript& script, const char* name)
    {
        lua_State* L = script.interpreter();
        lua_getglobal(L, name);
        const char* text = luaL_tolstring(L, -1, nullptr);
        std::string result = text ? text : "";
        lua_pop(L, 2);
        return result;
    }

    static std::shared_ptr<app::LuaScript> scriptOf(const ScriptManager& manager, const std::string& name)
    {
        for (const ScriptEntry& entry : manager.scripts())
            if (helper::wide_to_utf8(scriptName(entry.path)) == name)
                return entry.script;
        return nullptr;
    }

    static std::vector<std::string> names(const ScriptManager& manager)
    {
        std::vector<std::string> out;
        for (const ScriptEntry& entry : manager.scripts())
            out.push_back(helper::wide_to_utf8(scriptFileName(entry.path)));
        return out;
    }

    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.level >= spdlog::level::err)
                out.push_back(line.text);
        return out;
    }

    FrozenScriptClock clock;
    std::map<std::string, std::filesystem::file_time_type> written;
    testsupport::TempDir home;
    testsupport::ScopedEnv homeEnv{"HOME", home.path().string()};
    testsupport::ScopedEnv xdg{"XDG_CONFIG_HOME", (home.path() / "config").string()};
    testsupport::LogCapture log;
    std::shared_ptr<gxtest::RecordingDriver> driver = std::make_shared<gxtest::RecordingDriver>();
    cvngx::Graphics surface{driver, std::make_shared<gxtest::FakeContext>(640, 480)};
};

} // namespace overlaytest
