#pragma once

// Fakes and fixtures of the script host's tests: scripts written into a temporary settings
// directory, a state block of the test's own with a scripted application interface, and
// surfaces on the drawing layer's recording driver (standing in for the live view's OpenGL
// driver, or for an off-screen one) and on QPainter memory.

#include "gx/gx_test_support.h"

#include "gx/graphics.h"
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/overlay/api/app_interface.h"
#include "plugins/overlay/api/live_view_driver.h"
#include "plugins/overlay/host/script_closing.h"
#include "plugins/overlay/host/script_state.h"
#include "plugins/overlay/host/script_time_limit.h"
#include "plugins/overlay/lua_script.h"
#include "script_clock.h"
#include "support/fixtures.h"

#include <lua.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace overlaytest {

// Stands in for the live view's OpenGL driver.
class LiveViewDriver : public gxtest::RecordingDriver {};

inline bool isLiveViewRecording(const cvngx::GraphicsDriver& driver)
{
    return dynamic_cast<const LiveViewDriver*>(&driver) != nullptr;
}

// A surface whose keys can be held.
class KeyContext : public gxtest::FakeContext {
public:
    using FakeContext::FakeContext;
    bool isKeyDown(cvngx::Keys key) const override { return held.count(key) != 0; }
    std::set<int32_t> held;
};

class FakeHistogram : public LuaContext::IHistogramAccess {
public:
    bool readChannel(int channel, Channel& values) override
    {
        ++reads;
        if (!result)
            return false;
        values = (*result)[size_t(channel)];
        return true;
    }
    std::optional<std::array<Channel, 4>> result;
    int reads = 0;
};

// The application as a script sees it, with values the test sets: a live view zoomed by 2 and
// moved by (100, 50) unless the test changes that.
class FakeAppInterface : public LuaContext::IAppInterface {
public:
    std::shared_ptr<LuaContext::IHistogramAccess> histogram() const override { return histogramAccess; }
    float liveViewZoomFactor() const override { return zoom; }
    int32_t liveViewAngle() const override { return angle; }
    bool liveViewVFlip() const override { return vflip; }
    bool liveViewHFlip() const override { return hflip; }
    cvngx::Vec2f windowPointFromDataPoint(cvngx::Vec2f p) const override
    {
        return {p.x * zoom + offset.x, p.y * zoom + offset.y};
    }
    cvngx::Vec2f dataPointFromWindowPoint(cvngx::Vec2f p) const override
    {
        return {(p.x - offset.x) / zoom, (p.y - offset.y) / zoom};
    }
    cvngx::Vec2i mousePosition() const override { return {mouse.x, mouse.y}; }
    bool mouseDown(int32_t button) const override
    {
        return (button == 1 && mouse.left == 0) || (button == 2 && mouse.middle == 0) ||
            (button == 3 && mouse.right == 0);
    }
    bool keyDown(int32_t key) const override { return key == heldKey; }
    cvngx::MouseState mouseState() const override { return mouse; }
    std::wstring deviceName() const override { return name; }
    std::wstring deviceSerial() const override { return serial; }
    std::wstring deviceVideoformat() const override { return format; }
    cvngx::Vec2i deviceVideoformatSize() const override { return size; }

    std::shared_ptr<FakeHistogram> histogramAccess;
    float zoom = 2.0f;
    cvngx::Vec2f offset{100.0f, 50.0f};
    int32_t angle = 0;
    bool vflip = false;
    bool hflip = false;
    cvngx::MouseState mouse{};
    int32_t heldKey = -1;
    std::wstring name = L"SimCam C2592";
    std::wstring serial = L"1a2b";
    std::wstring format = L"RGB32 (640x480)";
    cvngx::Vec2i size{640, 480};
};

// A settings directory of the test's own with its "scripts" folder; a state block with the fake
// interface; a live-view surface and an off-screen one on recording drivers, 640 × 480. Time
// stands still for the time limit (tests of the limit itself choose their clock).
class ScriptHost : public ::testing::Test {
protected:
    ScriptHost()
    {
        // The tests of a suite share a process: the scripts an earlier one let go may still be
        // closing, holding their files, commands and memory. Each test starts without them.
        app::ScriptClosing::waitUntilClosed();
        app::test_seams::set_live_view_driver_check(&isLiveViewRecording);
        std::filesystem::create_directories(scriptFolder());
        state.appInterface = &app;
    }
    ~ScriptHost() override { app::test_seams::set_live_view_driver_check(nullptr); }

    std::filesystem::path scriptFolder() const { return helper::to_path(settings_directory()) / "scripts"; }

    // Writes the script file and loads it.
    std::unique_ptr<app::LuaScript> load(const std::string& text, const std::string& name = "test.lua")
    {
        testsupport::write_file_bytes(scriptFolder() / name, text);
        return std::make_unique<app::LuaScript>(name);
    }

    // The script's values of the expression list, each shown with its kind: integers as "7",
    // floats as "7.0" or "7.0711" (four decimals), strings quoted, tables as "table#n".
    static std::string eval(app::LuaScript& script, const std::string& expressions)
    {
        lua_State* L = script.interpreter();
        const int top = lua_gettop(L);
        const std::string code = "local function show(v)\n"
                                 "  if math.type(v) == 'float' then\n"
                                 "    if v == math.floor(v) and math.abs(v) < 1e15 then\n"
                                 "      return string.format('%d.0', math.tointeger(v)) end\n"
                                 "    return string.format('%.4f', v) end\n"
                                 "  if type(v) == 'string' then return \"'\" .. v .. \"'\" end\n"
                                 "  if type(v) == 'table' then return 'table#' .. #v end\n"
                                 "  return tostring(v)\n"
                                 "end\n"
                                 "local r = table.pack(" +
            expressions +
            ")\n"
            "local t = {}\n"
            "for i = 1, r.n do t[i] = show(r[i]) end\n"
            "return table.concat(t, ' ')\n";
        std::string result;
        // An entry of its own, as the host's callbacks have.
        const app::ScriptTimeLimit::Entry entry(L);
        if (luaL_dostring(L, code.c_str()) == LUA_OK)
            result = lua_tostring(L, -1);
        else
            result = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, top);
        return result;
    }

    // The primitives a driver drew, one line each: "drawLine 0 0 10 0", "fillRect 10 10 100 2",
    // "image" for a glyph, numbers to four decimals at most; a matrix other than the identity
    // follows as "@[m11 m12 m21 m22 dx dy]".
    static std::vector<std::string> drawn(const gxtest::RecordingDriver& driver)
    {
        std::vector<std::string> out;
        cvngx::Matrix matrix;
        for (const auto& call : driver.calls) {
            if (call.op == "setTransform")
                matrix = call.matrix;
            if (call.op != "drawLine" && call.op != "fillRect" && call.op != "drawImageRect")
                continue;
            std::string line = call.op == "drawImageRect" ? "image" : call.op;
            if (call.op != "drawImageRect") {
                const size_t count = call.op == "drawLine" ? 4 : call.args.size();
                for (size_t i = 0; i < count; ++i)
                    line += " " + number(call.args[i]);
            }
            if (matrix.notIdentity)
                line += fmt::format(" @[{} {} {} {} {} {}]", number(matrix.m11), number(matrix.m12),
                                    number(matrix.m21), number(matrix.m22), number(matrix.dx), number(matrix.dy));
            out.push_back(line);
        }
        return out;
    }

    static std::string number(float value)
    {
        const float rounded = std::round(value * 10000.0f) / 10000.0f;
        return fmt::format("{}", rounded == 0.0f ? 0.0f : rounded);
    }

    // The error-level log lines.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.level >= spdlog::level::err)
                out.push_back(line.text);
        return out;
    }

    FrozenScriptClock clock;
    testsupport::TempDir home;
    testsupport::ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};
    testsupport::LogCapture log;
    FakeAppInterface app;
    ScriptState state;
    std::shared_ptr<LiveViewDriver> liveDriver = std::make_shared<LiveViewDriver>();
    std::shared_ptr<KeyContext> liveContext = std::make_shared<KeyContext>(640, 480);
    cvngx::Graphics liveView{liveDriver, liveContext};
    std::shared_ptr<gxtest::RecordingDriver> offDriver = std::make_shared<gxtest::RecordingDriver>();
    std::shared_ptr<gxtest::FakeContext> offContext = std::make_shared<gxtest::FakeContext>(640, 480);
    cvngx::Graphics offScreen{offDriver, offContext};
};

// A test case's name from a description: its words run together, each capitalized
// ("a key asked twice" -> "AKeyAskedTwice").
inline std::string caseName(const std::string& description)
{
    std::string name;
    bool upper = true;
    for (const char c : description) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

// A script of the host beside a plain interpreter with the Lua library's own functions (the
// oracle), both given the same definitions first: the scripts' library functions are compared
// with the library's, call by call.
class BesideTheLibrary : public ScriptHost {
protected:
    explicit BesideTheLibrary(const char* common) : script(load("")), library(luaL_newstate(), &lua_close)
    {
        luaL_openlibs(library.get());
        for (lua_State* L : {script->interpreter(), library.get()}) {
            if (luaL_dostring(L, common) != LUA_OK)
                ADD_FAILURE() << lua_tostring(L, -1);
            lua_settop(L, 0);
        }
    }

    std::unique_ptr<app::LuaScript> script;
    std::unique_ptr<lua_State, decltype(&lua_close)> library;
};

} // namespace overlaytest
