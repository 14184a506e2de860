// The ribbon: tabs, groups and buttons known by their texts, matched without regard to case.
#include "ui/chrome/qt_menu_button.h"
#include "ui/chrome/ribbon.h"

#include "ui_test_support.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using QtGui::Ribbon;
using QtGui::RibbonButtonGroup;
using QtGui::RibbonTabContent;

// Fills a ribbon by tab, group and button names and reads the result back through its tab texts,
// pages and groups. Adding a button creates the tab and group it names unless they exist already,
// and removing the last button takes them away again, so the tests follow counts and order through
// both directions. Later tests check what the ribbon sets on a button it receives and, in a shown
// window, how a row that is too wide is laid out.
class RibbonTest : public uitest::QtTest {
protected:
    // Made without a parent, so that the ribbon can take it over. The object name is set because
    // removeButton finds a button by it; these buttons have no text.
    QToolButton* button(const char* name)
    {
        auto* made = new QToolButton();
        made->setObjectName(QString::fromUtf8(name));
        return made;
    }

    // The tab texts in tab order and as spelled, so a comparison also shows which spelling was
    // kept.
    std::vector<QString> tabs() const
    {
        std::vector<QString> texts;
        for (int i = 0; i < ribbon.count(); ++i)
            texts.push_back(ribbon.tabText(i));
        return texts;
    }

    Ribbon ribbon;
};

TEST_F(RibbonTest, ButtonsJoinTabsAndGroupsWhateverTheirLetterCase)
{
    ribbon.addTab(QStringLiteral("capture"));
    ribbon.addButton(QStringLiteral("Capture"), QStringLiteral("General"), button("Snap"));
    // The button joined the existing tab, which keeps the spelling it was first given.
    EXPECT_EQ(tabs(), std::vector<QString>{QStringLiteral("capture")});

    RibbonTabContent* page = ribbon.findTab(QStringLiteral("CAPTURE"));
    ASSERT_NE(page, nullptr);
    ribbon.addButton(QStringLiteral("capture"), QStringLiteral("A"), button("a1"));
    ribbon.addButton(QStringLiteral("capture"), QStringLiteral("B"), button("b1"));
    ribbon.addButton(QStringLiteral("capture"), QStringLiteral("a"), button("a2"));
    // The group "a" is the earlier "A": a2 joins a1 there, although B was added in between. That
    // leaves General, A with two buttons and B with one, in the order they first appeared.
    ASSERT_EQ(page->groupCount(), 3);
    EXPECT_EQ(page->group(0)->title(), QStringLiteral("General"));
    EXPECT_EQ(page->group(1)->title(), QStringLiteral("A"));
    EXPECT_EQ(page->group(1)->buttonCount(), 2);
    EXPECT_EQ(page->group(2)->title(), QStringLiteral("B"));
    EXPECT_EQ(page->group(2)->buttonCount(), 1);
}

TEST_F(RibbonTest, TheLastButtonTakesItsGroupAndTabWithIt)
{
    // A tab made without buttons. It has to outlast View below, since only the removal of a last
    // button takes a tab away.
    ribbon.addTab(QStringLiteral("Device"));
    ribbon.addButton(QStringLiteral("View"), QStringLiteral("Zoom"), button("In"));
    ribbon.addButton(QStringLiteral("View"), QStringLiteral("Zoom"), button("Out"));
    ribbon.addButton(QStringLiteral("View"), QStringLiteral("Turn"), button("Left"));
    ASSERT_EQ(tabs(), (std::vector<QString>{QStringLiteral("Device"), QStringLiteral("View")}));

    ribbon.removeButton(QStringLiteral("view"), QStringLiteral("zoom"), QStringLiteral("in"));
    // Out still holds the Zoom group, so both groups remain although In has gone.
    EXPECT_EQ(ribbon.findTab(QStringLiteral("View"))->groupCount(), 2);
    ribbon.removeButton(QStringLiteral("View"), QStringLiteral("Zoom"), QStringLiteral("Out"));
    // Zoom went with its last button, while Turn still keeps the tab.
    EXPECT_EQ(ribbon.findTab(QStringLiteral("View"))->groupCount(), 1);
    ribbon.removeButton(QStringLiteral("View"), QStringLiteral("Turn"), QStringLiteral("Left"));
    EXPECT_EQ(tabs(), std::vector<QString>{QStringLiteral("Device")});

    // Added again, tab and group come back at the end.
    ribbon.addButton(QStringLiteral("View"), QStringLiteral("Zoom"), button("In"));
    EXPECT_EQ(tabs(), (std::vector<QString>{QStringLiteral("Device"), QStringLiteral("View")}));
    EXPECT_EQ(ribbon.findTab(QStringLiteral("View"))->group(0)->title(), QStringLiteral("Zoom"));
}

TEST_F(RibbonTest, RemovingAnUnknownNameChangesNothing)
{
    ribbon.addButton(QStringLiteral("Capture"), QStringLiteral("General"), button("Snap"));
    // Each of the three calls has one wrong name, first the button, then the group, then the tab,
    // while the other two names fit. A match on part of the path must not remove Snap.
    ribbon.removeButton(QStringLiteral("Capture"), QStringLiteral("General"), QStringLiteral("Shot"));
    ribbon.removeButton(QStringLiteral("Capture"), QStringLiteral("Other"), QStringLiteral("Snap"));
    ribbon.removeButton(QStringLiteral("Other"), QStringLiteral("General"), QStringLiteral("Snap"));
    ASSERT_NE(ribbon.findTab(QStringLiteral("Capture")), nullptr);
    EXPECT_EQ(ribbon.findTab(QStringLiteral("Capture"))->group(0)->buttonCount(), 1);
}

TEST_F(RibbonTest, RemovalMatchesTheObjectNameWithoutCaseAndDeletesTheButton)
{
    // A QPointer becomes null when its object is deleted, so it can tell a button that is merely
    // detached from one that is gone.
    QPointer<QToolButton> upper = button("SNAP");
    ribbon.addButton(QStringLiteral("Capture"), QStringLiteral("General"), upper);
    // Keeps the group and tab alive after the removal, so that group(0) can still be read.
    ribbon.addButton(QStringLiteral("Capture"), QStringLiteral("General"), button("Other"));
    ribbon.removeButton(QStringLiteral("Capture"), QStringLiteral("General"), QStringLiteral("Snap"));
    EXPECT_EQ(ribbon.findTab(QStringLiteral("Capture"))->group(0)->buttonCount(), 1);
    // Out of the ribbon at once, deleted from the event loop (a button may remove itself from
    // its own click).
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->parent(), nullptr);
    uitest::processEvents();
    EXPECT_FALSE(upper);
}

TEST_F(RibbonTest, ButtonsAreDressedAsRibbonButtons)
{
    QToolButton* made = button("Snap");
    ribbon.addButton(QStringLiteral("Capture"), QStringLiteral("General"), made);
    // A minimum width of 0 sets no lower limit in Qt, so only the height is held, at 48 or more.
    EXPECT_EQ(made->minimumSize(), QSize(0, 48));
    EXPECT_TRUE(made->autoRaise());
    EXPECT_EQ(made->iconSize(), QSize(48, 48));
    EXPECT_EQ(made->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(made->styleSheet(), QStringLiteral("QToolButton{margin: 0px 2px 0px 0px;}"));

    RibbonTabContent* page = ribbon.findTab(QStringLiteral("Capture"));
    EXPECT_EQ(page->objectName(), QStringLiteral("RibbonTabContent"));
    // The scroll area and the line are looked up by object name, so renaming either in the ribbon
    // breaks these checks.
    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("ribbonTabScrollArea"));
    ASSERT_NE(scroll, nullptr);
    // Too many groups scroll sideways, never up and down.
    EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto* line = page->group(0)->findChild<QFrame*>(QStringLiteral("verticalLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->styleSheet(), QStringLiteral(" background-color: #565656;"));
}

} // namespace

namespace {

// A row wider than the window scrolls sideways; no button is squeezed below the width its label
// needs (a squeezed label is cut to an ellipsis), list buttons with their arrow included.
TEST_F(RibbonTest, ARowTooWideForTheWindowScrollsAndKeepsEveryLabelWhole)
{
    std::vector<QToolButton*> made;
    for (const wchar_t* label : {L"Microscope", L"Appearance", L"Save", L"Load", L"Export CSV", L"Select", L"Line",
                                 L"Multiline", L"Polygon", L"Rectangle", L"Circle", L"Angle", L"Eraser"}) {
        made.push_back(new app::QtMenuButton(label));
        ribbon.addButton(QStringLiteral("Measure"), QStringLiteral("Tools"), made.back());
    }
    for (const wchar_t* label : {L"Binning/Skipping", L"Pixel Format"}) {
        made.push_back(new app::QtMenuListButton(label));
        ribbon.addButton(QStringLiteral("Measure"), QStringLiteral("Lists"), made.back());
    }
    // Far narrower than the fifteen buttons need. The ribbon must also be shown and its events run
    // before the widths and the scroll range below mean anything.
    ribbon.resize(400, 140);
    ribbon.show();
    uitest::processEvents();
    auto* scroll = ribbon.findTab(QStringLiteral("Measure"))->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The range is above 0 only when the row is wider than the visible part. Without this check a
    // row that happened to fit would pass the width checks and prove nothing about squeezing.
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0) << "the row does not scroll";
    for (QToolButton* button : made) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width());
        // The check above compares the width with the button's own hint, so a hint that is too
        // small would pass it. This one ties the hint to the measured width of the label.
        EXPECT_GE(button->sizeHint().width(), button->fontMetrics().horizontalAdvance(button->text()) + 2);
    }
}

} // namespace
