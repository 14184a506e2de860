// The video plug-in with a stand-in main window and the simulated cameras: settings and their
// file, the ribbon and its enable table, the file and codec commands, the settings dock, device
// changes, and frames arriving while the user works.

#include "plugins/video/plugin_avi.h"

#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagetypes/image_types.h"
#include "plugins/video/avi_file.h"
#include "plugins/video/avi_workspace.h"
#include "ui/controller/controller_support.h"
#include "ui/panels/docks/qt_property_view.h"

#include "avi_test_kit.h"
#include "support/other_instance.h"
#include "video_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace avitest;
using app::AviWorkspace;
using app::PluginAvi;
using cvn_imagesource::RGB32;

std::wstring text(const char* key)
{
    return Localization::getString(key);
}

class PluginAviTest : public AviTest, protected ProgramStandIns {
protected:
    void TearDown() override
    {
        cameras.clear();
        plugin.reset();
        AviTest::TearDown();
    }

    static fs::path settingsFile() { return helper::to_path(settings_directory()) / "avi-settings.json"; }

    void make()
    {
        plugin = std::make_shared<PluginAvi>(nullptr, host);
        plugin->initialize();
    }

    // Opens a simulated camera, selects it, shows it upright and tells the plug-in.
    SimDevice& open(const std::wstring& display = colour_camera, const std::wstring& friendly = colour_friendly,
                    int width = 640, int height = 480)
    {
        cameras.push_back(std::make_unique<SimDevice>(display, friendly, RGB32, width, height, 30.0f,
                                                      [this](const auto& id, const auto& frame) {
                                                          if (const auto p = plugin)
                                                              p->onImage(id, frame);
                                                      }));
        SimDevice& camera = *cameras.back();
        host->setClock(camera.clock);
        host->addDevice(camera.controller);
        host->select(camera.controller);
        host->setView(camera.id(), {});
        plugin->onDeviceOpened(camera.id());
        return camera;
    }

    // The device closes as the model closes it, then the plug-ins hear of it.
    void close(SimDevice& camera)
    {
        camera.close();
        host->removeDevice(camera.controller);
        plugin->onDeviceClosed(camera.id());
    }

    std::shared_ptr<AviWorkspace> selected() { return plugin->selectedWorkspace(); }

    FakeMenuButton& button(const char* key)
    {
        FakeMenuButton* b = host->button(text(key));
        if (!b)
            throw std::runtime_error(std::string("no ribbon button ") + key);
        return *b;
    }
    FakeMenuListButton& codecList()
    {
        FakeMenuListButton* b = host->listButton(text("AviCapture/Codec"));
        if (!b)
            throw std::runtime_error("no codec list");
        return *b;
    }

    // Enabled flags of Start, Pause, Stop, Settings, Filename and the codec list, and Pause's check.
    std::string ribbonState()
    {
        std::string s;
        for (const char* key : {"AviCapture/Start", "AviCapture/Pause", "AviCapture/Stop", "AviCapture/Settings",
                                "AviCapture/Filename"})
            s += button(key).enabled ? '1' : '0';
        s += codecList().enabled ? '1' : '0';
        s += button("AviCapture/Pause").checked ? " checked" : "";
        return s;
    }

    FakePropertyView* dock() { return host->docks().empty() ? nullptr : host->docks().back(); }

    std::shared_ptr<PluginAvi> plugin;
    std::vector<std::unique_ptr<SimDevice>> cameras;
};

TEST_F(PluginAviTest, WithoutASettingsFileTheFirstRecordingIsVideoMp4InDocuments)
{
    make();
    EXPECT_EQ(plugin->getStringParameter(L"codec"), L"H264");
    EXPECT_EQ(plugin->getIntParameter(L"quality"), 75);
    EXPECT_FALSE(plugin->getBoolParameter(L"hardwareEncoding"));
    EXPECT_EQ(plugin->getStringParameter(L"directory"), helper::from_path(documents()));

    SimDevice& camera = open();
    EXPECT_EQ(selected()->fileName(), helper::from_path(documents() / "video.avi"));
    plugin->startRecording();
    camera.step(3);
    plugin->stopRecording();
    plugin->waitForFiles();
    EXPECT_EQ(files_in(documents()), std::vector<std::string>{"video.mp4"});
    const auto probe = videotest::probe(documents() / "video.mp4");
    EXPECT_EQ(probe.at("codec_name"), "h264");
    EXPECT_EQ(probe.at("nb_read_frames"), "3");
    EXPECT_FALSE(fs::exists(settingsFile())); // written at destruction only
}

TEST_F(PluginAviTest, TheRibbonTabHasItsItemsWithTheirIconsAndTheCodecList)
{
    make();
    const std::wstring tab = text("AviCapture/AviCapture");
    EXPECT_EQ(host->ribbon(), (std::vector<std::wstring>{
                                  tab + L" / General / " + text("AviCapture/Start"),
                                  tab + L" / General / " + text("AviCapture/Pause"),
                                  tab + L" / General / " + text("AviCapture/Stop"),
                                  tab + L" / Settings / " + text("AviCapture/Settings"),
                                  tab + L" / Settings / " + text("AviCapture/Filename"),
                                  tab + L" / Settings / " + text("AviCapture/Codec"),
                              }));
    EXPECT_EQ(button("AviCapture/Start").icon, L"start_capture.png");
    EXPECT_EQ(button("AviCapture/Pause").icon, L"pause.png");
    EXPECT_TRUE(button("AviCapture/Pause").checkable);
    EXPECT_EQ(button("AviCapture/Stop").icon, L"stop.png");
    EXPECT_EQ(button("AviCapture/Settings").icon, L"Settings.png");
    EXPECT_EQ(button("AviCapture/Filename").icon, L"filename.png");
    EXPECT_EQ(codecList().icon, L"codec.png");
    EXPECT_EQ(codecList().list, (std::vector<std::wstring>{L"H264", L"WMV3", L"RGB32"}));
    EXPECT_EQ(codecList().selected, L"H264");
}

TEST_F(PluginAviTest, TheRibbonFollowsTheSelectedDevicesRecordingState)
{
    make();
    plugin->updateUi();
    EXPECT_EQ(ribbonState(), "000000");

    SimDevice& camera = open();
    EXPECT_EQ(ribbonState(), "100111"); // idle
    button("AviCapture/Start").click();
    EXPECT_EQ(ribbonState(), "011100"); // recording
    button("AviCapture/Pause").click();
    EXPECT_EQ(ribbonState(), "011100 checked");
    camera.step(2); // paused: nothing written
    EXPECT_EQ(files_in(documents()), std::vector<std::string>{});
    button("AviCapture/Stop").click();
    EXPECT_EQ(ribbonState(), "100111");

    // Stopped while paused: the next recording begins paused.
    button("AviCapture/Start").click();
    EXPECT_TRUE(selected()->isPaused());
    EXPECT_EQ(ribbonState(), "011100 checked");
    button("AviCapture/Pause").click();
    EXPECT_EQ(ribbonState(), "011100");
    camera.step(1);
    button("AviCapture/Stop").click();
    plugin->waitForFiles();
    EXPECT_EQ(files_in(documents()), std::vector<std::string>{"video.mp4"});

    // Pause does nothing while idle.
    plugin->togglePause();
    EXPECT_FALSE(selected()->isPaused());
    EXPECT_FALSE(selected()->isRecording());
}

TEST_F(PluginAviTest, AnExistingFileIsOverwrittenOnlyWhenTheUserSaysYes)
{
    make();
    open();
    testsupport::write_file_bytes(documents() / "video.mp4", "old");
    host->queueAnswer(false);
    plugin->startRecording();
    EXPECT_FALSE(selected()->isRecording());
    EXPECT_EQ(host->questions(), std::vector<std::wstring>{
                                     L"Info: The file video.mp4 does already exist. Do you really want to overwrite "
                                     L"this previously recorded video?"});
    host->queueAnswer(true);
    plugin->startRecording();
    EXPECT_TRUE(selected()->isRecording());
    EXPECT_EQ(host->questions().size(), 2u);
}

// Two cameras record into one folder under one name. The file the first camera is recording is
// no target for the second, whatever name leads to it: Start says so in a box and touches
// nothing, without the overwrite question. Once the first recording has stopped, the file is one
// on disk like any other: Start waits until it is finished, then asks.
TEST_F(PluginAviTest, AFileAnotherCameraIsRecordingIsNoTarget)
{
    make();
    SimDevice& first = open();
    plugin->startRecording();
    first.step(3);
    const std::shared_ptr<AviWorkspace> recording = selected();
    const fs::path file = documents() / "video.mp4";
    ASSERT_TRUE(fs::exists(file));

    SimDevice& second = open(mono_camera, mono_friendly);
    // The recording is timed by the frames of the camera that records.
    host->setClock(first.clock);
    const std::wstring refused = text("Messages/ErrorMessageTitle") + L": " +
                                 app::controller::formatted("AviCapture/FileBeingRecorded", L"video.mp4",
                                                            first.id().display_name());
    fs::create_directory_symlink(documents(), home_.path() / "link");
    for (const fs::path& name : {documents() / "video.avi", documents() / "sub" / ".." / "video.mp4",
                                 home_.path() / "link" / "video.avi"}) {
        SCOPED_TRACE(name.string());
        selected()->setFileName(helper::from_path(name));
        plugin->startRecording();
        EXPECT_FALSE(selected()->isRecording());
    }
    EXPECT_EQ(host->messages(), std::vector<std::wstring>(3, refused));
    EXPECT_TRUE(host->questions().empty());
    EXPECT_TRUE(recording->isRecording());

    // Paused, the first camera is still recording the file.
    host->select(first.controller);
    plugin->togglePause();
    host->select(second.controller);
    selected()->setFileName(helper::from_path(documents() / "video.avi"));
    plugin->startRecording();
    EXPECT_FALSE(selected()->isRecording());
    EXPECT_EQ(host->messages(), std::vector<std::wstring>(4, refused));

    // The first recording goes on to its end, whole.
    host->select(first.controller);
    plugin->togglePause();
    first.step(2);
    plugin->stopRecording();
    plugin->waitForFiles();
    EXPECT_EQ(videotest::probe(file).at("nb_read_frames"), "5");

    // Stopped, its file is one on disk: the question, and on Yes the second camera records.
    host->select(second.controller);
    plugin->startRecording();
    EXPECT_TRUE(selected()->isRecording());
    EXPECT_EQ(host->questions().size(), 1u);
    EXPECT_EQ(host->messages(), std::vector<std::wstring>(4, refused));
}

// Another instance of the program records video.mp4 (a process of its own that records as the
// program does). Start says so in a box and touches nothing, without the overwrite question; the
// other recording keeps every frame. Once it has finished, the file is one on disk like any
// other. An instance that takes the file between the question and the first frame ends the
// recording with the same box, and its file stays whole.
TEST_F(PluginAviTest, AFileAnotherInstanceIsRecordingIsNoTarget)
{
    make();
    SimDevice& camera = open();
    const fs::path file = documents() / "video.mp4";
    fs::create_directories(documents());
    const std::wstring refused = text("Messages/ErrorMessageTitle") + L": " +
                                 app::controller::formatted("AviCapture/FileBeingRecordedElsewhere", L"video.mp4");
    {
        testsupport::OtherInstance other({"record", file.string(), "H264"});
        ASSERT_EQ(other.line(), "recording");
        plugin->startRecording();
        EXPECT_FALSE(selected()->isRecording());
        EXPECT_EQ(host->messages(), std::vector<std::wstring>{refused});
        EXPECT_TRUE(host->questions().empty());
        EXPECT_EQ(other.end(), "finished");
    }
    EXPECT_EQ(videotest::probe(file).at("nb_read_frames"), "2");

    // Asked and answered, the recording starts; the other instance takes the file before the
    // first frame comes.
    plugin->startRecording();
    EXPECT_EQ(host->questions().size(), 1u);
    ASSERT_TRUE(selected()->isRecording());
    testsupport::OtherInstance other({"record", file.string(), "H264"});
    ASSERT_EQ(other.line(), "recording");
    camera.step(2);
    EXPECT_FALSE(selected()->isRecording());
    plugin->update(); // the box comes at the next tick
    EXPECT_EQ(host->messages(), std::vector<std::wstring>(2, refused));
    EXPECT_EQ(other.end(), "finished");
    EXPECT_EQ(videotest::probe(file).at("nb_read_frames"), "2");
}

// The recording's file is removed under it (its folder, as here, or the file alone): the
// recording stops and says so in a box that names the file, not the usual summary.
TEST_F(PluginAviTest, ARecordingWhoseFileIsRemovedStopsWithABoxNamingTheFile)
{
    make();
    SimDevice& camera = open();
    const fs::path folder = home_.path() / "rec";
    fs::create_directories(folder);
    selected()->setFileName(helper::from_path(folder / "v.avi"));
    plugin->startRecording();
    camera.step(3);
    ASSERT_TRUE(fs::exists(folder / "v.mp4"));
    fs::remove_all(folder);
    for (int i = 0; i < 300 && selected()->isRecording(); ++i)
        camera.step(1);
    EXPECT_FALSE(selected()->isRecording()) << "the recording went on into a file nobody finds";
    plugin->update();
    EXPECT_EQ(host->messages(), std::vector<std::wstring>{text("Messages/ErrorMessageTitle") + L": " +
                                                          app::controller::formatted(
                                                              "AviCapture/FileGone", helper::from_path(folder / "v.mp4"))});
    EXPECT_EQ(ribbonState(), "100111");
}

TEST_F(PluginAviTest, TheCodecListRewritesTheExtension)
{
    make();
    open();
    codecList().choose(L"WMV3");
    EXPECT_EQ(plugin->getStringParameter(L"codec"), L"WMV3");
    EXPECT_EQ(selected()->codec().name, "WMV3");
    EXPECT_EQ(selected()->fileName(), helper::from_path(documents() / "video.wmv"));
    codecList().choose(L"RGB32");
    EXPECT_EQ(selected()->fileName(), helper::from_path(documents() / "video.avi"));
    codecList().choose(L"H264");
    EXPECT_EQ(selected()->fileName(), helper::from_path(documents() / "video.mp4"));
    EXPECT_EQ(selected()->codec().type, MedFoundVideo::H264);
}

TEST_F(PluginAviTest, AChosenFileGivesItsCodecOnlyWhileTheDockIsOpen)
{
    make();
    SimDevice& camera = open();
    const fs::path clips = home_.path() / "clips";
    fs::create_directories(clips);

    // Dock closed: the codec stays, and the recording gets the codec's extension.
    context->queueDialogAnswer(helper::from_path(clips / "clip.wmv"));
    plugin->chooseFile();
    EXPECT_EQ(context->dialogs(), std::vector<std::wstring>{L"save_file_dialog: Save AVI..."});
    EXPECT_EQ(plugin->getStringParameter(L"directory"), helper::from_path(clips));
    EXPECT_EQ(selected()->fileName(), helper::from_path(clips / "clip.wmv"));
    EXPECT_EQ(selected()->codec().name, "H264");
    plugin->startRecording();
    camera.step(2);
    plugin->stopRecording();
    plugin->waitForFiles();
    EXPECT_EQ(files_in(clips), std::vector<std::string>{"clip.mp4"});

    // Dock open: the extension chooses the codec.
    plugin->showSettings();
    context->queueDialogAnswer(helper::from_path(clips / "clip.wmv"));
    dock()->filename.lock()->browse_clicked.raise(nullptr);
    EXPECT_EQ(plugin->getStringParameter(L"codec"), L"WMV3");
    EXPECT_EQ(selected()->codec().name, "WMV3");
    EXPECT_EQ(selected()->fileName(), helper::from_path(clips / "clip.wmv"));
    EXPECT_EQ(dock()->filename.lock()->value, helper::from_path(clips / "clip.wmv"));
    EXPECT_EQ(dock()->codec.lock()->value, L"WMV3");
    EXPECT_EQ(codecList().selected, L"WMV3");

    // A cancelled dialog changes nothing.
    plugin->chooseFile();
    EXPECT_EQ(selected()->fileName(), helper::from_path(clips / "clip.wmv"));
}

TEST_F(PluginAviTest, StoredQualityAndHardwareReachANewlyOpenedDevicesEncoder)
{
    {
        make();
        plugin->setQuality(40);
        plugin->setHardwareEncoding(true);
        plugin.reset(); // writes the settings
    }
    ASSERT_TRUE(fs::exists(settingsFile()));
    const auto json = nlohmann::json::parse(testsupport::read_file_bytes(settingsFile()));
    EXPECT_EQ(json["paramaters"]["quality"]["value"], 40);
    EXPECT_EQ(json["paramaters"]["hardwareEncoding"]["value"], true);

    make();
    EXPECT_EQ(plugin->getIntParameter(L"quality"), 40);
    open();
    const auto codec = selected()->codec();
    EXPECT_EQ(codec.quality, 40);
    EXPECT_TRUE(codec.hardware);
    // A codec chosen later keeps them too.
    codecList().choose(L"WMV3");
    EXPECT_EQ(selected()->codec().quality, 40);
}

TEST_F(PluginAviTest, AnUnknownStoredCodecFallsBackToH264)
{
    fs::create_directories(settingsFile().parent_path());
    testsupport::write_file_bytes(settingsFile(),
                                  R"({"paramaters": {"codec": {"type": "STRING", "value": "MPEG9"}}})");
    make();
    EXPECT_EQ(plugin->getStringParameter(L"codec"), L"MPEG9");
    ASSERT_NO_THROW(open());
    EXPECT_EQ(selected()->codec().name, "H264");
    EXPECT_EQ(plugin->getStringParameter(L"codec"), L"H264");
    EXPECT_TRUE(log_.contains("MPEG9"));
}

TEST_F(PluginAviTest, ClosingTheRecordingDeviceFinishesItsFileAndADeviceChangeStartsAfresh)
{
    make();
    SimDevice& colour = open();
    codecList().choose(L"RGB32");
    plugin->startRecording();
    colour.step(3);
    std::weak_ptr<AviWorkspace> recording = selected();

    // The user replaces the shown device: changing, the new one opened, the old closed, changed.
    plugin->onDeviceChanging();
    SimDevice& mono = open(mono_camera, mono_friendly, 640, 480);
    selected()->setFileName(helper::from_path(home_.path() / "configured.avi"));
    close(colour);
    EXPECT_TRUE(recording.expired());
    const auto decoded = videotest::decode(documents() / "video.avi");
    EXPECT_EQ(decoded.frames.size(), 3u);

    plugin->onDeviceChanged(mono.id());
    const auto fresh = selected();
    EXPECT_EQ(fresh->fileName(), helper::from_path(documents() / "video.avi"));
    EXPECT_EQ(fresh->codec().name, "H264");
    EXPECT_FALSE(fresh->isRecording());
    EXPECT_EQ(fresh->device, mono.id());
    // It records the new device.
    plugin->startRecording();
    mono.step(2);
    plugin->stopRecording();
    plugin->waitForFiles();
    EXPECT_EQ(videotest::probe(documents() / "video.mp4").at("nb_read_frames"), "2");
}

TEST_F(PluginAviTest, WithoutASelectedDeviceTheRibbonIsDisabledAndTheDockCloses)
{
    make();
    SimDevice& camera = open();
    plugin->showSettings();
    ASSERT_NE(dock(), nullptr);
    close(camera);
    plugin->updateUi();
    EXPECT_EQ(ribbonState(), "000000");
    EXPECT_TRUE(dock()->isClosed);
    // Commands find no device and do nothing.
    plugin->startRecording();
    plugin->setCodec(L"WMV3");
    plugin->chooseFile();
    EXPECT_EQ(plugin->getStringParameter(L"codec"), L"H264");
    EXPECT_TRUE(context->dialogs().empty());
}

TEST_F(PluginAviTest, TheSettingsDockShowsTheSettingsAndAppliesEveryChange)
{
    make();
    SimDevice& colour = open();
    const auto colourWorkspace = selected();
    plugin->showSettings();
    FakePropertyView* view = dock();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->title, L"Avi Settings");
    const std::wstring page = text("AviCapture/Settings");
    EXPECT_EQ(view->rows, (std::vector<std::wstring>{
                              L"Config / " + page + L" / " + text("AviCapture/Filename"),
                              L"Config / " + page + L" / " + text("AviCapture/Codec"),
                              L"Config / " + page + L" / " + text("AviCapture/Quality"),
                              L"Config / " + page + L" / " + text("AviCapture/HardwareEncoding"),
                          }));
    EXPECT_EQ(view->expanded, page);
    const auto filename = view->filename.lock();
    const auto codec = view->codec.lock();
    const auto quality = view->quality.lock();
    const auto hardware = view->hardware.lock();
    EXPECT_EQ(filename->value, helper::from_path(documents() / "video.avi"));
    EXPECT_EQ(codec->values, (std::vector<std::wstring>{L"H264", L"WMV3", L"RGB32"}));
    EXPECT_EQ(codec->value, L"H264");
    EXPECT_EQ(quality->value, 75);
    EXPECT_EQ(quality->maximum, 100);
    EXPECT_FALSE(hardware->value);

    // A second click only raises it.
    button("AviCapture/Settings").click();
    EXPECT_EQ(host->docks().size(), 1u);
    EXPECT_EQ(view->raised, 2);

    codec->setValue(L"WMV3");
    EXPECT_EQ(filename->value, helper::from_path(documents() / "video.wmv"));
    EXPECT_EQ(selected()->codec().name, "WMV3");
    EXPECT_EQ(codecList().selected, L"WMV3");

    // Quality reaches the selected device's codec only.
    SimDevice& mono = open(mono_camera, mono_friendly, 640, 480);
    quality->setValue(40);
    hardware->setValue(true);
    EXPECT_EQ(plugin->getIntParameter(L"quality"), 40);
    EXPECT_TRUE(plugin->getBoolParameter(L"hardwareEncoding"));
    EXPECT_EQ(selected()->codec().quality, 40);
    EXPECT_TRUE(selected()->codec().hardware);
    EXPECT_EQ(colourWorkspace->codec().quality, 75);

    // Disabled while recording, enabled again after.
    plugin->startRecording();
    plugin->updateUi();
    EXPECT_FALSE(filename->enabled || codec->enabled || quality->enabled || hardware->enabled);
    mono.step(1);
    plugin->stopRecording();
    plugin->updateUi();
    EXPECT_TRUE(filename->enabled && codec->enabled && quality->enabled && hardware->enabled);

    // Closed by the user, the next click builds a new one with the current settings.
    view->close();
    button("AviCapture/Settings").click();
    ASSERT_EQ(host->docks().size(), 2u);
    EXPECT_EQ(dock()->quality.lock()->value, 40);
    EXPECT_TRUE(filename.use_count() == 1); // the old row is no longer held by the plug-in
    (void)colour;
}

TEST_F(PluginAviTest, TheRealDockTakesTheUsersChanges)
{
    std::unique_ptr<app::QtView::QtPropertyView> real;
    host->dockFactory = [&](const std::wstring& title) {
        real = std::make_unique<app::QtView::QtPropertyView>(title, nullptr, false, true);
        return real.get();
    };
    make();
    SimDevice& camera = open();
    plugin->showSettings();
    ASSERT_TRUE(real);
    real->resize(360, 420);
    real->show();
    QCoreApplication::processEvents();

    // The rows' widgets by their Qt classes (the row classes themselves have no meta-object).
    auto* codec = real->findChild<QComboBox*>();
    auto* slider = real->findChild<QSlider*>();
    auto* spinBox = real->findChild<QSpinBox*>();
    auto* hardware = real->findChild<QCheckBox*>();
    QLineEdit* path = nullptr;
    for (auto* edit : real->findChildren<QLineEdit*>()) {
        if (!qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) && !qobject_cast<QComboBox*>(edit->parentWidget()))
            path = edit;
    }
    ASSERT_TRUE(codec && slider && spinBox && hardware && path);
    EXPECT_EQ(real->windowTitle(), QString("Avi Settings"));
    EXPECT_EQ(path->text().toStdWString(), helper::from_path(documents() / "video.avi"));
    EXPECT_EQ(codec->currentText(), QString("H264"));
    EXPECT_EQ(spinBox->value(), 75);

    codec->setCurrentText("RGB32");
    slider->setValue(40);
    hardware->click();
    EXPECT_EQ(selected()->codec().name, "RGB32");
    EXPECT_EQ(selected()->codec().quality, 40);
    EXPECT_TRUE(selected()->codec().hardware);
    EXPECT_EQ(path->text().toStdWString(), helper::from_path(documents() / "video.avi"));

    plugin->startRecording();
    plugin->updateUi();
    EXPECT_FALSE(codec->isEnabled() || slider->isEnabled() || hardware->isEnabled() || path->isEnabled());
    camera.step(1);
    plugin->stopRecording();
    plugin->updateUi();
    EXPECT_TRUE(codec->isEnabled() && slider->isEnabled() && hardware->isEnabled() && path->isEnabled());
    if (const char* shot = std::getenv("DODADAR_AVI_DOCK_SHOT"))
        real->grab().save(shot);

    close(camera);
    plugin->updateUi();
    EXPECT_FALSE(real->isVisible());
}

TEST_F(PluginAviTest, AFileThatCannotBeOpenedIsToldToTheUserOnTheGuiThread)
{
    make();
    SimDevice& camera = open();
    const fs::path gone = home_.path() / "gone" / "take.avi";
    context->queueDialogAnswer(helper::from_path(gone));
    plugin->chooseFile();
    plugin->startRecording();
    plugin->updateUi();
    camera.step(3);
    EXPECT_FALSE(selected()->isRecording());
    EXPECT_TRUE(host->messages().empty()); // not from the frame thread
    EXPECT_EQ(ribbonState(), "011100");

    plugin->update(); // the next tick
    // The program's own words, with the file and the system's reason.
    EXPECT_EQ(host->messages(),
              std::vector<std::wstring>{text("Messages/ErrorMessageTitle") + L": " +
                                        app::controller::formatted("AviCapture/RecordingFailed",
                                                                   helper::from_path(gone.parent_path() / "take.mp4"),
                                                                   L"No such file or directory")});
    EXPECT_EQ(ribbonState(), "100111");
    EXPECT_EQ(error_lines("AviWorkspace::addFrame: "), 1u);
}

TEST_F(PluginAviTest, FramesKeepArrivingWhileTheUserStartsPausesStopsAndClosesTheDevice)
{
    make();
    SimDevice& camera = open();
    codecList().choose(L"RGB32");
    camera.startFlowing();
    // Each step waits until a frame has been recorded in the state it made.
    int passes = 0;
    const auto recorded = [&] { ASSERT_TRUE(broadcast->waitForPasses(camera.id(), ++passes)); };
    for (int round = 0; round < 4; ++round) {
        button("AviCapture/Start").click(); // an existing file is overwritten: no answer means Yes
        recorded();
        plugin->updateUi();
        button("AviCapture/Pause").click();
        plugin->updateUi();
        button("AviCapture/Pause").click();
        recorded();
        plugin->updateUi();
        button("AviCapture/Stop").click();
    }
    button("AviCapture/Start").click();
    recorded();
    const auto recording = std::weak_ptr<AviWorkspace>(selected());
    close(camera);
    EXPECT_TRUE(recording.expired());
    plugin->updateUi();
    EXPECT_EQ(ribbonState(), "000000");
    // The last recording was finished: a file that reads to its end.
    EXPECT_GE(videotest::decode(documents() / "video.avi").frames.size(), 1u);
    EXPECT_EQ(error_lines(""), 0u);
}

TEST_F(PluginAviTest, ShutdownFinishesEveryRecording)
{
    make();
    SimDevice& camera = open();
    codecList().choose(L"RGB32");
    plugin->startRecording();
    camera.step(2);
    const auto recording = std::weak_ptr<AviWorkspace>(selected());
    camera.close();
    plugin->shutdown();
    EXPECT_TRUE(recording.expired());
    EXPECT_EQ(videotest::decode(documents() / "video.avi").frames.size(), 2u);
}

// A small disk of its own that a recording fills: a tmpfs where this process may mount one (root,
// and a system that allows it).
class PluginAviFullDisk : public PluginAviTest {
protected:
    void SetUp() override
    {
        PluginAviTest::SetUp();
        fs::create_directories(folder);
        mounted =
            ::geteuid() == 0 && ::mount("dodadar-small", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") == 0;
        if (!mounted)
            GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
        PluginAviTest::TearDown();
    }

    // The selected camera records uncompressed frames onto the small disk until it is full.
    void fillTheDisk(SimDevice& camera)
    {
        codecList().choose(L"RGB32");
        selected()->setFileName(helper::from_path(folder / "take.avi"));
        plugin->startRecording();
        for (int i = 0; i < 100 && selected()->isRecording(); ++i)
            camera.step(1);
        ASSERT_FALSE(selected()->isRecording()) << "the disk did not fill";
    }

    fs::path folder = home_.path() / "small";
    bool mounted = false;
};

TEST_F(PluginAviFullDisk, TheBoxNamesTheFileAndTheReasonInTheProgramsWords)
{
    make();
    SimDevice& camera = open();
    fillTheDisk(camera);
    EXPECT_TRUE(host->messages().empty()); // not from the frame thread
    plugin->update();                      // the next tick
    EXPECT_EQ(host->messages(),
              std::vector<std::wstring>{text("Messages/ErrorMessageTitle") + L": " +
                                        app::controller::formatted("AviCapture/RecordingFailed",
                                                                   helper::from_path(folder / "take.avi"),
                                                                   L"No space left on device")});
    plugin->updateUi();
    EXPECT_EQ(ribbonState(), "100111");
}

// The program ends while a recording's failure waits to be told and another device's file is
// still being finished: the window goes on ticking under the progress dialog, where a modal box
// would hold the end until someone clicks it. The failure stays in the log.
TEST_F(PluginAviFullDisk, AtTheProgramsEndAFailureIsLoggedAndNoBoxHoldsTheEnd)
{
    make();
    host->tick = [this] { plugin->update(); };
    SimDevice& first = open();
    const auto gate = std::make_shared<FinishingGate>();
    selected()->openFile = [gate](std::wstring& path, const MedFoundVideo::AviCodec& codec, int width, int height,
                                  float fps) {
        return std::make_shared<GatedFile>(std::make_shared<MedFoundVideo::AviFile>(path, codec, width, height, fps),
                                           gate);
    };
    plugin->startRecording();
    first.step(3);
    plugin->stopRecording();
    SimDevice& second = open(mono_camera, mono_friendly);
    fillTheDisk(second);
    EXPECT_TRUE(host->messages().empty());

    // The program's end: every device closes, then the plug-in is shut down.
    std::thread opener([this, gate] { open_once_progress_shows(*host, *gate); });
    close(second);
    close(first);
    plugin->shutdown();
    opener.join();
    EXPECT_FALSE(gate->lapsed()) << "the file was held until the gate lapsed";
    plugin->update();
    EXPECT_EQ(host->progress().size(), 1u);
    EXPECT_TRUE(host->messages().empty());
    EXPECT_TRUE(log_.contains("not told in a box"));
    EXPECT_TRUE(gate->finished());
}

TEST_F(PluginAviTest, TheRibbonsPicturesAreInTheDataFolder)
{
    // Names are compared with their case here: "Settings.png" is not "settings.png".
    for (const char* name : {"start_capture.png", "pause.png", "stop.png", "Settings.png", "filename.png", "codec.png"}) {
        const QImage picture(QString::fromStdWString(helper::data_directory() + L"/") + name);
        EXPECT_FALSE(picture.isNull()) << name;
        EXPECT_EQ(picture.size(), QSize(48, 48)) << name;
    }
}

TEST_F(PluginAviTest, EveryTextTheVideoPartsUseIsInEveryLanguage)
{
    for (const wchar_t* language : {L"en-US", L"de-DE", L"ja-JP", L"en-KR", L"en-TW"}) {
        Localization::loadLanguageFile(language);
        ASSERT_EQ(Localization::getLanguage(), language);
        for (const char* key :
             {"AviCapture/AviCapture", "AviCapture/Start", "AviCapture/Pause", "AviCapture/Stop", "AviCapture/Settings",
              "AviCapture/Filename", "AviCapture/Codec", "AviCapture/Quality", "AviCapture/HardwareEncoding",
              "AviCapture/FileBeingRecorded", "AviCapture/FileBeingRecordedElsewhere", "AviCapture/FileGone",
              "AviCapture/Finishing", "AviCapture/FramesDropped", "AviCapture/FramesRecorded",
              "AviCapture/FramesRefused", "AviCapture/SizeChangedViewTurned", "AviCapture/SizeChangedFormat",
              "AviCapture/SizeChangedBoth", "AviCapture/FileReplacedCopyKept", "AviCapture/FileOverwrittenCopyKept",
              "AviCapture/RecordingFailed", "Messages/ErrorMessageTitle", "Messages/InfoMessageTitle"}) {
            EXPECT_NO_THROW(Localization::getStringOrThrow(key)) << key;
        }
    }
    Localization::loadLanguageFile(L"en-US");
}

} // namespace
