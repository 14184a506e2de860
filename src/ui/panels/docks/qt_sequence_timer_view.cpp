#include "ui/panels/docks/qt_sequence_timer_view.h"

#include "helper/event_from_signal.h"
#include "helper/localization.h"
#include "ui/panels/docks/side_dock.h"
#include "ui/panels/widgets/page_fit.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/push_parameter.h"
#include "ui/panels/widgets/qt_accordion.h"
#include "ui/panels/widgets/row_builders.h"
#include "ui/panels/widgets/slot_guard.h"
#include "ui/panels/widgets/string_parameter.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace app::QtView {

namespace {

std::wstring text(const char* key)
{
    return Localization::getString(key);
}

// A button row without a label, its text from the language file.
PushParameter* addButtonRow(PropertyGrid* grid, const char* key)
{
    const auto row = addPushRow(grid, L"");
    row.second->setText(QString::fromStdWString(text(key)));
    return row.second;
}

// The key's text with the count in its placeholder.
std::wstring counted(const char* key, uint64_t count)
{
    const std::wstring pattern = text(key);
    try {
        return fmt::format(fmt::runtime(pattern), count);
    } catch (const fmt::format_error&) {
        return std::to_wstring(count) + L" " + pattern; // a translation with a broken placeholder
    }
}

} // namespace

QtSequenceTimerView::QtSequenceTimerView(const SequenceTimerViewData& data, QWidget* parent)
    : QDockWidget(QString::fromStdWString(text("SequenceTimer/Title")), parent), ISequenceTimerView(data),
      accordion_(new QtAccordion(this))
{
    secondsUnit_ = text("SequenceTimer/ShortcutSeconds");

    QtAccordionPage* general = accordion_->addPage(text("SequenceTimer/General"));
    auto* generalGrid = new PropertyGrid();
    general->layout()->addWidget(generalGrid);
    // Placeholders until the first update.
    nextFile_ =
        addStringRow(generalGrid, text("SequenceTimer/NextSequenceFile"), L"image-1_12_11_2020_20_30_13.jpg").second;
    endCondition_ = addStringRow(generalGrid, text("SequenceTimer/EndOfSequence"), L"on user request").second;
    skipped_ = addStringRow(generalGrid, text("SequenceTimer/Skipped"), skippedText(0, 0)).second;

    QtAccordionPage* timer = accordion_->addPage(text("SequenceTimer/PageTimer"));
    auto* timerGrid = new PropertyGrid();
    timer->layout()->addWidget(timerGrid);
    interval_ = addStringRow(timerGrid, text("SequenceTimer/ParamInterval"), L"20 sec").second;
    timeToNext_ = addStringRow(timerGrid, text("SequenceTimer/ParamTimeToNext"), L"0 sec").second;
    start_ = addButtonRow(timerGrid, "SequenceTimer/Start");
    stop_ = addButtonRow(timerGrid, "SequenceTimer/Stop");
    stop_->setEnabled(false);
    settings_ = addButtonRow(timerGrid, "SequenceTimer/Settings");
    QObject::connect(start_, &QAbstractButton::clicked, this, raise_event(this, &ISequenceTimerView::start_clicked));
    QObject::connect(stop_, &QAbstractButton::clicked, this, raise_event(this, &ISequenceTimerView::stop_clicked));
    QObject::connect(settings_, &QAbstractButton::clicked, this,
                     raise_event(this, &ISequenceTimerView::open_settings_clicked));

    setUpSideDock(*this, accordion_, 360);
    fitAndExpandPages(accordion_);
}

QtSequenceTimerView::~QtSequenceTimerView() = default;

void QtSequenceTimerView::closeEvent(QCloseEvent* event)
{
    guardSlot("QtSequenceTimerView: closed", [&] { closed.raise(this); });
    QDockWidget::closeEvent(event);
}

std::wstring QtSequenceTimerView::withUnit(unsigned seconds) const
{
    return fmt::format(L"{} {}", seconds, secondsUnit_);
}

std::wstring QtSequenceTimerView::skippedText(uint64_t frames, uint64_t dropped)
{
    if (frames == 0 && dropped == 0)
        return text("SequenceTimer/NoFramesSkipped");
    // Each with its cause: a slow disk skips frames, a failed write drops the images after it.
    std::wstring shown = frames != 0 ? counted("SequenceTimer/FramesSkipped", frames) : std::wstring();
    if (dropped != 0)
        shown += (shown.empty() ? L"" : L", ") + counted("SequenceTimer/ImagesDropped", dropped);
    return shown;
}

void QtSequenceTimerView::update(const SequenceTimerViewData& data)
{
    nextFile_->setValue(data.nextFile);
    endCondition_->setValue(data.endCondition);
    skipped_->setValue(skippedText(data.skippedFrames, data.droppedImages));
    skipped_->setCursorPosition(0); // the count first, should the text not fit
    interval_->setValue(withUnit(data.intervalSeconds));
    timeToNext_->setValue(withUnit(data.secondsToNext));
}

void QtSequenceTimerView::setButtonsEnabled(bool start, bool stop, bool settings)
{
    start_->setEnabled(start);
    stop_->setEnabled(stop);
    settings_->setEnabled(settings);
}

} // namespace app::QtView
