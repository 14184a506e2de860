#pragma once

#include "gx/types/keys.h"
#include "gx/types/rect.h"
#include "gx/types/vec2.h"
#include "helper/event.h"
#include "helper/view_base.h"
#include "imagesource/device_id.h"
#include "liveview/live_view.h"
#include "ui/chrome/menu_button.h"
#include "ui/dialogs/videoformat_dialog.h"
#include "ui/panels/docks/histogram_settings_view.h"
#include "ui/panels/docks/parameter_view.h"
#include "ui/panels/docks/property_view.h"
#include "ui/panels/docks/sequence_settings_view.h"
#include "ui/panels/docks/sequence_timer_view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace helper {
class ParameterContainer;
}

namespace app {

// What the status bar shows of the selected device; the main controller fills it.
struct StatusBarInfo {
    std::wstring deviceName; // empty: no device selected, every status text is cleared
    std::wstring videoFormat;
    float frameRate = 0.0f;         // the rate the device is set to
    float measuredFrameRate = 0.0f; // the rate frames arrive at
    bool pixelRead = false;         // false: no pixel of this device read yet, no position or colour shown
    int32_t pixelX = 0;             // the image pixel under the mouse
    int32_t pixelY = 0;
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// The main window as the main controller and the plug-in context see it: everything they may
// ask of it and everything it tells them. The controller never touches a widget.
//
// Every operation belongs to the GUI thread except isMinimized, which the frame path also asks.
// Docks, dialogs and ribbon widgets belong to the window: the shared pointers of the show
// operations and of showVideoformatFramerateDialog do not own them, and the plain pointers of
// createPropertyView and addQuickAccessButton stay valid while the window exists, those of
// addMenuButton and addMenuListButton until the item is removed. The pointer createLiveView
// returns owns the live view.
class IMainView : public IViewBase {
public:
    ~IMainView() override = default;

    virtual void setTitle(const std::wstring& title) = 0;
    // Resizes the window to the size, then moves it to the position.
    virtual void setGeometry(cvngx::Vec2i position, cvngx::Vec2i size) = 0;
    // The available areas of the desktop's screens (without panels and docks), in the
    // coordinates of setGeometry; empty when they are not known (the window is then placed as
    // asked).
    virtual std::vector<cvngx::Rect> screenAreas();
    // A new format dialog, shown; every call makes another one.
    virtual std::shared_ptr<IVideoformatFramerateDialog> showVideoformatFramerateDialog() = 0;
    // Any thread may ask.
    virtual bool isMinimized() = 0;
    virtual void updateStatusBar(const StatusBarInfo& info) = 0;
    // One status label per parameter: its name, ": " and its value (lists and colours skipped).
    virtual void updateViewState(const helper::ParameterContainer& state) = 0;
    // Shows the open-device dialog without waiting; chosen receives the chosen display name.
    virtual void showOpenDeviceDialog(std::vector<std::wstring> devices,
                                      std::function<void(const std::wstring&)> chosen) = 0;
    // Refills the open-device dialog while one is shown; false when there is none.
    virtual bool updateOpenDeviceList(std::vector<std::wstring> devices) = 0;
    // A modal information box with OK. holder is kept alive until the box has closed; then
    // closed is called when it is set.
    virtual void showMessageBox(const std::wstring& title, const std::wstring& text, std::shared_ptr<IViewBase> holder,
                                std::function<void()> closed) = 0;
    // A modal question with Yes and No (the default); true only for Yes.
    virtual bool showMessageBoxYesNo(const std::wstring& title, const std::wstring& text);
    // Waits until done() holds, showing the text in a modal busy dialog over the window
    // meanwhile (waitWithBusyDialog); the window goes on painting, the user's input waits. A
    // window that cannot show one only waits.
    virtual void waitWithProgress(const std::wstring& text, const std::function<bool()>& done);
    // The panels: a show operation creates the dock the first time and afterwards only raises
    // it (the arguments then go unused); a close operation closes it when it is open.
    virtual std::shared_ptr<ISequenceSettingsView> showSequenceSettings(SequenceViewData data) = 0;
    virtual void closeSequenceSettings() = 0;
    virtual std::shared_ptr<ISequenceTimerView> showSequenceTimer(SequenceTimerViewData data) = 0;
    virtual void closeSequenceTimer() = 0;
    virtual std::shared_ptr<IPropertyView> showPropertyView() = 0;
    // Always a further property dock with that title (a plug-in's); closePropertyView leaves it.
    virtual IPropertyView* createPropertyView(const std::wstring& title) = 0;
    virtual void closePropertyView() = 0;
    virtual std::shared_ptr<IHistogramSettingsView> showHistogramSettings() = 0;
    virtual void closeHistogramSettings() = 0;
    virtual std::shared_ptr<IParameterView> showFilterSettings() = 0;
    virtual void closeFilterSettings() = 0;
    // A further title-bar button on every call.
    virtual IMenuButton* addQuickAccessButton(const std::wstring& name, const std::wstring& icon);
    // Ribbon items by their translated tab, group and item texts: the same three texts give
    // back the same item. Asked for as the other kind, an item answers null.
    virtual IMenuListButton* addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                               const std::wstring& item) = 0;
    // The same with UTF-8 texts.
    virtual IMenuListButton* addMenuListButton(const std::string& tab, const std::string& group,
                                               const std::string& item) = 0;
    virtual IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group,
                                       const std::wstring& item) = 0;
    // Removes an item made by addMenuButton or addMenuListButton; an unknown one is ignored.
    virtual void removeMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) = 0;
    // A live view for the device, not yet in the grid.
    virtual std::shared_ptr<ILiveView> createLiveView(const std::wstring& displayName) = 0;
    virtual void arrangeLiveViews() = 0;
    // Puts the view into the grid and makes it current.
    virtual void addLiveView(std::shared_ptr<ILiveView> view) = 0;
    // Takes the view out of the grid. Another view that was current stays so; when the current
    // one goes, none is current until selectLiveView names the view of the device the model
    // selects next (the window cannot know which one that is).
    virtual void removeLiveView(std::shared_ptr<ILiveView> view) = 0;
    // Makes a view of the grid current as a press on it does; nothing for the current view or
    // one that is not in the grid.
    virtual void selectLiveView(ILiveView* view) = 0;
    // The devices of the live views, in grid order.
    virtual std::vector<cvn_imagesource::DeviceID> liveViewDevices() = 0;
    virtual void setCaptureEnabled(bool enabled) = 0;
    virtual void setViewEnabled(bool enabled) = 0;
    virtual void setDeviceEnabled(bool enabled) = 0;
    virtual void setFlipChecked(bool vertical, bool horizontal) = 0;

    // Raised on the GUI thread with the main view as sender, except live_view_selected, whose
    // sender is the live view that is current (null when the current one was removed).
    Event<> tick;    // every 16 ms, after the live views were asked to repaint
    Event<> loaded;  // once, soon after the window was first shown
    Event<> closing; // the window closes; its docks are closed already
    Event<cvngx::Vec2i> resized;
    Event<cvngx::Vec2i> moved;
    Event<std::wstring> language_changed; // the chosen language's code
    Event<> help_clicked;
    Event<cvngx::Keys> key_pressed; // once per key press, auto-repeats excluded
    Event<cvngx::Keys> key_released;
    Event<const std::wstring&> open_device_clicked; // always an empty text
    Event<> close_device_clicked;
    Event<const std::wstring&> settings_clicked; // always an empty text
    Event<> save_image_clicked;
    Event<> save_to_sequence_clicked;
    Event<> sequence_settings_clicked;
    Event<> sequence_timer_clicked;
    Event<> live_view_selected;
    Event<> zoom_fit_clicked;
    Event<> zoom_fill_clicked;
    Event<float> zoom_selected;
    Event<> zoom_in_clicked;
    Event<> zoom_out_clicked;
    Event<> rotate_left_clicked;
    Event<> rotate_right_clicked;
    Event<> flip_horizontal_clicked;
    Event<> flip_vertical_clicked;
    Event<> histogram_clicked;
    Event<> filter_clicked;

protected:
    IMainView() = default;
};

} // namespace app
