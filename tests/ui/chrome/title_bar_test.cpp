// The frameless window's own title bar: its buttons, its title, dragging and maximising.
#include "ui/chrome/title_bar.h"

#include "ui_test_support.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using app::QtView::QTitleBar;

// Puts a title bar into a real window and checks where added buttons land, how the title follows
// the window, and how mouse events become moves and maximising. Each fixture test starts with a
// shown window of 600 x 400 and the bar across its top 35 pixels. The layout is read back as a
// list of names, and mouse input is sent to the bar as made-up events. Two tests without the
// fixture cover a missing window and the index arithmetic behind the button order.
class TitleBarTest : public uitest::QtTest {
protected:
    void SetUp() override
    {
        window.setGeometry(200, 150, 600, 400);
        // Owned by the window as its child, so the fixture does not delete it.
        bar = new QTitleBar(&window);
        bar->setGeometry(0, 0, 600, 35);
        window.show();
        uitest::processEvents();
    }

    QToolButton* named(const char* name, QToolButton::ToolButtonPopupMode mode = QToolButton::DelayedPopup)
    {
        auto* button = new QToolButton();
        button->setObjectName(QString::fromUtf8(name));
        button->setPopupMode(mode);
        return button;
    }

    // Names each widget in layout order. The title label is tested first, as it could otherwise
    // count as the icon; tool buttons without an object name go by their text, which gives "-",
    // "+" and "X". Items that hold no widget are left out.
    std::vector<QString> layoutNames() const
    {
        std::vector<QString> names;
        auto* layout = static_cast<QHBoxLayout*>(bar->layout());
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* widget = layout->itemAt(i)->widget();
            if (widget == bar->titleLabel())
                names.push_back(QStringLiteral("title"));
            else if (auto* button = qobject_cast<QToolButton*>(widget); button && button->objectName().isEmpty())
                names.push_back(button->text());
            else if (widget && widget->objectName().isEmpty())
                names.push_back(QStringLiteral("icon"));
            else if (widget)
                names.push_back(widget->objectName());
        }
        return names;
    }

    // A mouse event at a point of the bar, with the left button held as given.
    void send(QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        // In Qt a move event is caused by no button; the buttons held during it are passed
        // separately.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        // The global point is worked out from where the window is at this moment, so the same bar
        // point gives another global point once the window has moved.
        QMouseEvent event(type, QPointF(at), QPointF(bar->mapTo(&window, at)), QPointF(bar->mapToGlobal(at)), button,
                          held, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    }

    void drag(QPoint from, QPoint by)
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, from + by, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
    }

    QWidget window;
    QTitleBar* bar = nullptr;
};

TEST_F(TitleBarTest, LeftButtonsFollowTheLeadingRunAndRightOnesPrecedeTheWindowButtons)
{
    bar->addButton(named("L1"), QTitleBar::Left);
    bar->addButton(named("L2"), QTitleBar::Left);
    bar->addButton(named("R1"), QTitleBar::Right);
    bar->addButton(named("L3"), QTitleBar::Left);
    // L3 was added after R1, yet goes in behind the leading run of two left buttons, at index 1 +
    // 2 = 3, which is still before the title.
    EXPECT_EQ(layoutNames(), (std::vector<QString>{"icon", "L1", "L2", "L3", "title", "R1", "-", "+", "X"}));
    // A fourth left one after the right one goes right after the first two, before L3.
    bar->addButton(named("L4"), QTitleBar::Left);
    EXPECT_EQ(layoutNames(), (std::vector<QString>{"icon", "L1", "L2", "L4", "L3", "title", "R1", "-", "+", "X"}));
}

TEST_F(TitleBarTest, ButtonsAreStyledByHowTheirListOpens)
{
    // A button whose list opens at once gets 8 pixels more padding on the right and a minimum
    // width of 32 instead of 24.
    QToolButton* list = named("Language", QToolButton::InstantPopup);
    QToolButton* plain = named("Snap");
    bar->addButton(list, QTitleBar::Left);
    bar->addButton(plain, QTitleBar::Left);
    EXPECT_EQ(list->styleSheet(),
              QStringLiteral("QToolButton { padding: 1px;margin: 0px;padding-right: 8px;min-width: 32px;min-height: 30px;}"));
    EXPECT_EQ(plain->styleSheet(), QStringLiteral("QToolButton { padding: 1px;margin: 0px;min-width: 24px;min-height: 30px;}"));
    EXPECT_EQ(bar->minimumHeight(), 35);
    EXPECT_EQ(bar->maximumHeight(), 35);
}

TEST_F(TitleBarTest, ShowsTheWindowTitle)
{
    EXPECT_EQ(bar->titleLabel()->text(), QStringLiteral("QCustomWindow"));
    window.setWindowTitle(QStringLiteral("abc"));
    EXPECT_EQ(bar->titleLabel()->text(), QStringLiteral("abc"));
}

TEST_F(TitleBarTest, DraggingMovesTheWindowExceptFromTheResizeBand)
{
    const QPoint start = window.pos();
    // The resize band includes the pixel at 5 from an edge: x = 5, y = 5 and x = 595 of 600 each
    // leave the window in place.
    drag(QPoint(5, 10), QPoint(30, 20));
    EXPECT_EQ(window.pos(), start);
    drag(QPoint(10, 5), QPoint(30, 20));
    EXPECT_EQ(window.pos(), start);
    drag(QPoint(window.width() - 5, 10), QPoint(30, 20));
    EXPECT_EQ(window.pos(), start);
    // One pixel further in, the drag takes hold and the window moves by the full distance.
    drag(QPoint(6, 6), QPoint(30, 20));
    EXPECT_EQ(window.pos(), start + QPoint(30, 20));
}

TEST_F(TitleBarTest, ADoubleClickMaximisesAndRestoresWithoutDragging)
{
    const QPoint at(100, 10);
    // A double click arrives after an ordinary press, which may already have begun a drag. The
    // double click has to end that drag, or the next move would pull the window along.
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    EXPECT_TRUE(window.isMaximized());
    // A maximised window is not dragged.
    const QPoint maximised = window.pos();
    send(QEvent::MouseMove, at + QPoint(40, 40), Qt::LeftButton);
    EXPECT_EQ(window.pos(), maximised);

    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    EXPECT_FALSE(window.isMaximized());
    // The move right after the double click does not drag the restored window.
    const QPoint restored = window.pos();
    send(QEvent::MouseMove, at + QPoint(40, 40), Qt::LeftButton);
    EXPECT_EQ(window.pos(), restored);
    // The next one does.
    send(QEvent::MouseMove, at + QPoint(50, 40), Qt::LeftButton);
    // Checks only that the window moved, not how far.
    EXPECT_NE(window.pos(), restored);
}

TEST_F(TitleBarTest, WindowButtons)
{
    bar->maximizeButton()->click();
    EXPECT_TRUE(window.isMaximized());
    bar->maximizeButton()->click();
    EXPECT_FALSE(window.isMaximized());
    bar->closeButton()->click();
    // The window is a member of the fixture, so closing may hide it but must not delete it.
    EXPECT_FALSE(window.isVisible());
}

TEST(TitleBar, NeedsAWindow)
{
    // Without the fixture nothing else has made the application object, which Qt needs before any
    // widget is built.
    uitest::ensureApplication();
    EXPECT_THROW(
        {
            try {
                // EXPECT_THROW checks only the type, so the message is compared here and the
                // exception thrown on to it.
                QTitleBar orphan(nullptr);
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Parent must be a QCustomWindow object (cannot be null).");
                throw;
            }
        },
        std::invalid_argument);
}

// The list holds the sides of the buttons added so far, 0 for left and 1 for right, in the order
// of adding; the number is the layout's item count before the insertion.
TEST(TitleBar, InsertionIndices)
{
    // Items: icon, title, -, +, X (5) plus those added.
    EXPECT_EQ(QTitleBar::insertionIndex({}, 5, QTitleBar::Left), 1);
    EXPECT_EQ(QTitleBar::insertionIndex({0, 0}, 7, QTitleBar::Left), 3);
    // Right buttons go in just before the three window buttons: 7 - 3 = 4.
    EXPECT_EQ(QTitleBar::insertionIndex({0, 0}, 7, QTitleBar::Right), 4);
    // The right button ends the leading run, so the 0 after it does not count: 1 + 2 = 3.
    EXPECT_EQ(QTitleBar::insertionIndex({0, 0, 1, 0}, 9, QTitleBar::Left), 3);
    EXPECT_EQ(QTitleBar::insertionIndex({1}, 6, QTitleBar::Left), 1);
}

} // namespace
