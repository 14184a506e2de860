#pragma once

#include <cstddef>

struct lua_State;

// The memory limit of overlay scripts. A script's interpreter lives in the program's own
// process, so a script that keeps what it allocates (after collectgarbage("stop"), say) would
// take the whole machine's memory with it. Each interpreter gets an allocator that refuses to
// grow past the limit: the script meets Lua's "not enough memory" error and the program goes on.
namespace app::ScriptMemoryLimit {

inline constexpr size_t Limit = size_t(256) << 20;

// Puts the interpreter (just made with the library's allocator, which this one frees for) on the
// limited allocator, counting what it already holds. The call record must outlive the
// interpreter; its memory fields are the allocator's.
void attach(lua_State* L);

namespace test_seams {
// The limit of interpreters attached from now on; 0 puts back Limit. Tests that fill it keep it
// small, so that they do not depend on how fast the machine hands out memory.
void set_limit(size_t bytes);
} // namespace test_seams

} // namespace app::ScriptMemoryLimit
