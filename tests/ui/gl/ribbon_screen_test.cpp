// The ribbon as a newcomer meets it, read from the X server: at the first start's window size
// (960 × 704) every tab shows every button's label whole, in every language; and a list button
// whose list has closed while the pointer is elsewhere shows no hover shade.

#include "app/qt_context.h"
#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/static_tables.h"
#include "helper/utf8.h"
#include "ui/chrome/qt_menu_button.h"
#include "ui/chrome/ribbon.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include "liveview/gl/screen_reader.h"
#include "running_program.h"
#include "styled_program_test.h"

#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace ribbon_screen {

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";

// The first start's window: the default rectangle (64, 64) to (1024, 768).
constexpr int firstLeft = 64, firstTop = 64, firstWidth = 960, firstHeight = 704;

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The part of the screen shot that shows the widget.
QImage shown(const QImage& shot, const QWidget& widget)
{
    return shot.copy(QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()));
}

// How wide the label stands on the screen: the columns of the button's text line (below its
// icon) that hold a pixel far from the line's background, from the first to the last. The line's
// lowest rows are left out: a list button's arrow stands there, at its right end.
int labelWidthOnScreen(const QImage& face, const QToolButton& button)
{
    const QFontMetrics metrics(button.font());
    const int bottom = face.height() - 9;
    const int top = std::max(0, face.height() - metrics.height() - 10);
    std::map<QRgb, int> counts;
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < face.width(); ++x)
            ++counts[face.pixel(x, y) & 0xFFFFFF];
    QRgb background = 0;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            background = colour;
        }
    }
    int first = -1, last = -1;
    for (int x = 0; x < face.width(); ++x) {
        for (int y = top; y <= bottom; ++y) {
            if (distance(face.pixel(x, y), background) > 48) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

class RibbonOnScreen : public uitest::StyledProgramTest {};

TEST_F(RibbonOnScreen, AtTheFirstStartsSizeEveryLabelShowsWholeInEveryLanguage)
{
    for (const auto& [name, code] : LanguageCodes) {
        const std::string language = helper::wide_to_utf8(name);
        SCOPED_TRACE(language);
        // As start-up: the language is loaded before the window is made.
        ASSERT_TRUE(Localization::loadLanguageFile(code));
        newSettingsFolder();
        program = std::make_unique<uitest::RunningProgram>(firstLeft, firstTop, firstWidth, firstHeight);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(program->window.get()));
        // With a camera, so that the Device tab holds its lists too.
        program->controller->open_device_by_name(colourCamera);
        ASSERT_NE(program->model->selected_device(), nullptr);
        // Away from every button: no hover shade.
        QCursor::setPos(program->window->mapToGlobal(QPoint(firstWidth / 2, firstHeight - 40)));
        QtGui::Ribbon* ribbon = program->window->ribbon();
        int checked = 0;
        for (int tab = 0; tab < ribbon->count(); ++tab) {
            const std::string tabText = ribbon->tabText(tab).toStdString();
            SCOPED_TRACE(tabText);
            ribbon->setCurrentIndex(tab);
            auto* page = dynamic_cast<QtGui::RibbonTabContent*>(ribbon->widget(tab));
            ASSERT_NE(page, nullptr);
            const QList<QToolButton*> buttons = page->findChildren<QToolButton*>();
            ASSERT_FALSE(buttons.isEmpty());
            // The row fits the page: it does not scroll, and no button lies beyond its right edge.
            auto* scroll = page->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the row scrolls";
            // "Mic…ope" is far narrower on the screen than "Microscope": the screen shows the
            // label as wide as its letters are. The soft edges of the first and last letter may
            // fall below the threshold, and the font's box of the letters is a pixel wider on
            // either side than their ink.
            const auto whole = [](const QToolButton& button) {
                return QFontMetrics(button.font()).boundingRect(button.text()).width();
            };
            // Read once the screen shows this tab's page as the window paints it (until then it
            // may still show the tab before, whose labels would be read in this one's places).
            QImage shot;
            const auto allWhole = [&] {
                shot = screentest::grabScreen();
                return screentest::shownAsPainted(shot, *page)
                    && std::all_of(buttons.begin(), buttons.end(), [&](const QToolButton* button) {
                           return labelWidthOnScreen(shown(shot, *button), *button) >= whole(*button) - 5;
                       });
            };
            const bool shownWhole = QTest::qWaitFor(allWhole, 30000);
            if (const char* keep = std::getenv("DODADAR_RIBBON_SHOT"))
                shot.copy(program->window->frameGeometry())
                    .save(QString::fromUtf8(keep) + "-" + QString::fromStdString(helper::wide_to_utf8(code)) + "-"
                          + QString::number(tab) + ".png");
            EXPECT_TRUE(shownWhole);
            EXPECT_TRUE(screentest::shownAsPainted(shot, *page)) << "the screen shows another page";
            for (QToolButton* button : buttons) {
                SCOPED_TRACE(button->text().toStdString());
                EXPECT_LE(button->mapTo(page, QPoint(button->width(), 0)).x(), page->width())
                    << "beyond the page's right edge";
                // The window gives the label the room it needs; with less, it is cut to an ellipsis.
                EXPECT_GE(button->width(), button->sizeHint().width());
                const int onScreen = labelWidthOnScreen(shown(shot, *button), *button);
                EXPECT_GE(onScreen, whole(*button) - 5)
                    << "the screen shows " << onScreen << " of " << whole(*button) << " pixels";
                ++checked;
            }
        }
        EXPECT_GE(checked, 30);
        program.reset();
    }
}

// The list buttons as the user handles them, with the events the window system hands the
// program (a press on the button; the list opens and holds the pointer, so the moves and the
// release that follow go to the list): the button is pressed and let go, or pressed and dragged
// down into its list and let go on an item. Once the list has closed and the pointer has gone,
// the screen shows the button as it was before the pointer came, and the next click lands where
// it is made.
TEST_F(RibbonOnScreen, AListButtonsShadeGoesWithThePointerOnceItsListHasClosed)
{
    program = std::make_unique<uitest::RunningProgram>(firstLeft, firstTop, firstWidth, firstHeight);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program->window.get()));
    program->controller->open_device_by_name(colourCamera);
    ASSERT_NE(program->model->selected_device(), nullptr);
    QtGui::Ribbon* ribbon = program->window->ribbon();
    QWindow* window = program->window->windowHandle();
    ASSERT_NE(window, nullptr);
    const auto listOf = [&](const char* tab, const char* group, const char* item) {
        return dynamic_cast<app::QtMenuListButton*>(program->window->addMenuListButton(
            Localization::getString(tab), Localization::getString(group), Localization::getString(item)));
    };
    const auto inWindow = [&](QWidget* widget, QPoint at) { return widget->mapTo(program->window.get(), at); };
    enum class Close { Chosen, Escape, Dragged };
    struct Case {
        const char* name;
        int tab; // -1: the title bar
        app::QtMenuListButton* button;
        Close close;
    };
    app::QtMenuListButton* formats = listOf("Menu/Tab/Device", "Menu/Group/DeviceSettings", "Menu/Items/Pixelformat");
    app::QtMenuListButton* sizes = listOf("Menu/Tab/Device", "Menu/Group/DeviceSettings", "Menu/Items/Resolution");
    app::QtMenuListButton* zoom = listOf("Menu/Tab/View", "Menu/Group/ViewZoom", "Menu/Items/Zoom");
    auto* languages = dynamic_cast<app::QtMenuListButton*>(program->window->languageList());
    const Case cases[] = {
        {"pixel formats: clicked, an item chosen", 0, formats, Close::Chosen},
        {"pixel formats: dragged into the list", 0, formats, Close::Dragged},
        {"resolutions: clicked, Escape", 0, sizes, Close::Escape},
        {"resolutions: dragged into the list", 0, sizes, Close::Dragged},
        {"zoom arrow: clicked, an item chosen", 2, zoom, Close::Chosen},
        {"zoom arrow: dragged into the list", 2, zoom, Close::Dragged},
        {"languages: clicked, Escape", -1, languages, Close::Escape},
    };
    // The events as the window system hands them to the program: to the window under the
    // pointer, or to the open list, which holds the pointer. The X server's own pointer rests
    // where the pointer's way ends, away from the buttons.
    const QPoint away(firstWidth / 2, firstHeight - 40);
    QCursor::setPos(window->mapToGlobal(away));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::QtMenuListButton* button = c.button;
        ASSERT_NE(button, nullptr);
        if (c.tab >= 0)
            ribbon->setCurrentIndex(c.tab);
        QTest::mouseMove(window, away);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && !button->underMouse(); }, 30000));
        screentest::settle(300);
        const QImage before = shown(screentest::grabScreen(), *button);

        // The pointer onto the button (its arrow, for the zoom): the screen shows its shade.
        const bool split = button->popupMode() == QToolButton::MenuButtonPopup;
        const QPoint press = inWindow(button, split ? QPoint(button->width() - 8, button->height() / 2)
                                                    : button->rect().center());
        QTest::mouseMove(window, press);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(screentest::grabScreen(), *button) != before; }, 30000))
            << "no shade under the pointer";

        // The list opens on the press and holds the event loop until it closes.
        bool closed = false;
        QTimer::singleShot(0, [&] {
            QMenu* menu = button->dropDownMenu();
            if (!QTest::qWaitFor([&] { return menu->isVisible() && menu->windowHandle(); }, 30000))
                return;
            QWindow* list = menu->windowHandle();
            QAction* item = menu->actions().value(c.close == Close::Escape ? 0 : menu->actions().size() - 1);
            const QPoint onItem = menu->actionGeometry(item).center();
            const QPoint pressed = list->mapFromGlobal(window->mapToGlobal(press));
            if (c.close != Close::Dragged)
                QTest::mouseRelease(list, Qt::LeftButton, {}, pressed);
            // The pointer's way down into the list, a move at a time.
            for (int step = 1; step <= 8; ++step)
                QTest::mouseMove(list, pressed + (onItem - pressed) * step / 8);
            screentest::settle(100);
            if (c.close == Close::Escape)
                QTest::keyClick(menu, Qt::Key_Escape);
            else if (c.close == Close::Chosen)
                QTest::mouseClick(list, Qt::LeftButton, {}, onItem);
            else
                QTest::mouseRelease(list, Qt::LeftButton, {}, onItem);
            closed = true;
        });
        QTest::mousePress(window, Qt::LeftButton, {}, press);
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed && !button->dropDownMenu()->isVisible(); }, 30000));

        // The pointer away: the screen shows the button as before the pointer came.
        QTest::mouseMove(window, away);
        QImage after;
        const bool plain = QTest::qWaitFor(
            [&] {
                after = shown(screentest::grabScreen(), *button);
                return after == before;
            },
            30000);
        if (const char* keep = std::getenv("DODADAR_HOVER_SHOT")) {
            const QString name = QString::fromUtf8(keep) + "-" + QString::number(&c - cases);
            before.save(name + "-before.png");
            after.save(name + "-after.png");
        }
        EXPECT_TRUE(plain) << "the button keeps its shade with the pointer away";

        // The next click lands: on another tab of the ribbon, which it shows.
        const int other = ribbon->currentIndex() == 1 ? 3 : 1;
        const QRect tab = ribbon->tabBar()->tabRect(other);
        QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(ribbon->tabBar(), tab.center()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ribbon->currentIndex() == other; }, 30000))
            << "the click on a tab did not reach it";
    }
}

} // namespace ribbon_screen
