#pragma once

#include <cstddef>

struct lua_State;

// How overlay scripts load code: load, loadfile, dofile and require's search of Lua files.
// - Text only: the interpreter runs precompiled chunks without checking them, so a damaged one
//   would crash the program.
// - At most MaxChunkSize of text a chunk, and the compiler, which the count hook does not
//   reach, hands back to the time limit between pieces of ChunkPiece bytes: a huge chunk would
//   otherwise hold every render for seconds.
// - Files are read as the program reads its own (helper::read_file): a named pipe, a device or a
//   folder is refused and nothing waits; loadfile and dofile without a name read standard
//   input, which scripts see as empty.
namespace app::ScriptChunks {

inline constexpr size_t MaxChunkSize = size_t(16) << 20;
inline constexpr size_t ChunkPiece = size_t(64) << 10;

// Replaces those functions in the opened libraries of L.
void install(lua_State* L);

} // namespace app::ScriptChunks
