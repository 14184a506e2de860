/*
 * Plays the user's part on ribbon buttons and lists: state changes first and the event is raised
 * last, so listeners already see the new state. A list keeps texts and checks in step, one check
 * per text at the same index.
 */
#include "fake_menu_buttons.h"

#include <algorithm>
#include <stdexcept>

namespace uitest {

void FakeMenuButton::click()
{
    if (checkable)
        checked = !checked;
    clicked.raise(this);
}

void FakeMenuListButton::clear()
{
    texts.clear();
    checks.clear();
}

void FakeMenuListButton::addItem(const std::wstring& value)
{
    texts.push_back(value);
    checks.push_back(false);
}

void FakeMenuListButton::setSelectedItem(const std::wstring& value)
{
    // Raises no event, unlike choose. Duplicate texts all get checked, and an unknown text leaves
    // nothing checked.
    for (size_t i = 0; i < texts.size(); ++i)
        checks[i] = texts[i] == value;
}

void FakeMenuListButton::choose(int index)
{
    // Opening comes before the range check because an about_to_show listener may fill the list
    // only now; the index counts in the list as it stands afterwards.
    open();
    if (index < 0 || static_cast<size_t>(index) >= texts.size())
        throw std::out_of_range("FakeMenuListButton::choose: no item at that index");
    std::fill(checks.begin(), checks.end(), false);
    checks[static_cast<size_t>(index)] = true;
    // A copy: the listener may refill the list.
    const std::wstring chosen = texts[static_cast<size_t>(index)];
    selected_index_changed.raise(this, chosen, index);
}

bool FakeMenuListButton::choose(const std::wstring& value)
{
    const auto found = std::find(texts.begin(), texts.end(), value);
    if (found == texts.end())
        return false;
    choose(static_cast<int>(found - texts.begin()));
    return true;
}

std::vector<std::wstring> FakeMenuListButton::checkedItems() const
{
    std::vector<std::wstring> result;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (checks[i])
            result.push_back(texts[i]);
    }
    return result;
}

} // namespace uitest
