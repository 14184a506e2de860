/*
 * Builds the settings dock for an image sequence and keeps its rows and one record, data_, in
 * step. The constructor runs one builder for each accordion page; a builder creates rows from
 * data_ and connects handlers that write a user's edit back to data_ and then send out the whole
 * record through settings_changed. In the other direction update() replaces the record and writes
 * it to the rows, with updating_ set so that the handlers ignore the events this causes. The
 * target directory has a path of its own through browse(), and the prefix is checked in
 * prefixEdited() before it is stored.
 */
#include "ui/panels/docks/qt_sequence_settings_view.h"

#include "helper/application_context.h"
#include "helper/localization.h"
#include "helper/static_tables.h"
#include "ui/panels/docks/file_prefix_check.h"
#include "ui/panels/docks/side_dock.h"
#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/filename_parameter.h"
#include "ui/panels/widgets/flag_scope.h"
#include "ui/panels/widgets/info_parameter.h"
#include "ui/panels/widgets/int_parameter.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/page_fit.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/qt_accordion.h"
#include "ui/panels/widgets/row_builders.h"
#include "ui/panels/widgets/slot_guard.h"
#include "ui/panels/widgets/string_parameter.h"

#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace app::QtView {

namespace {

std::wstring text(const char* key)
{
    return Localization::getString(key);
}

} // namespace

// Neither pointer is tested, so a pair may be used only after its page builder has filled it.
void QtSequenceSettingsView::RowPair::setEnabled(bool enabled) const
{
    label->setEnabled(enabled);
    widget->setEnabled(enabled);
}

QtSequenceSettingsView::QtSequenceSettingsView(const SequenceViewData& data, QWidget* parent)
    : QDockWidget(QString::fromStdWString(text("SequenceSettings/Title")), parent), ISequenceSettingsView(data),
      accordion_(new QtAccordion(this))
{
    using Builder = void (QtSequenceSettingsView::*)(PropertyGrid*);
    // The order here is the order of the pages. A key is looked up exactly as spelled, so changing
    // one means changing the language files too.
    const std::pair<const char*, Builder> pages[] = {
        {"SequenceSettings/Page/FilenameAndtarget", &QtSequenceSettingsView::buildFileNamePage},
        {"SequenceSettings/Page/FileType", &QtSequenceSettingsView::buildFileTypePage},
        {"SequenceSettings/Page/Miscelaneous", &QtSequenceSettingsView::buildMiscellaneousPage},
        {"SequenceSettings/Page/AutomatedSequenceIntervall", &QtSequenceSettingsView::buildIntervalPage},
        {"SequenceSettings/Page/AutomaticallyEndSequence", &QtSequenceSettingsView::buildEndPage},
    };
    for (const auto& [key, build] : pages) {
        QtAccordionPage* page = accordion_->addPage(text(key));
        // Made without a parent; adding it to the page's layout gives it one, and with it an
        // owner.
        auto* grid = new PropertyGrid();
        page->layout()->addWidget(grid);
        grids_.push_back(grid);
        (this->*build)(grid);
    }

    // The handlers act on later edits only, so these rows take their starting state from the
    // record, after the builders have filled the pairs. With any file type but L"JPG" the quality
    // row starts disabled.
    jpegQualityRow_.setEnabled(data_.imageFiletype == L"JPG");
    endMinutesRow_.setEnabled(data_.endAfterTimeEnabled);
    endSecondsRow_.setEnabled(data_.endAfterTimeEnabled);
    endFramesRow_.setEnabled(data_.endAfterFramesEnabled);

    setUpSideDock(*this, accordion_, 365, 1000);
    // Fitted after the builders have run, since the height of a page depends on the rows in it.
    for (QtAccordionPage* page : accordion_->pages())
        fitPageToContent(page);
    accordion_->pages().front()->setExpanded(true);
}

QtSequenceSettingsView::~QtSequenceSettingsView() = default;

void QtSequenceSettingsView::buildFileNamePage(PropertyGrid* grid)
{
    // The row helpers return the label first and the widget second; where the label is not needed
    // later, only the second is kept.
    targetDirectory_ = addFilenameRow(grid, text("SequenceSettings/Param/TargetDirectory"), data_.targetDirectory).second;
    // On the button's own signal rather than the row's event: the dialog runs an event loop of
    // its own, in which the dock (and the row) may be deleted.
    QObject::connect(targetDirectory_->browseButton(), &QPushButton::clicked, this,
                     [this] { guardSlot("QtSequenceSettingsView: browse", [&] { browse(); }); });

    prefix_ = addStringRow(grid, text("SequenceSettings/Param/PrefixFilename"), data_.filenamePrefix).second;
    prefix_->setReadOnly(false);
    // No value is stored here: prefixEdited() decides whether the text may enter the record.
    prefix_->value_changed += [this](IViewBase*, std::wstring value) {
        if (!updating_)
            prefixEdited(value);
    };

    indexEnabled_ = addBoolRow(grid, text("SequenceSettings/Param/IndexEnabled"), data_.indexEnabled).second;
    const auto index = addIntRow(grid, text("SequenceSettings/Param/Index"), 0, 1000, data_.index);
    // The label loses its text but stays in the pair, so it is still switched together with its
    // field.
    index.first->setText(QString());
    index_ = index.second;
    indexRow_ = {index.first, index.second};
    indexEnabled_->value_changed += [this](IViewBase*, bool value) {
        // Without this test, update() would have its own values sent back to the owner as if the
        // user had typed them, one event after another.
        if (updating_)
            return;
        indexRow_.setEnabled(value);
        data_.indexEnabled = value;
        raiseChanged();
    };
    index_->value_changed += [this](IViewBase*, int value) {
        if (updating_)
            return;
        data_.index = value;
        raiseChanged();
    };

    timestampEnabled_ =
        addBoolRow(grid, text("SequenceSettings/Param/TimeStampEnabled"), data_.timestampEnabled).second;
    // The same table fills the list and checks the choice in the handler below; the two uses must
    // stay on one table, or a listed entry would be refused.
    const auto timestamp =
        addListRow(grid, text("SequenceSettings/Param/TimeStamp"), TimeStampFormats, data_.timestampFormat);
    timestamp.first->setText(QString());
    timestamp_ = timestamp.second;
    timestampRow_ = {timestamp.first, timestamp.second};
    timestampEnabled_->value_changed += [this](IViewBase*, bool value) {
        if (updating_)
            return;
        timestampRow_.setEnabled(value);
        data_.timestampEnabled = value;
        raiseChanged();
    };
    timestamp_->value_changed += [this](IViewBase*, std::wstring value) {
        if (updating_)
            return;
        // Throws before anything is assigned, so a refused value leaves the record as it was and
        // raises no event.
        requireChoice(TimeStampFormats, value, "Unknown Time Stamp value.");
        data_.timestampFormat = std::move(value);
        raiseChanged();
    };
}

void QtSequenceSettingsView::buildFileTypePage(PropertyGrid* grid)
{
    imageFileType_ =
        addListRow(grid, text("SequenceSettings/Param/ImageFileType"), ImageFileTypes, data_.imageFiletype).second;
    const auto quality = addIntRow(grid, text("SequenceSettings/Param/JpegQuality"), 0, 100, data_.jpgQuality);
    jpegQuality_ = quality.second;
    jpegQualityRow_ = {quality.first, quality.second};
    imageFileType_->value_changed += [this](IViewBase*, std::wstring value) {
        if (updating_)
            return;
        requireChoice(ImageFileTypes, value, "Unknown Image File Type.");
        // Must stay above the next line, which moves the text out of value; compared afterwards,
        // it could no longer be relied on to read L"JPG".
        jpegQualityRow_.setEnabled(value == L"JPG");
        data_.imageFiletype = std::move(value);
        raiseChanged();
    };
    jpegQuality_->value_changed += [this](IViewBase*, int value) {
        if (updating_)
            return;
        // Repeats the limits given to the row, so the record keeps to them whatever the event
        // carries: 120 is stored as 100.
        data_.jpgQuality = std::clamp(value, 0, 100);
        raiseChanged();
    };
}

void QtSequenceSettingsView::buildMiscellaneousPage(PropertyGrid* grid)
{
    hotkey_ = addListRow(grid, text("SequenceSettings/Param/HotKey"), HotkeyNames, data_.hotkey).second;
    hotkey_->value_changed += [this](IViewBase*, std::wstring value) {
        if (updating_)
            return;
        requireChoice(HotkeyNames, value, "Unknown Hotkey.");
        data_.hotkey = std::move(value);
        raiseChanged();
    };
}

void QtSequenceSettingsView::buildIntervalPage(PropertyGrid* grid)
{
    // Both limits include 60 and nothing is carried over: 0 minutes with 60 seconds is kept as
    // entered, not turned into 1 minute.
    intervalMinutes_ = addIntRow(grid, text("SequenceSettings/Param/Minutes"), 0, 60, data_.intervallMinutes).second;
    intervalSeconds_ = addIntRow(grid, text("SequenceSettings/Param/Seconds"), 0, 60, data_.intervallSeconds).second;
    // The row is not remembered, because its text does not depend on the record and update() has
    // nothing to write to it.
    addInfoRow(grid, text("SequenceSettings/Param/Info"), text("SequenceSettings/Param/InfoValue"))
        .first->setText(QString());
    intervalMinutes_->value_changed += [this](IViewBase*, int value) {
        if (updating_)
            return;
        data_.intervallMinutes = std::clamp(value, 0, 60);
        raiseChanged();
    };
    intervalSeconds_->value_changed += [this](IViewBase*, int value) {
        if (updating_)
            return;
        data_.intervallSeconds = std::clamp(value, 0, 60);
        raiseChanged();
    };
}

void QtSequenceSettingsView::buildEndPage(PropertyGrid* grid)
{
    // The two end conditions are independent: switching one leaves the other's flag alone, so both
    // or neither may be on.
    endAfterTime_ = addBoolRow(grid, text("SequenceSettings/Param/EndAfterTime"), data_.endAfterTimeEnabled).second;
    const auto minutes = addIntRow(grid, text("SequenceSettings/Param/Minutes"), 0, 60, data_.endTimeMinutes);
    const auto seconds = addIntRow(grid, text("SequenceSettings/Param/Seconds"), 0, 60, data_.endTimeSeconds);
    endAfterFrames_ =
        addBoolRow(grid, text("SequenceSettings/Param/EndAfterFrames"), data_.endAfterFramesEnabled).second;
    const auto frames = addIntRow(grid, text("SequenceSettings/Param/Frames"), 0, 1000, data_.endFrames);
    // The typed pointers serve to read and write values; the pairs below hold the same widgets
    // with their labels, for enabling.
    endMinutes_ = minutes.second;
    endSeconds_ = seconds.second;
    endFrames_ = frames.second;
    endMinutesRow_ = {minutes.first, minutes.second};
    endSecondsRow_ = {seconds.first, seconds.second};
    endFramesRow_ = {frames.first, frames.second};

    endAfterTime_->value_changed += [this](IViewBase*, bool value) {
        if (updating_)
            return;
        // Time is entered in two rows, so one switch governs both. Their values stay in the record
        // while it is off and apply again when it is turned on.
        endMinutesRow_.setEnabled(value);
        endSecondsRow_.setEnabled(value);
        data_.endAfterTimeEnabled = value;
        raiseChanged();
    };
    endMinutes_->value_changed += [this](IViewBase*, int value) {
        if (updating_)
            return;
        data_.endTimeMinutes = std::clamp(value, 0, 60);
        raiseChanged();
    };
    endSeconds_->value_changed += [this](IViewBase*, int value) {
        if (updating_)
            return;
        data_.endTimeSeconds = std::clamp(value, 0, 60);
        raiseChanged();
    };
    endAfterFrames_->value_changed += [this](IViewBase*, bool value) {
        if (updating_)
            return;
        endFramesRow_.setEnabled(value);
        data_.endAfterFramesEnabled = value;
        raiseChanged();
    };
    endFrames_->value_changed += [this](IViewBase*, int value) {
        if (updating_)
            return;
        // Only the lower bound is applied here, so -5 becomes 0; the upper limit of 1000 is the
        // one given to the row.
        data_.endFrames = std::max(value, 0);
        raiseChanged();
    };
}

void QtSequenceSettingsView::closeEvent(QCloseEvent* event)
{
    // Raised before the base class handles the event, which still uses this object: a listener
    // must not delete the dock directly from here.
    guardSlot("QtSequenceSettingsView: closed", [&] { closed.raise(this); });
    QDockWidget::closeEvent(event);
}

// Disables the contents of the pages, not the dock, so its title bar stays usable. Qt remembers a
// row that was disabled by itself, so enabling the grid again does not enable that row.
// QWidget::setEnabled is not virtual: a call through a QWidget pointer does not come here.
void QtSequenceSettingsView::setEnabled(bool enabled)
{
    for (PropertyGrid* grid : grids_)
        grid->setEnabled(enabled);
}

void QtSequenceSettingsView::update(const SequenceViewData& data)
{
    data_ = data;
    {
        // Held just for the inner block, so edits made after it are reported again. A row added to
        // the dock has to be written inside this block.
        const FlagScope updating(updating_);
        targetDirectory_->setValue(data.targetDirectory);
        prefix_->setValue(data.filenamePrefix);
        timestampEnabled_->setValue(data.timestampEnabled);
        timestamp_->selectItem(data.timestampFormat);
        indexEnabled_->setValue(data.indexEnabled);
        index_->setValue(data.index);
        imageFileType_->selectItem(data.imageFiletype);
        jpegQuality_->setValue(data.jpgQuality);
        hotkey_->selectItem(data.hotkey);
        intervalMinutes_->setValue(data.intervallMinutes);
        intervalSeconds_->setValue(data.intervallSeconds);
        endAfterTime_->setValue(data.endAfterTimeEnabled);
        endMinutes_->setValue(data.endTimeMinutes);
        endSeconds_->setValue(data.endTimeSeconds);
        endAfterFrames_->setValue(data.endAfterFramesEnabled);
        endFrames_->setValue(data.endFrames);
    }
    // The field shows the record's prefix now; a red border left from typing would be wrong.
    prefix_->setStyleSheet(QString::fromLatin1(isUsableFilePrefix(data.filenamePrefix) ? ValidPrefixStyle
                                                                                          : InvalidPrefixStyle));
}

void QtSequenceSettingsView::browse()
{
    // Becomes null if the dock is destroyed while the dialog is open.
    const QPointer<QtSequenceSettingsView> alive(this);
    if (const auto context = application::get_application_context()) {
        std::wstring chosen;
        const bool picked = context->open_directory_dialog(data_.targetDirectory, chosen);
        // Must come before any use of a member, as this may no longer exist; chosen and picked are
        // locals and outlive the dock.
        if (!alive)
            return;
        if (picked) {
            targetDirectory_->setValue(chosen);
            // This row has no value_changed handler in the dock, so setting the field does not
            // reach the record and the path is stored by hand.
            data_.targetDirectory = chosen;
        }
    }
    // Also reached when the dialog is cancelled or there is no application context; the record
    // then goes out unchanged, so a listener can't take the event as proof of a new directory.
    raiseChanged();
}

void QtSequenceSettingsView::prefixEdited(const std::wstring& value)
{
    // A refused text stays in the field under the red border while the record keeps the last
    // accepted one: after "img" and then a refused text, data_ still holds "img" and no event is
    // raised.
    if (!isUsableFilePrefix(value)) {
        prefix_->setStyleSheet(QString::fromLatin1(InvalidPrefixStyle));
        return;
    }
    data_.filenamePrefix = value;
    prefix_->setStyleSheet(QString::fromLatin1(ValidPrefixStyle));
    // Comes last, so that a listener that calls update() in reply finds the record and the border
    // already settled.
    raiseChanged();
}

void QtSequenceSettingsView::requireChoice(const std::vector<std::wstring>& choices, const std::wstring& value,
                                           const char* error)
{
    // An exact comparison, so upper and lower case count as different.
    if (std::find(choices.begin(), choices.end(), value) == choices.end())
        throw std::runtime_error(error);
}

void QtSequenceSettingsView::raiseChanged()
{
    // Sends the complete record, not the one field that changed; a handler must therefore store
    // its value before calling this.
    settings_changed.raise(this, data_);
}

} // namespace app::QtView
