#pragma once

#include <cstddef>

struct lua_State;

// print, io.write and file:write of overlay scripts: the library's answers, written whole or not
// at all as far as the time limit goes. A script that keeps a log writes a record of several
// pieces per call (f:write("m,", n, ",", v, "\n")); a call that the limit stopped between its
// pieces would leave the record cut, and the next one glued to its rest. So the limit is looked
// at once before the first piece, and the call then goes on to its end. But a piece may be as
// long as a string may be, and a call may hand on the same long string thousands of times
// (print(table.unpack(t))): written whole, that would hold the script's thread for as long as
// all of it takes. So once a call has written more than WholeCallBytes, far beyond any record,
// it looks at the limit again before each further piece (print's long pieces a stretch at a
// time), and a call past the script's time stops there. The pieces are checked, and a failed
// write ends the writing, as in the library: the pieces before a wrong one are written, and the
// error names the wrong one.
namespace app::ScriptWrites {

inline constexpr size_t WholeCallBytes = size_t(4) << 20;
// What each piece counts for besides its bytes: a call of many short pieces (a hundred
// thousand empty strings) writes little, yet each piece costs a call of the library.
inline constexpr size_t BytesCountedPerPiece = 256;

// Replaces print, io.write and the write method of files in the opened libraries of L.
void install(lua_State* L);

} // namespace app::ScriptWrites
