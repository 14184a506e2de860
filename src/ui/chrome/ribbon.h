#pragma once

#include <QtCore/QString>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QWidget>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The tabbed tool strip at the top of the main window: tabs hold groups, groups hold tool
// buttons. Tabs, groups and buttons are known by their visible texts (a button by its object
// name), compared without regard to letter case; the first match in layout order wins. Tabs
// and groups appear with their first button and go with their last.
//
// A removed button, group or tab page leaves the layout at once and is deleted from the event
// loop, so a button's own click may remove it.
namespace QtGui {

// One group of buttons in a row, closed by a thin vertical line. Its title only identifies it.
class RibbonButtonGroup : public QWidget {
public:
    explicit RibbonButtonGroup(QWidget* parent = nullptr);

    void setTitle(const QString& title) { title_ = title; }
    const QString& title() const { return title_; }

    // Appends the button, sized and styled as a ribbon button; the group owns it from then on.
    void addButton(QToolButton* button);
    // Removes the first button whose object name matches; an unknown name changes nothing.
    void removeButton(const QString& name);
    int buttonCount() const;

private:
    QString title_;
    QGridLayout* gridLayout_;
    QVBoxLayout* verticalLayout_;
    QHBoxLayout* horizontalLayout_;
    QFrame* verticalLine_;
};

// One tab page: a row of groups, left-aligned, scrolling sideways when the window is too
// narrow for them.
class RibbonTabContent : public QWidget {
public:
    explicit RibbonTabContent(QWidget* parent = nullptr);

    // Adds the button to the group of that title, made at the right end when there is none.
    void addButton(const QString& group, QToolButton* button);
    // Removes the button from the group; a group left empty goes too.
    void removeButton(const QString& group, const QString& button);
    // Removes the first group of that title.
    void removeGroup(const QString& group);
    int groupCount() const;

    RibbonButtonGroup* group(int index) const;
    RibbonButtonGroup* findGroup(const QString& title) const;

    // The row's, with room for the scroll bar below it while the row is wider than the page.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QGridLayout* gridLayout_;
    QScrollArea* scrollArea_;
    QWidget* scrollAreaContent_;
    QGridLayout* gridLayout2_;
    QHBoxLayout* groupsLayout_;
    QWidget* spacer_;
};

class Ribbon : public QTabWidget {
public:
    explicit Ribbon(QWidget* parent = nullptr);

    // Appends a tab with that text.
    RibbonTabContent* addTab(const QString& text);
    // Adds the button to that tab and group, made when missing.
    void addButton(const QString& tab, const QString& group, QToolButton* button);
    // Removes the button; a group or tab left empty goes too. Unknown texts change nothing.
    void removeButton(const QString& tab, const QString& group, const QString& button);

    // The page of the first tab whose text matches; null when none does.
    RibbonTabContent* findTab(const QString& text) const;
    int findTabIndex(const QString& text) const;
};

// Whether two texts name the same tab, group or button.
bool ribbonTextsMatch(const QString& a, const QString& b);

} // namespace QtGui
