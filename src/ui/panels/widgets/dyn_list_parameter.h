#pragma once

#include "helper/event.h"

#include <QtWidgets/QFrame>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace app::QtView {

// An editable list of names: a line edit that renames the current entry, the list, and the
// buttons "Add" and "Remove". Names stay unique and the list never becomes empty through
// "Remove". Its events are raised without a sender.
class DynListParameter : public QFrame {
public:
    DynListParameter(const std::vector<std::wstring>& items, const std::wstring& selected, QWidget* parent = nullptr);

    // Replaces the entries; the selected text stays selected when the new list has it,
    // otherwise the first entry becomes current.
    void setItems(const std::vector<std::wstring>& items);
    // Makes the first entry equal to text current; a text that is no entry changes nothing.
    void selectItem(const std::wstring& text);
    // base followed by the smallest number from 0 up that makes a name no entry has.
    std::wstring uniqueItemName(const std::wstring& base) const;

    const std::vector<std::wstring>& items() const { return items_; }
    // The entry last selected through setItems, selectItem or "Add"; a click in the list does
    // not change it.
    const std::wstring& selectedText() const { return selected_; }

    // The current entry changed (user, program, "Add", "Remove", refill).
    Event<std::wstring> item_selected;
    // The line edit renamed the current entry (row, new name); also raised with the unchanged
    // name when a newly current entry's name is put into the line edit.
    Event<int, std::wstring> item_renamed;
    Event<std::wstring> item_added;
    Event<std::wstring> item_removed;

    QLineEdit* lineEdit() const { return lineEdit_; }
    QListWidget* listWidget() const { return list_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* removeButton() const { return removeButton_; }

private:
    void currentItemChanged();
    void textEdited(const QString& text);
    void addPressed();
    void removePressed();

    std::vector<std::wstring> items_;
    std::wstring selected_;
    QLineEdit* lineEdit_;
    QListWidget* list_;
    QPushButton* addButton_;
    QPushButton* removeButton_;
};

} // namespace app::QtView
