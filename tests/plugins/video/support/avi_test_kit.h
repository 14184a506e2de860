#pragma once

// What the workspace and plug-in tests share: a home folder of their own, the simulated colour
// camera in frame-step mode feeding a frame callback, a host that stands in for the program
// around the plug-in, and an overlay pass that draws a mark of its own.

#include "helper/plugin_broadcast.h"
#include "imagesource/device_id.h"
#include "model/video_device_controller.h"
#include "plugins/video/avi_host.h"
#include "plugins/video/avi_writer.h"
#include "ui/chrome/menu_button.h"
#include "ui/panels/docks/property_view.h"

#include "support/fixtures.h"
#include "support/test_application_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app {
class PluginAvi;
}

namespace avitest {

inline const std::wstring colour_camera = L"SimCam C2592 (1a2b3c4d)";
inline const std::wstring colour_friendly = L"Dodadar Sim Colour";
inline const std::wstring mono_camera = L"SimCam M1280 (0)";
inline const std::wstring mono_friendly = L"Dodadar Sim Mono";

// The Qt application of these tests: made by the first fixture that needs it and kept to the
// end of the process.
void ensure_application();
// The process as these tests want it: the application, the capture library, the English texts
// and a quiet default logger.
void set_up_test_process();

// Ribbon items that remember what they were told; click and choose act as the user.
class FakeMenuButton : public app::IMenuButton {
public:
    void setText(const std::wstring& value) override { text = value; }
    void setToolTip(const std::wstring& value) override { toolTip = value; }
    void setIcon(const std::wstring& file) override { icon = file; }
    void setEnabled(bool value) override { enabled = value; }
    void setCheckable(bool value) override { checkable = value; }
    void setChecked(bool value) override { checked = value; }
    // A click the user can make only on an enabled button.
    void click();

    std::wstring text, toolTip, icon;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
};

class FakeMenuListButton : public app::IMenuListButton {
public:
    void clear() override { list.clear(); }
    void addItem(const std::wstring& item) override { list.push_back(item); }
    std::vector<std::wstring> items() override { return list; }
    void setText(const std::wstring& value) override { text = value; }
    void setIcon(const std::wstring& file) override { icon = file; }
    void setEnabled(bool value) override { enabled = value; }
    void setSelectedItem(const std::wstring& item) override { selected = item; }
    // The user picks the item (it must be there and the button enabled).
    void choose(const std::wstring& item);

    std::vector<std::wstring> list;
    std::wstring text, icon, selected;
    bool enabled = true;
};

// The rows of the video settings dock; the user's changes raise their events.
class FakeFilenameRow : public app::IPropertyViewFilenameParameter {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setValue(const std::wstring& path) override { value = path; }
    std::wstring getValue() override { return value; }
    std::wstring value;
    bool enabled = true;
};

class FakeListRow : public app::IPropertyViewListParameter {
public:
    void setEnabled(bool value) override { enabled = value; }
    void setValues(const std::vector<std::wstring>& items) override;
    void setValue(const std::wstring& item) override;
    std::wstring getValue() override { return value; }
    std::vector<std::wstring> values;
    std::wstring value;
    bool enabled = true;
};

class FakeRangeRow : public app::IPropertyViewRangeParameter {
public:
    void setEnabled(bool on) override { enabled = on; }
    void setValue(int v) override;
    int value = 0, minimum = 0, maximum = 0;
    bool enabled = true;
};

class FakeSwitchRow : public app::IPropertyViewSwitchParamater {
public:
    void setEnabled(bool on) override { enabled = on; }
    void setValue(bool v) override;
    bool value = false;
    bool enabled = true;
};

// A plug-in dock that keeps its rows by label, in the order they were added.
class FakePropertyView : public app::IPropertyView {
public:
    explicit FakePropertyView(std::wstring title_) : title(std::move(title_)) {}
    void close() override;
    void clear(const std::wstring&) override {}
    void clearCategories() override {}
    app::QtView::PropertyGrid* addParameters(const std::wstring&, const std::wstring&) override { return nullptr; }
    void updateLayout() override {}
    std::wstring expandedCategory() override { return expanded; }
    void restoreExpandedState(const std::wstring& page) override { expanded = page; }
    void addParameterContainer(const std::wstring&, const std::vector<std::shared_ptr<helper::Parameter>>&) override {}
    std::shared_ptr<app::IPropertyViewPushParamater> addPushParameter(const std::wstring&, const std::wstring&,
                                                                      const std::wstring&) override;
    std::shared_ptr<app::IPropertyViewSwitchParamater> addSwitchParameter(const std::wstring& category,
                                                                          const std::wstring& page,
                                                                          const std::wstring& label, bool value) override;
    std::shared_ptr<app::IPropertyViewRangeParameter> addRangeParameter(const std::wstring& category,
                                                                        const std::wstring& page,
                                                                        const std::wstring& label, int value,
                                                                        int minimum, int maximum) override;
    std::shared_ptr<app::IPropertyViewColorParameter> addColorParameter(const std::wstring&, const std::wstring&,
                                                                        const std::wstring&, uint32_t) override;
    std::shared_ptr<app::IPropertyViewAbsParameter> addAbsParameter(const std::wstring&, const std::wstring&,
                                                                    const std::wstring&, float, float, float) override;
    std::shared_ptr<app::IPropertyViewExposureParameter> addExposureParameter(const std::wstring&, const std::wstring&,
                                                                              const std::wstring&, float, float,
                                                                              float) override;
    std::shared_ptr<app::IPropertyViewListParameter> addListParameter(const std::wstring& category,
                                                                      const std::wstring& page,
                                                                      const std::wstring& label,
                                                                      const std::vector<std::wstring>& values,
                                                                      const std::wstring& selected) override;
    std::shared_ptr<app::IPropertyViewDynListParameter> addDynListParameter(const std::wstring&, const std::wstring&,
                                                                            const std::wstring&,
                                                                            const std::vector<std::wstring>&,
                                                                            const std::wstring&) override;
    std::shared_ptr<app::IPropertyViewStringParameter> addStringParameter(const std::wstring&, const std::wstring&,
                                                                          const std::wstring&,
                                                                          const std::wstring&) override;
    std::shared_ptr<app::IPropertyViewFilenameParameter> addFilenameParameter(const std::wstring& category,
                                                                              const std::wstring& page,
                                                                              const std::wstring& label,
                                                                              const std::wstring& path) override;
    void saveExpandedState() override {}
    void updateLayoutLater() override {}
    void bringToFront() override { ++raised; }
    void beginUpdate() override {}
    void endUpdate() override {}
    void invoke(std::function<void()> function) override { function(); }
    void expandAll() override {}

    // "category / page / label" of each row, in order.
    std::vector<std::wstring> rows;
    std::wstring title, expanded;
    int raised = 0;
    bool isClosed = false;
    // The rows as the dock holds them: weakly, as the widgets of a real dock are owned there.
    std::weak_ptr<FakeFilenameRow> filename;
    std::weak_ptr<FakeListRow> codec;
    std::weak_ptr<FakeRangeRow> quality;
    std::weak_ptr<FakeSwitchRow> hardware;
};

// The time line of simulated cameras: each frame a camera delivers moves it on by one frame time
// of that camera, once the frame has been handed on. A recording timed by it lasts as long as
// the camera would have taken to deliver its frames, however fast the test steps them. Any
// thread.
class CameraClock {
public:
    std::chrono::steady_clock::time_point now() const;
    void advance(std::chrono::nanoseconds by) { ticks_ += by.count(); }

private:
    // From an arbitrary start; never before it.
    std::atomic<int64_t> ticks_{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
};

// A stand-in for the program: the devices the test opened, the live views it declares, and a
// record of the questions and messages. Any thread may ask for devices and views. Its time is
// the steady clock unless a camera clock is set.
class FakeHost : public app::IAviHost {
public:
    void addDevice(std::shared_ptr<app::VideoDeviceController> device);
    void removeDevice(const std::shared_ptr<app::VideoDeviceController>& device);
    void select(std::shared_ptr<app::VideoDeviceController> device);
    // Gives the device a live view shown with these settings, or takes it away.
    void setView(const cvn_imagesource::DeviceID& device, app::ViewSettings view);
    void removeView(const cvn_imagesource::DeviceID& device);

    // Answers of the next questions; with none left a question is answered Yes.
    void queueAnswer(bool yes);
    std::vector<std::wstring> questions() const;
    std::vector<std::wstring> messages() const;
    // The texts of the progress dialogs shown so far, and how long each stayed.
    std::vector<std::wstring> progress() const;
    std::vector<std::chrono::milliseconds> progressShown() const;
    // Recordings are timed by this clock from now on (by the steady clock when empty).
    void setClock(std::shared_ptr<CameraClock> clock);

    // The ribbon items made so far, by their item text (null when there is none).
    FakeMenuButton* button(const std::wstring& item) const;
    FakeMenuListButton* listButton(const std::wstring& item) const;
    // "tab / group / item" of every ribbon item, in the order they were made.
    std::vector<std::wstring> ribbon() const;
    // The docks made so far, the newest last.
    std::vector<FakePropertyView*> docks() const;
    // When set, makes the docks instead (a real one, kept by the test).
    std::function<app::IPropertyView*(const std::wstring& title)> dockFactory;
    // When set, runs while a progress dialog waits, as the window's timer goes on ticking under
    // a modal dialog (the plug-ins' deferred calls among what it runs).
    std::function<void()> tick;

    std::vector<std::shared_ptr<app::VideoDeviceController>> getDevices() override;
    std::shared_ptr<app::VideoDeviceController> selectedDevice() override;
    std::optional<app::ViewSettings> findLiveView(const cvn_imagesource::DeviceID& device) override;
    app::IMenuButton* addMenuButton(const std::wstring&, const std::wstring&, const std::wstring&) override;
    app::IMenuListButton* addMenuListButton(const std::wstring&, const std::wstring&, const std::wstring&) override;
    app::IPropertyView* createPropertyView(const std::wstring& title) override;
    bool askYesNo(const std::wstring& title, const std::wstring& text) override;
    void showMessage(const std::wstring& title, const std::wstring& text) override;
    std::chrono::steady_clock::time_point now() override;
    // Records the text and waits, as the modal dialog does, running the tick meanwhile.
    void waitWithProgress(const std::wstring& text, const std::function<bool()>& done) override;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<app::VideoDeviceController>> devices_;
    std::shared_ptr<app::VideoDeviceController> selected_;
    std::map<cvn_imagesource::DeviceID, app::ViewSettings> views_;
    std::deque<bool> answers_;
    std::vector<std::wstring> questions_;
    std::vector<std::wstring> messages_;
    std::vector<std::wstring> progress_;
    std::vector<std::chrono::milliseconds> progressShown_;
    std::shared_ptr<CameraClock> clock_;
    std::map<std::wstring, std::unique_ptr<FakeMenuButton>> buttons_;
    std::map<std::wstring, std::unique_ptr<FakeMenuListButton>> listButtons_;
    std::vector<std::wstring> ribbon_;
    std::vector<std::unique_ptr<FakePropertyView>> docks_;
};

// A video file whose finishing takes as long as the test lets it, as copying a long recording
// on a slow disk does: the real writer, whose close waits until the gate opens. Only a hang
// ends it otherwise: a program that waits for the file where it must not (on the thread that
// would open the gate) is held a minute, and the gate says it lapsed, which fails the test. A
// shorter limit would finish the file by itself on a busy machine, before the program's turn to
// show that it waits for it. It remembers the thread that finished it.
class FinishingGate {
public:
    void open();
    // Waits until the gate opens or a minute passes; true when it opened.
    bool wait();
    // Whether a file has finished behind the gate, and on which thread.
    bool finished() const;
    std::thread::id finishedOn() const;
    void markFinished();
    // Whether a file went through the gate without it being opened.
    bool lapsed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool finished_ = false;
    bool lapsed_ = false;
    std::thread::id finishedOn_;
};

// Opens the gate once the host shows a progress dialog (a minute only ends a hang): the test
// knows then that the program waits for the file the gate holds.
void open_once_progress_shows(const FakeHost& host, FinishingGate& gate);

class GatedFile : public avi_writer::IAviFile {
public:
    GatedFile(std::shared_ptr<avi_writer::IAviFile> file, std::shared_ptr<FinishingGate> gate)
        : file_(std::move(file)), gate_(std::move(gate))
    {
    }
    void addFrame(const uint8_t* data, int width, int height, int stride, std::chrono::microseconds time) override
    {
        file_->addFrame(data, width, height, stride, time);
    }
    void close(std::chrono::microseconds end) override;

private:
    std::shared_ptr<avi_writer::IAviFile> file_;
    std::shared_ptr<FinishingGate> gate_;
};

// The overlay pass of the other plug-ins, as the registry would run it: fills a square of one
// colour at a fixed place of the image and counts the passes per device.
class MarkingBroadcast : public app::IPluginBroadcast {
public:
    static constexpr int markX = 300;
    static constexpr int markY = 40;
    static constexpr int markSide = 24;
    static constexpr uint32_t markColour = 0xFFFF00FFu; // magenta, opaque

    void onRender(const cvn_imagesource::DeviceID& device, cvngx::Graphics& graphics) override;
    void onDeviceClosed(const cvn_imagesource::DeviceID&) override {}

    int passes(const cvn_imagesource::DeviceID& device) const;
    // Waits until the device has had n passes in all; false after ten seconds.
    bool waitForPasses(const cvn_imagesource::DeviceID& device, int n) const;
    // Called inside each pass, before the mark is drawn (tests hold a frame there).
    std::function<void()> during;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable passed_;
    std::map<cvn_imagesource::DeviceID, int> passes_;
};

// Installs the broadcast for the scope of a test.
class ScopedBroadcast {
public:
    explicit ScopedBroadcast(std::shared_ptr<app::IPluginBroadcast> broadcast);
    ~ScopedBroadcast();
    ScopedBroadcast(const ScopedBroadcast&) = delete;
    ScopedBroadcast& operator=(const ScopedBroadcast&) = delete;
};

// A simulated camera opened through a device controller, live in frame-step mode, that hands
// every frame to `sink` on its frame thread and then moves its clock on by one frame time.
class SimDevice {
public:
    using Sink = std::function<void(const cvn_imagesource::DeviceID&, const cvn_imagesource::image_descriptor&)>;

    // Opens the camera in the format (such as "RGB32 (1280x720)") and rate and starts it. Its
    // frames move the given clock on, or a clock of its own.
    SimDevice(const std::wstring& display, const std::wstring& friendly, int type, int width, int height,
              float rate, Sink sink, std::shared_ptr<CameraClock> clock = nullptr);
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Lets n frames through; returns when each has been handed on.
    void step(unsigned n = 1);
    // Lets frames through without waiting until stopFlowing.
    void startFlowing();
    void stopFlowing();
    void close();

    cvn_imagesource::DeviceID id() const { return controller->device_id(); }
    const std::shared_ptr<app::VideoDeviceController> controller;
    // The time line of this camera's frames.
    const std::shared_ptr<CameraClock> clock;

private:
    std::wstring friendly_;
    std::atomic<bool> flowing_{false};
    std::thread flow_;
};

// For a test that records in a child process of its own, which is killed: a death test in the
// threadsafe style, whose child runs the test anew up to the statement. The parent makes the
// folder and passes it on in the environment variable; the child finds it there.
class ParentsFolder {
public:
    explicit ParentsFolder(const char* variable);
    const std::filesystem::path& path() const { return path_; }

private:
    std::optional<testsupport::TempDir> made_;
    std::filesystem::path path_;
    std::optional<testsupport::ScopedEnv> passed_;
};

// In the child: the process set up as the fixture below sets up the tests' process, with its
// home in the parent's folder (a killed child cleans nothing up).
void set_up_child(const std::filesystem::path& folder);

// A home folder of the test's own ($HOME and $XDG_CONFIG_HOME inside it), the simulated
// cameras in their standard set-up, and the log captured.
class AviTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Documents as the program finds it ($HOME/Documents here).
    std::filesystem::path documents() const;
    // The names of the files in a folder, sorted; none for a missing folder.
    static std::vector<std::string> files_in(const std::filesystem::path& folder);
    // Whether a line of the log at error level contains the fragment, and how many do.
    size_t error_lines(const std::string& fragment) const;

    testsupport::TempDir home_{"dodadar-avi"};
    testsupport::ScopedEnv home_env_{"HOME", home_.path().string()};
    testsupport::ScopedEnv config_env_{"XDG_CONFIG_HOME", (home_.path() / ".config").string()};
    testsupport::LogCapture log_;
};

// The program around the plug-in as the workspace and plug-in tests stand it in, for the length
// of a test: an application context that makes the off-screen graphics, the marking overlay pass
// and the stand-in window.
struct ProgramStandIns {
    std::shared_ptr<testsupport::TestApplicationContext> context = std::make_shared<testsupport::TestApplicationContext>();
    testsupport::ScopedApplicationContext installed{context};
    std::shared_ptr<MarkingBroadcast> broadcast = std::make_shared<MarkingBroadcast>();
    ScopedBroadcast broadcastInstalled{broadcast};
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
};

// The colour camera at 640 × 480 and 30 frames a second as the program opens it to the plug-in:
// added to the stand-in host, selected, shown upright, its frames handed to the plug-in (which
// must outlive it).
std::unique_ptr<SimDevice> open_colour_camera(ProgramStandIns& program, app::PluginAvi& plugin);

// The decoded frame turned back by a quarter turn to the left: the picture a frame turned by
// 90 degrees came from (B, G, R, A, tight rows; width and height swapped back).
std::vector<uint8_t> turn_back_90(const std::vector<uint8_t>& frame, int width, int height);

// Whether the simulated camera's pattern reads upright from the tight B, G, R, A frame, and its
// frame counter.
struct PatternRead {
    bool ok = false;
    uint32_t counter = 0;
    std::string problem;
};
PatternRead read_pattern(const std::vector<uint8_t>& frame, int width, int height);

} // namespace avitest
