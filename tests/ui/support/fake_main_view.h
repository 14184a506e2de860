#pragma once

#include "fake_docks.h"
#include "fake_live_view.h"
#include "fake_menu_buttons.h"
#include "imagesource/imagesource_base.h"
#include "ui/controller/main_view.h"
#include "ui/dialogs/videoformat_dialog.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

class FakeVideoformatDialog;

// The main window without widgets, for tests of the main controller and the plug-in context.
// It records every call (calls, one line each, such as "setCaptureEnabled(1)"), keeps the state
// the calls set, answers yes/no questions from a script, and hands out fake docks, live views,
// ribbon items and format dialogs that tests can drive as the user would. The ribbon registry
// and the live-view selection follow the real window's rules.
class FakeMainView : public app::IMainView {
public:
    FakeMainView();
    ~FakeMainView() override;

    void setTitle(const std::wstring& title) override;
    void setGeometry(cvngx::Vec2i position, cvngx::Vec2i size) override;
    std::vector<cvngx::Rect> screenAreas() override { return screens; }
    std::shared_ptr<app::IVideoformatFramerateDialog> showVideoformatFramerateDialog() override;
    bool isMinimized() override { return minimized; }
    void updateStatusBar(const app::StatusBarInfo& info) override;
    void updateViewState(const helper::ParameterContainer& state) override;
    void showOpenDeviceDialog(std::vector<std::wstring> devices,
                              std::function<void(const std::wstring&)> chosen) override;
    bool updateOpenDeviceList(std::vector<std::wstring> devices) override;
    void showMessageBox(const std::wstring& title, const std::wstring& text, std::shared_ptr<app::IViewBase> holder,
                        std::function<void()> closed) override;
    bool showMessageBoxYesNo(const std::wstring& title, const std::wstring& text) override;
    // Waits as the window's busy dialog does, and keeps the text in progressShown.
    void waitWithProgress(const std::wstring& text, const std::function<bool()>& done) override;
    std::shared_ptr<app::ISequenceSettingsView> showSequenceSettings(app::SequenceViewData data) override;
    void closeSequenceSettings() override;
    std::shared_ptr<app::ISequenceTimerView> showSequenceTimer(app::SequenceTimerViewData data) override;
    void closeSequenceTimer() override;
    std::shared_ptr<app::IPropertyView> showPropertyView() override;
    app::IPropertyView* createPropertyView(const std::wstring& title) override;
    void closePropertyView() override;
    std::shared_ptr<app::IHistogramSettingsView> showHistogramSettings() override;
    void closeHistogramSettings() override;
    std::shared_ptr<app::IParameterView> showFilterSettings() override;
    void closeFilterSettings() override;
    app::IMenuButton* addQuickAccessButton(const std::wstring& name, const std::wstring& icon) override;
    app::IMenuListButton* addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                            const std::wstring& item) override;
    app::IMenuListButton* addMenuListButton(const std::string& tab, const std::string& group,
                                            const std::string& item) override;
    app::IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group,
                                    const std::wstring& item) override;
    void removeMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    std::shared_ptr<app::ILiveView> createLiveView(const std::wstring& displayName) override;
    void arrangeLiveViews() override;
    void addLiveView(std::shared_ptr<app::ILiveView> view) override;
    void removeLiveView(std::shared_ptr<app::ILiveView> view) override;
    void selectLiveView(app::ILiveView* view) override;
    std::vector<cvn_imagesource::DeviceID> liveViewDevices() override;
    void setCaptureEnabled(bool enabled) override;
    void setViewEnabled(bool enabled) override;
    void setDeviceEnabled(bool enabled) override;
    void setFlipChecked(bool vertical, bool horizontal) override;

    // --- What the test drives ---

    // The answers of the next yes/no questions, in order; with none left the answer is No.
    void answerYesNo(bool yes) { yesNoAnswers_.push_back(yes); }
    // The user picks a device in the open-device dialog (which is then gone); false when no
    // dialog is shown.
    bool chooseDevice(const std::wstring& displayName);
    // The user dismisses the open-device dialog without a choice.
    void dismissOpenDeviceDialog() { openDeviceDialog.reset(); }
    // The user presses a live view: it becomes current as in the real window.
    void pressLiveView(app::ILiveView* view);
    // While set, a message box stays open, as a modal box does while the user reads it, until
    // closeMessageBox; meanwhile the test does not tick, as the window's heartbeat waits for
    // the box.
    bool keepBoxesOpen = false;
    // The user closes the oldest open box: its holder is let go and its callback runs. False
    // when none is open.
    bool closeMessageBox();

    // --- What the test reads ---

    // The item of these texts; null when there is none (or it is of the other kind).
    FakeMenuButton* ribbonButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) const;
    FakeMenuListButton* ribbonList(const std::wstring& tab, const std::wstring& group, const std::wstring& item) const;
    // The registered items' keys ("tab_group_item"), in the order they were added.
    std::vector<std::wstring> ribbonItems() const;
    // Calls whose line starts with the text.
    std::vector<std::wstring> callsStartingWith(const std::wstring& prefix) const;
    void clearCalls() { calls.clear(); }

    struct MessageBox {
        std::wstring title;
        std::wstring text;
        bool question = false;
        bool answer = false; // the scripted answer of a question
    };
    struct OpenDeviceDialog {
        std::vector<std::wstring> devices;
        std::function<void(const std::wstring&)> chosen;
        int refreshes = 0;
    };

    std::vector<std::wstring> calls;
    std::wstring title;
    cvngx::Vec2i position{};
    cvngx::Vec2i size{};
    // The desktop the window is shown on: one screen of 1600 x 1000 unless the test says more.
    std::vector<cvngx::Rect> screens{{0, 0, 1600, 1000}};
    // Read on frame threads, as the window's state is.
    std::atomic<bool> minimized{false};
    app::StatusBarInfo statusBar;
    std::vector<std::wstring> viewStateTexts;
    bool captureEnabled = true;
    bool viewEnabled = true;
    bool deviceEnabled = true;
    bool flipVertical = false;
    bool flipHorizontal = false;
    std::vector<MessageBox> messageBoxes;
    // The texts of the busy dialogs shown, in order.
    std::vector<std::wstring> progressShown;
    std::unique_ptr<OpenDeviceDialog> openDeviceDialog;
    std::vector<std::shared_ptr<FakeVideoformatDialog>> formatDialogs;
    std::vector<std::unique_ptr<FakeMenuButton>> quickAccessButtons;
    std::vector<std::shared_ptr<app::ILiveView>> liveViews;
    app::ILiveView* currentLiveView = nullptr;
    int arrangements = 0;

    // The docks the show operations made (empty when closed) and the plug-ins' property docks.
    std::shared_ptr<FakePropertyView> propertyDock;
    std::shared_ptr<FakeParameterView> filterDock;
    std::shared_ptr<FakeHistogramSettingsView> histogramDock;
    std::shared_ptr<FakeSequenceSettingsView> sequenceSettingsDock;
    std::shared_ptr<FakeSequenceTimerView> sequenceTimerDock;
    std::vector<std::unique_ptr<FakePropertyView>> pluginDocks;

private:
    struct Item {
        std::unique_ptr<FakeMenuButton> button;
        std::unique_ptr<FakeMenuListButton> list;
    };
    static std::wstring key(const std::wstring& tab, const std::wstring& group, const std::wstring& item);
    void record(std::wstring line) { calls.push_back(std::move(line)); }
    template <typename Dock, typename Interface>
    std::shared_ptr<Interface> showDock(std::shared_ptr<Dock>& holder, const wchar_t* name,
                                        const std::function<std::shared_ptr<Dock>()>& create);
    template <typename Dock>
    void closeDock(std::shared_ptr<Dock>& holder, const wchar_t* name);

    std::map<std::wstring, Item> registry_;
    std::vector<std::wstring> order_;
    // Removed items stay alive (marked removed), so a stale pointer in the code under test is
    // seen in the item's state rather than as a crash.
    std::vector<Item> removed_;
    std::deque<bool> yesNoAnswers_;
    struct OpenBox {
        std::function<void()> closed;
        std::shared_ptr<app::IViewBase> holder;
    };
    std::deque<OpenBox> openBoxes_;
};

// The format dialog without widgets: fill is recorded; the answers are what the test sets; the
// test closes it with confirm.
class FakeVideoformatDialog : public app::IVideoformatFramerateDialog {
public:
    void fill(const std::vector<std::wstring>& pixelformats,
              std::shared_ptr<cvn_imagesource::imagesource_base> source) override;
    std::wstring pixelformat() override { return chosenPixelformat; }
    std::wstring resolution() override { return chosenResolution; }
    float framerate() override { return chosenFramerate; }
    // The user's OK (true) or Cancel (false).
    void confirm(bool ok) { onClose.raise(this, ok); }

    std::vector<std::wstring> offeredPixelformats;
    std::shared_ptr<cvn_imagesource::imagesource_base> source;
    std::wstring chosenPixelformat;
    std::wstring chosenResolution;
    float chosenFramerate = 0.0f;
};

} // namespace uitest
