#pragma once

#include "gx/types/rect.h"
#include "gx/types/vec2.h"
#include "imageutil/image_util.h"
#include "plugins/measure/core/picture_frame.h"
#include "plugins/measure/core/tools.h"
#include "plugins/measure/snap/line_segment_detector.h"
#include "plugins/measure/snap/snap_search.h"
#include "ui/plugin/plugin_base.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Dodadar {
class CalibrationObject;
class Configuration;
class IMeasureObject;
class Microscope;
} // namespace Dodadar

namespace app {

class IMenuButton;
class IPropertyView;
class IPropertyViewColorParameter;
class IPropertyViewDynListParameter;
class IPropertyViewListParameter;
class IPropertyViewPushParamater;
class IPropertyViewRangeParameter;
class IPropertyViewStringParameter;
class IPropertyViewSwitchParamater;
class LiveViewController;
class MeasureDeviceLink;
class MeasureWorkspace;

// The measurement plug-in: one workspace per open device, the drawing tools, the mouse and key
// interaction on the live views, the overlay drawn on the live views, saved images and recorded
// frames, edge snapping and the calibration steps.
//
// Threads: every handler but onImage runs on the GUI thread; onRender also runs on frame threads
// for off-screen targets. The interaction and calibration state is changed and read under
// pluginMutex; the snap state (and the cursor the search reads) under snapMutex, taken after
// pluginMutex when both are needed. Neither is held while waiting for a device's or a live view's
// lock: device format sizes are kept here (updated on open, selection and format change), and
// the frame thread never reads a live view's state.
class PluginMeasure : public Plugin::PluginBase {
public:
    // Milliseconds of a steady clock; the snap search's interval runs on it.
    using Clock = std::function<int64_t()>;

    // How a device's live-view controller is found; by default through the main controller.
    using ControllerFinder = std::function<std::shared_ptr<LiveViewController>(const cvn_imagesource::DeviceID&)>;

    explicit PluginMeasure(Plugin::PluginContext* context, Clock clock = {}, ControllerFinder finder = {});
    ~PluginMeasure() override;

    void updateUi() override;
    void initialize() override;
    void shutdown() override;
    void onMouseMove(IViewBase* view, cvngx::MouseState mouse) override;
    void onMouseRelease(IViewBase* view, cvngx::MouseState mouse) override;
    void onMousePress(IViewBase* view, cvngx::MouseState mouse) override;
    void onRender(ILiveView* view, cvn_imagesource::DeviceID device, cvngx::Graphics& graphics) override;
    void onViewTransform(const cvn_imagesource::DeviceID& device, float zoom, float angle, bool flipHorizontal,
                         bool flipVertical) override;
    void onKeyPress(IViewBase* view, cvngx::IKeys* keys) override;
    void onKeyDown(IViewBase* view, cvngx::IKeys* keys) override;
    void onKeyUp(IViewBase* view, cvngx::IKeys* keys) override;
    void onDeviceOpened(const cvn_imagesource::DeviceID& device) override;
    void onDeviceClosed(const cvn_imagesource::DeviceID& device) override;
    void onDeviceChanged(const cvn_imagesource::DeviceID& device) override;
    void onImage(const cvn_imagesource::DeviceID& device, const cvn_imagesource::image_descriptor& image) override;
    void onDeviceSelected(const cvn_imagesource::DeviceID& device) override;
    void onVideoFormatChanged(const cvn_imagesource::DeviceID& device) override;
    void onIdle() override;
    void onDeviceChanging() override;
    void onDeviceChangeFailed() override;

    // The device's workspace, made (with its configuration loaded) when it has none.
    std::shared_ptr<MeasureWorkspace> getWorkspace(const cvn_imagesource::DeviceID& device);
    // The selected device's workspace; empty when no device is selected.
    std::shared_ptr<MeasureWorkspace> currentWorkspace();
    // Logged at error level and empty when missing.
    std::shared_ptr<Dodadar::Microscope> selectedMicroscope();
    std::shared_ptr<Dodadar::Configuration> selectedConfig();

    // Makes the tool of that type current and checks only its button; an unknown type unchecks
    // every button and keeps the tool.
    void selectTool(int type);
    std::shared_ptr<Dodadar::Tool> currentTool() const;
    // The tools, one per tool button, Select first; the ribbon attaches the buttons.
    const std::vector<std::pair<IMenuButton*, std::shared_ptr<Dodadar::Tool>>>& tools() const { return toolButtons; }
    void setToolButton(int type, IMenuButton* button);

    // --- Ribbon tab and title-bar buttons (GUI thread)
    // The tab, its buttons and tools, Undo and Redo; once, at the end of initialize.
    void buildRibbon();
    // Checks the clicked tool button only and makes its tool current; a tool other than Select
    // cancels a calibration; unfinished points are dropped.
    void onToolButtonClicked(IViewBase* sender);
    // Undo, Redo and Load do nothing while a calibration runs.
    void onUndoClicked();
    void onRedoClicked();

    // --- Appearance dock
    void showAppearanceDialog();
    IPropertyView* appearanceDialog() const { return appearanceDock; }

    // --- Microscope and calibration dock
    void showMicroscopeDialog();
    // Refills an open dock from the selected device's workspace (cancelling a calibration).
    void updateSettingsDialog();
    // Start, or Save with the length typed in the dock.
    void onCalibrationClicked();
    // Cancels a calibration and puts the dock's calibration rows back.
    void resetCalibration();
    IPropertyView* microscopeDialog() const { return microscopeDock; }

    // --- Object files and CSV (the dialogs open in lastDirectory)
    void onSaveObjectsClicked();
    void onLoadObjectsClicked();
    void onExportCsvClicked();

    // Calibration: a line from 10 % to 90 % of the width through the middle of the picture as
    // the view shows it; the size given is the device's format, not turned.
    void startCalibration(const std::shared_ptr<MeasureWorkspace>& workspace, int32_t width, int32_t height);
    // The line's pixels per typed length become the magnification's dots per unit. Refused (the
    // calibration goes on) for a length that is not finite and positive or a line under 1 px.
    // False (nothing changed) when refused.
    bool saveCalibration(const std::shared_ptr<Dodadar::Configuration>& magnification);
    void cancelCalibration();
    bool calibrating() const;
    void setCalibrationLength(float length);

    // Interaction state, for tests and the ribbon.
    std::vector<cvngx::Vec2f> collectedPointsCopy() const;
    bool rubberBandActive() const;
    cvngx::Rect rubberBand() const;
    // The snap result in image pixels of the displayed picture; (-1, -1) without one.
    cvngx::Vec2f snapImagePoint() const;
    // The format size the plug-in keeps for the device; (0, 0) when unknown.
    cvngx::Vec2f formatSize(const cvn_imagesource::DeviceID& device) const;

    // True while a measurand label is being dragged (set by the labels' drag events).
    static std::atomic<bool> labelDragging;

private:
    struct SnapState;
    // Lets the buttons' and docks' handlers (kept by the main window, which outlives the
    // plug-ins) find the plug-in while it lives.
    struct Alive {
        PluginMeasure* plugin;
    };
    template <typename... Args, typename Body>
    std::function<void(IViewBase*, Args...)> handler(const char* operation, Body body);

    struct MicroscopeRows;
    void buildMicroscopeDock();
    void forgetMicroscopeDock();
    void closeDocksWithoutDevice();
    // Rows 6 to 8 and the unit rows from the selected magnification.
    void showMagnification();
    void fillMagnificationNames();
    void onMicroscopeSelected(const std::wstring& name);
    void onMagnificationSelected(const std::wstring& name);
    void onUnitChosen(const std::wstring& name, bool fromCalibrationGroup);
    void onLengthChanged(const std::wstring& text);
    void setCalibrationRows(bool running);
    void onAppearanceInt(const wchar_t* name, int value, bool geometry);
    void showError(const char* key);
    void showErrorText(const std::wstring& text);
    bool confirmReplace(const std::wstring& path);
    // Writes the file at the path; nothing when it did, else the text that tells the user why not.
    using FileWrite = std::function<std::optional<std::wstring>(MeasureWorkspace&, const std::wstring&)>;
    void saveThroughDialog(const std::wstring& title, const std::wstring& caption,
                           const std::pair<std::wstring, std::wstring>& filter, const FileWrite& write);

    std::shared_ptr<LiveViewController> findController(const cvn_imagesource::DeviceID& device) const;
    // Asks every live view the plug-in draws on for a paint: what it draws there has changed
    // (objects, selection, tool, appearance, calibration, the interaction). Takes the workspace
    // map's lock and the live views' lookup, never pluginMutex.
    void repaintViews();
    cvn_imagesource::DeviceID selectedDeviceId() const;
    void refreshFormat(const cvn_imagesource::DeviceID& device);
    void adoptKeptWorkspace(const cvn_imagesource::DeviceID& device);
    void selectToolLocked(int type);
    void cancelCalibrationLocked();
    void dragSelection(MeasureWorkspace& workspace);
    // The collected points moved to where their spots lie in the workspace's picture now (the
    // format, the device or the view may have changed since they were clicked); they are the
    // workspace's when it is the one they were collected in. Under pluginMutex.
    void followPictureLocked(const std::shared_ptr<MeasureWorkspace>& workspace);
    void pressDrawingTool(IViewBase* view, const std::shared_ptr<MeasureWorkspace>& workspace,
                          const cvngx::MouseState& mouse);
    // Stores the cursor's image position and the view's orientation for the frame thread;
    // whether the snap marks are shown.
    bool updateSnapCursor(const std::shared_ptr<LiveViewController>& controller);

    void renderPass(ILiveView* view, const cvn_imagesource::DeviceID& device, cvngx::Graphics& graphics);
    void drawSnapFeedback(cvngx::Graphics& graphics, LiveViewController& controller);

    std::shared_ptr<Alive> alive_;

    // Buttons (the main window owns them).
    IMenuButton* microscopeButton = nullptr;
    IMenuButton* appearanceButton = nullptr;
    IMenuButton* saveButton = nullptr;
    IMenuButton* loadButton = nullptr;
    IMenuButton* exportCsvButton = nullptr;
    IMenuButton* undoButton = nullptr;
    IMenuButton* redoButton = nullptr;

    // Docks (the main window owns them) and their rows; GUI thread only.
    IPropertyView* appearanceDock = nullptr;
    std::vector<std::shared_ptr<IViewBase>> appearanceRows;
    IPropertyView* microscopeDock = nullptr;
    std::unique_ptr<MicroscopeRows> rows_;
    // Set while the plug-in itself fills rows: the rows' echoes of it change nothing.
    int filling_ = 0;
    std::atomic<bool> closePending_{false};

    mutable std::mutex pluginMutex;
    mutable std::mutex snapMutex;

    Clock clock_;
    std::shared_ptr<MeasureDeviceLink> link_;

    // Calibration, under pluginMutex.
    std::shared_ptr<Dodadar::CalibrationObject> calibrationObject;
    bool calibrating_ = false;
    float calibrationLength = 100.f;
    std::shared_ptr<MeasureWorkspace> calibrationWorkspace;

    cvn_imagesource::DeviceID selectedDevice; // under snapMutex
    // Between onDeviceChanging and the change's end (onDeviceChanged, or onDeviceChangeFailed
    // when the new device did not open); under pluginMutex.
    bool deviceChanging = false;
    std::shared_ptr<MeasureWorkspace> keptWorkspace;
    std::vector<std::pair<IMenuButton*, std::shared_ptr<Dodadar::Tool>>> toolButtons;
    std::shared_ptr<Dodadar::Tool> currentTool_; // under pluginMutex
    IViewBase* firstPointView = nullptr;

    // Mouse interaction, under pluginMutex.
    bool leftButtonDown = false;
    std::vector<cvngx::Vec2f> collectedPoints;
    // The workspace and the picture the collected points lie in.
    std::weak_ptr<MeasureWorkspace> collectedWorkspace;
    Dodadar::PictureFrame collectedFrame;
    cvngx::Vec2f mousePosition;
    cvngx::Vec2f pressPosition;
    // mousePosition in image pixels at the last event, for off-screen previews.
    cvngx::Vec2f cursorImage;
    std::weak_ptr<Dodadar::IMeasureObject> dragTarget;
    std::weak_ptr<Dodadar::IMeasureObject> vertexTarget;
    bool dragged = false;
    cvngx::Rect rubberBand_;
    bool rubberBandActive_ = false;
    bool ctrlDown = false;

    std::unique_ptr<SnapState> snap_; // under snapMutex
};

} // namespace app
