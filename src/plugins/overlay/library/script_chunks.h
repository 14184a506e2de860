#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

struct lua_State;

// How overlay scripts load code: load, loadfile, dofile, package.searchpath and require's search
// of Lua files (file names as ScriptNamedFiles reads and opens them).
// - Text only: the interpreter runs precompiled chunks without checking them, so a damaged one
//   would crash the program.
// - At most MaxChunkSize of text a chunk, and the compiler, which the count hook does not
//   reach, hands back to the time limit between pieces of ChunkPiece bytes: a huge chunk would
//   otherwise hold every render for seconds.
// - Files are read as the program reads its own (helper::read_file), once they are known to be
//   regular files: a named pipe, a device or a folder is refused before it is opened. loadfile
//   and dofile without a name read standard input, which scripts see as empty.
namespace app::ScriptChunks {

inline constexpr size_t MaxChunkSize = size_t(16) << 20;
// Small: the compiler's work on a piece can grow with what it compiled before (constants that
// all fall into one slot of its table), and the time limit is looked at between pieces only.
inline constexpr size_t ChunkPiece = size_t(4) << 10;

// A script file compiles under a deadline of its own: the program waits for it when the script
// is switched on, so a file that would compile for seconds (200,000 float constants made to be
// slow) must not hold it.
inline constexpr std::chrono::milliseconds CompileLimit{1000};
inline constexpr const char* CompileTooLong = "it takes longer than 1 s to compile";

// Replaces those functions in the opened libraries of L.
void install(lua_State* L);

// Compiles a script file's text (text only), named by `name`, a piece at a time: one that does
// not compile within CompileLimit (on the time limit's clock) fails as a syntax error does, with
// CompileTooLong for its message. Pushes the chunk or the message; the status of lua_load.
int compileFile(lua_State* L, std::string_view text, const char* name);

} // namespace app::ScriptChunks
