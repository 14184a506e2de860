#pragma once

struct lua_State;

// package.searchpath as overlay scripts have it, and through it require's search of Lua files:
// the library's answers, but a template's file is found only when it is a regular file that
// opens for reading, looked at and opened as ScriptNamedFiles does. The library's opens each
// file with its own fopen: at a named pipe it waits for a writer for ever, and it takes a folder
// for a file.
namespace app::ScriptSearchPath {

// package.searchpath (name, path [, sep [, rep]]): the first file of the path's templates, each
// with every '?' replaced by the name (in which every sep, "." when none, is replaced by rep, the
// folder separator when none); or nil and a message that names every file looked for.
int search(lua_State* L);

} // namespace app::ScriptSearchPath
