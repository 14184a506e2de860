#pragma once

struct lua_State;

// What the debug library reaches of the program's own state. The library as published lets a
// script read and write anything the interpreter holds, and the program relies on some of it:
// - debug.getregistry() gives a stand-in of the registry. Reads, writes and traversals reach the
//   registry itself, but the entries the program and the libraries made (the globals, the main
//   thread, the loaded modules, the default files, the metatables) cannot be replaced or
//   removed: the program reads them at every callback and would crash on a value of another
//   kind. The script's own entries are the script's. Sealed metatables show as
//   ScriptFinalizers::ProtectedMetatable.
// - debug.getlocal and debug.setlocal at a level whose function is a C function answer as if the
//   frame had no locals (nil): such a frame's values are what a library function holds while it
//   runs (the bytes of its strings, its buffer, the parser's work), and replaced under it they
//   would be freed while it reads them. As debug.getupvalue answers nothing for C functions.
namespace app::ScriptDebugReach {

// Replaces those functions in the opened debug library of L. To be installed after every other
// change that adds entries to the registry: those present now are the program's.
void install(lua_State* L);

} // namespace app::ScriptDebugReach
