/*
 * Builds the frameless main window and turns presses of its buttons into events for the owner. The
 * constructor creates the central area, title bar, status bar and ribbon, then adds the built-in
 * items through the same functions that add any other ribbon button. registry_ records each ribbon
 * button under its tab, group and item text, so asking again returns the existing one. Members
 * point to the built-in items; removeMenuButton sets them to null, and the enable and check
 * operations pass over null ones.
 */
#include "ui/window/qt_main_view.h"

#include "helper/localization.h"
#include "helper/static_tables.h"
#include "helper/utf8.h"
#include "ui/chrome/qt_menu_button.h"
#include "ui/chrome/ribbon.h"
#include "ui/chrome/title_bar.h"
#include "ui/panels/widgets/slot_guard.h"
#include "ui/window/qt_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRubberBand>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QStatusBar>

namespace app {

namespace {

// Roughly 62 ticks a second (1000 / 16 = 62.5).
constexpr int tick_interval_ms = 16;

// Looked up at the time of the call. The ribbon's built-in tabs, groups and items are therefore
// registered under the wording of the language in force then, and a caller finds them again by
// that wording, not by the key.
std::wstring text(const char* key)
{
    return Localization::getString(key);
}

} // namespace

void QtMainView::keepStatusFieldStill(QLabel* label)
{
    // A label's minimum is its text's width, and the status bar's minimum the sum of its
    // labels': a long device name, format or zoom text would widen the window for good. With a
    // minimum of its own the field takes its text's width while there is room and cuts the text
    // where there is not; an empty field stays as narrow as before.
    label->setMinimumWidth(1);
}

QtMainView::QtMainView(int x, int y, int width, int height, bool snapMode, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint), snapMode_(snapMode), frame_(this)
{
    // Without tracking, Qt reports pointer moves only while a button is held.
    setMouseTracking(true);
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_Hover);
    installEventFilter(this);
    // Leaves 6 pixels at the left and right edges that no child widget covers.
    setContentsMargins(6, 0, 6, 0);

    // It has no parent, which makes it a window of its own that Qt would not delete; the
    // unique_ptr does.
    rubberBand_ = std::make_unique<QRubberBand>(QRubberBand::Rectangle);

    central_ = new QWidget(this);
    // The live views live in a window of their own. Qt draws a window that holds OpenGL views
    // by composing all of it, the views' pictures included, through OpenGL; without a graphics
    // card that is a whole core for a window repainted at the pointer's pace, as the status
    // texts are. With the views' area apart, only a change in that area is composed, and the
    // rest of the window (status bar, ribbon, title bar, docks) is drawn as plain widgets.
    // Only that area: made native alone, without turning its siblings into windows too.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // Follows the application attribute above, because Qt consults that attribute when a widget
    // turns native.
    central_->setAttribute(Qt::WA_NativeWindow);
    // The window's eventFilter receives the central area's events as well as its own.
    central_->installEventFilter(this);

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::ForceTabbedDocks);
    // Has to come after setDockOptions: that call replaces the whole set of options, while this
    // one adds nesting to it.
    setDockNestingEnabled(true);

    titleBar_ = new QtView::QTitleBar(this);
    // The title bar takes the menu bar's place, above all dock areas, so the ribbon's dock ends up
    // below it.
    setMenuWidget(titleBar_);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::South);

    grid_ = new QGridLayout(central_);
    grid_->setSpacing(6);
    grid_->setContentsMargins(0, 0, 0, 0);

    timer_ = new QTimer(this);
    // Queued: Qt never fires a timer again while its own timeout is being handled, so a notice
    // that a tick listener opens would keep every further heartbeat, and with it every paint,
    // away until it is closed. Handled from the event queue, the timer is free to fire inside
    // the notice's event loop.
    QObject::connect(timer_, &QTimer::timeout, this, [this] { onTimer(); }, Qt::QueuedConnection);
    // Timers fire from the event loop, so starting this one before the status bar and ribbon exist
    // does not let onTimer meet a half-built window.
    timer_->start(tick_interval_ms);

    // The order of these calls matters: the title bar buttons need titleBar_ from above, and
    // addBuiltInItems puts its buttons on the ribbon_ that buildRibbon creates.
    createStatusBar();
    addTitleBarButtons();
    buildRibbon();
    addBuiltInItems();

    setCentralWidget(central_);
    move(x, y);
    resize(width, height);
    // Qt keeps one entry for each filter object, so this second installation does not make the
    // filter run twice; it moves it to the front of the filters on this window.
    installEventFilter(this);
}

void QtMainView::createStatusBar()
{
    deviceLabel_ = new QLabel(this);
    deviceLabel_->setStyleSheet(QStringLiteral("QLabel {padding-left: 0px;}"));
    formatLabel_ = new QLabel(this);
    frameRateLabel_ = new QLabel(this);
    // This text and the colour text below are placeholders that stand until the labels are given
    // real values.
    positionLabel_ = new QLabel(QStringLiteral("xy = (102,236)"), this);
    colorLabel_ = new QLabel(QStringLiteral("R = (64, 64,64)"), this);
    // With a fixed width, changing digits cannot push the position field beside it around, so this
    // label needs no call of keepStatusFieldStill.
    colorLabel_->setFixedWidth(175);
    colorLabel_->setStyleSheet(QStringLiteral("QLabel { text-align: right;}"));
    keepStatusFieldStill(deviceLabel_);
    keepStatusFieldStill(formatLabel_);
    keepStatusFieldStill(frameRateLabel_);
    keepStatusFieldStill(positionLabel_);

    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);
    statusBar_->addWidget(deviceLabel_);
    statusBar_->addWidget(formatLabel_);
    statusBar_->addWidget(frameRateLabel_);
    // Permanent widgets sit at the right end and stay visible during a temporary status message,
    // which hides the ones added with addWidget.
    statusBar_->addPermanentWidget(positionLabel_);
    statusBar_->addPermanentWidget(colorLabel_);
    setStatusBar(statusBar_);
}

// The labels from left to right as the status bar shows them.
std::vector<QLabel*> QtMainView::statusLabels() const
{
    return {deviceLabel_, formatLabel_, frameRateLabel_, positionLabel_, colorLabel_};
}

// Translates the current language code back to its name in the list. English stays selected when
// no entry of the table has the code.
void QtMainView::markCurrentLanguage()
{
    std::wstring selected = L"English";
    const std::wstring current = Localization::getLanguage();
    for (const auto& [name, code] : LanguageCodes) {
        if (code == current)
            selected = name;
    }
    languageList_->setSelectedItem(selected);
}

void QtMainView::addTitleBarButtons()
{
    auto* language = new QtMenuListButton(L"Language");
    language->setIcon(L"icon_lang_small.png");
    titleBar_->addButton(language, QtView::QTitleBar::Left);
    languageList_ = language;
    for (const auto& [name, code] : LanguageCodes)
        language->addItem(name);
    // Needs languageList_ and its items, and runs before the handler is attached, so marking the
    // language at start-up cannot reach onLanguageSelected.
    markCurrentLanguage();
    language->selected_index_changed += [this](IViewBase*, std::wstring name, int) { onLanguageSelected(name); };

    // These buttons go straight to the title bar and not into registry_, so addMenuButton and
    // removeMenuButton do not find them. Their names are fixed English texts.
    const auto quickButton = [this](const wchar_t* name, const wchar_t* icon, int32_t side) {
        auto* button = new QtMenuButton(name);
        button->setIcon(icon);
        titleBar_->addButton(button, side);
        return button;
    };
    // Snap, Settings and Histogram raise the same events as their ribbon items, so one listener
    // serves both places.
    titleSnap_ = quickButton(L"Snap", L"icon_snap_small.png", QtView::QTitleBar::Left);
    titleSnap_->clicked += [this](IViewBase*) { save_image_clicked.raise(this); };
    titleSettings_ = quickButton(L"Settings", L"icon_settings_small.png", QtView::QTitleBar::Left);
    titleSettings_->clicked += [this](IViewBase*) { settings_clicked.raise(this, std::wstring()); };
    titleHistogram_ = quickButton(L"Histogram", L"icon_hist_small.png", QtView::QTitleBar::Left);
    titleHistogram_->clicked += [this](IViewBase*) { histogram_clicked.raise(this); };
    titleHelp_ = quickButton(L"Help", L"help.png", QtView::QTitleBar::Right);
    titleHelp_->clicked += [this](IViewBase*) { help_clicked.raise(this); };
}

void QtMainView::buildRibbon()
{
    ribbonDock_ = new QDockWidget(this);
    // An empty widget in place of the dock's title bar removes the caption and its buttons.
    ribbonDock_->setTitleBarWidget(new QWidget(ribbonDock_));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    ribbonDock_->setSizePolicy(policy);
    // With no features the dock cannot be closed, moved or floated by the user.
    ribbonDock_->setFeatures(QDockWidget::NoDockWidgetFeatures);
    ribbonDock_->setAllowedAreas(Qt::TopDockWidgetArea);

    ribbonContainer_ = new QWidget(ribbonDock_);
    ribbonContainer_->setStyleSheet(QStringLiteral("QWidget { border: none; }"));
    ribbonContainer_->setSizePolicy(policy);
    ribbon_ = new QtGui::Ribbon(ribbonContainer_);
    // Takes all the width on offer; the height may grow but does not shrink below the size hint.
    ribbon_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* layout = new QGridLayout(ribbonContainer_);
    layout->setSpacing(0);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->addWidget(ribbon_, 0, 0);
    ribbonDock_->setWidget(ribbonContainer_);
    addDockWidget(Qt::TopDockWidgetArea, ribbonDock_);

    // Created before any button so that the tabs stand in this order. The texts come from the same
    // keys that addBuiltInItems uses.
    deviceTab_ = ribbon_->addTab(qtText(text("Menu/Tab/Device")));
    captureTab_ = ribbon_->addTab(qtText(text("Menu/Tab/Capture")));
    viewTab_ = ribbon_->addTab(qtText(text("Menu/Tab/View")));
}

// Adds a ribbon button whose press is passed on as the given event. The handler keeps a reference
// to that event, so it must live as long as the button; the callers pass members of this window.
// The three texts must not belong to a drop-down button already, since addMenuButton returns null
// for one.
IMenuButton* QtMainView::addBuiltInButton(const char* tab, const char* group, const char* item, const wchar_t* icon,
                                          Event<>& raises)
{
    IMenuButton* button = addMenuButton(text(tab), text(group), text(item));
    button->setIcon(icon);
    button->clicked += [this, &raises](IViewBase*) { raises.raise(this); };
    return button;
}

void QtMainView::addBuiltInItems()
{
    // Open and Settings are wired by hand because their events carry a string, while
    // addBuiltInButton takes an event without arguments.
    openDevice_ = addMenuButton(text("Menu/Tab/Device"), text("Menu/Group/DeviceGeneral"), text("Menu/Items/OpenDevice"));
    openDevice_->setIcon(L"new.png");
    openDevice_->clicked += [this](IViewBase*) { open_device_clicked.raise(this, std::wstring()); };
    closeDevice_ = addBuiltInButton("Menu/Tab/Device", "Menu/Group/DeviceGeneral", "Menu/Items/CloseDevice",
                                    L"closedevice.png", close_device_clicked);
    settings_ = addMenuButton(text("Menu/Tab/Device"), text("Menu/Group/DeviceGeneral"), text("Menu/Items/Settings"));
    settings_->setIcon(L"Settings.png");
    settings_->clicked += [this](IViewBase*) { settings_clicked.raise(this, std::wstring()); };

    saveImage_ = addBuiltInButton("Menu/Tab/Capture", "Menu/Group/CaptureGeneral", "Menu/Items/SaveImage", L"snap.png",
                                  save_image_clicked);
    // In snap mode these three buttons are not created. Their pointers must then be null, because
    // setCaptureEnabled hands them to enable() in either mode.
    if (!snapMode_) {
        saveToSequence_ = addBuiltInButton("Menu/Tab/Capture", "Menu/Group/CaptureSequence", "Menu/Items/SaveToSequence",
                                           L"save_to_sequence2.png", save_to_sequence_clicked);
        sequenceSettings_ = addBuiltInButton("Menu/Tab/Capture", "Menu/Group/CaptureSequence",
                                             "Menu/Items/SequenceSettings", L"sequence_settings2.png",
                                             sequence_settings_clicked);
        sequenceTimer_ = addBuiltInButton("Menu/Tab/Capture", "Menu/Group/CaptureSequence", "Menu/Items/SequenceTimer",
                                          L"timer2.png", sequence_timer_clicked);
    }

    zoom_ = addMenuListButton(text("Menu/Tab/View"), text("Menu/Group/ViewZoom"), text("Menu/Items/Zoom"));
    zoom_->setIcon(L"Zoom100.png");
    for (const wchar_t* item : {L"Fit", L"Fill", L"4:1", L"2:1", L"1:1", L"1:2", L"1:4"})
        zoom_->addItem(item);
    // The list mode is set through the concrete class, hence the cast from the interface pointer.
    if (auto* list = dynamic_cast<QtMenuListButton*>(zoom_))
        list->setListMode(QtMenuListButton::MenuButton);
    // A press of the button itself, as opposed to a choice from its list, selects 1:1.
    zoom_->clicked += [this](IViewBase*) { zoom_selected.raise(this, 1.0f); };
    // A ratio becomes its quotient as the zoom factor: 4:1 gives 4.0 and 1:4 gives 0.25. Fit and
    // Fill have events of their own because their factor is not known here. A text outside the
    // list raises nothing, so a new item needs a branch here too.
    zoom_->selected_index_changed += [this](IViewBase*, std::wstring item, int) {
        // The items are not translated, so neither are the texts compared here.
        if (item == L"Fit")
            zoom_fit_clicked.raise(this);
        else if (item == L"Fill")
            zoom_fill_clicked.raise(this);
        else if (item == L"4:1")
            zoom_selected.raise(this, 4.0f);
        else if (item == L"2:1")
            zoom_selected.raise(this, 2.0f);
        else if (item == L"1:1")
            zoom_selected.raise(this, 1.0f);
        else if (item == L"1:2")
            zoom_selected.raise(this, 0.5f);
        else if (item == L"1:4")
            zoom_selected.raise(this, 0.25f);
    };

    rotateLeft_ = addBuiltInButton("Menu/Tab/View", "Menu/Group/ViewSettings", "Menu/Items/RotateLeft", L"rotate_ccw.png",
                                   rotate_left_clicked);
    rotateRight_ = addBuiltInButton("Menu/Tab/View", "Menu/Group/ViewSettings", "Menu/Items/RotateRight",
                                    L"rotate_cw.png", rotate_right_clicked);
    flipHorizontal_ = addBuiltInButton("Menu/Tab/View", "Menu/Group/ViewSettings", "Menu/Items/FlipHorizontal",
                                       L"hflip.png", flip_horizontal_clicked);
    // The flip buttons keep a pressed state, which setFlipChecked brings in line with the view.
    flipHorizontal_->setCheckable(true);
    flipVertical_ = addBuiltInButton("Menu/Tab/View", "Menu/Group/ViewSettings", "Menu/Items/FlipVertical", L"vflip.png",
                                     flip_vertical_clicked);
    flipVertical_->setCheckable(true);
    zoomIn_ = addBuiltInButton("Menu/Tab/View", "Menu/Group/ViewSettings", "Menu/Items/ZoomIn", L"zoom_in.png",
                               zoom_in_clicked);
    zoomOut_ = addBuiltInButton("Menu/Tab/View", "Menu/Group/ViewSettings", "Menu/Items/ZoomOut", L"zoom_out.png",
                                zoom_out_clicked);
    filter_ = addBuiltInButton("Menu/Tab/View", "Menu/Group/ViewDialogs", "Menu/Items/Filter", L"filter.png",
                               filter_clicked);
    histogram_ = addBuiltInButton("Menu/Tab/View", "Menu/Group/ViewDialogs", "Menu/Items/Histogram", L"histogram3.png",
                                  histogram_clicked);
}

// Joins the texts into one key, for example "View", "Zoom" and "Fit" into "View_Zoom_Fit". Adding,
// finding and removing all build the key here, so they have to pass identical texts.
std::wstring QtMainView::registryKey(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
{
    return tab + L"_" + group + L"_" + item;
}

IMenuButton* QtMainView::addMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
{
    const std::wstring key = registryKey(tab, group, item);
    // A button found again keeps its icon and the handlers attached earlier, so a caller that adds
    // its handler on each call would be notified several times per press.
    if (const auto found = registry_.find(key); found != registry_.end())
        return found->second.button; // null when the item is a drop-down button
    auto* button = new QtMenuButton(item);
    ribbon_->addButton(qtText(tab), qtText(group), button);
    // Exactly one of the two pointers is set, and that tells a plain button from a drop-down one.
    registry_[key] = RegistryItem{button, nullptr};
    return button;
}

IMenuListButton* QtMainView::addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                               const std::wstring& item)
{
    const std::wstring key = registryKey(tab, group, item);
    if (const auto found = registry_.find(key); found != registry_.end())
        return found->second.list; // null when the item is a plain button
    auto* button = new QtMenuListButton(item);
    ribbon_->addButton(qtText(tab), qtText(group), button);
    registry_[key] = RegistryItem{nullptr, button};
    return button;
}

// Converts the texts and forwards them, so both overloads share the same registry entries.
IMenuListButton* QtMainView::addMenuListButton(const std::string& tab, const std::string& group, const std::string& item)
{
    return addMenuListButton(helper::utf8_to_wide(tab), helper::utf8_to_wide(group), helper::utf8_to_wide(item));
}

void QtMainView::removeMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
{
    const auto found = registry_.find(registryKey(tab, group, item));
    if (found == registry_.end())
        return;
    // The button may be gone after this call; the code below compares its address but does not
    // follow it.
    ribbon_->removeButton(qtText(tab), qtText(group), qtText(item));
    // A built-in item that a caller removed is gone for the enable operations too.
    for (IMenuButton** builtIn : {&openDevice_, &closeDevice_, &settings_, &saveImage_, &saveToSequence_,
                                  &sequenceSettings_, &sequenceTimer_, &rotateLeft_, &rotateRight_, &flipHorizontal_,
                                  &flipVertical_, &zoomIn_, &zoomOut_, &filter_, &histogram_}) {
        // The list holds the addresses of the members, so this clears the member itself and not a
        // copy.
        if (*builtIn && *builtIn == found->second.button)
            *builtIn = nullptr;
    }
    if (zoom_ && zoom_ == found->second.list)
        zoom_ = nullptr;
    // Erased last, because the comparisons above still read the entry. Adding the same texts later
    // creates a new button, but the built-in member stays null, so the enable operations do not
    // reach the new one.
    registry_.erase(found);
}

// Every call makes another button, even for a name already in use, because nothing is looked up or
// recorded.
IMenuButton* QtMainView::addQuickAccessButton(const std::wstring& name, const std::wstring& icon)
{
    auto* button = new QtMenuButton(name);
    button->setIcon(icon);
    titleBar_->addButton(button, QtView::QTitleBar::Left);
    return button;
}

namespace {

// Accepts null so that the lists below can name items that were removed or not created. The
// template serves plain and drop-down buttons alike.
template <typename Item>
void enable(Item* item, bool enabled)
{
    if (item)
        item->setEnabled(enabled);
}

} // namespace

// The title bar's Snap button follows the ribbon's capture items, as both raise the same event.
void QtMainView::setCaptureEnabled(bool enabled)
{
    for (IMenuButton* item : {saveImage_, saveToSequence_, sequenceSettings_, sequenceTimer_, titleSnap_})
        enable(item, enabled);
}

void QtMainView::setViewEnabled(bool enabled)
{
    for (IMenuButton* item : {histogram_, titleHistogram_, rotateLeft_, rotateRight_, flipHorizontal_, flipVertical_,
                              zoomIn_, zoomOut_, filter_})
        enable(item, enabled);
    // Handled apart from the loop because zoom_ is a drop-down button and the loop's list holds
    // plain ones.
    enable(zoom_, enabled);
}

void QtMainView::setDeviceEnabled(bool enabled)
{
    // openDevice_ is not in this list, so it keeps its state whatever is passed here.
    for (IMenuButton* item : {titleSettings_, settings_, closeDevice_})
        enable(item, enabled);
}

// The vertical flag comes first; both are bool, so swapped arguments would compile and mark the
// wrong button.
void QtMainView::setFlipChecked(bool vertical, bool horizontal)
{
    if (flipVertical_)
        flipVertical_->setChecked(vertical);
    if (flipHorizontal_)
        flipHorizontal_->setChecked(horizontal);
}

} // namespace app
