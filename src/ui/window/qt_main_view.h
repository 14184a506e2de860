#pragma once

#include "ui/chrome/edge_resize.h"
#include "ui/controller/main_view.h"
#include "ui/window/live_view_grid.h"

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QDockWidget;
class QGridLayout;
class QLabel;
class QRubberBand;
class QStatusBar;
class QTimer;

namespace QtGui {
class Ribbon;
class RibbonTabContent;
} // namespace QtGui

namespace app {

class QOpenDeviceView;
class QtLiveView;
class QtMenuButton;
class QtMenuListButton;

namespace QtView {
class QTitleBar;
}

// The main window: frameless, with its own title bar, a ribbon in a fixed top dock, a grid of
// live views in the middle, a status bar, panels docked on the left and a 16 ms heartbeat.
//
// GUI thread only, except isMinimized, which the frame path asks on capture threads.
class QtMainView : public QMainWindow, public IMainView {
public:
    QtMainView(int x, int y, int width, int height, bool snapMode, QWidget* parent = nullptr);
    ~QtMainView() override;
    QtMainView(const QtMainView&) = delete;
    QtMainView& operator=(const QtMainView&) = delete;

    // IMainView
    void setTitle(const std::wstring& title) override;
    void setGeometry(cvngx::Vec2i position, cvngx::Vec2i size) override;
    std::vector<cvngx::Rect> screenAreas() override;
    std::shared_ptr<IVideoformatFramerateDialog> showVideoformatFramerateDialog() override;
    bool isMinimized() override;
    void updateStatusBar(const StatusBarInfo& info) override;
    void updateViewState(const helper::ParameterContainer& state) override;
    void showOpenDeviceDialog(std::vector<std::wstring> devices,
                              std::function<void(const std::wstring&)> chosen) override;
    bool updateOpenDeviceList(std::vector<std::wstring> devices) override;
    void showMessageBox(const std::wstring& title, const std::wstring& text, std::shared_ptr<IViewBase> holder,
                        std::function<void()> closed) override;
    bool showMessageBoxYesNo(const std::wstring& title, const std::wstring& text) override;
    void waitWithProgress(const std::wstring& text, const std::function<bool()>& done) override;
    std::shared_ptr<ISequenceSettingsView> showSequenceSettings(SequenceViewData data) override;
    void closeSequenceSettings() override;
    std::shared_ptr<ISequenceTimerView> showSequenceTimer(SequenceTimerViewData data) override;
    void closeSequenceTimer() override;
    std::shared_ptr<IPropertyView> showPropertyView() override;
    IPropertyView* createPropertyView(const std::wstring& title) override;
    void closePropertyView() override;
    std::shared_ptr<IHistogramSettingsView> showHistogramSettings() override;
    void closeHistogramSettings() override;
    std::shared_ptr<IParameterView> showFilterSettings() override;
    void closeFilterSettings() override;
    IMenuButton* addQuickAccessButton(const std::wstring& name, const std::wstring& icon) override;
    IMenuListButton* addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                       const std::wstring& item) override;
    IMenuListButton* addMenuListButton(const std::string& tab, const std::string& group,
                                       const std::string& item) override;
    IMenuButton* addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    void removeMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item) override;
    std::shared_ptr<ILiveView> createLiveView(const std::wstring& displayName) override;
    void arrangeLiveViews() override;
    void addLiveView(std::shared_ptr<ILiveView> view) override;
    void removeLiveView(std::shared_ptr<ILiveView> view) override;
    void selectLiveView(ILiveView* view) override;
    std::vector<cvn_imagesource::DeviceID> liveViewDevices() override;
    void setCaptureEnabled(bool enabled) override;
    void setViewEnabled(bool enabled) override;
    void setDeviceEnabled(bool enabled) override;
    void setFlipChecked(bool vertical, bool horizontal) override;

    // The 16 ms heartbeat: repaints the live views that asked for a paint (unless minimised)
    // and raises tick. The views are repainted on every timeout; tick is not raised while an
    // earlier one is still being handled (a modal box opened by a tick listener).
    void onTimer();
    // The window system asked the window to close (WM_DELETE_WINDOW: Alt+F4, the task bar, the
    // end of the desktop session). The window closes as its close button closes it: at once, or
    // when a modal box is open, once the box is answered and the work that opened it has ended.
    // Qt itself drops such a request while a box is open; the application hands every one here.
    void requestClose();
    // The program is asked to end (a signal: Ctrl-C in the terminal, kill, the end of the
    // session). The window closes as its close button closes it, and a box that waits for the
    // user is answered with its cancel first (nobody may be there to answer it), as is each one
    // that the work it leaves opens after it. From now on no box waits for an answer: what it
    // would say is logged and written to standard error (a question counts as No), the close's
    // own boxes included.
    void requestEnd();
    // The display has gone: the window can show nothing more. Its boxes are logged instead of
    // shown (a question counts as No), and a wait goes on without its progress box. The waits
    // that are in progress below the caller (their boxes' event loops will not run again) are
    // waited out here, without an event loop.
    void loseDisplay();
    // A language of the title bar's list was chosen: raises language_changed with its code;
    // when that loaded the language, closes the window and ends the event loop with -1, which
    // asks for a restart.
    void onLanguageSelected(const std::wstring& displayName);
    // A live view was pressed: it becomes the current one.
    void onLiveViewPressed(QtLiveView* view);
    // Panels dock on the left, each further one as a tab of the last.
    void addDock(QDockWidget* dock);
    void removeDock(QDockWidget* dock);

    // The frameless window's own edge resizing.
    void updateHoverCursor(QPoint globalPosition);
    void dragResize(QPoint globalPosition);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // For the window's tests and the screenshots.
    QtView::QTitleBar* titleBar() const { return titleBar_; }
    QtGui::Ribbon* ribbon() const { return ribbon_; }
    QWidget* centralArea() const { return central_; }
    QGridLayout* liveViewGrid() const { return grid_; }
    GridShape lastArrangement() const { return lastShape_; }
    ILiveView* currentLiveView() const { return currentLiveView_; }
    const std::vector<QDockWidget*>& docks() const { return docks_; }
    QStatusBar* statusArea() const { return statusBar_; }
    std::vector<QLabel*> statusLabels() const;
    const std::vector<QLabel*>& viewStateLabels() const { return viewStateLabels_; }
    IMenuListButton* languageList() const { return languageList_; }
    QTimer* heartbeat() const { return timer_; }
    ResizeEdge hoverEdge() const { return hoverEdge_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Construction steps.
    void createStatusBar();
    // Checks the current language in the title bar's list ("English" for a code it lacks).
    void markCurrentLanguage();
    // A status field whose text, however long, leaves the window's minimum width alone.
    static void keepStatusFieldStill(QLabel* label);
    void addTitleBarButtons();
    void buildRibbon();
    void addBuiltInItems();
    IMenuButton* addBuiltInButton(const char* tab, const char* group, const char* item, const wchar_t* icon,
                                  Event<>& raises);

    // Key and mouse parts of the event filter.
    void filterKey(QObject* watched, QEvent* event);
    void filterMouse(QObject* watched, QEvent* event);

    // The panel holders and the dock list.
    template <typename Interface, typename Create>
    std::shared_ptr<Interface> showPanel(std::shared_ptr<Interface>& holder, Create create);
    template <typename Interface>
    void closePanel(std::shared_ptr<Interface>& holder);
    template <typename Interface>
    std::shared_ptr<Interface> shareDock(QDockWidget* dock, Interface* panel);
    void raiseLater(QWidget* widget, std::shared_ptr<void> keep);

    void setCurrentLiveView(ILiveView* view);
    // The heartbeat's paint requests.
    void paintChangedViews();
    // Closes the window when the window system asked for it and nothing stands in the way;
    // whether it closed it.
    bool closeIfRequested();
    // Why a box is told without being shown (the display gone, or a signal's end).
    std::string unattendedReason() const;

    struct RegistryItem {
        IMenuButton* button = nullptr;
        IMenuListButton* list = nullptr;
    };
    static std::wstring registryKey(const std::wstring& tab, const std::wstring& group, const std::wstring& item);

    bool snapMode_;

    // Edge resizing.
    QWidget* frame_;
    std::unique_ptr<QRubberBand> rubberBand_;
    int margin_ = 5;
    bool pressed_ = false;
    ResizeEdge pressEdge_ = ResizeEdge::None;
    ResizeEdge hoverEdge_ = ResizeEdge::None;
    bool cursorChanged_ = false;

    // Heartbeat and window state.
    QTimer* timer_ = nullptr;
    std::atomic<bool> busy_{false};
    std::atomic<int> windowState_{0};
    bool loadedPosted_ = false;
    // A close request of the window system not yet served.
    bool closeRequested_ = false;
    // It came from a signal: open boxes are answered with their cancel.
    bool endRequested_ = false;
    // A signal asked the program to end: boxes are told without waiting, until the program ends.
    bool endingUnattended_ = false;
    bool displayGone_ = false;
    // The conditions of the waits with progress under way, innermost last.
    std::vector<const std::function<bool()>*> waits_;

    // Keys: the key event last handled and the watched object that saw it last, so an event
    // that travels from a watched child to its watched parents counts once.
    const QEvent* lastKeyEvent_ = nullptr;
    QPointer<QObject> lastKeyReceiver_;

    // Title bar and ribbon.
    QtView::QTitleBar* titleBar_ = nullptr;
    QDockWidget* ribbonDock_ = nullptr;
    QWidget* ribbonContainer_ = nullptr;
    QtGui::Ribbon* ribbon_ = nullptr;
    QtGui::RibbonTabContent* deviceTab_ = nullptr;
    QtGui::RibbonTabContent* captureTab_ = nullptr;
    QtGui::RibbonTabContent* viewTab_ = nullptr;
    std::map<std::wstring, RegistryItem> registry_;

    IMenuButton* openDevice_ = nullptr;
    IMenuButton* closeDevice_ = nullptr;
    IMenuButton* settings_ = nullptr;
    IMenuButton* saveImage_ = nullptr;
    IMenuButton* saveToSequence_ = nullptr;
    IMenuButton* sequenceSettings_ = nullptr;
    IMenuButton* sequenceTimer_ = nullptr;
    IMenuListButton* zoom_ = nullptr;
    IMenuButton* rotateLeft_ = nullptr;
    IMenuButton* rotateRight_ = nullptr;
    IMenuButton* flipHorizontal_ = nullptr;
    IMenuButton* flipVertical_ = nullptr;
    IMenuButton* zoomIn_ = nullptr;
    IMenuButton* zoomOut_ = nullptr;
    IMenuButton* filter_ = nullptr;
    IMenuButton* histogram_ = nullptr;
    IMenuListButton* languageList_ = nullptr;
    IMenuButton* titleSnap_ = nullptr;
    IMenuButton* titleSettings_ = nullptr;
    IMenuButton* titleHistogram_ = nullptr;
    IMenuButton* titleHelp_ = nullptr;

    // Live views.
    QWidget* central_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<std::shared_ptr<QtLiveView>> liveViews_;
    // Every view made here: they are Qt children of the central widget but owned by their
    // shared pointers, so the window lets go of those still alive before its children go.
    std::vector<std::weak_ptr<QtLiveView>> createdViews_;
    ILiveView* currentLiveView_ = nullptr;
    GridShape lastShape_;

    // Status bar.
    QStatusBar* statusBar_ = nullptr;
    QLabel* deviceLabel_ = nullptr;
    QLabel* formatLabel_ = nullptr;
    QLabel* frameRateLabel_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    QLabel* colorLabel_ = nullptr;
    std::vector<QLabel*> viewStateLabels_;

    // Panels and dialogs.
    std::vector<QDockWidget*> docks_;
    std::shared_ptr<IHistogramSettingsView> histogramPanel_;
    std::shared_ptr<IParameterView> filterPanel_;
    std::shared_ptr<ISequenceSettingsView> sequenceSettingsPanel_;
    std::shared_ptr<ISequenceTimerView> sequenceTimerPanel_;
    std::shared_ptr<IPropertyView> propertyPanel_;
    QPointer<QOpenDeviceView> openDeviceDialog_;
};

} // namespace app
