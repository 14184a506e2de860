/*
 * Builds a tree whose top-level rows are pages with a header button, each with a child row that
 * carries the content frame. A press on a closed header expands the item and raises page_expanded,
 * on which the accordion closes other pages in exclusive mode; the tree's own signals set the
 * arrows. The tree owns the items, while pages_ merely lists them and must be emptied along with
 * it.
 */
#include "ui/panels/widgets/qt_accordion.h"

#include "ui/panels/widgets/qt_category_button.h"
#include "ui/panels/widgets/slot_guard.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace app::QtView {

QtAccordionPage::QtAccordionPage(QtAccordion* accordion, const std::wstring& name)
    : QTreeWidgetItem(Type), name_(name), button_(new QtCategoryButton(this, name)), content_(nullptr),
      frame_(nullptr), layout_(nullptr)
{
    // The item has to be in the tree before setItemWidget, which needs its place there; the view
    // then owns the button. The same order holds for the content row below.
    accordion->addTopLevelItem(this);
    accordion->setItemWidget(this, 0, button_);

    frame_ = new QFrame();
    frame_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout_ = new QVBoxLayout(frame_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    content_ = new QTreeWidgetItem();
    content_->setDisabled(true);
    addChild(content_);
    accordion->setItemWidget(content_, 0, frame_);
}

void QtAccordionPage::updateSizeHint()
{
    QSize sum(0, 0);
    for (int i = 0; i < layout_->count(); ++i) {
        QWidget* widget = layout_->itemAt(i)->widget();
        if (!widget)
            continue;
        widget->updateGeometry();
        widget->repaint();
        // Uses current sizes, not hints, so the widgets must have their final size by now: two
        // grids 56 and 96 high make the row 152 high.
        sum += widget->size();
    }
    content_->setSizeHint(0, sum);
    frame_->update();
    layout_->update();
}

QtAccordion::QtAccordion(QWidget* parent) : QTreeWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setRootIsDecorated(true);
    setIndentation(0);
    setHeaderHidden(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(16);
    // The arrows follow the tree, so a page opened or closed in code shows it too.
    QObject::connect(this, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        guardSlot("QtAccordion: item expanded", [&] { showArrow(item, true); });
    });
    QObject::connect(this, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) {
        guardSlot("QtAccordion: item collapsed", [&] { showArrow(item, false); });
    });
}

void QtAccordion::showArrow(QTreeWidgetItem* item, bool expanded)
{
    // Content rows are plain items of another type, so the check keeps the static_cast to real
    // pages.
    if (item && item->type() == QtAccordionPage::Type)
        static_cast<QtAccordionPage*>(item)->button()->showExpanded(expanded);
}

QtAccordionPage* QtAccordion::addPage(const std::wstring& name)
{
    auto* page = new QtAccordionPage(this, name);
    pages_.push_back(page);
    // Raised by a press on the header, not by setExpanded, so code can open several pages even in
    // exclusive mode.
    page->button()->page_expanded += [this, page](IViewBase*) { openedByHeader(page); };
    return page;
}

void QtAccordion::openedByHeader(const QtAccordionPage* page)
{
    if (multipleOpen_)
        return;
    // Pages of the same name belong together (a category shown more than once) and stay.
    for (QtAccordionPage* other : pages_) {
        if (other->name() != page->name())
            other->setExpanded(false);
    }
}

// Hides QTreeWidget::clear, which is not virtual: called through a base pointer, that one would
// leave pages_ pointing at deleted items.
void QtAccordion::clear()
{
    // The header buttons and content frames go with their rows (the view deletes them later).
    pages_.clear();
    QTreeWidget::clear();
}

} // namespace app::QtView
