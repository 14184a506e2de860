#pragma once

// Overlay scripts that try to hold the window, of every kind the script host guards against:
// the rows of the program's hostile-script runs, and of the benchmark that measures how long a
// render lasts beside each.

#include "helper/product.h"

#include <ostream>
#include <string>

namespace hostile {

struct Hostile {
    const char* name;
    const char* script; // the whole file "hostile.lua"
    // What the log says of it: a line that names it (stopped, refused or switched off), or, for
    // a script whose own errors carry no name, this text (or one of several, separated by '|').
    const char* logged = nullptr;
};

inline void PrintTo(const Hostile& hostile, std::ostream* out)
{
    *out << hostile.name;
}

// At its first renders it writes its own file anew, with 200,000 float constants that all fall
// into one slot of the compiler's table: the watcher reloads it, and the file would compile for
// minutes.
inline const std::string slowToCompile = "function onRender()\n"
                                  "  parts = parts or {}\n"
                                  "  for i = #parts + 1, math.min(#parts + 20000, 200000) do\n"
                                  "    parts[i] = ('%a'):format(1 + i * 2^-52)\n"
                                  "  end\n"
                                  "  if #parts < 200000 or written then return end\n"
                                  "  local f = io.open(os.getenv('XDG_CONFIG_HOME') .. '/" +
    helper::product_version_string() +
    "/scripts/hostile.lua', 'w')\n"
    "  f:write('return {', table.concat(parts, ','), '}\\n')\n"
    "  f:close()\n"
    "  written = true\n"
    "end\n";

inline const Hostile hostileScripts[] = {
    {"NestedCoroutines", "local function burn(l)\n"
                         "  if l == 0 then for i = 1, 30000 do end return end\n"
                         "  for i = 1, 5000 do coroutine.wrap(burn)(l - 1) end\n"
                         "end\n"
                         "function onRender() burn(3) end\n"},
    {"LoopingHandlerOfTheLimitsError",
     "function onRender()\n"
     "  while true do xpcall(function() while true do end end, function(e) while true do end end) end\n"
     "end\n"},
    {"LoopingHandlerOfAnError",
     "function onRender()\n  xpcall(function() error('x') end, function(e) while true do end end)\nend\n"},
    // Stopped on every other render only: switched off all the same.
    {"StoppedOnEveryOtherRender",
     "n = 0\nfunction onRender()\n  n = n + 1\n  if n % 2 == 0 then while true do end end\nend\n",
     "script 'hostile.lua' was stopped in"},
    // The file is made at the first render, not at the top level: a top level that the time
    // limit stops (a busy machine) ends the load before onRender is defined.
    {"ReadsOfAHugeFileInALoop", "function onRender()\n"
                                "  if not g then g = io.tmpfile() g:seek('set', 60 << 20) g:write('x') end\n"
                                "  while true do g:seek('set', 0) g:read(60 << 20) end\n"
                                "end\n"},
    {"FullCollectionsInALoop",
     "function onRender()\n"
     "  if not t then t = {} for i = 1, 1000000 do t[i] = {} end end\n"
     "  while true do collectgarbage('collect') end\n"
     "end\n"},
    {"LongDateFormat", "function onRender()\n  os.date(('%c'):rep(20 << 20))\nend\n"},
    {"WidePackPadding", "function onRender()\n  string.pack('c200000000', '')\nend\n"},
    {"FormatOfLongArguments", "function onRender()\n"
                              "  s = s or ('x'):rep(30 << 20)\n"
                              "  string.format('%s%s%s%s%s%s%s', s, s, s, s, s, s, s)\n"
                              "end\n"},
    {"RequireOverALongPath",
     "function onRender()\n  package.path = ('/nowhere/?.lua;'):rep(200000)\n  require('absent')\nend\n"},
    {"FormatOfManyLongNumbers", "function onRender()\n"
                                "  local t = {} for i = 1, 100000 do t[i] = 1e308 end\n"
                                "  string.format(('%99.99f'):rep(100000), table.unpack(t))\n"
                                "end\n"},
    {"FilesKeptOpen", "kept = {}\n"
                      "function onRender()\n"
                      "  for i = 1, 2000 do kept[#kept + 1] = io.open('hostile.data', 'w') end\n"
                      "end\n"},
    // Single instructions of milliseconds, in a loop (their values made over the first renders).
    {"EqualLongStringsCompared", "function onRender()\n"
                                 "  a = a or ('x'):rep(16 << 20)\n"
                                 "  b = b or ('x'):rep(16 << 20)\n"
                                 "  while true do if a == b then end end\n"
                                 "end\n"},
    {"LongStringsOrdered", "function onRender()\n"
                           "  a = a or ('x'):rep(16 << 20)\n"
                           "  b = b or ('x'):rep(16 << 20)\n"
                           "  while true do if a < b then end end\n"
                           "end\n"},
    {"LongStringsConcatenated", "function onRender()\n"
                                "  s = s or ('x'):rep(16 << 20)\n"
                                "  while true do local c = s .. s end\n"
                                "end\n"},
    {"TablesOf450000Values", "function onRender()\n"
                             "  t = t or {}\n"
                             "  for i = #t + 1, math.min(#t + 100000, 450000) do t[i] = i end\n"
                             "  if #t < 450000 then return end\n"
                             "  (function(...) while true do local u = {...} end end)(table.unpack(t))\n"
                             "end\n"},
    {"LongNumeralsConverted", "function onRender()\n"
                              "  n = n or ('1'):rep(15 << 20)\n"
                              "  if #n < 60 << 20 then n = n .. ('1'):rep(15 << 20) return end\n"
                              "  while true do local x = n + 0 end\n"
                              "end\n"},
    // Script code after the time is up: a coroutine's __close handler that loops, which the
    // interpreter would run with its hooks off.
    {"LoopingCloseOfAStoppedCoroutine",
     "function onRender()\n"
     "  coroutine.wrap(function()\n"
     "    local x <close> = setmetatable({}, {__close = function() while true do end end})\n"
     "    while true do end\n"
     "  end)()\n"
     "end\n"},
    {"LoopingCloseOfAStoppedCoroutineClosedARenderLater",
     "function onRender()\n"
     "  if co then coroutine.close(co) co = nil end\n"
     "  co = coroutine.create(function()\n"
     "    local x <close> = setmetatable({}, {__close = function() while true do end end})\n"
     "    while true do end\n"
     "  end)\n"
     "  coroutine.resume(co)\n"
     "end\n"},
    // A script file that would compile for minutes, reloaded.
    {"ReloadedToCompileForMinutes", slowToCompile.c_str()},
    // A new message of megabytes at every render: lines cut after 1,000 characters.
    {"NewLongErrorMessages",
     "n = 0\n"
     "function onRender()\n"
     "  long = long or ('x'):rep(4 << 20)\n"
     "  n = n + 1\n"
     "  error(n .. long, 0)\n"
     "end\n",
     // Cut in the log; or, where copying 4 MiB takes longer than a render may (under a
     // sanitizer on a busy machine), stopped by the time limit.
     "more characters)|lua script timeout."},
    // The program's own state, through the debug library: refused, and the script runs on.
    {"RegistryEntryOfTheGlobalsReplaced", "function onRender() end\ndebug.getregistry()[2] = 0\n",
     "cannot replace or remove an entry of the program in the registry"},
    {"LoadReaderClearingTheParsersValues",
     "function onRender()\n"
     "  load(function() for k = 1, 8 do debug.setlocal(2, k, k) end collectgarbage() return nil end)\n"
     "end\n",
     "is not implemenetd. (script 'hostile.lua')"},
    {"LoopingHandlerPlacedIntoTheSlotOfXpcall",
     "function onRender()\n"
     "  xpcall(function()\n"
     "    debug.setlocal(2, 2, function(e) while true do end end)\n"
     "    while true do end\n"
     "  end, function(e) return e end)\n"
     "end\n"},
    // Script functions asked for more work than one call may take.
    {"DrawStringOfAHugeText",
     "function onRender()\n"
     "  s = s or ('x'):rep(30 << 20)\n"
     "  setFont('OpenSans-Regular.ttf', 20)\n"
     "  drawString(s, 0, 0)\n"
     "end\n"},
    {"HugeGlyphsAtEveryRender",
     "function onRender()\n"
     "  setFont('OpenSans-Regular.ttf', 1024)\n"
     "  for i = 1, 200 do drawString('Overlay', 0, -400) end\n"
     "end\n"},
    {"ListOfReferencesToAHugeString",
     "function onLoad() s = ('x'):rep(16 << 20) end\n"
     "function onInitialize()\n"
     "  local t = {}\n"
     "  for i = 1, 36 do t[i] = s end\n"
     "  addListParamater('list', 'x', t)\n"
     "end\n"
     "function onRender() end\n"},
    // Lines a script causes, at every call: through its own log, counted.
    {"ParameterGettersWithoutANameInALoop",
     "function onRender()\n  for i = 1, 10000 do getIntParameter({}) end\nend\n",
     "parameter name is empty. (script 'hostile.lua')"},
    {"NamesThatAreNotUtf8InTheScriptFolder",
     "n = 0\n"
     "function onRender()\n"
     "  if not folder then\n"
     "    local p = io.popen('echo config/*/scripts')\n"
     "    folder = p:read('l')\n"
     "    p:close()\n"
     "  end\n"
     "  for i = 1, 200 do\n"
     "    n = n + 1\n"
     "    local f = io.open(folder .. '/bad\\xff' .. n .. '.lua', 'w')\n"
     "    if f then f:close() end\n"
     "  end\n"
     "end\n",
     "the name is not UTF-8."},
    {"PipesKeptOpen",
     "kept = {}\nfunction onRender()\n  for i = 1, 2 do kept[#kept + 1] = io.popen('true') end\nend\n",
     // Refused at its 64th file; or, where starting a command takes longer than a render may (a
     // busy machine), stopped by the time limit until it is switched off.
     "holds 64 open files|script 'hostile.lua' was stopped in"},
    // Files named by numbers kept open: counted among the script's files as any other.
    {"FilesNamedByNumbersKeptOpen",
     "kept = {}\nfunction onRender()\n  for i = 1, 300 do kept[#kept + 1] = io.output(7) end\nend\n",
     "holds 64 open files"},
    // A warning of a mebibyte at every other render: one line in the log, cut, named and counted.
    {"WarningsOfAMebibyte",
     "warn('@on')\n"
     "n = 0\n"
     "function onRender()\n"
     "  long = long or ('x'):rep(1 << 20)\n"
     "  n = n + 1\n"
     "  if n % 2 == 0 then warn(long) end\n"
     "end\n",
     // Cut and counted in the log; or, where making 1 MiB takes longer than a render may (under a
     // sanitizer on a busy machine), stopped by the time limit.
     "LUA: warning: xxxxxxxxxx|lua script timeout."},
};

} // namespace hostile
