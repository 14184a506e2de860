#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <QtWidgets/QComboBox>

#include <string>
#include <vector>

namespace app::QtView {

// A choice of one text from a list: a combo box whose popup is a plain list view.
//
// value_changed follows the box's current index, whatever moved it; refilling the list
// therefore raises it too (see setItems).
class ListParameter : public QComboBox, public IViewBase {
public:
    // Shows the first item equal to selected, or the first item; raises nothing.
    ListParameter(const std::vector<std::wstring>& items, const std::wstring& selected, QWidget* parent = nullptr);

    // Replaces the items and makes the first one current. On a box that showed an item this
    // raises value_changed with the new first item twice (once when the box is emptied, once
    // when it is filled again); on an empty box with an empty list nothing.
    void setItems(const std::vector<std::wstring>& items);
    // Makes the first item equal to text current and raises value_changed when that changes
    // the current index; a text that is no item changes nothing.
    void selectItem(const std::wstring& text);

    const std::vector<std::wstring>& items() const { return items_; }
    const std::wstring& selectedText() const { return selected_; }

    Event<std::wstring> value_changed;

private:
    void currentIndexChanged(int index);

    std::vector<std::wstring> items_;
    std::wstring selected_;
};

} // namespace app::QtView
