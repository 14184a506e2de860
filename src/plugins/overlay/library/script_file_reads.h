#pragma once

#include <cstddef>

struct lua_State;

// Reads of files by overlay scripts take at most MaxRead bytes of a file in one call
// (file:read, io.read and each step of the lines iterators): a read of many megabytes, or of a
// line that long, would hold the script's thread well past the time limit, which stops a script
// between calls only. Where a read would take more, it is refused before it starts, with the
// file where it was. Files other than regular ones (io.popen's pipes) are read as the library
// reads them.
namespace app::ScriptFileReads {

inline constexpr size_t MaxRead = size_t(16) << 20;
// The most formats a lines iterator takes, as the library counts them.
inline constexpr int MaxLinesFormats = 250;

// Replaces the read and lines methods of files and io.read in the opened io library of L.
void install(lua_State* L);

// Makes the iterator (at the index) that a file's lines method returned close the file once it
// has read everything, as io.lines's iterator of a named file does.
void closeAtEnd(lua_State* L, int iterator);

} // namespace app::ScriptFileReads
