#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace app::QtView {

// Asks the user for a colour, starting at a colour 0xAARRGGBB: the chosen colour with alpha
// 255, or nothing when the user cancelled. A seam, so that tests answer without a modal dialog.
using ColorChooser = std::function<std::optional<uint32_t>(uint32_t initial)>;

// The platform colour dialog titled "Select Color", without a parent.
std::optional<uint32_t> chooseColorWithDialog(uint32_t initial);

} // namespace app::QtView
