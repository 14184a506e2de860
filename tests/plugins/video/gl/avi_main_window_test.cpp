// A recording made as the user makes it: the video plug-in's tab, list and dock in the real main
// window on an X server, the simulated colour camera feeding the plug-in, an overlay pass drawing
// into every recorded frame, and the files read back as a user's tools read them.

#include "app/qt_context.h"
#include "helper/application_context.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagetypes/image_types.h"
#include "plugins/video/avi_workspace.h"
#include "plugins/video/main_view_avi_host.h"
#include "plugins/video/plugin_avi.h"
#include "ui/chrome/qt_menu_button.h"
#include "ui/chrome/ribbon.h"
#include "ui/controller/controller_support.h"
#include "ui/panels/docks/qt_property_view.h"
#include "ui/window/qt_main_view.h"
#include "vcaplib/sim/test_pattern.h"

#include "avi_test_kit.h"
#include "liveview/gl/screen_reader.h"
#include "support/test_application_context.h"
#include "video_test_support.h"

#include "plugins/video/avi_file.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace avitest;

constexpr int width = 1280;
constexpr int height = 960;

QString text(const char* key)
{
    return QString::fromStdWString(Localization::getString(key));
}

class AviMainWindowTest : public AviTest {
protected:
    // One test reads the screen: windows of tests beside it must not lie over its dialog.
    static void SetUpTestSuite()
    {
        screentest::ownDisplayBeforeTheApplication();
        AviTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        AviTest::SetUp();
        window = std::make_shared<app::QtMainView>(20, 20, 1280, 800, false);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

        app::MainViewAviHost::Services services;
        services.devices = [this]() -> std::vector<std::shared_ptr<app::VideoDeviceController>> {
            if (camera)
                return {camera->controller};
            return {};
        };
        services.selected = [this]() -> std::shared_ptr<app::VideoDeviceController> {
            return camera ? camera->controller : nullptr;
        };
        services.hasLiveView = [](const cvn_imagesource::DeviceID&) { return true; };
        // Timed by the camera's frames, however fast the test steps them.
        services.now = [clock = clock] { return clock->now(); };
        host = std::make_shared<app::MainViewAviHost>(window, services);
        plugin = std::make_shared<app::PluginAvi>(nullptr, host);
        plugin->initialize();

        camera = std::make_unique<SimDevice>(colour_camera, colour_friendly, cvn_imagesource::RGB32, width, height,
                                             30.0f, [this](const auto& id, const auto& frame) {
                                                 if (const auto p = plugin)
                                                     p->onImage(id, frame);
                                             },
                                             clock);
        plugin->onDeviceOpened(camera->id());
    }

    void TearDown() override
    {
        camera.reset();
        plugin.reset();
        host.reset();
        window.reset();
        QApplication::processEvents();
        AviTest::TearDown();
    }

    // The ribbon item of the video tab, as the window shows it.
    QToolButton* item(const char* group, const char* key) const
    {
        QtGui::RibbonTabContent* page = window->ribbon()->findTab(text("AviCapture/AviCapture"));
        QtGui::RibbonButtonGroup* found = page ? page->findGroup(QString::fromLatin1(group)) : nullptr;
        if (!found)
            return nullptr;
        for (auto* button : found->findChildren<QToolButton*>()) {
            if (button->objectName() == text(key))
                return button;
        }
        return nullptr;
    }

    // A click of the user on an enabled ribbon button.
    void click(const char* group, const char* key)
    {
        QToolButton* button = item(group, key);
        ASSERT_NE(button, nullptr) << key;
        ASSERT_TRUE(button->isEnabled()) << key;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The user picks a codec from the ribbon's list.
    void chooseCodec(const QString& codec)
    {
        auto* list = dynamic_cast<app::QtMenuListButton*>(item("Settings", "AviCapture/Codec"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isEnabled());
        for (QAction* action : list->dropDownMenu()->actions()) {
            if (action->text() == codec) {
                action->trigger();
                return;
            }
        }
        FAIL() << "no codec " << codec.toStdString();
    }

    fs::path recorded() const { return helper::to_path(plugin->selectedWorkspace()->fileName()); }

    application::qt_context pictures;
    std::shared_ptr<application::IApplicationContext> context =
        std::shared_ptr<application::IApplicationContext>(&pictures, [](auto*) {});
    testsupport::ScopedApplicationContext installed{context};
    std::shared_ptr<MarkingBroadcast> broadcast = std::make_shared<MarkingBroadcast>();
    ScopedBroadcast broadcastInstalled{broadcast};
    std::shared_ptr<app::QtMainView> window;
    std::shared_ptr<app::MainViewAviHost> host;
    std::shared_ptr<app::PluginAvi> plugin;
    std::shared_ptr<CameraClock> clock = std::make_shared<CameraClock>();
    std::unique_ptr<SimDevice> camera;
};

// The overlay's square, magenta in every recorded frame; the lossy codecs keep it near.
void expect_mark(const std::vector<uint8_t>& frame, int tolerance)
{
    const int x = MarkingBroadcast::markX + MarkingBroadcast::markSide / 2;
    const int y = MarkingBroadcast::markY + MarkingBroadcast::markSide / 2;
    EXPECT_NEAR(videotest::mean_channel(frame, width, x, y, 12, 0), 255.0, tolerance);
    EXPECT_NEAR(videotest::mean_channel(frame, width, x, y, 12, 1), 0.0, tolerance);
    EXPECT_NEAR(videotest::mean_channel(frame, width, x, y, 12, 2), 255.0, tolerance);
}

// The camera's picture read from a decoded frame with the lossy codecs' tolerance: the colour
// bars left to right over the grey ramp, so the frame is neither turned nor mirrored.
void expect_upright_pattern(const std::vector<uint8_t>& frame, int tolerance)
{
    const int bar = width / 8;
    for (int i = 0; i < 8; ++i) {
        const int x = i * bar + bar / 2;
        for (const int y : {height / 4, height / 2 + height / 8}) {
            const auto want = VcapLib::pattern::expected_colour(x, y, width, height, 0);
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            EXPECT_NEAR(videotest::mean_channel(frame, width, x, y, 8, 0), want.b >> 8, tolerance);
            EXPECT_NEAR(videotest::mean_channel(frame, width, x, y, 8, 1), want.g >> 8, tolerance);
            EXPECT_NEAR(videotest::mean_channel(frame, width, x, y, 8, 2), want.r >> 8, tolerance);
        }
    }
}

// The column of the white line that moves 8 pixels a frame across the ramp: the one standing
// out most from the ramp around it.
int moving_line(const std::vector<uint8_t>& frame)
{
    const int y = height * 7 / 8;
    int best = 0;
    double strongest = -1e9;
    for (int x = 8; x < width - 8; ++x) {
        const double here = videotest::mean_channel(frame, width, x, y, 1, 1);
        const double around = (videotest::mean_channel(frame, width, x - 6, y, 1, 1) +
                               videotest::mean_channel(frame, width, x + 6, y, 1, 1)) / 2;
        if (here - around > strongest) {
            strongest = here - around;
            best = x;
        }
    }
    return best;
}

TEST_F(AviMainWindowTest, TwoSecondsOfH264WithAPauseInTheMiddleHaveNoGap)
{
    click("General", "AviCapture/Start");
    EXPECT_FALSE(item("General", "AviCapture/Start")->isEnabled());
    EXPECT_FALSE(item("Settings", "AviCapture/Codec")->isEnabled());
    camera->step(30);
    click("General", "AviCapture/Pause");
    EXPECT_TRUE(item("General", "AviCapture/Pause")->isChecked());
    camera->step(15);
    click("General", "AviCapture/Pause");
    EXPECT_FALSE(item("General", "AviCapture/Pause")->isChecked());
    camera->step(30);
    click("General", "AviCapture/Stop");
    EXPECT_TRUE(item("General", "AviCapture/Start")->isEnabled());
    plugin->waitForFiles();

    EXPECT_EQ(recorded().filename(), "video.mp4");
    const auto probe = videotest::probe(recorded());
    EXPECT_EQ(probe.at("codec_name"), "h264");
    EXPECT_EQ(probe.at("width"), std::to_string(width));
    EXPECT_EQ(probe.at("height"), std::to_string(height));
    EXPECT_EQ(probe.at("nb_read_frames"), "60");
    // Frame count and duration agree: the pause left no hole in the time line.
    EXPECT_NEAR(std::stod(probe.at("duration")), 60 / 30.0, 1.5 / 30.0);

    const auto decoded = videotest::decode(recorded());
    ASSERT_EQ(decoded.frames.size(), 60u);
    expect_upright_pattern(decoded.frames[29], 24);
    expect_upright_pattern(decoded.frames[30], 24);
    // The 15 frames of the pause are not in the file: the line moved 16 steps between them.
    EXPECT_EQ(moving_line(decoded.frames[30]) - moving_line(decoded.frames[29]), 16 * 8);
    EXPECT_EQ(moving_line(decoded.frames[29]) - moving_line(decoded.frames[28]), 8);
    EXPECT_NEAR(decoded.seconds[30] - decoded.seconds[29], 1 / 30.0, 1e-6);
    expect_mark(decoded.frames[0], 40);
    expect_mark(decoded.frames[59], 40);
}

TEST_F(AviMainWindowTest, ShorterRecordingsInWmv3AndRgb32Play)
{
    for (const char* codec : {"WMV3", "RGB32"}) {
        SCOPED_TRACE(codec);
        chooseCodec(QString::fromLatin1(codec));
        click("General", "AviCapture/Start");
        camera->step(10);
        click("General", "AviCapture/Stop");
        plugin->waitForFiles();

        EXPECT_EQ(recorded().extension(), std::string(codec) == "WMV3" ? ".wmv" : ".avi");
        const auto probe = videotest::probe(recorded());
        // FFmpeg writes WMV3 recordings with its Windows Media Video 8 encoder.
        EXPECT_EQ(probe.at("codec_name"), std::string(codec) == "WMV3" ? "wmv2" : "rawvideo");
        EXPECT_EQ(probe.at("nb_read_frames"), "10");
        const auto decoded = videotest::decode(recorded());
        ASSERT_EQ(decoded.frames.size(), 10u);
        if (std::string(codec) == "RGB32") {
            const PatternRead read = read_pattern(decoded.frames[9], width, height);
            EXPECT_TRUE(read.ok) << read.problem;
        } else {
            expect_upright_pattern(decoded.frames[9], 24);
        }
        expect_mark(decoded.frames[9], std::string(codec) == "RGB32" ? 0 : 40);
    }
}

TEST_F(AviMainWindowTest, TheSettingsDockOpensInTheWindowAndFollowsTheRecording)
{
    click("Settings", "AviCapture/Settings");
    QApplication::processEvents();
    QPointer<QDockWidget> dock;
    for (auto* d : window->findChildren<QDockWidget*>()) {
        if (d->windowTitle() == "Avi Settings" && d->isVisible())
            dock = d;
    }
    ASSERT_NE(dock, nullptr);
    const auto enabledWidgets = [dock] {
        int n = 0;
        for (auto* w : dock->findChildren<QWidget*>()) {
            if (w->isEnabledTo(dock) && (w->inherits("QComboBox") || w->inherits("QSlider")))
                ++n;
        }
        return n;
    };
    const int idle = enabledWidgets();
    EXPECT_GE(idle, 2);
    if (const char* shot = std::getenv("DODADAR_SCREENSHOT")) {
        window->ribbon()->setCurrentIndex(window->ribbon()->findTabIndex(text("AviCapture/AviCapture")));
        QApplication::processEvents();
        window->grab().save(QString::fromLocal8Bit(shot));
    }

    click("General", "AviCapture/Start");
    EXPECT_EQ(enabledWidgets(), 0);
    click("General", "AviCapture/Stop");
    EXPECT_EQ(enabledWidgets(), idle);

    // Without a selected device the dock closes and the tab is disabled.
    camera.reset();
    plugin->updateUi();
    QApplication::processEvents();
    EXPECT_TRUE(!dock || !dock->isVisible());
    EXPECT_FALSE(item("General", "AviCapture/Start")->isEnabled());
    EXPECT_FALSE(item("Settings", "AviCapture/Settings")->isEnabled());
}

// The screen as the X server shows it.
QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// Whether the dialog comes to show on the screen, read from the X server while it is open: its
// place, in the screen's own pixels (the tests run scaled), differs from the screen before it
// came. Only a hang misses the deadline. The screen is saved where the environment variable
// names a file.
bool shows_on_screen(QWidget& dialog, const QImage& without, const char* shotVariable)
{
    QImage with;
    bool differs = false;
    // Ends as soon as the dialog shows, or goes away without having shown.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            if (!dialog.isVisible())
                return true;
            with = screen();
            const qreal ratio = dialog.devicePixelRatioF();
            const QRect frame = dialog.frameGeometry();
            const QRect area = QRect(QPoint(int(frame.x() * ratio), int(frame.y() * ratio)), frame.size() * ratio)
                                   .intersected(QRect(QPoint(0, 0), without.size()));
            differs = !area.isEmpty() && with.copy(area) != without.copy(area);
            return differs;
        },
        30000));
    if (const char* shot = std::getenv(shotVariable))
        with.save(QString::fromLocal8Bit(shot));
    return differs;
}

TEST_F(AviMainWindowTest, TheWindowGoesOnWhileAFileIsFinishedAndClosingTheDeviceShowsProgress)
{
    const auto gate = std::make_shared<FinishingGate>();
    plugin->selectedWorkspace()->openFile = [gate](std::wstring& path, const MedFoundVideo::AviCodec& codec, int w,
                                                   int h, float fps) {
        return std::make_shared<GatedFile>(std::make_shared<MedFoundVideo::AviFile>(path, codec, w, h, fps), gate);
    };
    click("General", "AviCapture/Start");
    camera->step(10);
    // The gate holds the file's end: a Stop that waited for it would come back with it finished.
    click("General", "AviCapture/Stop");
    EXPECT_FALSE(gate->finished()) << "the window waited for the file";
    // The window answers meanwhile: the ribbon follows the stop and the user can start again.
    EXPECT_TRUE(item("General", "AviCapture/Start")->isEnabled());
    EXPECT_FALSE(item("General", "AviCapture/Stop")->isEnabled());
    const fs::path file = recorded();

    // Closing the device waits for the file, with a dialog on the screen that says why: looked
    // for from the close's own loop until it is there, then the file may end.
    QApplication::processEvents();
    const QImage without = screen();
    QString shown;
    bool onScreen = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(top);
            if (!dialog || !dialog->isVisible())
                continue;
            look.stop();
            shown = dialog->labelText();
            onScreen = shows_on_screen(*dialog, without, "DODADAR_FINISHING_SHOT");
            gate->open();
        }
    });
    look.start(20);
    camera->close();
    plugin->onDeviceClosed(camera->id());
    look.stop();
    gate->open();
    EXPECT_TRUE(gate->finished());
    EXPECT_EQ(shown, text("AviCapture/Finishing"));
    EXPECT_TRUE(onScreen);
    EXPECT_EQ(videotest::probe(file).at("nb_read_frames"), "10");
}

// A recording that fills the disk: the box on the screen says in the program's words which file
// could not be written and why. The disk is a small tmpfs of its own, where this process may
// mount one.
TEST_F(AviMainWindowTest, ARecordingThatFillsTheDiskSaysWhichFileAndWhyInABox)
{
    const fs::path folder = home_.path() / "small";
    fs::create_directories(folder);
    if (::geteuid() != 0 || ::mount("dodadar-small", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        fs::path folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{folder};
    // The window's heartbeat runs the plug-in's deferred calls, as the main controller has it.
    window->tick += [this](app::IViewBase*) {
        if (plugin)
            plugin->update();
    };
    chooseCodec("RGB32");
    plugin->selectedWorkspace()->setFileName(helper::from_path(folder / "take.avi"));
    QApplication::processEvents();
    const QImage without = screen();

    // Looks for the box from the moment the recording starts: it opens at the next heartbeat.
    QString shown;
    bool onScreen = false;
    QTimer look;
    look.setInterval(100);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box || !box->isVisible() || !shown.isEmpty())
                continue;
            look.stop();
            shown = box->text();
            onScreen = shows_on_screen(*box, without, "DODADAR_RECORDING_FAILED_SHOT");
            box->accept();
        }
    });
    look.start();
    click("General", "AviCapture/Start");
    for (int i = 0; i < 20 && plugin->selectedWorkspace()->isRecording(); ++i)
        camera->step(1);
    ASSERT_FALSE(plugin->selectedWorkspace()->isRecording()) << "the disk did not fill";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 30000));
    EXPECT_EQ(shown.toStdWString(),
              app::controller::formatted("AviCapture/RecordingFailed", helper::from_path(folder / "take.avi"),
                                         L"No space left on device"));
    EXPECT_TRUE(onScreen);
    EXPECT_TRUE(item("General", "AviCapture/Start")->isEnabled());
}

} // namespace
