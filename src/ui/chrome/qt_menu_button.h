#pragma once

#include "ui/chrome/menu_button.h"

#include <QtWidgets/QToolButton>

#include <string>
#include <vector>

class QAction;
class QMenu;

namespace app {

// A ribbon or title-bar button. Made without a parent: the ribbon group or the title bar adopts
// it. Its object name is its item text, by which the ribbon removes it.
class QtMenuButton : public QToolButton, public IMenuButton {
public:
    explicit QtMenuButton(const std::wstring& item);

    // The event, not the Qt signal of the same name (which raises it).
    using IMenuButton::clicked;

    // Under an icon, the label's own width with a pixel on either side.
    QSize sizeHint() const override;

    void setText(const std::wstring& text) override;
    void setToolTip(const std::wstring& text) override;
    void setIcon(const std::wstring& file) override;
    void setEnabled(bool enabled) override;
    void setCheckable(bool checkable) override;
    void setChecked(bool checked) override;
};

// A ribbon or title-bar button with a drop-down list of checkable items.
class QtMenuListButton : public QToolButton, public IMenuListButton {
public:
    // In mode 0 pressing the button opens the list and a chosen item stays checked; in mode 1
    // the button's face clicks on its own, an arrow opens the list, and no item stays checked.
    enum ListMode : int { ChooseItem = 0, MenuButton = 1 };

    explicit QtMenuListButton(const std::wstring& item);

    using IMenuListButton::clicked;

    QSize sizeHint() const override;

    void clear() override;
    void addItem(const std::wstring& text) override;
    std::vector<std::wstring> items() override;
    void setText(const std::wstring& text) override;
    void setIcon(const std::wstring& file) override;
    void setEnabled(bool enabled) override;
    void setSelectedItem(const std::wstring& text) override;

    // 0 or 1 (see ListMode); other values change nothing.
    void setListMode(int mode);
    int listMode() const { return listMode_; }
    QMenu* dropDownMenu() const { return menu_; }

private:
    void itemChosen(QAction* action);
    // The list has closed: a button the pointer has left meanwhile shows no hover shade.
    void forgetHover();

    QMenu* menu_;
    int listMode_ = ChooseItem;
};

} // namespace app
