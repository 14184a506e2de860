/*
 * Checks an accordion built on a tree widget, where each page is a tree item with a header button
 * and a single child item that carries the content frame. The tests add pages, then open and close
 * them either by a mouse press on the header or by setExpanded in code, and compare the expanded
 * state, the events and the arrow picture. The two ways differ: only a header press closes other
 * pages in exclusive mode, while the arrow follows both. Pictures come from an application context
 * that has to be installed before the accordion is built. The last test loads the real arrow files
 * instead.
 */
#include "ui/panels/widgets/qt_accordion.h"
#include "ui/panels/widgets/qt_category_button.h"

#include "helper/directories.h"
#include "helper/utf8.h"
#include "ui/panels/panels_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QFrame>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using app::QtView::QtAccordion;
using app::QtView::QtAccordionPage;
using panelstest::pictureOf;

namespace {

// Provides a shown accordion whose pictures come from PictureContext, so that the colour of an
// icon tells which arrow it is.
class AccordionTest : public panelstest::QtTest {
protected:
    // Runs after the members are built, so the accordion is already shown when a test adds its
    // first page.
    void SetUp() override { accordion_.show(); }

    // The header answers on pressed, as the mouse goes down.
    static void pressHeader(QtAccordionPage* page) { QTest::mousePress(page->button(), Qt::LeftButton); }

    // The order of these three matters: the context is made, then installed, then the accordion is
    // built, and destruction runs in reverse, so the accordion goes first. The fixture keeps its
    // own pointer to read the picture requests.
    std::shared_ptr<panelstest::PictureContext> context_ = std::make_shared<panelstest::PictureContext>();
    testsupport::ScopedApplicationContext installed_{context_};
    QtAccordion accordion_;
};

TEST_F(AccordionTest, NewPageIsClosedWithItsHeaderAndContent)
{
    EXPECT_EQ(accordion_.indentation(), 0);
    EXPECT_TRUE(accordion_.isHeaderHidden());
    EXPECT_TRUE(accordion_.rootIsDecorated());
    EXPECT_EQ(accordion_.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_EQ(accordion_.verticalScrollBar()->singleStep(), 16);
    EXPECT_TRUE(accordion_.multipleOpen());

    QtAccordionPage* page = accordion_.addPage(L"Exposure");
    EXPECT_EQ(page->name(), L"Exposure");
    EXPECT_FALSE(page->isExpanded());
    EXPECT_EQ(accordion_.itemWidget(page, 0), page->button());
    EXPECT_EQ(page->button()->text(), "Exposure");
    EXPECT_EQ(page->button()->styleSheet(),
              "QPushButton { background-color: #252526;text-align: left;padding-left: 4px;border: none;}");
    EXPECT_EQ(page->button()->minimumHeight(), 28);
    EXPECT_EQ(pictureOf(page->button()->icon()), L"arrow-left.png");
    // Looks at the latest request only, so pictures asked for earlier do not matter.
    EXPECT_EQ(context_->pixmapRequests().back(), L"arrow-left.png");

    // An assertion that stops the test, because the lines below use the child.
    ASSERT_EQ(page->childCount(), 1);
    EXPECT_EQ(page->child(0), page->contentItem());
    // The item only holds the frame's place in the tree; being disabled, it cannot be selected
    // like an ordinary row.
    EXPECT_TRUE(page->contentItem()->isDisabled());
    EXPECT_EQ(accordion_.itemWidget(page->contentItem(), 0), page->contentFrame());
    EXPECT_EQ(page->contentFrame()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(page->layout()->spacing(), 0);
    EXPECT_EQ(page->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(accordion_.pages(), std::vector<QtAccordionPage*>{page});
}

TEST_F(AccordionTest, ArrowsFollowTheTreeAlsoInCode)
{
    QtAccordionPage* page = accordion_.addPage(L"A");
    // No header is pressed here, so the arrow has to react to the tree's own change of state and
    // not just to the button.
    page->setExpanded(true);
    EXPECT_EQ(pictureOf(page->button()->icon()), L"arrow-down.png");
    page->setExpanded(false);
    EXPECT_EQ(pictureOf(page->button()->icon()), L"arrow-left.png");
    pressHeader(page);
    EXPECT_EQ(pictureOf(page->button()->icon()), L"arrow-down.png");
}

TEST_F(AccordionTest, HeaderOpensAndClosesItsPage)
{
    QtAccordionPage* page = accordion_.addPage(L"A");
    std::vector<std::string> events;
    page->button()->page_expanded += [&](app::IViewBase* sender) {
        EXPECT_EQ(sender, static_cast<app::IViewBase*>(page->button()));
        events.push_back("expanded");
    };
    page->button()->page_collapsed += [&](app::IViewBase*) { events.push_back("collapsed"); };

    // A press without a release is enough. Each press flips the page and raises exactly one event,
    // which the growing list shows.
    pressHeader(page);
    EXPECT_TRUE(page->isExpanded());
    EXPECT_EQ(events, std::vector<std::string>{"expanded"});
    pressHeader(page);
    EXPECT_FALSE(page->isExpanded());
    EXPECT_EQ(events, (std::vector<std::string>{"expanded", "collapsed"}));
}

TEST_F(AccordionTest, ExclusiveModeClosesOtherNamesOnAHeaderPressOnly)
{
    accordion_.setMultipleOpen(false);
    QtAccordionPage* a = accordion_.addPage(L"A");
    QtAccordionPage* b = accordion_.addPage(L"B");
    // Names need not be unique. Exclusive mode goes by name and not by page, so the two B pages
    // form a group that can be open together.
    QtAccordionPage* sameB = accordion_.addPage(L"B");

    pressHeader(a);
    pressHeader(b);
    EXPECT_FALSE(a->isExpanded());
    EXPECT_TRUE(b->isExpanded());

    // A page of the same name survives the other's opening.
    pressHeader(sameB);
    EXPECT_TRUE(b->isExpanded());
    EXPECT_TRUE(sameB->isExpanded());

    // Opened in code, nothing else closes.
    a->setExpanded(true);
    EXPECT_TRUE(b->isExpanded());
    EXPECT_TRUE(sameB->isExpanded());

    pressHeader(a); // open: closes it
    pressHeader(a); // closed: opens it and closes both B pages
    EXPECT_TRUE(a->isExpanded());
    EXPECT_FALSE(b->isExpanded());
    EXPECT_FALSE(sameB->isExpanded());
    // A page closed by the opening of another gets its closed arrow back too, not only the page
    // whose header was pressed.
    EXPECT_EQ(pictureOf(b->button()->icon()), L"arrow-left.png");
}

// Never calls setMultipleOpen, so it covers the mode a new accordion starts with.
TEST_F(AccordionTest, SeveralOpenByDefault)
{
    QtAccordionPage* a = accordion_.addPage(L"A");
    QtAccordionPage* b = accordion_.addPage(L"B");
    pressHeader(a);
    pressHeader(b);
    EXPECT_TRUE(a->isExpanded());
    EXPECT_TRUE(b->isExpanded());
}

TEST_F(AccordionTest, ClearDeletesEveryPage)
{
    // Clearing an accordion that has no pages must work as well.
    accordion_.clear();
    EXPECT_TRUE(accordion_.pages().empty());

    QtAccordionPage* page = accordion_.addPage(L"A");
    auto* child = new QFrame();
    page->layout()->addWidget(child);
    // A QPointer turns null when its object is deleted, so it can be asked after the page is gone.
    // The plain page and child pointers must not be used after clear.
    const QPointer<QFrame> watched(child);
    accordion_.addPage(L"B");
    accordion_.clear();
    EXPECT_TRUE(accordion_.pages().empty());
    EXPECT_EQ(accordion_.topLevelItemCount(), 0);
    // Deletions may be deferred, and processEvents delivers those as well; checked before this
    // call, the frame could still exist.
    processEvents();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(AccordionTest, SizeHintIsTheSumOfTheContentSizes)
{
    QtAccordionPage* page = accordion_.addPage(L"A");
    auto* first = new QFrame();
    auto* second = new QFrame();
    page->layout()->addWidget(first);
    page->layout()->addWidget(second);
    first->resize(200, 60);
    second->resize(150, 40);
    page->updateSizeHint();
    // Widths and heights are both added up: 200x60 and 150x40 give 350x100. The expectation reads
    // the sizes back from the frames, so it holds even if a resize is adjusted.
    EXPECT_EQ(page->contentItem()->sizeHint(0), QSize(first->width() + second->width(), first->height() + second->height()));
}

// A fixture of its own, because AccordionTest would install a picture context.
class AccordionWithoutContext : public panelstest::QtTest {};

TEST_F(AccordionWithoutContext, PagesHaveNoIcon)
{
    // Installed before the accordion is built, so neither adding nor expanding a page finds a
    // context to load an arrow from.
    testsupport::ScopedApplicationContext none(nullptr);
    QtAccordion accordion;
    QtAccordionPage* page = accordion.addPage(L"A");
    EXPECT_TRUE(page->button()->icon().isNull());
    // Expanding normally swaps the arrow, so this step has to get by without a context too.
    page->setExpanded(true);
    EXPECT_TRUE(page->button()->icon().isNull());
}

// The arrows are pictures of our own in the data directory.
TEST(PanelData, ArrowPicturesLoad)
{
    // A plain TEST has no fixture to create the Qt application, so it does so itself; further
    // calls return at once.
    panelstest::ensureApplication();
    const std::string data = helper::wide_to_utf8(helper::data_directory());
    const QImage left(QString::fromStdString(data + "/arrow-left.png"));
    const QImage down(QString::fromStdString(data + "/arrow-down.png"));
    // Stops here if a file did not load, since two null images would have equal sizes and tell
    // nothing.
    ASSERT_FALSE(left.isNull());
    ASSERT_FALSE(down.isNull());
    EXPECT_EQ(left.size(), down.size());
    EXPECT_NE(left, down);
    EXPECT_TRUE(left.hasAlphaChannel());
}

} // namespace
