/*
 * Stands in for everything around the video plug-in so that tests can record without a window or
 * real hardware. A simulated camera hands each stepped frame to a sink, normally the plug-in's
 * onImage, and then moves a camera clock on; the fake host reports that clock as its time, so
 * recording lengths follow the frames and not the machine. The fake ribbon and dock items raise
 * the events a user would cause, and the host records what the program asks and says. A gate holds
 * back the finishing of a file so that waiting can be observed. Host, gate and broadcast guard
 * their state with a mutex because camera, writer and test threads meet there.
 */
#include "avi_test_kit.h"

#include "gx/graphics.h"
#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "plugins/video/plugin_avi.h"
#include "vcaplib/test_api.h"

#include <QtWidgets/QApplication>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <stdexcept>

namespace avitest {

// Later calls return at once because the application is created with new and not deleted, so one
// instance serves all suites of the process.
void ensure_application()
{
    if (QCoreApplication::instance())
        return;
    // The last argument 0 keeps a platform already chosen in the environment; only an unset
    // variable becomes offscreen. It has to be set before the application is constructed, which is
    // when Qt reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps a reference to argc and the argv pointers for its whole life, so these
    // are static; plain locals would dangle once this function returns.
    static int argc = 1;
    static char name[] = "test_video";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // As the program does right after creating the application.
    std::setlocale(LC_NUMERIC, "C");
}

// --- Ribbon items and dock rows

void FakeMenuButton::click()
{
    if (!enabled)
        return;
    // The state flips before the event is raised, so a handler that reads checked sees the new
    // state: an unchecked checkable button reports true during its first click.
    if (checkable)
        checked = !checked;
    clicked.raise(this);
}

// Unlike setSelectedItem, which only stores the text, this raises the event as a user's pick does.
// An item that is not in the list, or a disabled button, leaves the selection alone and raises
// nothing.
void FakeMenuListButton::choose(const std::wstring& item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    if (!enabled || it == list.end())
        return;
    selected = item;
    // The index is the position of the first match: with the items A, B, C, choosing B raises
    // index 1. Picking the item that is already selected raises the event again.
    selected_index_changed.raise(this, item, int(it - list.begin()));
}

// Replacing the list moves the value to the first new item even if the old value is still offered,
// or to an empty text for an empty list. The event is raised in each case, also when the value
// comes out the same.
void FakeListRow::setValues(const std::vector<std::wstring>& items)
{
    values = items;
    value = items.empty() ? std::wstring() : items.front();
    value_changed.raise(this, value);
}

void FakeListRow::setValue(const std::wstring& item)
{
    // The current value and values outside the list are ignored without an event, so a handler
    // that writes the same value back does not start a loop.
    if (item == value || std::find(values.begin(), values.end(), item) == values.end())
        return;
    value = item;
    value_changed.raise(this, item);
}

void FakeRangeRow::setValue(int v)
{
    // Clamping comes before the comparison: with a range of 0 to 100 and a value of 100, setting
    // 150 gives 100 again and raises nothing. The clamp needs minimum <= maximum; a row straight
    // from its constructor has 0 for both and so accepts only 0.
    v = std::clamp(v, minimum, maximum);
    if (v == value)
        return;
    value = v;
    value_changed.raise(this, v);
}

void FakeSwitchRow::setValue(bool v)
{
    // Only a real change raises the event; setting the state the switch already has is silent.
    if (v == value)
        return;
    value = v;
    value_changed.raise(this, v);
}

// Closing twice raises the closed event once, because the second call returns at the flag.
void FakePropertyView::close()
{
    if (isClosed)
        return;
    closed.raise(this);
    isClosed = true;
}

// Row kinds that return null here are not modelled: they leave no entry in rows, so a test's
// comparison of the rows does not show that they were asked for.
std::shared_ptr<app::IPropertyViewPushParamater> FakePropertyView::addPushParameter(const std::wstring&,
                                                                                    const std::wstring&,
                                                                                    const std::wstring&)
{
    return nullptr;
}

std::shared_ptr<app::IPropertyViewSwitchParamater> FakePropertyView::addSwitchParameter(const std::wstring& category,
                                                                                        const std::wstring& page,
                                                                                        const std::wstring& label,
                                                                                        bool value)
{
    rows.push_back(category + L" / " + page + L" / " + label);
    auto row = std::make_shared<FakeSwitchRow>();
    row->value = value;
    // The dock keeps only a weak pointer, so the row lives as long as the caller holds the
    // returned one; after that, locking hardware gives null. A second switch would take over this
    // pointer while both labels stay in rows.
    hardware = row;
    return row;
}

std::shared_ptr<app::IPropertyViewRangeParameter> FakePropertyView::addRangeParameter(const std::wstring& category,
                                                                                      const std::wstring& page,
                                                                                      const std::wstring& label,
                                                                                      int value, int minimum,
                                                                                      int maximum)
{
    rows.push_back(category + L" / " + page + L" / " + label);
    auto row = std::make_shared<FakeRangeRow>();
    // The fields are filled directly and not through setValue, so building the row raises no event
    // and the starting value is taken as given, without clamping.
    row->value = value;
    row->minimum = minimum;
    row->maximum = maximum;
    quality = row;
    return row;
}

std::shared_ptr<app::IPropertyViewColorParameter> FakePropertyView::addColorParameter(const std::wstring&,
                                                                                      const std::wstring&,
                                                                                      const std::wstring&, uint32_t)
{
    return nullptr;
}

std::shared_ptr<app::IPropertyViewAbsParameter> FakePropertyView::addAbsParameter(const std::wstring&,
                                                                                  const std::wstring&,
                                                                                  const std::wstring&, float, float,
                                                                                  float)
{
    return nullptr;
}

std::shared_ptr<app::IPropertyViewExposureParameter> FakePropertyView::addExposureParameter(const std::wstring&,
                                                                                            const std::wstring&,
                                                                                            const std::wstring&, float,
                                                                                            float, float)
{
    return nullptr;
}

std::shared_ptr<app::IPropertyViewListParameter> FakePropertyView::addListParameter(
    const std::wstring& category, const std::wstring& page, const std::wstring& label,
    const std::vector<std::wstring>& values, const std::wstring& selected)
{
    rows.push_back(category + L" / " + page + L" / " + label);
    auto row = std::make_shared<FakeListRow>();
    row->values = values;
    // A selection that is not among the values, such as a stored codec that is no longer offered,
    // falls back to the first value, and to an empty text when there are none. This happens
    // without an event.
    row->value = std::find(values.begin(), values.end(), selected) != values.end()
                     ? selected
                     : (values.empty() ? std::wstring() : values.front());
    codec = row;
    return row;
}

std::shared_ptr<app::IPropertyViewDynListParameter> FakePropertyView::addDynListParameter(
    const std::wstring&, const std::wstring&, const std::wstring&, const std::vector<std::wstring>&, const std::wstring&)
{
    return nullptr;
}

std::shared_ptr<app::IPropertyViewStringParameter> FakePropertyView::addStringParameter(const std::wstring&,
                                                                                        const std::wstring&,
                                                                                        const std::wstring&,
                                                                                        const std::wstring&)
{
    return nullptr;
}

std::shared_ptr<app::IPropertyViewFilenameParameter> FakePropertyView::addFilenameParameter(
    const std::wstring& category, const std::wstring& page, const std::wstring& label, const std::wstring& path)
{
    rows.push_back(category + L" / " + page + L" / " + label);
    auto row = std::make_shared<FakeFilenameRow>();
    row->value = path;
    filename = row;
    return row;
}

// --- FakeHost

void FakeHost::addDevice(std::shared_ptr<app::VideoDeviceController> device)
{
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
}

// Removing the selected device also clears the selection, so selectedDevice does not go on
// returning a device that getDevices no longer lists. A declared view stays until removeView takes
// it away.
void FakeHost::removeDevice(const std::shared_ptr<app::VideoDeviceController>& device)
{
    std::lock_guard lock(mutex_);
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
    if (selected_ == device)
        selected_.reset();
}

void FakeHost::select(std::shared_ptr<app::VideoDeviceController> device)
{
    std::lock_guard lock(mutex_);
    selected_ = std::move(device);
}

// Replaces the settings of a view that exists already, which is how a test turns the picture
// during a recording: the next findLiveView returns the new rotation.
void FakeHost::setView(const cvn_imagesource::DeviceID& device, app::ViewSettings view)
{
    std::lock_guard lock(mutex_);
    views_[device] = view;
}

void FakeHost::removeView(const cvn_imagesource::DeviceID& device)
{
    std::lock_guard lock(mutex_);
    views_.erase(device);
}

void FakeHost::queueAnswer(bool yes)
{
    std::lock_guard lock(mutex_);
    answers_.push_back(yes);
}

// Returns a copy made under the lock, like the other record getters, so a test can compare it
// while other threads go on adding entries.
std::vector<std::wstring> FakeHost::questions() const
{
    std::lock_guard lock(mutex_);
    return questions_;
}

std::vector<std::wstring> FakeHost::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::shared_ptr<app::VideoDeviceController>> FakeHost::getDevices()
{
    std::lock_guard lock(mutex_);
    return devices_;
}

std::shared_ptr<app::VideoDeviceController> FakeHost::selectedDevice()
{
    std::lock_guard lock(mutex_);
    return selected_;
}

// An empty result means the device has no live view, which differs from a view with default
// settings as set by an empty ViewSettings.
std::optional<app::ViewSettings> FakeHost::findLiveView(const cvn_imagesource::DeviceID& device)
{
    std::lock_guard lock(mutex_);
    const auto it = views_.find(device);
    if (it == views_.end())
        return std::nullopt;
    return it->second;
}

app::IMenuButton* FakeHost::addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
{
    std::lock_guard lock(mutex_);
    // The item text alone is the key: asking again for the same text returns the existing button,
    // even under another tab or group, and adds no second ribbon entry. The map owns the button
    // through a unique_ptr, so the raw pointer handed out stays valid for the life of the host.
    auto& made = buttons_[item];
    if (!made) {
        made = std::make_unique<FakeMenuButton>();
        made->text = item;
        ribbon_.push_back(tab + L" / " + group + L" / " + item);
    }
    return made.get();
}

app::IMenuListButton* FakeHost::addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                                  const std::wstring& item)
{
    std::lock_guard lock(mutex_);
    auto& made = listButtons_[item];
    if (!made) {
        made = std::make_unique<FakeMenuListButton>();
        made->text = item;
        ribbon_.push_back(tab + L" / " + group + L" / " + item);
    }
    return made.get();
}

app::IPropertyView* FakeHost::createPropertyView(const std::wstring& title)
{
    // The factory runs without the lock, so it may call back into the host. Docks it makes belong
    // to the test and do not appear in docks().
    if (dockFactory)
        return dockFactory(title);
    std::lock_guard lock(mutex_);
    // Each dock is allocated on its own, so pointers given out earlier stay valid when the vector
    // grows.
    docks_.push_back(std::make_unique<FakePropertyView>(title));
    return docks_.back().get();
}

FakeMenuButton* FakeHost::button(const std::wstring& item) const
{
    std::lock_guard lock(mutex_);
    const auto it = buttons_.find(item);
    return it == buttons_.end() ? nullptr : it->second.get();
}

FakeMenuListButton* FakeHost::listButton(const std::wstring& item) const
{
    std::lock_guard lock(mutex_);
    const auto it = listButtons_.find(item);
    return it == listButtons_.end() ? nullptr : it->second.get();
}

std::vector<std::wstring> FakeHost::ribbon() const
{
    std::lock_guard lock(mutex_);
    return ribbon_;
}

std::vector<FakePropertyView*> FakeHost::docks() const
{
    std::lock_guard lock(mutex_);
    std::vector<FakePropertyView*> all;
    for (const auto& d : docks_)
        all.push_back(d.get());
    return all;
}

// Answers are used in the order they were queued, one for each question. After a single
// queueAnswer(false) the first question gets No and the second gets Yes. The question is recorded
// whichever answer it gets.
bool FakeHost::askYesNo(const std::wstring& title, const std::wstring& text)
{
    std::lock_guard lock(mutex_);
    questions_.push_back(title + L": " + text);
    if (answers_.empty())
        return true;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

void FakeHost::showMessage(const std::wstring& title, const std::wstring& text)
{
    std::lock_guard lock(mutex_);
    messages_.push_back(title + L": " + text);
}

std::vector<std::wstring> FakeHost::progress() const
{
    std::lock_guard lock(mutex_);
    return progress_;
}

std::vector<std::chrono::milliseconds> FakeHost::progressShown() const
{
    std::lock_guard lock(mutex_);
    return progressShown_;
}

void FakeHost::setClock(std::shared_ptr<CameraClock> clock)
{
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

std::chrono::steady_clock::time_point FakeHost::now()
{
    // The pointer is copied under the lock and read outside it; the copy keeps the clock alive if
    // another thread calls setClock in between.
    std::shared_ptr<CameraClock> clock;
    {
        std::lock_guard lock(mutex_);
        clock = clock_;
    }
    return clock ? clock->now() : std::chrono::steady_clock::now();
}

// The text is recorded before the first check, so other threads can see through progress() that
// the program is waiting. If done is true from the start, the tick does not run and the recorded
// time is close to zero.
void FakeHost::waitWithProgress(const std::wstring& text, const std::function<bool()>& done)
{
    {
        std::lock_guard lock(mutex_);
        progress_.push_back(text);
    }
    // Measured on the real steady clock and not on now(): a camera clock stands still while no
    // frames are stepped and would show no waiting time.
    const auto shown = std::chrono::steady_clock::now();
    // The lock is released by now because done and tick run program code that may call the host;
    // the mutex is not recursive, so holding it here would deadlock such a call.
    while (!done()) {
        if (tick)
            tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(mutex_);
    progressShown_.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - shown));
}

// --- CameraClock

std::chrono::steady_clock::time_point CameraClock::now() const
{
    // The count starts at one hour, so subtracting a short span from an early reading stays above
    // zero. Readings differ only by the frame times added: six frames at 30 a second move it by 6
    // × 33,333,333 ns, about 0.2 s.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ticks_.load()));
}

// --- FinishingGate

void FinishingGate::open()
{
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    // The gate stays open from here on, so a file that reaches it later passes without waiting,
    // and an open() that comes before wait() is not lost.
    changed_.notify_all();
}

bool FinishingGate::wait()
{
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping and after each wake-up, so an early opening or a
    // spurious wake-up is handled. A lapse is kept: once one wait has run out, later waits return
    // false too, even after the gate has opened.
    if (!changed_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; }))
        lapsed_ = true;
    return !lapsed_;
}

bool FinishingGate::lapsed() const
{
    std::lock_guard lock(mutex_);
    return lapsed_;
}

bool FinishingGate::finished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

std::thread::id FinishingGate::finishedOn() const
{
    std::lock_guard lock(mutex_);
    return finishedOn_;
}

void FinishingGate::markFinished()
{
    std::lock_guard lock(mutex_);
    finished_ = true;
    finishedOn_ = std::this_thread::get_id();
}

void GatedFile::close(std::chrono::microseconds end)
{
    // The result is not needed here: after a lapse the file is closed all the same, so the program
    // does not hang, and the test learns of it from lapsed().
    gate_->wait();
    file_->close(end);
    // Marked only after the real close has returned, so finished() being true means that the
    // writer is done with the file. The thread stored is the one that ran this close.
    gate_->markFinished();
}

void open_once_progress_shows(const FakeHost& host, FinishingGate& gate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (host.progress().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Opened after the deadline as well, so a program that shows no dialog does not also leave the
    // file's thread waiting at the gate.
    gate.open();
}

// --- MarkingBroadcast

void MarkingBroadcast::onRender(const cvn_imagesource::DeviceID& device, cvngx::Graphics& graphics)
{
    // Called before the lock is taken, so a test can hold a frame here and still call passes()
    // from its own thread.
    if (during)
        during();
    graphics.setColor(markColour);
    graphics.fillRect(markX, markY, markSide, markSide);
    std::lock_guard lock(mutex_);
    // Counted after the square is drawn, so a test that sees the count knows that the drawing
    // calls of that pass have been made.
    ++passes_[device];
    passed_.notify_all();
}

// The number is the total since this object was made. To wait for one new pass, a test asks for
// passes(device) + 1.
bool MarkingBroadcast::waitForPasses(const cvn_imagesource::DeviceID& device, int n) const
{
    std::unique_lock lock(mutex_);
    return passed_.wait_for(lock, std::chrono::seconds(10), [&] {
        const auto it = passes_.find(device);
        return it != passes_.end() && it->second >= n;
    });
}

int MarkingBroadcast::passes(const cvn_imagesource::DeviceID& device) const
{
    std::lock_guard lock(mutex_);
    const auto it = passes_.find(device);
    return it == passes_.end() ? 0 : it->second;
}

ScopedBroadcast::ScopedBroadcast(std::shared_ptr<app::IPluginBroadcast> broadcast)
{
    app::install_plugin_broadcast(std::move(broadcast));
}

// Leaves no broadcast installed and does not bring back an earlier one, so these scopes are not
// meant to be nested.
ScopedBroadcast::~ScopedBroadcast()
{
    app::install_plugin_broadcast(nullptr);
}

// --- SimDevice

SimDevice::SimDevice(const std::wstring& display, const std::wstring& friendly, int type, int width, int height,
                     float rate, Sink sink, std::shared_ptr<CameraClock> clock_)
    : controller(std::make_shared<app::VideoDeviceController>(false)),
      clock(clock_ ? std::move(clock_) : std::make_shared<CameraClock>()), friendly_(friendly)
{
    if (!controller->open(display))
        throw std::runtime_error("the simulated camera does not open");
    controller->set_videoformat(type, width, height);
    controller->set_framerate(rate);
    // The format is read back because the camera may not have taken the requested size; failing
    // here is clearer than a wrong picture size later in a test.
    const auto format = controller->get_videoformat();
    if (int(format.width) != width || int(format.height) != height)
        throw std::runtime_error("the simulated camera does not take the format");
    // The cast drops the fraction of a nanosecond: a rate of 30 gives 33,333,333 ns.
    const auto frameTime =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(1.0 / rate));
    // The callback holds its own copy of the sink and a share of the clock, so neither depends on
    // the lifetime of this object's members. What the sink itself captures by reference must
    // outlive the camera.
    controller->frame_callback = [sink = std::move(sink), clock = clock, frameTime](
                                     app::VideoDeviceController& c, const cvn_imagesource::image_descriptor& frame) {
        // The sink runs before the clock moves, so the first frame is timed at the clock's start
        // and the next one a frame time later. The other way round, each frame would carry the
        // time of its successor.
        sink(c.device_id(), frame);
        clock->advance(frameTime);
    };
    // Step mode is switched on before the start, so no frame gets through until step() or
    // startFlowing() asks for it and the tests can count frames exactly.
    if (!VcapLib::TestApi::set_frame_step(friendly_))
        throw std::runtime_error("no frame-step mode");
    controller->start();
}

SimDevice::~SimDevice()
{
    close();
}

void SimDevice::step(unsigned n)
{
    // One at a time: the time-out then bounds one frame's encoding, not a whole batch's, which a
    // loaded machine may stretch past it.
    for (unsigned i = 0; i < n; ++i) {
        if (!VcapLib::TestApi::step_frames(friendly_, 1))
            throw std::runtime_error("the simulated camera delivered no frame");
    }
}

void SimDevice::startFlowing()
{
    VcapLib::TestApi::set_frame_step(friendly_, false);
}

void SimDevice::stopFlowing()
{
    VcapLib::TestApi::set_frame_step(friendly_, true);
}

void SimDevice::close()
{
    // The check lets a test close the camera early, with the destructor calling close() again
    // later.
    if (controller->is_valid())
        controller->close();
}

// --- A child process

ParentsFolder::ParentsFolder(const char* variable)
{
    // A value in the environment means this is the child: it takes the folder over and leaves
    // made_ empty, so only the parent owns the temporary folder.
    if (const char* inherited = std::getenv(variable)) {
        path_ = inherited;
        return;
    }
    made_.emplace("dodadar-child");
    path_ = made_->path();
    // Set only in the parent, after the folder exists, so that a child started from now on
    // inherits its path.
    passed_.emplace(variable, path_.string());
}

// The home variables are replaced before the common set-up runs, so whatever that looks up under
// the home folder already lands in the parent's folder.
void set_up_child(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "home");
    setenv("HOME", (folder / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "home" / ".config").c_str(), 1);
    set_up_test_process();
}

// --- AviTest

void AviTest::SetUpTestSuite()
{
    set_up_test_process();
}

// The application comes first, then the capture library and the texts. The default logger is
// replaced by one without a sink, which writes nowhere.
void set_up_test_process()
{
    ensure_application();
    oq_imagesource::init_library();
    Localization::loadLanguageFile(L"en-US");
    // Quiet: the tests read what they need through their log capture.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("quiet"));
}

void AviTest::SetUp()
{
    VcapLib::TestApi::reset();
}

// Clears the simulated cameras' set-up for the next test. A fixture that owns a camera should
// release it before calling this, as RecordingSizeChange does.
void AviTest::TearDown()
{
    VcapLib::TestApi::reset();
}

std::filesystem::path AviTest::documents() const
{
    return home_.path() / "Documents";
}

std::vector<std::string> AviTest::files_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a missing folder gives an empty range and not an exception. The names
    // are sorted afterwards because the order of a directory listing is unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Counts lines, not occurrences: a line that contains the fragment twice counts once, and the same
// text at another level is left out.
size_t AviTest::error_lines(const std::string& fragment) const
{
    size_t n = 0;
    for (const auto& line : log_.lines()) {
        if (line.level == spdlog::level::err && line.text.find(fragment) != std::string::npos)
            ++n;
    }
    return n;
}

// Takes the size of the turned frame and returns the picture with width and height swapped. The
// frame must hold width × height × 4 bytes with no padding between rows.
std::vector<uint8_t> turn_back_90(const std::vector<uint8_t>& frame, int width, int height)
{
    // The turned frame is width × height; the picture it came from is height × width.
    const int ow = height, oh = width;
    std::vector<uint8_t> out(frame.size());
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            // A quarter turn clockwise puts the picture's point (x, y) at (oh - 1 - y, x).
            const int tx = oh - 1 - y, ty = x;
            // For a turned frame of 480 × 640 the picture is 640 × 480: its point (0, 0) is read
            // from (479, 0) and its last point (639, 479) from (0, 639). Each copy moves the four
            // bytes of one pixel.
            std::copy_n(frame.data() + (size_t(ty) * width + tx) * 4, 4, out.data() + (size_t(y) * ow + x) * 4);
        }
    }
    return out;
}

// The view only points into the frame, so nothing is copied. The frame must be tight and top row
// first: at a width of 640 the stride is 2560 bytes.
PatternRead read_pattern(const std::vector<uint8_t>& frame, int width, int height)
{
    VcapLib::pattern::View view;
    view.data = frame.data();
    view.width = width;
    view.height = height;
    view.stride = width * 4;
    view.bottom_up = false;
    view.layout = VcapLib::pattern::Layout::bgra32;
    const auto report = VcapLib::TestApi::read_pattern(view);
    return {report.ok, report.counter, report.problem};
}

std::unique_ptr<SimDevice> open_colour_camera(ProgramStandIns& program, app::PluginAvi& plugin)
{
    // The plug-in is captured by reference and called for each delivered frame, so the camera has
    // to be destroyed first.
    auto camera = std::make_unique<SimDevice>(colour_camera, colour_friendly, cvn_imagesource::RGB32, 640, 480, 30.0f,
                                              [&plugin](const auto& id, const auto& frame) { plugin.onImage(id, frame); });
    // The host gets the clock, device, selection and view before the plug-in hears of the device,
    // so anything it asks the host while handling the opening is already answered. The camera is
    // in step mode, so no frame arrives in the meantime.
    program.host->setClock(camera->clock);
    program.host->addDevice(camera->controller);
    program.host->select(camera->controller);
    program.host->setView(camera->id(), {});
    plugin.onDeviceOpened(camera->id());
    return camera;
}

} // namespace avitest
