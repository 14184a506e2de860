/*
 * Builds and prunes a three-level tool strip of tabs, groups and buttons on demand. An added
 * button travels down from the tab strip to a page and then a group, each looked up by text and
 * created when the lookup fails. Removal takes the same path and prunes on the way back: each
 * level checks whether its child has become empty and drops it. The Qt layouts themselves are the
 * record of what exists, so an item must leave its layout before the emptiness check above it
 * runs.
 */
#include "ui/chrome/ribbon.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace QtGui {

namespace {

// Takes the widget out of its layout and its parent now, and deletes it from the event loop.
void retire(QWidget* widget)
{
    // A widget without a parent counts as a top-level window, so it is hidden before it is
    // detached.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

bool ribbonTextsMatch(const QString& a, const QString& b)
{
    // QString::toLower does not depend on the system locale, so the same texts match everywhere:
    // "Measure" equals "MEASURE", but a differing space or accent makes another name.
    return a.toLower() == b.toLower();
}

RibbonButtonGroup::RibbonButtonGroup(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("RibbonButtonGroup"));
    resize(150, 37);
    setWindowTitle(QCoreApplication::translate("RibbonButtonGroup", "Form"));

    // The grid has two cells: the button row, nested in a vertical layout that supplies its
    // margins, and to its right the separator line.
    gridLayout_ = new QGridLayout(this);
    gridLayout_->setObjectName(QStringLiteral("gridLayout"));
    gridLayout_->setSpacing(0);
    gridLayout_->setContentsMargins(0, 0, 0, 0);

    verticalLayout_ = new QVBoxLayout();
    verticalLayout_->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout_->setSpacing(0);
    verticalLayout_->setContentsMargins(2, 2, 2, 0);

    horizontalLayout_ = new QHBoxLayout();
    horizontalLayout_->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout_->setSpacing(0);
    verticalLayout_->addLayout(horizontalLayout_);
    gridLayout_->addLayout(verticalLayout_, 0, 0);

    verticalLine_ = new QFrame(this);
    verticalLine_->setObjectName(QStringLiteral("verticalLine"));
    verticalLine_->setFrameShape(QFrame::VLine);
    verticalLine_->setFrameShadow(QFrame::Plain);
    verticalLine_->setFixedWidth(1);
    verticalLine_->setStyleSheet(QStringLiteral(" background-color: #565656;"));
    gridLayout_->addWidget(verticalLine_, 0, 1);
}

void RibbonButtonGroup::addButton(QToolButton* button)
{
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // No width of its own below its label's: the layout would squeeze the label into an
    // ellipsis ("Mic…ope") where the row is too wide for the window, which it scrolls instead.
    button->setMinimumSize(0, 48);
    button->setAutoRaise(true);
    // The pictures' own size, and a narrow gap between the buttons: wider, a row of thirteen
    // buttons (the Measure tab) would not fit the first start's window in every language.
    button->setIconSize(QSize(48, 48));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setStyleSheet(QStringLiteral("QToolButton{margin: 0px 2px 0px 0px;}"));
    // The layout is already installed on the group, so adding the button also makes the group its
    // parent.
    horizontalLayout_->addWidget(button);
}

void RibbonButtonGroup::removeButton(const QString& name)
{
    for (int i = 0; i < horizontalLayout_->count(); ++i) {
        QWidget* button = horizontalLayout_->itemAt(i)->widget();
        if (button && ribbonTextsMatch(button->objectName(), name)) {
            // takeAt hands over the layout item, which does not own its widget: the item is
            // deleted here and the button separately. The count drops at once, which the page's
            // emptiness check relies on.
            delete horizontalLayout_->takeAt(i);
            retire(button);
            return;
        }
    }
}

int RibbonButtonGroup::buttonCount() const
{
    return horizontalLayout_->count();
}

RibbonTabContent::RibbonTabContent(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("RibbonTabContent"));
    resize(400, 120);
    setWindowTitle(QCoreApplication::translate("RibbonTabContent", "Form"));

    gridLayout_ = new QGridLayout(this);
    gridLayout_->setObjectName(QStringLiteral("gridLayout"));
    gridLayout_->setSpacing(0);
    gridLayout_->setContentsMargins(0, 0, 0, 0);

    scrollArea_ = new QScrollArea(this);
    scrollArea_->setObjectName(QStringLiteral("ribbonTabScrollArea"));
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setFrameShadow(QFrame::Plain);
    scrollArea_->setLineWidth(0);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content grows to fill the viewport but does not shrink below its layout's minimum, and
    // that is what makes a long row scroll sideways.
    scrollArea_->setWidgetResizable(true);

    scrollAreaContent_ = new QWidget();
    scrollAreaContent_->setObjectName(QStringLiteral("ribbonTabScrollAreaContent"));
    scrollAreaContent_->setGeometry(QRect(0, 0, 400, 104));

    gridLayout2_ = new QGridLayout(scrollAreaContent_);
    gridLayout2_->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout2_->setSpacing(0);
    gridLayout2_->setContentsMargins(0, 4, 0, 0);

    groupsLayout_ = new QHBoxLayout();
    groupsLayout_->setObjectName(QStringLiteral("ribbonHorizontalLayout"));
    groupsLayout_->setSpacing(0);
    groupsLayout_->setContentsMargins(0, 3, 0, 0);
    gridLayout2_->addLayout(groupsLayout_, 0, 0);

    // The expanding spacer takes the width left over in the second column, which keeps the groups
    // packed at the left.
    spacer_ = new QWidget(scrollAreaContent_);
    spacer_->setObjectName(QStringLiteral("spacer"));
    spacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    gridLayout2_->addWidget(spacer_, 0, 1);

    // The content's layout has to exist before setWidget, which also gives the scroll area
    // ownership of the content.
    scrollArea_->setWidget(scrollAreaContent_);
    gridLayout_->addWidget(scrollArea_, 0, 0);
    // The scroll bar comes and goes with the window's width: the page's height follows it.
    QObject::connect(scrollArea_->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
                     [this](int, int) { updateGeometry(); });
}

QSize RibbonTabContent::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    // A row that scrolls has its scroll bar below the buttons, not over their labels.
    const QScrollBar* bar = scrollArea_->horizontalScrollBar();
    // The range decides, not the bar's visibility, since a page on a background tab has no visible
    // bar. A row 900 wide in a viewport of 700 has a maximum of 200, so the bar's height is added;
    // a row that fits has 0.
    if (bar->maximum() > 0)
        hint.rheight() += bar->sizeHint().height();
    return hint;
}

// Grows by the same amount as sizeHint, so that a parent layout short of height cannot squeeze the
// bar's room away.
QSize RibbonTabContent::minimumSizeHint() const
{
    QSize hint = QWidget::minimumSizeHint();
    const QScrollBar* bar = scrollArea_->horizontalScrollBar();
    if (bar->maximum() > 0)
        hint.rheight() += bar->sizeHint().height();
    return hint;
}

RibbonButtonGroup* RibbonTabContent::group(int index) const
{
    // itemAt gives null for an index past the end, so callers get null there as well as for an
    // item that is not a group.
    QLayoutItem* item = groupsLayout_->itemAt(index);
    return item ? dynamic_cast<RibbonButtonGroup*>(item->widget()) : nullptr;
}

RibbonButtonGroup* RibbonTabContent::findGroup(const QString& title) const
{
    for (int i = 0; i < groupsLayout_->count(); ++i) {
        RibbonButtonGroup* each = group(i);
        if (each && ribbonTextsMatch(each->title(), title))
            return each;
    }
    return nullptr;
}

void RibbonTabContent::addButton(const QString& groupTitle, QToolButton* button)
{
    RibbonButtonGroup* target = findGroup(groupTitle);
    if (!target) {
        target = new RibbonButtonGroup();
        target->setTitle(groupTitle);
        // The new group has no parent until this call gives it one. Stretch 0 leaves spare width
        // to the spacer, and the empty alignment lets the group fill its cell.
        groupsLayout_->addWidget(target, 0, Qt::Alignment());
    }
    target->addButton(button);
}

void RibbonTabContent::removeButton(const QString& groupTitle, const QString& button)
{
    RibbonButtonGroup* target = findGroup(groupTitle);
    if (!target)
        return;
    target->removeButton(button);
    // Searching again by title finds the same group, because findGroup and removeGroup both take
    // the first match from the left.
    if (target->buttonCount() == 0)
        removeGroup(groupTitle);
}

void RibbonTabContent::removeGroup(const QString& groupTitle)
{
    for (int i = 0; i < groupsLayout_->count(); ++i) {
        RibbonButtonGroup* each = group(i);
        if (each && ribbonTextsMatch(each->title(), groupTitle)) {
            delete groupsLayout_->takeAt(i);
            // Buttons still in the group are its children and are deleted along with it.
            retire(each);
            return;
        }
    }
}

int RibbonTabContent::groupCount() const
{
    return groupsLayout_->count();
}

Ribbon::Ribbon(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("Ribbon"));
    setAutoFillBackground(true);
    setIconSize(QSize(0, 0));
}

RibbonTabContent* Ribbon::addTab(const QString& text)
{
    auto* page = new RibbonTabContent();
    // Qualified because this class's addTab hides the base one. The tab widget takes ownership of
    // the page.
    QTabWidget::addTab(page, text);
    return page;
}

int Ribbon::findTabIndex(const QString& text) const
{
    for (int i = 0; i < count(); ++i) {
        if (ribbonTextsMatch(tabText(i), text))
            return i;
    }
    return -1;
}

RibbonTabContent* Ribbon::findTab(const QString& text) const
{
    const int index = findTabIndex(text);
    return index < 0 ? nullptr : dynamic_cast<RibbonTabContent*>(widget(index));
}

void Ribbon::addButton(const QString& tab, const QString& group, QToolButton* button)
{
    RibbonTabContent* page = findTab(tab);
    if (!page)
        page = addTab(tab);
    page->addButton(group, button);
}

// Taking away the last button of a tab's last group removes the button, the group and the tab
// within this one call.
void Ribbon::removeButton(const QString& tab, const QString& group, const QString& button)
{
    RibbonTabContent* page = findTab(tab);
    if (!page)
        return;
    page->removeButton(group, button);
    if (page->groupCount() == 0) {
        const int index = findTabIndex(tab);
        if (index >= 0) {
            // removeTab does not delete the page, and afterwards the index no longer refers to it,
            // so the pointer is fetched first.
            QWidget* emptied = widget(index);
            removeTab(index);
            retire(emptied);
        }
    }
}

} // namespace QtGui
