#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace app {
class LuaScript;
class ScriptErrorLog;
}

// One script file of the script folder as a device's script list holds it.
struct ScriptEntry {
    // The full path of the ".lua" file.
    std::wstring path;
    // As the file system reported it when the entry was made; the watcher renews it.
    std::filesystem::file_time_type lastWriteTime{};
    // Loaded when the script is first enabled for the device; empty until then.
    std::shared_ptr<app::LuaScript> script;
    // The script's error log: made afresh when the user switches the script on, kept by its
    // reloads, so that a script that fails at every reload is counted, not written again.
    std::shared_ptr<app::ScriptErrorLog> log;
    bool enabled = false;
};

// The file name of a path: what follows its last '/'.
std::wstring scriptFileName(const std::wstring& path);

// A script's name: its file name without the extension (the last dot and what follows it), except
// that a name whose only dot is its first character stays whole. Names are compared as they are:
// code unit by code unit, so "a" of "a.lua" and "a" of "a.LUA" are the same script.
std::wstring scriptName(const std::wstring& path);
