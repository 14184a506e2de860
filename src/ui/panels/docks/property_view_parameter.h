#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// One row of a property view as its caller sees it: setters that put values into the row's
// widget, and events that report the widget's changes with the row as sender. A setter that
// changes the shown value raises the row's event as a user's change would.
class IPropertyViewParameter : public IViewBase {
public:
    ~IPropertyViewParameter() override = default;
    // Enables or disables the label and the widget.
    virtual void setEnabled(bool enabled) = 0;
};

class IPropertyViewPushParamater : public IPropertyViewParameter {
public:
    virtual void setText(const std::wstring& text) = 0;
    virtual void setLabel(const std::wstring& text) = 0;
    // The button was clicked.
    Event<> value_changed;
};

class IPropertyViewSwitchParamater : public IPropertyViewParameter {
public:
    virtual void setValue(bool value) = 0;
    Event<bool> value_changed;
};

class IPropertyViewRangeParameter : public IPropertyViewParameter {
public:
    virtual void setValue(int value) = 0;
    Event<int> value_changed;
};

class IPropertyViewAbsParameter : public IPropertyViewParameter {
public:
    virtual void setValue(float value) = 0;
    virtual void setLogarithmic(bool logarithmic) = 0;
    // Shown after the value, separated by a blank.
    virtual void setUnit(const std::wstring& unit) = 0;
    Event<float> value_changed;
};

class IPropertyViewExposureParameter : public IPropertyViewParameter {
public:
    virtual void setValue(float value) = 0;
    virtual void setLogarithmic(bool logarithmic) = 0;
    virtual void repaint() = 0;
    Event<float> value_changed;
};

class IPropertyViewListParameter : public IPropertyViewParameter {
public:
    // Replaces the items; the first one ends up selected, and value_changed reports it.
    virtual void setValues(const std::vector<std::wstring>& values) = 0;
    // Selects the item with that text; nothing when it is selected already or no item.
    virtual void setValue(const std::wstring& value) = 0;
    virtual std::wstring getValue() = 0;
    // Every change of the selection, by the user or the program.
    Event<std::wstring> value_changed;
};

class IPropertyViewStringParameter : public IPropertyViewParameter {
public:
    virtual void setValue(const std::wstring& value) = 0;
    virtual void setReadOnly(bool readOnly) = 0;
    // Invalid shows a red border.
    virtual void setValid(bool valid) = 0;
    // The text last given to setValue or at creation; typing does not change it.
    virtual std::wstring getValue() = 0;
    // The field's text changed.
    Event<std::wstring> value_changed;
};

class IPropertyViewFilenameParameter : public IPropertyViewParameter {
public:
    // Shows the path; raises nothing.
    virtual void setValue(const std::wstring& value) = 0;
    virtual std::wstring getValue() = 0;
    Event<std::wstring> value_changed;
    Event<> browse_clicked;
};

class IPropertyViewDynListParameter : public IPropertyViewParameter {
public:
    // Replaces the entries, keeping the selected one when it is still there.
    virtual void setValues(const std::vector<std::wstring>& values) = 0;
    virtual void setValue(const std::wstring& value) = 0;
    // The entry last selected through setValues, setValue or "Add".
    virtual std::wstring getValue() = 0;
    // The newly selected entry.
    Event<std::wstring> value_changed;
    // The new name of the current entry.
    Event<std::wstring> item_renamed;
    Event<std::wstring> item_added;
    Event<std::wstring> item_removed;
};

class IPropertyViewColorParameter : public IPropertyViewParameter {
public:
    // A colour 0xAARRGGBB, shown on the button; raises nothing.
    virtual void setValue(uint32_t color) = 0;
    // The user chose a colour (alpha 255).
    Event<uint32_t> color_changed;
};

} // namespace app
