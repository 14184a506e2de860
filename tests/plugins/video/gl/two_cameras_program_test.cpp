// Recordings that nothing else replaces, in the program as start-up builds it (model, main
// window, main controller and plug-ins, in-process on a virtual X server), driven as a user
// drives it: a click on a camera's view selects it, the video tab's buttons start and stop, and
// the boxes are read where the screen shows them. Two cameras recording into one file; another
// instance of the program (a process of its own that records as the program does) recording it;
// a recording whose folder is removed under it; a recording during which the view is turned.

#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "liveview/qt_live_view.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/chrome/ribbon.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include "liveview/gl/screen_reader.h"
#include "modal_boxes.h"
#include "screen_program_test.h"
#include "running_program.h"
#include "support/fixtures.h"
#include "support/other_instance.h"
#include "video_test_support.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";
const std::wstring greyCamera = L"SimCam M1280 (0)";

// Only ends a hang: a state that has not come within a minute never will.
constexpr int Hang = 60000;

QString tabText(const char* key)
{
    return QString::fromStdWString(Localization::getString(key));
}

class TwoCamerasRecording : public uitest::HeldProgramTest {
protected:
    // A button of the video tab's General group, as the window shows it.
    QToolButton* button(const char* key) const
    {
        return ribbonButton("AviCapture/AviCapture", QStringLiteral("General"), key);
    }
    // A button of a ribbon tab's group, as the window shows it.
    QToolButton* ribbonButton(const char* tabKey, const QString& groupName, const char* key) const
    {
        QtGui::RibbonTabContent* tab = program->window->ribbon()->findTab(tabText(tabKey));
        QtGui::RibbonButtonGroup* group = tab ? tab->findGroup(groupName) : nullptr;
        if (!group)
            return nullptr;
        for (auto* found : group->findChildren<QToolButton*>()) {
            if (found->objectName() == tabText(key))
                return found;
        }
        return nullptr;
    }
    void showTab(const char* key)
    {
        QtGui::Ribbon* ribbon = program->window->ribbon();
        ribbon->setCurrentIndex(ribbon->findTabIndex(tabText(key)));
    }

    // Whether the tab shows the selected camera recording: its Stop button is enabled.
    bool stopEnabled() const
    {
        QToolButton* stop = button("AviCapture/Stop");
        return stop && stop->isEnabled();
    }
    // Whether the tab comes to show it (a selection reaches the ribbon at the window's next tick
    // at the latest).
    bool comesToShowRecording()
    {
        return QTest::qWaitFor([&] { return stopEnabled(); }, Hang);
    }

    // While the returned timer lives, the boxes whose texts hold one of `expected` are the
    // test's: each that comes (a box runs its own event loop, in which the timer goes on) is
    // answered, the first by `answer` when given, the others with their default button; any
    // other box fails the test (the program's guard). The texts of the boxes answered go to
    // `boxes`, in order (UTF-8).
    std::unique_ptr<QTimer> answerBoxes(std::vector<std::string>& boxes, const std::vector<std::string>& expected,
                                        const std::function<void(QMessageBox&)>& answer)
    {
        auto declared = std::make_shared<std::vector<std::unique_ptr<uitest::ExpectedBox>>>();
        for (const std::string& part : expected)
            declared->push_back(std::make_unique<uitest::ExpectedBox>(part));
        auto look = std::make_unique<QTimer>();
        look->setInterval(100);
        auto seen = std::make_shared<QMessageBox*>(nullptr);
        QObject::connect(look.get(), &QTimer::timeout, [&boxes, answer, seen, declared] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible() || box == *seen)
                    continue;
                *seen = box;
                boxes.push_back(box->text().toStdString());
                if (answer && boxes.size() == 1)
                    answer(*box);
                else
                    box->defaultButton()->click();
            }
        });
        if (!expected.empty())
            look->start();
        return look;
    }

    // A click on the button, with the boxes that come of it answered as answerBoxes does, until
    // it returns. The texts of the boxes answered, in order (UTF-8).
    std::vector<std::string> click(const char* key, const std::vector<std::string>& expected = {},
                                   const std::function<void(QMessageBox&)>& answer = nullptr)
    {
        std::vector<std::string> boxes;
        QToolButton* pressed = button(key);
        EXPECT_NE(pressed, nullptr) << key;
        EXPECT_TRUE(pressed && pressed->isEnabled()) << key;
        if (!pressed || !pressed->isEnabled())
            return boxes;
        const std::unique_ptr<QTimer> look = answerBoxes(boxes, expected, answer);
        QTest::mouseClick(pressed, Qt::LeftButton);
        return boxes;
    }

    // Whether the box shows on the screen with its text.
    bool onScreen(QMessageBox& box) { return screentest::shownOnScreen(box, without, "DODADAR_BOX_SHOT", Hang); }

    // The program, with the cameras open and shown and the video tab in front.
    void startProgram(const std::vector<std::wstring>& cameras)
    {
        program = std::make_unique<uitest::RunningProgram>(0, 0, 1200, 900);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(program->window.get(), Hang));
        for (const std::wstring& camera : cameras)
            program->controller->open_device_by_name(camera);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const std::wstring& camera : cameras)
                    if (!view(camera))
                        return false;
                return true;
            },
            Hang));
        showTab("AviCapture/AviCapture");
    }

    // Finishing a file may take long enough to show its progress, also when the program ends.
    // Its text is the language's, which the program's set-up loads.
    void SetUp() override
    {
        uitest::HeldProgramTest::SetUp();
        finishing.emplace(helper::wide_to_utf8(Localization::getString("AviCapture/Finishing")));
    }
    std::optional<uitest::ExpectedBox> finishing;
    QImage without; // the screen before a box came
};

// The grey camera's Start, while the colour camera records video.mp4 into the same folder, says
// in a box that the file is being recorded and by which camera, and starts nothing: the colour
// camera's recording goes on untouched. Once that one has stopped, the file is one on disk: the
// grey camera's Start waits until it is finished, then asks whether to overwrite it.
TEST_F(TwoCamerasRecording, TheFileOneCameraRecordsIsNoTargetForAnother)
{
    startProgram({colourCamera, greyCamera});
    if (HasFatalFailure())
        return;

    const fs::path file = home_.path() / "Documents" / "video.mp4";
    select(colourCamera);
    click("AviCapture/Start");
    ASSERT_TRUE(comesToShowRecording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; }, Hang));

    select(greyCamera);
    // The screen without the box, once the window has painted the selection.
    screentest::settle(200);
    without = screentest::grabScreen();
    const auto recordedBefore = fs::file_size(file);
    bool shown = false;
    const auto refused = click("AviCapture/Start", {"is being recorded by"}, [&](QMessageBox& box) {
        shown = onScreen(box);
        box.accept();
    });
    EXPECT_EQ(refused, std::vector<std::string>{helper::wide_to_utf8(
                           app::controller::formatted("AviCapture/FileBeingRecorded", L"video.mp4", colourCamera))});
    EXPECT_TRUE(shown) << "the box is not on the screen";
    // The click's own refresh of the tab: the grey camera is not recording.
    EXPECT_FALSE(stopEnabled());
    EXPECT_TRUE(button("AviCapture/Start")->isEnabled());

    // The colour camera goes on recording: its file grows by the fragments written since. Then
    // it stops (a box may say how many of its frames did not reach the recording in time).
    select(colourCamera);
    EXPECT_TRUE(comesToShowRecording());
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::file_size(file) > recordedBefore; }, Hang))
        << "the colour camera's recording stood still";
    const std::string dropped = "could not be recorded in time";
    click("AviCapture/Stop", {dropped});

    // Its file, finished, is what the question is about; the user answers Yes.
    select(greyCamera);
    std::string framesWhenAsked = "0";
    const auto asked = click("AviCapture/Start", {"does already exist"}, [&](QMessageBox& box) {
        framesWhenAsked = videotest::probe(file).at("nb_read_frames");
        for (QAbstractButton* choice : box.buttons()) {
            if (box.standardButton(choice) == QMessageBox::Yes)
                choice->click();
        }
    });
    EXPECT_EQ(asked, std::vector<std::string>{"The file video.mp4 does already exist. Do you really want to "
                                              "overwrite this previously recorded video?"});
    EXPECT_GT(std::stoi(framesWhenAsked), 0) << "the colour camera's recording was lost";
    EXPECT_TRUE(stopEnabled());
    click("AviCapture/Stop", {dropped});
}

// Another instance of the program records video.mp4 in Documents. The camera's Start says so in
// a box and starts nothing, without the overwrite question; the other recording keeps its frames.
// The other way round, the other instance cannot take the file the camera records. Once neither
// records it, the file is one on disk like any other.
TEST_F(TwoCamerasRecording, TheFileAnotherInstanceRecordsIsNoTarget)
{
    startProgram({colourCamera});
    if (HasFatalFailure())
        return;
    select(colourCamera);

    const fs::path file = home_.path() / "Documents" / "video.mp4";
    fs::create_directories(file.parent_path());
    {
        testsupport::OtherInstance other({"record", file.string(), "H264"});
        ASSERT_EQ(other.line(), "recording");
        QTest::qWait(200);
        without = screentest::grabScreen();
        bool shown = false;
        const auto refused = click("AviCapture/Start", {"another instance"}, [&](QMessageBox& box) {
            shown = onScreen(box);
            box.accept();
        });
        EXPECT_EQ(refused, std::vector<std::string>{helper::wide_to_utf8(
                               app::controller::formatted("AviCapture/FileBeingRecordedElsewhere", L"video.mp4"))});
        EXPECT_TRUE(shown) << "the box is not on the screen";
        EXPECT_FALSE(stopEnabled());
        EXPECT_EQ(other.end(), "finished");
    }
    EXPECT_EQ(videotest::probe(file).at("nb_read_frames"), "2");

    // The camera records the file now (after the overwrite question); the other instance cannot
    // take it.
    const auto asked = click("AviCapture/Start", {"does already exist"}, [&](QMessageBox& box) {
        for (QAbstractButton* choice : box.buttons()) {
            if (box.standardButton(choice) == QMessageBox::Yes)
                choice->click();
        }
    });
    EXPECT_EQ(asked.size(), 1u);
    ASSERT_TRUE(comesToShowRecording());
    // The camera's frames, far larger than the other instance's two small ones, are in the file.
    const auto earlier = fs::file_size(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(file) && fs::file_size(file) > 20 * earlier; }, Hang));
    {
        testsupport::OtherInstance other({"record", file.string(), "H264"});
        EXPECT_EQ(other.line(), "in use");
        EXPECT_EQ(other.exitCode(), 3);
    }
    QTest::qWait(300);
    click("AviCapture/Stop", {"could not be recorded in time"});
    program->controller->on_closing(); // the file is finished before the program ends
    EXPECT_GT(std::stoi(videotest::probe(file).at("nb_read_frames")), 2) << "the camera's recording was lost";
}

// The folder of the running recording is removed (Documents/rec, the folder the video settings
// name): the recording stops by itself and says so in a box that names the file, the tab shows
// no recording, and the log claims no file that plays.
TEST_F(TwoCamerasRecording, ARecordingWhoseFolderIsRemovedStopsWithABoxNamingTheFile)
{
    testsupport::LogCapture log;
    const fs::path folder = home_.path() / "Documents" / "rec";
    fs::create_directories(folder);
    fs::create_directories(helper::to_path(settings_directory()));
    testsupport::write_file_bytes(helper::to_path(settings_directory()) / "avi-settings.json",
                                  R"({"paramaters": {"directory": {"type": "STRING", "value": ")" + folder.string() +
                                      R"("}}})");
    startProgram({colourCamera});
    if (HasFatalFailure())
        return;
    select(colourCamera);

    const fs::path file = folder / "video.mp4";
    click("AviCapture/Start");
    ASSERT_TRUE(comesToShowRecording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(file) && fs::file_size(file) > 0; }, Hang));
    QTest::qWait(200);
    without = screentest::grabScreen();

    std::vector<std::string> boxes;
    bool shown = false;
    const std::unique_ptr<QTimer> look = answerBoxes(boxes, {"is no longer where it was recorded"}, [&](QMessageBox& box) {
        shown = onScreen(box);
        box.accept();
    });
    fs::remove_all(folder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, Hang)) << "no box said the file is gone";
    EXPECT_EQ(boxes, std::vector<std::string>{helper::wide_to_utf8(
                         app::controller::formatted("AviCapture/FileGone", helper::from_path(file)))});
    EXPECT_TRUE(shown) << "the box is not on the screen";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stopEnabled(); }, Hang)) << "the tab still shows a recording";
    EXPECT_TRUE(button("AviCapture/Start")->isEnabled());
    EXPECT_FALSE(log.contains("plays as it is"));
    EXPECT_TRUE(log.contains("'" + file.string() + "' is no longer where it was recorded"));
    EXPECT_FALSE(fs::exists(folder));
}

// An H.264 recording whose view the user turns by a quarter turn halfway: the file keeps its size
// and takes no frame of the turned picture. The box after Stop, read where the screen shows it,
// says how many frames the video holds, which is what ffprobe counts in the file, and how many
// frames were not recorded after the turn, and why.
TEST_F(TwoCamerasRecording, ARecordingTurnedHalfwayCountsWhatItsFileHolds)
{
    testsupport::LogCapture log;
    startProgram({greyCamera});
    if (HasFatalFailure())
        return;
    select(greyCamera);

    const fs::path file = home_.path() / "Documents" / "video.mp4";
    click("AviCapture/Start");
    ASSERT_TRUE(comesToShowRecording());
    // Recording: its first fragment is on the disk.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(file) && fs::file_size(file) > 1000; }, Hang));

    showTab("Menu/Tab/View");
    QToolButton* turn = ribbonButton("Menu/Tab/View", tabText("Menu/Group/ViewSettings"), "Menu/Items/RotateRight");
    ASSERT_NE(turn, nullptr);
    QTest::mouseClick(turn, Qt::LeftButton);
    // Frames of the turned picture have reached the recording, which refused them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("Invalid bitmap size."); }, Hang));
    showTab("AviCapture/AviCapture");
    screentest::settle(200);
    without = screentest::grabScreen();

    bool shown = false;
    const auto told = click("AviCapture/Stop", {"The video holds"}, [&](QMessageBox& box) {
        shown = onScreen(box);
        box.accept();
    });
    EXPECT_TRUE(shown) << "the box is not on the screen";
    ASSERT_EQ(told.size(), 1u);
    program->controller->on_closing(); // the file is finished before the program ends

    const auto probe = videotest::probe(file);
    const std::wstring from = helper::utf8_to_wide(probe.at("width") + "x" + probe.at("height"));
    const std::wstring to = helper::utf8_to_wide(probe.at("height") + "x" + probe.at("width"));
    // The box's counts: what the file holds, then the frames of the turned picture.
    const std::wstring text = helper::utf8_to_wide(told[0]);
    const size_t held = text.find_first_of(L"0123456789");
    const size_t second = text.find(L"\n\n");
    ASSERT_NE(second, std::wstring::npos) << told[0];
    const size_t refused = text.find_first_of(L"0123456789", second);
    ASSERT_NE(held, std::wstring::npos);
    ASSERT_NE(refused, std::wstring::npos);
    const std::wstring frames = std::to_wstring(std::stol(text.substr(held)));
    const std::wstring turned = std::to_wstring(std::stol(text.substr(refused)));
    EXPECT_EQ(helper::wide_to_utf8(frames), probe.at("nb_read_frames")) << told[0];
    EXPECT_GT(std::stol(turned), 0);
    const std::wstring expected =
        app::controller::formatted("AviCapture/FramesRecorded", frames) + L"\n\n" +
        app::controller::formatted("AviCapture/FramesRefused", turned,
                                   app::controller::formatted("AviCapture/SizeChangedViewTurned", from, to));
    EXPECT_EQ(text.substr(0, expected.size()), expected) << told[0];
    EXPECT_TRUE(log.contains("'" + file.string() + "': " + helper::wide_to_utf8(frames) + " frames in"));
}

} // namespace
