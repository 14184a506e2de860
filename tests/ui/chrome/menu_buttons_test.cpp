// Ribbon and title-bar buttons: the push button, the drop-down list and their pictures.
#include "ui/chrome/disabled_pixmap.h"
#include "ui/chrome/qt_menu_button.h"

#include "ui_test_support.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace {

using app::QtMenuButton;
using app::QtMenuListButton;

// Drives the push button and the drop-down list as a user would, and checks the events, check
// marks and icons that result. The fixture's list records each choice it raises as a text and an
// index. Tests add items, trigger a menu action by its position, then compare that record with the
// marks read back from the menu. The last two tests look at single pixels to check the grey look
// of disabled pictures.
struct Choice {
    std::wstring text;
    int index;
};

class MenuButtonTest : public uitest::QtTest {
protected:
    void SetUp() override
    {
        // The event hands over its sender as an IViewBase, so the list is cast to that base before
        // the addresses are compared.
        list.selected_index_changed += [this](app::IViewBase* sender, std::wstring text, int index) {
            EXPECT_EQ(sender, static_cast<app::IViewBase*>(&list));
            choices.push_back({std::move(text), index});
        };
    }

    // Triggers the action directly, without opening the menu. The position must exist, as at()
    // does not accept one out of range.
    void choose(int index) { list.dropDownMenu()->actions().at(index)->trigger(); }

    // One flag per menu action in menu order, so an emptied menu gives an empty vector.
    std::vector<bool> checks()
    {
        std::vector<bool> result;
        for (const QAction* action : list.dropDownMenu()->actions())
            result.push_back(action->isChecked());
        return result;
    }

    QtMenuListButton list{L"Zoom"};
    std::vector<Choice> choices;
};

TEST_F(MenuButtonTest, ChoosingInListMode0LeavesTheChoiceChecked)
{
    for (const wchar_t* text : {L"Fit", L"Fill", L"4:1"})
        list.addItem(text);
    EXPECT_EQ(list.popupMode(), QToolButton::InstantPopup);
    choose(2);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].text, L"4:1");
    EXPECT_EQ(choices[0].index, 2);
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, true}));
}

TEST_F(MenuButtonTest, ChoosingInListMode1LeavesNothingChecked)
{
    for (const wchar_t* text : {L"Fit", L"Fill", L"4:1"})
        list.addItem(text);
    list.setListMode(1);
    EXPECT_EQ(list.popupMode(), QToolButton::MenuButtonPopup);
    // Gives the choice an earlier selection to clear. The single recorded choice below also shows
    // that this call raised no event.
    list.setSelectedItem(L"Fit");
    choose(2);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].text, L"4:1");
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false}));
    // Other modes change nothing.
    list.setListMode(7);
    EXPECT_EQ(list.listMode(), 1);
    EXPECT_EQ(list.popupMode(), QToolButton::MenuButtonPopup);
}

TEST_F(MenuButtonTest, TwinTextsKeepTheirOwnIndices)
{
    list.addItem(L"Cam");
    list.addItem(L"Cam");
    choose(1);
    ASSERT_EQ(choices.size(), 1u);
    // The texts are equal, so only the index tells which twin was chosen. Selecting by text cannot
    // tell them apart and marks both.
    EXPECT_EQ(choices[0].index, 1);
    list.setSelectedItem(L"Cam");
    EXPECT_EQ(checks(), (std::vector<bool>{true, true}));
}

TEST_F(MenuButtonTest, SetSelectedItemIsSilentAndExact)
{
    for (const wchar_t* text : {L"RGB32", L"rgb32", L"Y800 ünïcødé"})
        list.addItem(text);
    list.setSelectedItem(L"rgb32");
    EXPECT_EQ(checks(), (std::vector<bool>{false, true, false}));
    // A text that no item has takes the mark away from the item that had it.
    list.setSelectedItem(L"nothing");
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(choices.empty());
    EXPECT_EQ(list.items(), (std::vector<std::wstring>{L"RGB32", L"rgb32", L"Y800 ünïcødé"}));

    list.clear();
    EXPECT_TRUE(list.items().empty());
    list.setSelectedItem(L"RGB32");
    EXPECT_TRUE(checks().empty());
}

TEST_F(MenuButtonTest, TheListMayRebuildItselfFromItsOwnChoice)
{
    list.addItem(L"a");
    list.addItem(L"b");
    list.selected_index_changed += [this](app::IViewBase*, std::wstring, int) {
        // Clears the event that is calling this listener, then the items, while the chosen action
        // is still being triggered. The list has to come through both and keep the item added
        // afterwards.
        list.selected_index_changed.clear();
        list.clear();
        list.addItem(L"c");
    };
    choose(1);
    EXPECT_EQ(list.items(), std::vector<std::wstring>{L"c"});
}

TEST_F(MenuButtonTest, ButtonsRaiseTheirEventsWhenClicked)
{
    QtMenuButton button(L"Snap");
    EXPECT_EQ(button.objectName(), QStringLiteral("Snap"));
    EXPECT_EQ(button.text(), QStringLiteral("Snap"));
    int clicks = 0;
    button.clicked += [&](app::IViewBase* sender) {
        EXPECT_EQ(sender, static_cast<app::IViewBase*>(&button));
        ++clicks;
    };
    button.click();
    EXPECT_EQ(clicks, 1);
    button.setCheckable(true);
    button.click();
    EXPECT_TRUE(button.isChecked());
    button.setEnabled(false);
    button.click();
    // Two of the three clicks count: click() does nothing on a disabled button.
    EXPECT_EQ(clicks, 2);

    int opened = 0;
    list.about_to_show += [&](app::IViewBase*) { ++opened; };
    // Emitted by hand, so that no popup has to open.
    emit list.dropDownMenu()->aboutToShow();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(list.minimumSize(), QSize(96, 64));
}

TEST_F(MenuButtonTest, DisabledPicturesAreGreySilhouettes)
{
    QImage picture(4, 2, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and the check at (3, 1) needs a transparent one.
    picture.fill(Qt::transparent);
    picture.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    picture.setPixelColor(1, 0, QColor(0, 255, 0, 100));
    const QImage grey = app::makeDisabledPixmap(QPixmap::fromImage(picture)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(grey.size(), QSize(4, 2));
    EXPECT_EQ(grey.pixelColor(0, 0), QColor(128, 128, 128, 255));
    EXPECT_EQ(grey.pixelColor(1, 0).alpha(), 100);
    // A pixmap may store colours multiplied by their alpha: 128 * 100 / 255 becomes 50, which
    // comes back as 127 or 128. Hence the margin of 1.
    EXPECT_NEAR(grey.pixelColor(1, 0).red(), 128, 1);
    EXPECT_EQ(grey.pixelColor(3, 1).alpha(), 0);
}

TEST_F(MenuButtonTest, IconsComeFromThePictureCacheWithTheirDisabledLook)
{
    uitest::ScopedPictureContext pictures;
    QtMenuButton button(L"Snap");
    button.setIcon(L"snap.png");
    EXPECT_EQ(pictures.context->pixmapRequests(), std::vector<std::wstring>{L"snap.png"});
    const QImage normal = button.icon().pixmap(8, 8, QIcon::Normal).toImage();
    const QImage disabled = button.icon().pixmap(8, 8, QIcon::Disabled).toImage();
    EXPECT_EQ(normal.pixelColor(0, 0), uitest::PictureContext::colorOf(L"snap.png"));
    EXPECT_EQ(disabled.pixelColor(0, 0), QColor(128, 128, 128));
    // The grey look keeps the alpha of each pixel: opaque at column 0, half transparent at column
    // 7.
    EXPECT_EQ(disabled.pixelColor(7, 0).alpha(), 128);
}

} // namespace
