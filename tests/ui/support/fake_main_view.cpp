/*
 * Plays the main window for tests: requests from the program are logged through record, their
 * results are kept in fields, and doubles take the place of dialogs, docks, buttons and live
 * views. A dock sits in a holder that is empty while the dock is closed, ribbon items sit in a
 * registry under a key made of tab, group and item, and message boxes can wait in a queue. Logging
 * comes before the callbacks and events a request sets off, so the log keeps the order of the
 * requests even when one leads to another. Methods such as chooseDevice, closeMessageBox and
 * pressLiveView act for the user and are not logged.
 */
#include "fake_main_view.h"

#include "helper/utf8.h"
#include "ui/dialogs/videoformat_dialog.h"
#include "ui/window/status_texts.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>

namespace uitest {

namespace {

// {"a", "b"} becomes "a, b", and an empty list becomes an empty text.
std::wstring joined(const std::vector<std::wstring>& texts)
{
    std::wstring line;
    for (const auto& text : texts) {
        if (!line.empty())
            line += L", ";
        line += text;
    }
    return line;
}

// Log texts show booleans as digits, so a test expects setViewEnabled(1) and not
// setViewEnabled(true).
std::wstring flag(bool value)
{
    return value ? L"1" : L"0";
}

} // namespace

FakeMainView::FakeMainView() = default;
FakeMainView::~FakeMainView() = default;

// ("View", "Zoom", "In") gives "View_Zoom_In". The ribbon methods must build their keys here so
// that adding, finding and removing agree.
std::wstring FakeMainView::key(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
{
    return tab + L"_" + group + L"_" + item;
}

void FakeMainView::setTitle(const std::wstring& text)
{
    record(L"setTitle(" + text + L")");
    title = text;
}

// The log puts the position before the size: position 10,20 with size 640,480 reads
// setGeometry(10,20,640,480).
void FakeMainView::setGeometry(cvngx::Vec2i newPosition, cvngx::Vec2i newSize)
{
    record(fmt::format(L"setGeometry({},{},{},{})", newPosition.x, newPosition.y, newSize.x, newSize.y));
    position = newPosition;
    size = newSize;
}

// Makes a new dialog on each call and adds it to formatDialogs, so a test can reach the same one
// the program was given.
std::shared_ptr<app::IVideoformatFramerateDialog> FakeMainView::showVideoformatFramerateDialog()
{
    record(L"showVideoformatFramerateDialog()");
    auto dialog = std::make_shared<FakeVideoformatDialog>();
    formatDialogs.push_back(dialog);
    return dialog;
}

// Only the device name is logged; a test reads the rest from statusBar.
void FakeMainView::updateStatusBar(const app::StatusBarInfo& info)
{
    record(L"updateStatusBar(" + info.deviceName + L")");
    statusBar = info;
}

void FakeMainView::updateViewState(const helper::ParameterContainer& state)
{
    // The app:: is needed, because inside the class the plain name means the member. Using the
    // program's own function keeps the texts here the same as the ones it makes elsewhere.
    viewStateTexts = app::viewStateTexts(state);
    record(L"updateViewState(" + joined(viewStateTexts) + L")");
}

// Returns without waiting; the choice comes later through chooseDevice. A second call replaces an
// open dialog, and the callback of the first is dropped without being run.
void FakeMainView::showOpenDeviceDialog(std::vector<std::wstring> devices, std::function<void(const std::wstring&)> chosen)
{
    record(L"showOpenDeviceDialog(" + joined(devices) + L")");
    openDeviceDialog = std::make_unique<OpenDeviceDialog>();
    openDeviceDialog->devices = std::move(devices);
    openDeviceDialog->chosen = std::move(chosen);
}

// Changes the list of the open dialog and keeps its callback. False tells the program that no
// dialog is open, so there was nothing to refresh.
bool FakeMainView::updateOpenDeviceList(std::vector<std::wstring> devices)
{
    record(L"updateOpenDeviceList(" + joined(devices) + L")");
    if (!openDeviceDialog)
        return false;
    openDeviceDialog->devices = std::move(devices);
    ++openDeviceDialog->refreshes;
    return true;
}

// The name is passed on without checking that the dialog offered it. Since the dialog is taken out
// first, the callback can open another one, and that one stays open.
bool FakeMainView::chooseDevice(const std::wstring& displayName)
{
    if (!openDeviceDialog)
        return false;
    // The dialog is gone before the callback runs, as in the window.
    const auto dialog = std::move(openDeviceDialog);
    if (dialog->chosen)
        dialog->chosen(displayName);
    return true;
}

// Unless keepBoxesOpen is set, the box counts as closed at once and its callback has run when this
// returns. With it set, the callback and the holder wait together in openBoxes_ until the test
// calls closeMessageBox.
void FakeMainView::showMessageBox(const std::wstring& boxTitle, const std::wstring& text,
                                  std::shared_ptr<app::IViewBase> holder, std::function<void()> closed)
{
    record(L"showMessageBox(" + boxTitle + L", " + text + L")");
    messageBoxes.push_back(MessageBox{boxTitle, text, false, false});
    if (keepBoxesOpen) {
        openBoxes_.push_back(OpenBox{std::move(closed), std::move(holder)});
        return;
    }
    if (closed)
        closed();
    // Released only after the callback, which may still use the object that holder keeps alive.
    holder.reset();
}

// Closes the box that has waited longest, and returns false when none is waiting.
bool FakeMainView::closeMessageBox()
{
    if (openBoxes_.empty())
        return false;
    // Moved into a local, because pop_front destroys the queue entry while its callback and holder
    // are still needed.
    OpenBox box = std::move(openBoxes_.front());
    openBoxes_.pop_front();
    // As the window does: the box is gone before its callback runs.
    if (box.closed)
        box.closed();
    box.holder.reset();
    return true;
}

// Takes one prepared answer for each question, in order, and answers No when none is left: with a
// single true prepared, two questions get Yes and then No. It never waits, whatever keepBoxesOpen
// says.
bool FakeMainView::showMessageBoxYesNo(const std::wstring& boxTitle, const std::wstring& text)
{
    bool answer = false;
    if (!yesNoAnswers_.empty()) {
        answer = yesNoAnswers_.front();
        yesNoAnswers_.pop_front();
    }
    record(L"showMessageBoxYesNo(" + boxTitle + L", " + text + L") -> " + (answer ? L"Yes" : L"No"));
    messageBoxes.push_back(MessageBox{boxTitle, text, true, answer});
    return answer;
}

void FakeMainView::waitWithProgress(const std::wstring& text, const std::function<bool()>& done)
{
    progressShown.push_back(text);
    // The waiting itself is left to the interface's own version. The qualified name is needed, as
    // a plain call would come back to this method without end.
    IMainView::waitWithProgress(text, done);
}

// Makes the dock on the first call and returns the same one until it is closed. create does not
// run while the dock is open, so data passed with a later show does not reach it. The listener
// keeps a reference to holder, which therefore has to be a member and not a local.
template <typename Dock, typename Interface>
std::shared_ptr<Interface> FakeMainView::showDock(std::shared_ptr<Dock>& holder, const wchar_t* name,
                                                  const std::function<std::shared_ptr<Dock>()>& create)
{
    record(std::wstring(L"show") + name + L"()");
    if (!holder) {
        holder = create();
        // The dock's own close button empties the holder, as in the window.
        Dock* dock = holder.get();
        // The comparison protects a newer dock: if A has been replaced by B, a late close of A
        // leaves B in the holder. The listener captures a plain pointer, since a shared one stored
        // in the dock's own event would keep the dock alive.
        holder->closed += [&holder, dock](app::IViewBase*) {
            if (holder.get() == dock)
                holder.reset();
        };
    }
    return holder;
}

// The request is logged even when no dock is open.
template <typename Dock>
void FakeMainView::closeDock(std::shared_ptr<Dock>& holder, const wchar_t* name)
{
    record(std::wstring(L"close") + name + L"()");
    if (!holder)
        return;
    // This copy keeps the dock alive while close runs and its listeners are called, after the
    // holder has let go.
    const auto dock = holder;
    // Emptied before close, so a listener that looks at the holder finds the dock already gone,
    // and one that shows the dock again gets a new one.
    holder.reset();
    dock->close();
}

std::shared_ptr<app::ISequenceSettingsView> FakeMainView::showSequenceSettings(app::SequenceViewData data)
{
    // The template arguments are spelled out because Interface appears only in the return type and
    // a lambda does not deduce a std::function. Capturing data by reference works because create,
    // if it is called at all, runs before showDock returns.
    return showDock<FakeSequenceSettingsView, app::ISequenceSettingsView>(
        sequenceSettingsDock, L"SequenceSettings", [&] { return std::make_shared<FakeSequenceSettingsView>(data); });
}

void FakeMainView::closeSequenceSettings()
{
    closeDock(sequenceSettingsDock, L"SequenceSettings");
}

std::shared_ptr<app::ISequenceTimerView> FakeMainView::showSequenceTimer(app::SequenceTimerViewData data)
{
    return showDock<FakeSequenceTimerView, app::ISequenceTimerView>(
        sequenceTimerDock, L"SequenceTimer", [&] { return std::make_shared<FakeSequenceTimerView>(data); });
}

void FakeMainView::closeSequenceTimer()
{
    closeDock(sequenceTimerDock, L"SequenceTimer");
}

std::shared_ptr<app::IPropertyView> FakeMainView::showPropertyView()
{
    return showDock<FakePropertyView, app::IPropertyView>(propertyDock, L"PropertyView",
                                                          [] { return std::make_shared<FakePropertyView>(); });
}

// Does not go through showDock: each call adds another dock, even under a title already used, and
// closing one does not take it out of pluginDocks. The returned pointer stays good as the list
// grows, because only the owning pointers move.
app::IPropertyView* FakeMainView::createPropertyView(const std::wstring& dockTitle)
{
    record(L"createPropertyView(" + dockTitle + L")");
    pluginDocks.push_back(std::make_unique<FakePropertyView>(dockTitle));
    return pluginDocks.back().get();
}

void FakeMainView::closePropertyView()
{
    closeDock(propertyDock, L"PropertyView");
}

std::shared_ptr<app::IHistogramSettingsView> FakeMainView::showHistogramSettings()
{
    return showDock<FakeHistogramSettingsView, app::IHistogramSettingsView>(
        histogramDock, L"HistogramSettings", [] { return std::make_shared<FakeHistogramSettingsView>(); });
}

void FakeMainView::closeHistogramSettings()
{
    closeDock(histogramDock, L"HistogramSettings");
}

std::shared_ptr<app::IParameterView> FakeMainView::showFilterSettings()
{
    return showDock<FakeParameterView, app::IParameterView>(filterDock, L"FilterSettings",
                                                            [] { return std::make_shared<FakeParameterView>(); });
}

void FakeMainView::closeFilterSettings()
{
    closeDock(filterDock, L"FilterSettings");
}

// Quick access buttons stay outside the registry, so ribbonButton, ribbonItems and
// removeMenuButton do not reach them.
app::IMenuButton* FakeMainView::addQuickAccessButton(const std::wstring& name, const std::wstring& icon)
{
    record(L"addQuickAccessButton(" + name + L", " + icon + L")");
    quickAccessButtons.push_back(std::make_unique<FakeMenuButton>(name));
    quickAccessButtons.back()->icon = icon;
    return quickAccessButtons.back().get();
}

// Adding the same item again returns the first list and leaves the order alone. A key holds either
// a list or a button, so the result is null when the key already belongs to a button.
app::IMenuListButton* FakeMainView::addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                                      const std::wstring& item)
{
    record(L"addMenuListButton(" + tab + L", " + group + L", " + item + L")");
    const std::wstring k = key(tab, group, item);
    if (const auto found = registry_.find(k); found != registry_.end())
        return found->second.list.get();
    Item entry;
    entry.list = std::make_unique<FakeMenuListButton>(item);
    // Taken before entry is moved away. The move hands over ownership, and the list object itself
    // stays where it is.
    auto* list = entry.list.get();
    registry_.emplace(k, std::move(entry));
    order_.push_back(k);
    return list;
}

// The texts are read as UTF-8. The wide version does the logging, so the call appears once.
app::IMenuListButton* FakeMainView::addMenuListButton(const std::string& tab, const std::string& group,
                                                      const std::string& item)
{
    return addMenuListButton(helper::utf8_to_wide(tab), helper::utf8_to_wide(group), helper::utf8_to_wide(item));
}

// Follows the same rule as addMenuListButton: a known key gives back the button made first, or
// null when it belongs to a list.
app::IMenuButton* FakeMainView::addMenuButton(const std::wstring& tab, const std::wstring& group,
                                              const std::wstring& item)
{
    record(L"addMenuButton(" + tab + L", " + group + L", " + item + L")");
    const std::wstring k = key(tab, group, item);
    if (const auto found = registry_.find(k); found != registry_.end())
        return found->second.button.get();
    Item entry;
    entry.button = std::make_unique<FakeMenuButton>(item);
    auto* button = entry.button.get();
    registry_.emplace(k, std::move(entry));
    order_.push_back(k);
    return button;
}

// The item is marked and set aside, not destroyed, so a pointer still held by the program or a
// test stays good and shows removed as true. An unknown item is logged and otherwise ignored.
// Adding the same key later makes a new item at the end of the order.
void FakeMainView::removeMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
{
    record(L"removeMenuButton(" + tab + L", " + group + L", " + item + L")");
    const std::wstring k = key(tab, group, item);
    const auto found = registry_.find(k);
    if (found == registry_.end())
        return;
    if (found->second.button)
        found->second.button->removed = true;
    if (found->second.list)
        found->second.list->removed = true;
    // Has to come before the erase, which destroys the entry that is moved from here.
    removed_.push_back(std::move(found->second));
    registry_.erase(found);
    order_.erase(std::remove(order_.begin(), order_.end(), k), order_.end());
}

// Null for an unknown or removed item, and also for a key that holds a list.
FakeMenuButton* FakeMainView::ribbonButton(const std::wstring& tab, const std::wstring& group,
                                           const std::wstring& item) const
{
    const auto found = registry_.find(key(tab, group, item));
    return found == registry_.end() ? nullptr : found->second.button.get();
}

FakeMenuListButton* FakeMainView::ribbonList(const std::wstring& tab, const std::wstring& group,
                                             const std::wstring& item) const
{
    const auto found = registry_.find(key(tab, group, item));
    return found == registry_.end() ? nullptr : found->second.list.get();
}

// Gives the keys as key builds them, in the order of adding and without the removed items.
std::vector<std::wstring> FakeMainView::ribbonItems() const
{
    return order_;
}

std::vector<std::wstring> FakeMainView::callsStartingWith(const std::wstring& prefix) const
{
    std::vector<std::wstring> found;
    for (const auto& call : calls) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. An empty prefix returns all calls.
        if (call.rfind(prefix, 0) == 0)
            found.push_back(call);
    }
    return found;
}

// The new view has the default size of FakeLiveView and is not in the grid until addLiveView is
// called. The name goes into the log only.
std::shared_ptr<app::ILiveView> FakeMainView::createLiveView(const std::wstring& displayName)
{
    record(L"createLiveView(" + displayName + L")");
    return std::make_shared<FakeLiveView>();
}

void FakeMainView::arrangeLiveViews()
{
    record(L"arrangeLiveViews()");
    ++arrangements;
}

// The added view always becomes the current one, and listeners hear of it once the list and the
// pointer are set. view must not be null, as its device is read for the log.
void FakeMainView::addLiveView(std::shared_ptr<app::ILiveView> view)
{
    record(L"addLiveView(" + view->device.display_name() + L")");
    liveViews.push_back(std::move(view));
    // Read back from the list, because view was moved from in the step before.
    currentLiveView = liveViews.back().get();
    live_view_selected.raise(currentLiveView);
}

// Null is accepted and logged with an empty name. Removing the current view leaves none selected,
// with no neighbour taking its place. The event is raised in the other cases too, and then carries
// the view that is still current.
void FakeMainView::removeLiveView(std::shared_ptr<app::ILiveView> view)
{
    record(L"removeLiveView(" + (view ? view->device.display_name() : std::wstring()) + L")");
    liveViews.erase(std::remove(liveViews.begin(), liveViews.end(), view), liveViews.end());
    if (currentLiveView == view.get())
        currentLiveView = nullptr;
    live_view_selected.raise(currentLiveView);
}

// The program's way to select. A view that is null, already current or not in the grid is logged,
// but changes nothing and raises nothing.
void FakeMainView::selectLiveView(app::ILiveView* view)
{
    record(L"selectLiveView(" + (view ? view->device.display_name() : std::wstring()) + L")");
    const bool inGrid = std::any_of(liveViews.begin(), liveViews.end(),
                                    [view](const std::shared_ptr<app::ILiveView>& each) { return each.get() == view; });
    if (!view || view == currentLiveView || !inGrid)
        return;
    currentLiveView = view;
    live_view_selected.raise(view);
}

// The user's way to select. Unlike selectLiveView it does not look in the grid, so the test has to
// pass a view that is there.
void FakeMainView::pressLiveView(app::ILiveView* view)
{
    if (view == currentLiveView)
        return;
    currentLiveView = view;
    live_view_selected.raise(view);
}

// The devices come in the order their views were added. The question itself is not logged.
std::vector<cvn_imagesource::DeviceID> FakeMainView::liveViewDevices()
{
    std::vector<cvn_imagesource::DeviceID> devices;
    for (const auto& view : liveViews)
        devices.push_back(view->device);
    return devices;
}

void FakeMainView::setCaptureEnabled(bool enabled)
{
    record(L"setCaptureEnabled(" + flag(enabled) + L")");
    captureEnabled = enabled;
}

void FakeMainView::setViewEnabled(bool enabled)
{
    record(L"setViewEnabled(" + flag(enabled) + L")");
    viewEnabled = enabled;
}

void FakeMainView::setDeviceEnabled(bool enabled)
{
    record(L"setDeviceEnabled(" + flag(enabled) + L")");
    deviceEnabled = enabled;
}

// Vertical comes first, in the arguments and in the log: setFlipChecked(1, 0) is a vertical flip
// alone.
void FakeMainView::setFlipChecked(bool vertical, bool horizontal)
{
    record(L"setFlipChecked(" + flag(vertical) + L", " + flag(horizontal) + L")");
    flipVertical = vertical;
    flipHorizontal = horizontal;
}

// A second call replaces both fields, so a test sees the last offer made to the dialog.
void FakeVideoformatDialog::fill(const std::vector<std::wstring>& pixelformats,
                                 std::shared_ptr<cvn_imagesource::imagesource_base> imageSource)
{
    offeredPixelformats = pixelformats;
    source = std::move(imageSource);
}

} // namespace uitest
