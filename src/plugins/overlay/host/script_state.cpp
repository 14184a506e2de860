/*
 * Lets scripts draw on a live view driver whatever overlayEnabled says; elsewhere, or with no
 * surface, that flag decides.
 */
#include "plugins/overlay/host/script_state.h"

#include "gx/graphics.h"
#include "plugins/overlay/api/live_view_driver.h"

bool ScriptState::drawingAllowed() const
{
    if (graphics && app::isLiveViewDriver(*graphics->driver()))
        return true;
    return overlayEnabled;
}
