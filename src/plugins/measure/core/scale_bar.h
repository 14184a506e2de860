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

// The value in plain notation without trailing zeros or point, a space and the unit's symbol:
// "2 mm", "0.5 mm", "10 mm".
std::wstring scaleBarText(float value, int unit);

} // namespace Dodadar
