#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <string>

namespace cvngx {
class Graphics;
}

namespace app {

// The histogram dock: the three display settings of the selected device's histogram and the
// area the histogram is drawn into.
class IHistogramSettingsView : public IViewBase {
public:
    ~IHistogramSettingsView() override = default;

    // Asks for a new paint of the histogram area. Any thread: it only posts the request to the
    // user-interface thread.
    virtual void repaint() = 0;
    // Offers the channel choices a device of that kind has: all five for a colour image, only
    // "Grayscale" else. Nothing happens when both flags are as in the last call. Raises no event:
    // the text that stays selected is the list's, not the device's (setSelection shows that).
    virtual void setSettings(bool colorImage, bool colorFormats) = 0;
    // Shows the settings without raising events; a text that is not offered changes nothing.
    virtual void setSelection(bool showZeros, const std::wstring& displayMode, const std::wstring& channels) = 0;

    Event<bool> show_zeros_changed;
    // "Linear" or "Logarithmic".
    Event<std::wstring> display_mode_changed;
    // "RGB", "R", "G", "B" or "Grayscale".
    Event<std::wstring> channels_changed;
    // The histogram area paints: draw into the graphics; width and height are the area's size.
    Event<cvngx::Graphics&, int, int> draw;
    // The dock is about to close.
    Event<> closed;
};

} // namespace app
