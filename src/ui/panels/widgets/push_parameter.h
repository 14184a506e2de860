#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <QtWidgets/QPushButton>

#include <cstdint>

namespace app::QtView {

// A button row ("Push" until its owner names it); also the kit's colour button.
class PushParameter : public QPushButton, public IViewBase {
public:
    explicit PushParameter(QWidget* parent = nullptr);

    // The button was clicked. (The name hides QAbstractButton::clicked; connect to that signal
    // through its class when it is needed.)
    Event<> clicked;
};

// Shows a colour (0xAARRGGBB; the alpha is not shown) on a button: as its background and, as
// "#rrggbb", as its text.
void setButtonColor(QPushButton* button, uint32_t color);

} // namespace app::QtView
