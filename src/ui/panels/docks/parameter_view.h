#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <memory>
#include <string>
#include <vector>

namespace helper {
class Parameter;
}

namespace app {

// A dock that edits one of several named parameter sets (the filters of a device): a selector
// of the set, an "Enabled:" switch for it and one row per parameter of the set. Rows write
// straight into the parameters they were given; everything else goes out as events.
class IParameterView : public IViewBase {
public:
    ~IParameterView() override = default;

    // The selector, the switch and every row.
    virtual void setEnabled(bool enabled) = 0;
    // Refills the selector and makes the first name current (which raises container_selected).
    // The rows shown stay; Reset no longer reaches them.
    virtual void setContainerNames(const std::vector<std::wstring>& names) = 0;
    virtual std::wstring currentContainerName() = 0;
    // Sets the switch without raising enabled_changed.
    virtual void setContainerEnabled(bool enabled) = 0;
    // Makes the first set of that name current; a name that is not offered changes nothing.
    virtual void selectContainer(const std::wstring& name) = 0;
    // Removes every parameter row.
    virtual void clearParameters() = 0;
    // One row per parameter, then a "Reset" row that puts every row back to its default.
    virtual void showParameters(const std::vector<std::shared_ptr<helper::Parameter>>& parameters) = 0;

    // The set shown in the selector changed (by the user or by the two fill operations).
    Event<std::wstring> container_selected;
    // The user toggled the switch.
    Event<bool> enabled_changed;
    // The dock is about to close.
    Event<> closed;
};

} // namespace app
