#pragma once

#include "ui/controller/main_view.h"

#include <string>
#include <vector>

namespace helper {
class ParameterContainer;
}

namespace app {

// The five texts of the status bar for the selected device; all empty when no device is
// selected (an empty device name), position and colour empty while no pixel of it was read.
struct StatusTexts {
    std::wstring device;
    std::wstring format;
    std::wstring frameRate; // "29.97/30.00 FPS"
    std::wstring position;  // " X,Y = (12,-3)"
    std::wstring color;     // " RGB = (255,128,0)"
    bool operator==(const StatusTexts&) const = default;
};

StatusTexts statusTexts(const StatusBarInfo& info);

// The texts of the view-state labels, in label order: "name: value" for each parameter of kind
// INT, FLOAT ("%f"), BOOL ("1" or "0") and STRING; lists and colours have no text and take no
// label's turn.
std::vector<std::wstring> viewStateTexts(const helper::ParameterContainer& state);

} // namespace app
