// The status bar and the language list of the program as start-up builds it (in-process, on an X
// server of the test's own), read from the screen as a user reads them:
// - two cameras, the grey one selected: with the pointer over either view, the bar shows the grey
//   camera's name, format, zoom and angle, and a pixel of the grey camera's picture or none;
// - a language whose file is missing or damaged, chosen in the title bar: a box names the file
//   and why, and the program stays, in its language.

#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/chrome/qt_menu_button.h"
#include "ui/chrome/ribbon.h"
#include "ui/chrome/title_bar.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include "liveview/gl/screen_reader.h"
#include "modal_boxes.h"
#include "running_program.h"
#include "screen_program_test.h"

#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabBar>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace status_language_screen {

namespace fs = std::filesystem;

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";
const std::wstring greyCamera = L"SimCam M1280 (0)";

class StatusBarOnScreen : public uitest::HeldProgramTest {
protected:
    // The status bar's texts, left to right: device, format, rate, the view state, position,
    // colour.
    std::vector<QLabel*> statusLabels() const
    {
        std::vector<QLabel*> labels = program->window->statusLabels();
        std::vector<QLabel*> all(labels.begin(), labels.begin() + 3);
        for (QLabel* state : program->window->viewStateLabels())
            all.push_back(state);
        all.push_back(labels[3]);
        all.push_back(labels[4]);
        return all;
    }
    std::vector<std::string> statusTexts() const
    {
        std::vector<std::string> texts;
        for (QLabel* label : statusLabels())
            texts.push_back(label->text().toStdString());
        return texts;
    }
    // Whether the screen shows every text of the bar as it stands now.
    bool barOnScreen(QImage& shot) const
    {
        shot = screentest::grabScreen();
        for (QLabel* label : statusLabels()) {
            if (!screentest::shownAsPainted(shot, *label))
                return false;
        }
        return true;
    }
    // Lets the program run until the once-a-second refresh of the bar has run at least once more
    // and the camera's frames have answered any pick: two ticks after two seconds from now.
    void letTheBarRefresh()
    {
        const auto from = std::chrono::steady_clock::now();
        auto late = std::make_shared<int>(0);
        program->window->tick += [late, from](app::IViewBase*) {
            if (std::chrono::steady_clock::now() - from > std::chrono::seconds(2))
                ++*late;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return *late >= 2; }, 60000));
    }
};

TEST_F(StatusBarOnScreen, EveryTextIsTheSelectedCamerasWhereverThePointerIs)
{
    program = std::make_unique<uitest::RunningProgram>(0, 0, 1200, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program->window.get(), 60000));
    program->controller->open_device_by_name(colourCamera);
    program->controller->open_device_by_name(greyCamera);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view(colourCamera) && view(greyCamera); }, 60000));
    const auto grey = program->model->selected_device();
    ASSERT_NE(grey, nullptr);
    ASSERT_EQ(grey->device_id().display_name(), greyCamera);
    for (const auto& [id, instance] : program->model->devices()) {
        const auto device = instance->controller();
        ASSERT_TRUE(QTest::qWaitFor([&] { return device->is_live() && device->current_fps.load() > 0.0f; }, 60000));
    }
    const auto greyLive = program->controller->find_live_view_controller(grey->device_id());
    const auto colourLive = program->controller->find_live_view_controller(view(colourCamera)->device);
    ASSERT_NE(greyLive, nullptr);
    ASSERT_NE(colourLive, nullptr);
    // The two views apart in their zoom: the colour camera's picture fitted into its view, as
    // the user fits it, the grey camera's at 1:1.
    select(colourCamera);
    program->window->zoom_fit_clicked.raise(program->window.get());
    select(greyCamera);
    ASSERT_EQ(program->model->selected_device(), grey);
    const auto zoomText = [](float zoom) { return "Zoom: " + std::to_string(static_cast<int>(zoom * 100.0f)) + "%"; };
    const std::string greyZoom = zoomText(greyLive->zoom());
    ASSERT_NE(greyZoom, zoomText(colourLive->zoom()));
    const std::string greyFormat = helper::wide_to_utf8(grey->get_videoformat_name());
    const auto format = grey->get_videoformat();

    // The pointer as the X server moves it, over a point of a view (in its widget's pixels).
    const auto pointTo = [&](const std::wstring& device, double fx, double fy) {
        app::QtLiveView* target = view(device);
        QCursor::setPos(target->mapToGlobal(QPoint(int(target->width() * fx), int(target->height() * fy))));
    };
    const auto position = [&] { return program->window->statusLabels()[3]->text().toStdString(); };
    const auto shotFile = [](const char* part) -> std::string {
        const char* keep = std::getenv("DODADAR_STATUS_SHOT");
        return keep ? std::string(keep) + "-" + part + ".png" : std::string();
    };
    const auto report = [&](const char* where) {
        std::printf("pointer over %s:", where);
        for (const std::string& text : statusTexts())
            std::printf(" [%s]", text.c_str());
        std::printf("\n");
    };
    // The grey camera's own pixel: within its picture.
    const auto withinGreyPicture = [&](const std::string& text) {
        int x = -1, y = -1;
        return std::sscanf(text.c_str(), " X,Y = (%d,%d)", &x, &y) == 2 && x >= 0 && y >= 0 && x < int(format.width)
            && y < int(format.height);
    };

    pointTo(greyCamera, 0.3, 0.3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !position().empty(); }, 60000));
    letTheBarRefresh();
    const std::vector<std::string> overGrey = statusTexts();
    report("the grey camera's view");
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor([&] { return barOnScreen(shot); }, 30000));
    if (const std::string file = shotFile("grey"); !file.empty())
        shot.save(QString::fromStdString(file));
    ASSERT_EQ(overGrey.size(), 7u);
    EXPECT_EQ(overGrey[0], helper::wide_to_utf8(greyCamera));
    EXPECT_EQ(overGrey[1], greyFormat);
    EXPECT_EQ(overGrey[3], greyZoom);
    EXPECT_TRUE(withinGreyPicture(overGrey[5])) << overGrey[5];

    // Over the colour camera's view, at its far corner (a pixel far outside the grey camera's
    // picture), through its frames and the bar's refresh.
    pointTo(colourCamera, 0.9, 0.9);
    letTheBarRefresh();
    report("the colour camera's view");
    EXPECT_TRUE(QTest::qWaitFor([&] { return barOnScreen(shot); }, 30000)) << "the screen shows other texts";
    if (const std::string file = shotFile("colour"); !file.empty())
        shot.save(QString::fromStdString(file));
    const std::vector<std::string> overColour = statusTexts();
    EXPECT_EQ(overColour[0], helper::wide_to_utf8(greyCamera));
    EXPECT_EQ(overColour[1], greyFormat);
    EXPECT_EQ(overColour[3], greyZoom) << "the zoom of another camera's view";
    EXPECT_EQ(overColour[4], overGrey[4]);
    EXPECT_EQ(overColour[5], overGrey[5]) << "a position off another camera's picture";
    EXPECT_EQ(overColour[6], overGrey[6]);

    // Back over the grey camera's view, elsewhere: its pixel there.
    pointTo(greyCamera, 0.6, 0.6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return position() != overGrey[5]; }, 60000));
    report("the grey camera's view again");
    EXPECT_TRUE(withinGreyPicture(position())) << position();
    EXPECT_EQ(statusTexts()[0], helper::wide_to_utf8(greyCamera));
}

// A data directory of the test's own, a copy of the program's, in which the German file is
// missing or spoilt.
class LanguageOnScreen : public uitest::HeldProgramTest {
protected:
    void SetUp() override
    {
        uitest::HeldProgramTest::SetUp();
        savedData_ = helper::data_directory();
        savedLocal_ = helper::local_directory();
        for (const auto& entry : fs::directory_iterator(helper::to_path(savedData_)))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), data_.path() / entry.path().filename());
        helper::set_app_directories(helper::from_path(data_.path()), L"");
    }
    void TearDown() override
    {
        uitest::HeldProgramTest::TearDown();
        helper::set_app_directories(savedData_, savedLocal_);
        Localization::loadLanguageFile(L"en-US");
    }

    testsupport::TempDir data_{"dodadar-language-screen"};

private:
    std::wstring savedData_;
    std::wstring savedLocal_;
};

TEST_F(LanguageOnScreen, AGermanFileThatCannotBeUsedIsNamedInABoxAndTheProgramStays)
{
    const fs::path german = data_.path() / "de-DE.json";
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", [&] { fs::remove(german); }, "it does not exist."},
        {"cut short", [&] { fs::resize_file(german, fs::file_size(german) / 2); },
         "it holds no language texts the program can read ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(helper::to_path(helper::data_directory()) / "en-US.json", german,
                      fs::copy_options::overwrite_existing);
        c.spoil();
        newSettingsFolder();
        program = std::make_unique<uitest::RunningProgram>(40, 40, 1000, 760);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(program->window.get(), 60000));
        auto* list = dynamic_cast<app::QtMenuListButton*>(program->window->languageList());
        ASSERT_NE(list, nullptr);
        const QString deviceTab = program->window->ribbon()->tabText(0);

        // The box, read off the screen and answered as the user answers it.
        std::string boxText;
        bool boxShown = false;
        const QImage without = screentest::grabScreen();
        const auto answered = uitest::whenModalShown([&](QWidget* box) {
            if (auto* message = qobject_cast<QMessageBox*>(box))
                boxText = message->text().toStdString();
            boxShown = screentest::shownOnScreen(*box, without, "DODADAR_LANGUAGE_BOX_SHOT");
            if (auto* message = qobject_cast<QMessageBox*>(box))
                message->accept();
        });
        // German chosen from the list as the user chooses it: a press on the button opens it,
        // a click on the item chooses.
        QTimer::singleShot(0, [&] {
            QMenu* menu = list->dropDownMenu();
            if (!QTest::qWaitFor([&] { return menu->isVisible(); }, 30000))
                return;
            for (QAction* action : menu->actions()) {
                if (action->text() == QStringLiteral("German"))
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            }
        });
        QTest::mouseClick(list, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return *answered || !program->window->isVisible(); }, 60000));

        std::printf("%s: the box says \"%s\"\n", c.name, boxText.c_str());
        EXPECT_TRUE(*answered) << "no box";
        EXPECT_TRUE(boxShown) << "the box was not on the screen";
        EXPECT_NE(boxText.find("The language file " + helper::path_utf8(german) + " cannot be used: " + c.reason),
                  std::string::npos)
            << boxText;
        // The program stays, on the screen, in English, with English marked in its list.
        uitest::processEvents();
        EXPECT_TRUE(program->window->isVisible());
        EXPECT_FALSE(program->controller->closed());
        EXPECT_EQ(Localization::getLanguage(), L"en-US");
        EXPECT_EQ(program->window->ribbon()->tabText(0), deviceTab);
        std::vector<std::string> marked;
        for (const QAction* action : list->dropDownMenu()->actions())
            if (action->isChecked())
                marked.push_back(action->text().toStdString());
        EXPECT_EQ(marked, std::vector<std::string>{"English"});
        // The screen still shows the window: its title bar, and the ribbon's tab in English.
        QImage after;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                after = screentest::grabScreen();
                return screentest::shownAsPainted(after, *program->window->titleBar())
                    && screentest::shownAsPainted(after, *program->window->ribbon()->tabBar());
            },
            30000));
        if (const char* keep = std::getenv("DODADAR_LANGUAGE_SHOT"))
            after.save(QString::fromUtf8(keep) + "-" + QString::fromUtf8(c.name) + ".png");
        program.reset();
    }
}

} // namespace status_language_screen
