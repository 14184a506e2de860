#pragma once

struct lua_State;

// The table and utf8 libraries as overlay scripts have them: no call keeps the script's thread
// much beyond the time limit. Their loops run in the library, where the count hook never looks
// (a table.move of a trillion nils would hold the window for good), so each function looks at
// the limit when it is entered, and those that loop over a count the script chose count their
// work on the script's meter (ScriptWorkMeter) as they go: table.concat (by elements and by
// bytes copied; its result keeps within the size of strings scripts may make, and from a plain
// table one too long is refused before anything is copied), insert, remove, move and unpack,
// the comparisons of table.sort, and utf8.len.
namespace app::ScriptTableLimits {

// Replaces the functions of the opened table and utf8 libraries of L.
void install(lua_State* L);

} // namespace app::ScriptTableLimits
