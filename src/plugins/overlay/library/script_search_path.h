#pragma once

#include <string_view>

struct lua_State;

// package.searchpath as overlay scripts have it, and through it require's search of Lua files:
// the library's answers, but a template's file is found only when it is a regular file that
// opens for reading, looked at and opened as ScriptNamedFiles does. The library's opens each
// file with its own fopen: at a named pipe it waits for a writer for ever, and it takes a folder
// for a file. A search that would pass the bounds of ScriptLibraryBounds (counted over the file
// names it would make, the name put into every template) is refused before it starts.
namespace app::ScriptSearchPath {

// package.searchpath (name, path [, sep [, rep]]): as the library, the name (in which every sep,
// "." when none, is replaced by rep, the folder separator when none) is put in place of every
// '?' of the path, and the path then split into file names at its ';' (a name holding one thus
// makes two files); the first of them that is a regular file, or nil and a message that names
// every file looked for. Refuses argument 2 past the bounds.
int search(lua_State* L);

// The same search for require's searcher of Lua files (sep ".", rep the folder separator): pushes
// what search answers and returns their count (1 or 2), or pushes nothing and returns 0 when the
// search would pass the bounds.
int searchWithinBounds(lua_State* L, std::string_view name, std::string_view path);

} // namespace app::ScriptSearchPath
