#pragma once

struct lua_State;

// print, io.write and file:write of overlay scripts: the library's answers, with the time limit
// looked at between their pieces. Each piece may be as long as a string may be, and a call may
// hand on the same long string thousands of times (print(table.unpack(t))): written in one call
// of the library, that holds the script's thread for as long as all of it takes. So the writes
// take one piece at a time, and a piece past the script's time stops it (print's long pieces also
// a stretch at a time). The pieces are checked, and a failed write ends the writing, as in the
// library: the pieces before a wrong one are written, and the error names the wrong one.
namespace app::ScriptWrites {

// Replaces print, io.write and the write method of files in the opened libraries of L.
void install(lua_State* L);

} // namespace app::ScriptWrites
