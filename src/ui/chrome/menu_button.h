#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <string>
#include <vector>

namespace app {

// A push or toggle button of the ribbon or the title bar. The main window makes it and hands
// out this pointer, which does not own it; controllers and plug-ins configure it and listen to
// clicked. Raised on the GUI thread with the button as sender.
class IMenuButton : public IViewBase {
public:
    ~IMenuButton() override = default;

    virtual void setText(const std::wstring& text) = 0;
    virtual void setToolTip(const std::wstring& text) = 0;
    // A picture file of the data directory; disabled, the button shows its grey silhouette.
    virtual void setIcon(const std::wstring& file) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setCheckable(bool checkable) = 0;
    virtual void setChecked(bool checked) = 0;

    Event<> clicked;

protected:
    IMenuButton() = default;
};

// A button that drops down a list of texts, each item checkable.
class IMenuListButton : public IViewBase {
public:
    ~IMenuListButton() override = default;

    virtual void clear() = 0;
    // Appends a checkable, unchecked item.
    virtual void addItem(const std::wstring& text) = 0;
    virtual std::vector<std::wstring> items() = 0;
    virtual void setText(const std::wstring& text) = 0;
    virtual void setIcon(const std::wstring& file) = 0;
    virtual void setEnabled(bool enabled) = 0;
    // Checks every item of exactly that text and unchecks the others; raises nothing, so a
    // controller can mirror the device's state into the list without reacting to it.
    virtual void setSelectedItem(const std::wstring& text) = 0;

    // The user chose an item: its text and its position in the list (from 0).
    Event<std::wstring, int> selected_index_changed;
    // The list is about to open (refresh its items here).
    Event<> about_to_show;
    Event<> clicked;

protected:
    IMenuListButton() = default;
};

} // namespace app
