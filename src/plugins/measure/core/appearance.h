#pragma once

#include "helper/parameter_container.h"

#include <cstdint>
#include <string_view>
#include <utility>

// The two process-wide parameter sets of the measurement plug-in, shared by every device. Both
// are built with their defaults by the first caller, whichever thread it is on; loading a file
// later changes only the values. Readers on frame threads are safe: the values are atomics.
namespace Dodadar {

// How objects, labels and the scale bar look and which measurands the labels show
// ("measure-appearance.json"). Colours are INT parameters holding the word 0xAARRGGBB as a
// signed number (opaque white is -1), over the whole 32-bit range.
helper::ParameterContainer& appearanceParameters();
// "lastDirectory", the folder the object-file and CSV dialogs open in ("measure-settings.json");
// by default the user's Documents folder.
helper::ParameterContainer& settingsParameters();

// Reads "measure-appearance.json" of the settings directory into the appearance set: values are
// clamped into their ranges and unknown names ignored. A missing file changes nothing. Never
// throws; failures are logged.
void loadAppearance();
// Writes the appearance set to "measure-appearance.json", replacing the file safely. Never
// throws; a failure is logged as "Failed to save measure-appearance." and returns false.
bool saveAppearance();

// The range of the appearance's integer parameter of that name (an unknown name allows any
// value), for values that come from elsewhere, such as an objects file.
std::pair<int32_t, int32_t> appearanceRange(std::wstring_view name);

} // namespace Dodadar
