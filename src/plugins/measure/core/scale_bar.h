#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Dodadar {

// The value a scale bar stands for and its length in target pixels.
struct ScaleBarChoice {
    float value = 0.f;
    int32_t length = 0;
};

// Picks the bar for P target pixels per unit and a longest bar of M pixels from the values
// 1, 2, 5, 10, 20, 50 ... (or their reciprocals when one unit is longer than M): the first
// reciprocal whose bar fits into M, or the first value whose bar is at least 150 pixels long,
// or 1 unit when P is between. No bar for a P that is not finite and positive, nor when 60
// steps find none (a P so small or an M so short that no bar fits).
std::optional<ScaleBarChoice> chooseScaleBar(float pixelsPerUnit, int32_t maxWidth);

// The longest bar whose box fits into a target of that width: the box reaches 25 pixels beyond
// the bar's length from the target's left edge and keeps the same 11 pixels from the right
// edge as from the left one.
int32_t scaleBarRoom(int32_t targetWidth);

// The bar chooseScaleBar picks, or, when that one is longer than the room, the longest of the
// steps that fits into the room (shorter than 150 pixels if need be). None when no step gives a
// bar of at least one pixel within the room.
std::optional<ScaleBarChoice> chooseScaleBar(float pixelsPerUnit, int32_t maxWidth, int32_t room);

// The value in plain notation without trailing zeros or point, a space and the unit's symbol:
// "2 mm", "0.5 mm", "10 mm".
std::wstring scaleBarText(float value, int unit);

} // namespace Dodadar
