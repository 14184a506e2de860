/*
 * Keeps items_ and the rows of the list widget parallel, so one index serves both. A change of the
 * current row drives the rest: it raises item_selected and puts the name into the line edit, whose
 * textChanged signal then runs the rename path and raises item_renamed. These handlers run
 * synchronously inside setCurrentRow, so items_ and selected_ have to be up to date before a row
 * is made current.
 */
#include "ui/panels/widgets/dyn_list_parameter.h"

#include "ui/panels/widgets/slot_guard.h"
#include "ui/panels/widgets/widget_styles.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace app::QtView {

DynListParameter::DynListParameter(const std::vector<std::wstring>& items, const std::wstring& selected, QWidget* parent)
    : QFrame(parent), items_(items), selected_(selected), lineEdit_(new QLineEdit(this)), list_(new QListWidget(this)),
      addButton_(nullptr), removeButton_(nullptr)
{
    // Clicking an entry leaves the keyboard focus where it was, so typing can go on in the line
    // edit.
    list_->setFocusPolicy(Qt::NoFocus);

    auto* buttons = new QFrame(this);
    addButton_ = new QPushButton(QStringLiteral("Add"), buttons);
    removeButton_ = new QPushButton(QStringLiteral("Remove"), buttons);
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setSpacing(4);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(addButton_);
    buttonLayout->addWidget(removeButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(lineEdit_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);

    QObject::connect(list_, &QListWidget::currentItemChanged, this, [this] {
        guardSlot("DynListParameter: current item changed", [&] { currentItemChanged(); });
    });
    QObject::connect(lineEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        guardSlot("DynListParameter: text changed", [&] { textEdited(text); });
    });
    QObject::connect(addButton_, &QPushButton::clicked, this, [this] {
        guardSlot("DynListParameter: add", [&] { addPressed(); });
    });
    QObject::connect(removeButton_, &QPushButton::clicked, this, [this] {
        guardSlot("DynListParameter: remove", [&] { removePressed(); });
    });

    // Filled only after the connections exist, so that the first selection also reaches the line
    // edit through the handlers.
    setItems(items_);
    selectItem(selected);
}

void DynListParameter::currentItemChanged()
{
    // There is no current item while the list is being cleared or is empty; the line edit then
    // keeps its text.
    const QListWidgetItem* current = list_->currentItem();
    if (!current)
        return;
    // Copied before the event, because a listener that refills the list deletes the item.
    const QString text = current->text();
    item_selected.raise(nullptr, text.toStdWString());
    lineEdit_->setText(text);
}

void DynListParameter::textEdited(const QString& text)
{
    const int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(items_.size()))
        return;
    const std::wstring name = text.toStdWString();
    for (size_t i = 0; i < items_.size(); ++i) {
        // The entry's own row is skipped, or putting its unchanged name into the line edit would
        // count as a duplicate.
        if (static_cast<int>(i) != row && items_[i] == name) {
            // A duplicate is only marked: with "A" and "B", typing "A" over "B" leaves the entry
            // named "B" until the text is unique again.
            lineEdit_->setStyleSheet(QString::fromLatin1(InvalidLineEditStyle));
            return;
        }
    }
    lineEdit_->setStyleSheet(QString::fromLatin1(ValidLineEditStyle));
    // Stored before item_renamed is raised, so a listener that reads items() finds the new name.
    items_[static_cast<size_t>(row)] = name;
    if (QListWidgetItem* item = list_->item(row))
        item->setText(text);
    item_renamed.raise(nullptr, row, name);
}

std::wstring DynListParameter::uniqueItemName(const std::wstring& base) const
{
    // With "New item0" and "New item2" present, the base "New item" gives "New item1".
    for (unsigned long long n = 0;; ++n) {
        std::wstring candidate = base + std::to_wstring(n);
        if (std::find(items_.begin(), items_.end(), candidate) == items_.end())
            return candidate;
    }
}

void DynListParameter::addPressed()
{
    const std::wstring name = uniqueItemName(L"New item");
    list_->addItem(QString::fromStdWString(name));
    // selectItem below searches items_, so the name has to be stored there first.
    items_.push_back(name);
    item_added.raise(nullptr, name);
    selectItem(name);
    lineEdit_->setFocus();
    // The new name is selected as a whole, so the user's first keystroke replaces it.
    lineEdit_->selectAll();
}

void DynListParameter::removePressed()
{
    const int row = list_->currentRow();
    // Requiring two entries keeps the last one and guarantees a neighbour: for row 0, row 1
    // exists.
    if (row < 0 || items_.size() < 2 || row >= static_cast<int>(items_.size()))
        return;
    const std::wstring name = items_[static_cast<size_t>(row)];
    // The neighbour above (else the one below) becomes current while the removed entry is still
    // there, so the rows the selection and rename handlers see match the items. (Left to the
    // list widget, the current row moves during the removal and the handlers would compare the
    // neighbour's name with the wrong rows.)
    list_->setCurrentRow(row > 0 ? row - 1 : row + 1);
    // A listener may have refilled the list meanwhile; then there is nothing left to remove.
    if (row >= static_cast<int>(items_.size()) || items_[static_cast<size_t>(row)] != name)
        return;
    items_.erase(items_.begin() + row);
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete list_->takeItem(row);
    item_removed.raise(nullptr, name);
}

void DynListParameter::setItems(const std::vector<std::wstring>& items)
{
    items_ = items;
    // A selection missing from the new entries is dropped, and the search below then falls back to
    // row 0.
    if (std::find(items_.begin(), items_.end(), selected_) == items_.end())
        selected_.clear();
    list_->clear();
    // The loop runs over a copy, so it does not depend on items_ staying unchanged while rows are
    // added.
    const std::vector<std::wstring> filling = items_;
    for (const auto& item : filling)
        list_->addItem(QString::fromStdWString(item));
    if (items_.empty())
        return;
    const auto found = std::find(items_.rbegin(), items_.rend(), selected_);
    // The search runs backwards and finds the last match: for "A", "B", "A" with "A" selected, the
    // distance to rend() is 3 and the row 2.
    const int row = found == items_.rend() ? 0 : static_cast<int>(items_.rend() - found) - 1;
    selected_ = items_[static_cast<size_t>(row)];
    // No row is current after the clear, so item_selected is raised even when the same name stays
    // selected.
    list_->setCurrentRow(row);
}

void DynListParameter::selectItem(const std::wstring& text)
{
    const auto it = std::find(items_.begin(), items_.end(), text);
    if (it == items_.end())
        return;
    selected_ = text;
    // If this row is already current, the list widget signals no change and no event follows.
    list_->setCurrentRow(static_cast<int>(it - items_.begin()));
}

} // namespace app::QtView
