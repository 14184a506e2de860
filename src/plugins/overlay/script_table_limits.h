#pragma once

struct lua_State;

// The table and utf8 libraries as overlay scripts have them: no call keeps the script's thread
// much beyond the time limit. Their loops run in the library, where the count hook never looks
// (a table.move of a trillion nils would hold the window for good), so each function looks at
// the clock when it is entered, and those that loop over a count the script chose look again
// every ChunkElements elements as they work: table.move, insert, remove and concat (whose
// result keeps within the size of strings scripts may make), the comparisons of table.sort, and
// utf8.len.
namespace app::ScriptTableLimits {

inline constexpr long long ChunkElements = 1 << 12;

// Replaces the functions of the opened table and utf8 libraries of L.
void install(lua_State* L);

} // namespace app::ScriptTableLimits
