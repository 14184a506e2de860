/*
 * Builds the histogram dock, reports the user's choices through events and gives the picture
 * whatever height the settings leave. The rows' handlers stay silent while suppressEvents_ is set,
 * which lets setSettings and setSelection write into the rows without echoing the values back as
 * choices. Painting takes a separate path: repaint only files a request, and the picture box's
 * paint handler clears the background before the draw listeners fill it. Resizing the dock or
 * opening and closing the settings page leads to relayout, the one place that computes the
 * picture's height.
 */
#include "ui/panels/docks/qt_histogram_settings_view.h"

#include "gx/graphics.h"
#include "helper/localization.h"
#include "ui/panels/docks/side_dock.h"
#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/flag_scope.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/page_fit.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/qt_accordion.h"
#include "ui/panels/widgets/qt_category_button.h"
#include "ui/panels/widgets/row_builders.h"
#include "ui/panels/widgets/slot_guard.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <vector>

namespace app::QtView {

namespace {

// The list texts are also the values that the change events carry, so editing one changes what
// listeners receive and what setSelection has to pass.
const std::vector<std::wstring> DisplayModes = {L"Linear", L"Logarithmic"};
const std::vector<std::wstring> ColorChannels = {L"RGB", L"R", L"G", L"B", L"Grayscale"};
const std::wstring Grayscale = L"Grayscale";

} // namespace

QtHistogramSettingsView::QtHistogramSettingsView(QWidget* parent)
    : QDockWidget(QString::fromStdWString(Localization::getString("Histogram/Title")), parent),
      accordion_(new QtAccordion(this))
{
    settingsPage_ = accordion_->addPage(L"Settings");
    displayPage_ = accordion_->addPage(L"Display");
    // Opening or closing this page changes the height its grid takes, so the picture has to be
    // measured again both times.
    settingsPage_->button()->page_expanded += [this](IViewBase*) { relayout(); };
    settingsPage_->button()->page_collapsed += [this](IViewBase*) { relayout(); };

    settingsGrid_ = new PropertyGrid();
    settingsGrid_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::MinimumExpanding);
    showZerosRow_ = addBoolRow(settingsGrid_, Localization::getString("Histogram/ShowZeros"), false).second;
    displayModeRow_ =
        addListRow(settingsGrid_, Localization::getString("Histogram/DisplayMode"), DisplayModes, L"Logarithmic")
            .second;
    channelsRow_ = addListRow(settingsGrid_, Localization::getString("Histogram/Channels"), ColorChannels, L"RGB").second;
    showZerosRow_->value_changed += [this](IViewBase*, bool value) {
        if (!suppressEvents_)
            show_zeros_changed.raise(this, value);
    };
    displayModeRow_->value_changed += [this](IViewBase*, std::wstring value) {
        if (!suppressEvents_)
            display_mode_changed.raise(this, std::move(value));
    };
    channelsRow_->value_changed += [this](IViewBase*, std::wstring value) {
        if (!suppressEvents_)
            channels_changed.raise(this, std::move(value));
    };

    pictureBox_ = new QtPictureBox();
    pictureBox_->setBackgroundRole(QPalette::Base);
    pictureBox_->setAutoFillBackground(true);
    pictureBox_->setPaintHandler([this](cvngx::Graphics& graphics) { paintPicture(graphics); });
    repaintRequest_ = pictureBox_->repaintRequest();
    pictureFrame_ = new QFrame();
    // This minimum holds only until the first relayout, whose fixed size replaces it and may be
    // lower than 480.
    pictureFrame_->setMinimumSize(365, 480);
    auto* frameLayout = new QVBoxLayout(pictureFrame_);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    frameLayout->addWidget(pictureBox_);
    pictureFrame_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);

    settingsPage_->layout()->addWidget(settingsGrid_);
    displayPage_->layout()->addWidget(pictureFrame_);
    fitAndExpandPages(accordion_);
    setUpSideDock(*this, accordion_, 365);
}

QtHistogramSettingsView::~QtHistogramSettingsView() = default;

void QtHistogramSettingsView::closeEvent(QCloseEvent* event)
{
    guardSlot("QtHistogramSettingsView: closed", [&] { closed.raise(this); });
    QDockWidget::closeEvent(event);
}

void QtHistogramSettingsView::resizeEvent(QResizeEvent* event)
{
    // Qt has already applied the new size when this event arrives, so relayout can read width()
    // and height() directly.
    QDockWidget::resizeEvent(event);
    guardSlot("QtHistogramSettingsView: resized", [&] { relayout(); });
}

void QtHistogramSettingsView::repaint()
{
    repaintRequest_->request();
}

void QtHistogramSettingsView::setSettings(bool colorImage, bool colorFormats)
{
    // Both remembered flags start as true, matching the full channel list from the constructor, so
    // a first call with true and true changes nothing. colorFormats counts only in this
    // comparison; the items depend on colorImage alone.
    if (colorImage == lastColorImage_ && colorFormats == lastColorFormats_)
        return;
    lastColorImage_ = colorImage;
    lastColorFormats_ = colorFormats;
    // The list's own changes while it is refilled are no choice of the user's: passed on, they
    // would write the text that happens to remain into the device shown now. The controller
    // selects that device's own channels after the refill.
    const FlagScope suppress(suppressEvents_);
    if (colorImage) {
        // Read before the refill replaces the items. Coming from a grayscale image this is
        // "Grayscale", which the full list also holds, so it stays selected.
        const std::wstring selected = channelsRow_->selectedText();
        channelsRow_->setItems(ColorChannels);
        channelsRow_->selectItem(selected);
    } else {
        channelsRow_->setItems({Grayscale});
        channelsRow_->selectItem(Grayscale);
    }
}

void QtHistogramSettingsView::setSelection(bool showZeros, const std::wstring& displayMode,
                                           const std::wstring& channels)
{
    const FlagScope suppress(suppressEvents_);
    showZerosRow_->setValue(showZeros);
    displayModeRow_->selectItem(displayMode);
    channelsRow_->selectItem(channels);
}

void QtHistogramSettingsView::paintPicture(cvngx::Graphics& graphics)
{
    // Listeners draw over a freshly cleared area and get the box's current size, so they need not
    // remember an earlier one.
    graphics.clear(BackgroundRed, BackgroundGreen, BackgroundBlue);
    draw.raise(this, graphics, pictureBox_->width(), pictureBox_->height());
}

void QtHistogramSettingsView::relayout()
{
    // Painting is off while the page flips below, so the steps in between don't flicker. Each way
    // out of this method must turn it on again.
    setUpdatesEnabled(false);
    // Both page headers are taken to be as high as the settings button. With a 30 pixel button the
    // headers cost 92, so a dock 800 high with an open grid of 100 leaves 608 for the picture, or
    // 708 when the settings are collapsed. A dock 300 high would leave 108, which is raised to
    // 192.
    const int headers = 2 * settingsPage_->button()->height() + 32;
    int available = height() - headers;
    if (settingsPage_->isExpanded())
        available -= settingsGrid_->height();
    available = std::max(available, MinimumPictureHeight);
    pictureFrame_->setFixedSize(width() - 4, available);
    pictureFrame_->setMinimumHeight(available);
    // The second flip undoes the first, so the page ends as open or closed as it was. Only the
    // settings page's button has relayout attached here, so flipping this page does not start it
    // again.
    displayPage_->setExpanded(!displayPage_->isExpanded());
    displayPage_->setExpanded(!displayPage_->isExpanded());
    for (QtAccordionPage* page : accordion_->pages())
        page->updateSizeHint();
    accordion_->update();
    setUpdatesEnabled(true);
}

} // namespace app::QtView
