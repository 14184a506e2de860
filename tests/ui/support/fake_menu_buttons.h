#pragma once

#include "ui/chrome/menu_button.h"

#include <string>
#include <vector>

namespace uitest {

// Ribbon and title-bar buttons that keep what they were told, for tests of the main
// controller and the plug-ins. click() and choose() act as the user would.
class FakeMenuButton : public app::IMenuButton {
public:
    explicit FakeMenuButton(std::wstring item) : item(std::move(item)), text(this->item) {}

    void setText(const std::wstring& value) override { text = value; }
    void setToolTip(const std::wstring& value) override { toolTip = value; }
    void setIcon(const std::wstring& file) override { icon = file; }
    void setEnabled(bool value) override { enabled = value; }
    void setCheckable(bool value) override { checkable = value; }
    void setChecked(bool value) override { checked = value; }

    // A click; a checkable button toggles first, as a tool button does.
    void click();

    const std::wstring item;
    std::wstring text;
    std::wstring toolTip;
    std::wstring icon;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    bool removed = false; // set when the window removed the item (the pointer then is stale)
};

class FakeMenuListButton : public app::IMenuListButton {
public:
    explicit FakeMenuListButton(std::wstring item) : item(std::move(item)), text(this->item) {}

    void clear() override;
    void addItem(const std::wstring& value) override;
    std::vector<std::wstring> items() override { return texts; }
    void setText(const std::wstring& value) override { text = value; }
    void setIcon(const std::wstring& file) override { icon = file; }
    void setEnabled(bool value) override { enabled = value; }
    void setSelectedItem(const std::wstring& value) override;

    // Opens the list (about_to_show), then chooses the item at the index as the user would:
    // only that item stays checked, and selected_index_changed is raised.
    void choose(int index);
    // The same for the first item of that text; false when there is none.
    bool choose(const std::wstring& value);
    void open() { about_to_show.raise(this); }
    void clickFace() { clicked.raise(this); }
    // The checked items' texts.
    std::vector<std::wstring> checkedItems() const;

    const std::wstring item;
    std::wstring text;
    std::wstring icon;
    bool enabled = true;
    std::vector<std::wstring> texts;
    std::vector<bool> checks;
    bool removed = false;
};

} // namespace uitest
