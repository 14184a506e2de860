/*
 * Mirrors the combo box's entries in items_ and its current text in selected_. Changes of the
 * box's index, from the user or from code, arrive in currentIndexChanged, which looks up the text
 * and raises value_changed. During a refill that handler runs in the middle of setItems, so items_
 * has to hold the new list before the box is touched.
 */
#include "ui/panels/widgets/list_parameter.h"

#include "ui/panels/widgets/slot_guard.h"

#include <QtWidgets/QListView>

#include <algorithm>

namespace app::QtView {

ListParameter::ListParameter(const std::vector<std::wstring>& items, const std::wstring& selected, QWidget* parent)
    : QComboBox(parent)
{
    setView(new QListView(this));
    // Runs before the signal is connected, so neither the filling nor the selection below raises
    // value_changed.
    setItems(items);
    const auto it = std::find(items_.begin(), items_.end(), selected);
    if (it != items_.end()) {
        setCurrentIndex(static_cast<int>(it - items_.begin()));
        selected_ = selected;
    }
    QObject::connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        guardSlot("ListParameter: current index changed", [&] { currentIndexChanged(index); });
    });
}

void ListParameter::currentIndexChanged(int index)
{
    // An empty list would give std::clamp an upper bound of -1, below its lower one.
    if (items_.empty())
        return;
    // A cleared box reports -1.
    const int last = static_cast<int>(items_.size()) - 1;
    const int i = std::clamp(index, 0, last);
    selected_ = items_[static_cast<size_t>(i)];
    value_changed.raise(this, selected_);
}

void ListParameter::setItems(const std::vector<std::wstring>& items)
{
    // Replaced before clear(), whose index -1 makes the handler take items_[0]: going from {a, b}
    // to {c}, the emptied box already reports c.
    items_ = items;
    selected_.clear();
    clear();
    // A copy: a listener of the notifications below may refill the box.
    const std::vector<std::wstring> filling = items_;
    for (const auto& item : filling)
        addItem(QString::fromStdWString(item));
    if (items_.empty())
        return;
    // The box's index notifications have run meanwhile and set the selected text.
    const auto found = std::find(items_.rbegin(), items_.rend(), selected_);
    const int index = found == items_.rend() ? 0 : static_cast<int>(items_.rend() - found) - 1;
    setCurrentIndex(index);
    selected_ = items_[static_cast<size_t>(index)];
}

void ListParameter::selectItem(const std::wstring& text)
{
    const auto it = std::find(items_.begin(), items_.end(), text);
    if (it == items_.end())
        return;
    const int index = static_cast<int>(it - items_.begin());
    selected_ = text;
    setCurrentIndex(index);
}

} // namespace app::QtView
