#pragma once

#include <QtWidgets/QTreeWidget>

#include <string>
#include <vector>

class QFrame;
class QVBoxLayout;

namespace app::QtView {

class QtAccordion;
class QtCategoryButton;

// One page of the accordion: a header button and, as its only child row, a frame that holds
// the page's content. Open and closed is the tree item's expanded state.
class QtAccordionPage : public QTreeWidgetItem {
public:
    static constexpr int Type = QTreeWidgetItem::UserType + 1;

    // Appends the page to the accordion's tree.
    QtAccordionPage(QtAccordion* accordion, const std::wstring& name);

    const std::wstring& name() const { return name_; }
    // Owners add their widgets (usually property grids) here.
    QVBoxLayout* layout() const { return layout_; }
    QtCategoryButton* button() const { return button_; }
    QTreeWidgetItem* contentItem() const { return content_; }
    QFrame* contentFrame() const { return frame_; }

    // Sizes the content row to the sum of the sizes of the layout's widgets; owners call it
    // after filling or refilling the page.
    void updateSizeHint();

private:
    std::wstring name_;
    QtCategoryButton* button_;
    QTreeWidgetItem* content_;
    QFrame* frame_;
    QVBoxLayout* layout_;
};

// A vertical list of named pages that open and close by their headers. In exclusive mode
// (several open off) opening a page by its header closes the pages of other names.
class QtAccordion : public QTreeWidget {
public:
    explicit QtAccordion(QWidget* parent = nullptr);

    QtAccordionPage* addPage(const std::wstring& name);
    // Removes and deletes every page.
    void clear();
    std::vector<QtAccordionPage*> pages() const { return pages_; }
    void setMultipleOpen(bool multipleOpen) { multipleOpen_ = multipleOpen; }
    bool multipleOpen() const { return multipleOpen_; }

private:
    void openedByHeader(const QtAccordionPage* page);
    static void showArrow(QTreeWidgetItem* item, bool expanded);

    std::vector<QtAccordionPage*> pages_;
    bool multipleOpen_ = true;
};

} // namespace app::QtView
