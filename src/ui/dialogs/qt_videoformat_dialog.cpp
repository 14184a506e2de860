/*
 * Lets the user pick the pixel format, resolution and frame rate of one image source, where each
 * row depends on the one above it. fill() stores the source and loads the rows. After that a new
 * pixel format refills the resolutions, and a new resolution is written to the source at once and
 * followed by a reload of the frame rates. The chosen frame rate is not written here; the caller
 * reads it through framerate().
 */
#include "ui/dialogs/qt_videoformat_dialog.h"

#include "helper/text.h"
#include "helper/utf8.h"
#include "imagesource/imagesource_base.h"
#include "imagetypes/image_types.h"
#include "ui/dialogs/dialog_frame.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/row_builders.h"
#include "ui/panels/widgets/slot_guard.h"
#include "ui/window/qt_text.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cerrno>
#include <cmath>
#include <stdexcept>

namespace app::QtView {

QtVideoformatFramerateDialog::QtVideoformatFramerateDialog(QWidget* parent)
    : QDialog(parent), buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)),
      grid_(new PropertyGrid(this))
{
    setUpDialogFrame(this);
    std::tie(pixelformatLabel_, pixelformat_) = addListRow(grid_, L"Pixelformat:", {}, L"");
    std::tie(resolutionLabel_, resolution_) = addListRow(grid_, L"Resolution:", {}, L"");
    std::tie(framerateLabel_, framerate_) = addListRow(grid_, L"Framerate:", {}, L"");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addWidget(buttons_);
    setMinimumWidth(480);

    pixelformat_->value_changed += [this](IViewBase*, std::wstring text) { refillResolutions(text); };
    resolution_->value_changed += [this](IViewBase*, std::wstring) { applyResolution(); };

    QObject::connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void QtVideoformatFramerateDialog::fill(const std::vector<std::wstring>& pixelformats,
                                        std::shared_ptr<cvn_imagesource::imagesource_base> source)
{
    setWindowTitle(qtText(source->device_name() + L"(" + helper::utf8_to_wide(source->serial_number()) + L")"));
    // The title is built first because the parameter is empty after the move. The refills below
    // read source_ and would leave their lists empty without it.
    source_ = std::move(source);
    const std::wstring current = helper::utf8_to_wide(cvn_imagesource::image_type_to_string(source_->get_videoformat().type));
    pixelformat_->setItems(pixelformats);
    pixelformat_->selectItem(current);
    refillResolutions(current);
    // applyResolution() reloads the rates only when a resolution is selected; this call lists them
    // even if the current pixel format has no resolution to offer.
    refillFramerates();
}

std::wstring QtVideoformatFramerateDialog::pixelformat()
{
    return pixelformat_->selectedText();
}

std::wstring QtVideoformatFramerateDialog::resolution()
{
    return resolution_->selectedText();
}

float QtVideoformatFramerateDialog::framerate()
{
    return readFramerate(framerate_->selectedText());
}

std::wstring QtVideoformatFramerateDialog::framerateText(float rate)
{
    // Gives six decimals, so 29.97f becomes "29.969999". The list entries and the text to select
    // are both made here and therefore match character for character.
    return fmt::format(L"{:f}", rate);
}

float QtVideoformatFramerateDialog::readFramerate(const std::wstring& text)
{
    // The texts are ours: plain ASCII numbers (anything else is no number).
    std::string narrow;
    for (const wchar_t c : text) {
        // wchar_t is signed on some platforms, hence the test below zero. The text is cut at the
        // first character outside ASCII and only the part before it is parsed.
        if (c < 0 || c > 0x7f)
            break;
        narrow.push_back(static_cast<char>(c));
    }
    size_t used = 0;
    // A successful call need not reset errno, so a leftover ERANGE could be taken for an overflow
    // of this number.
    errno = 0;
    const float value = helper::parse_float_c(narrow.c_str(), &used);
    if (used == 0)
        throw std::invalid_argument("invalid stof argument");
    // ERANGE can also stand for a number too small for a float; only an infinite result is
    // refused.
    if (errno == ERANGE && std::isinf(value))
        throw std::out_of_range("stof argument out of range");
    return value;
}

void QtVideoformatFramerateDialog::refillResolutions(const std::wstring& pixelformat)
{
    resolution_->setItems({});
    std::vector<std::wstring> resolutions;
    if (source_) {
        for (const auto& format : source_->get_videoformats()) {
            if (helper::utf8_to_wide(cvn_imagesource::image_type_to_string(format.type)) == pixelformat)
                resolutions.push_back(fmt::format(L"{}x{}", format.width, format.height));
        }
    }
    resolution_->setItems(resolutions);
}

void QtVideoformatFramerateDialog::applyResolution()
{
    const std::wstring resolution = resolution_->selectedText();
    // With no resolution selected, the name below would end in empty brackets, so nothing is sent
    // to the device.
    if (resolution.empty() || !source_)
        return;
    // The source takes format and size as one text: pixel format "P" with "640x480" gives "P
    // (640x480)".
    const std::wstring name = pixelformat_->selectedText() + L" (" + resolution + L")";
    source_->set_videoformat(helper::wide_to_utf8(name));
    refillFramerates();
}

void QtVideoformatFramerateDialog::refillFramerates()
{
    framerate_->setItems({});
    if (!source_)
        return;
    std::vector<std::wstring> rates;
    for (const float rate : source_->get_framerates())
        rates.push_back(framerateText(rate));
    framerate_->setItems(rates);
    framerate_->selectItem(framerateText(source_->get_framerate()));
}

void QtVideoformatFramerateDialog::done(int result)
{
    // OK, Cancel, the window's close button and Escape all end here: whoever stopped the device
    // for this dialog hears the answer once, whichever way the dialog was left. A dialog already
    // hidden has answered.
    if (isVisible()) {
        const bool confirmed = result == QDialog::Accepted;
        guardSlot(confirmed ? "QtVideoformatFramerateDialog: OK" : "QtVideoformatFramerateDialog: Cancel",
                  [&] { onClose.raise(this, confirmed); });
    }
    // This hides the dialog, so a later call finds isVisible() false and raises no second event.
    QDialog::done(result);
}

} // namespace app::QtView
