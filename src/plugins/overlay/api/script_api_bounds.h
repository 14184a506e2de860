#pragma once

#include <cstddef>

struct lua_State;

// What one call of a script function may take. The time limit stops a script between calls, not
// during one, and the work of these functions grows with their arguments: the conversion of
// texts, the glyphs drawn (on the live view the graphics card draws them after the script has
// returned), the entries of a list. Each bound keeps one call well within the time limit on the
// slowest surface (a saved image drawn by QPainter, the live view on a software OpenGL) while
// every use the help shows fits with room to spare. A call beyond a bound is refused with the
// library's argument error, naming the function: "bad argument #1 to 'drawString' (text too
// long ...)". The work within the bounds is counted on the script's meter.
namespace app::ScriptApiBounds {

// A parameter's name, a list entry, a text key of getString, a font's file name.
inline constexpr size_t MaxNameBytes = 1024;
// The text of drawString and textSize.
inline constexpr size_t MaxTextBytes = size_t(4) << 10;
// A number given as a string (the conversion reads all of it).
inline constexpr size_t MaxNumeralBytes = 200;
// The entries of all of a script's lists together (addListParamater): each list row of the
// Overlay dock measures the text of every entry while it is put into the dock, whenever the
// script is picked there, and the program holds the entries outside the script's memory limit.
// With as many rows and entries as the bounds allow, all at the name bound, the dock takes about
// 0.6 s of the processor to show them (bench_parameter_rows), where 1024 entries to each list
// took minutes.
inline constexpr size_t MaxListEntries = 256;
// The parameters one script declares, whichever callback declares them and however often: each
// is a row of the Overlay dock, built whenever the script is picked there.
inline constexpr size_t MaxParameters = 256;
// The pixels of the surface that the glyphs of one drawString may cover (glyphs drawn over each
// other count each time): cvngx::Graphics::textCoverage.
inline constexpr double MaxGlyphArea = double(2 << 20);

// Refuses the text argument at `index` when it is longer than `most` bytes.
void checkTextLength(lua_State* L, int index, size_t length, size_t most);
// Refuses a string argument at `index` that is too long for a numeral.
void checkNumeral(lua_State* L, int index);

} // namespace app::ScriptApiBounds
