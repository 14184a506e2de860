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
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTreeWidgetItem>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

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

    general_ = accordion_->addPage(text("SequenceTimer/General"));
    generalGrid_ = new PropertyGrid();
    general_->layout()->addWidget(generalGrid_);
    // Placeholders until the first update.
    nextFile_ =
        addStringRow(generalGrid_, text("SequenceTimer/NextSequenceFile"), L"image-1_12_11_2020_20_30_13.jpg").second;
    endCondition_ = addStringRow(generalGrid_, text("SequenceTimer/EndOfSequence"), L"on user request").second;
    // Both causes with their counts are wider than the field in every language: the text wraps
    // rather than end out of sight, where the user could not read how many images are missing.
    skipped_ = new QLabel(QString::fromStdWString(skippedText(0, 0)), generalGrid_);
    skipped_->setWordWrap(true);
    skipped_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Boxed as the line edits of the other values are, by the skin's style sheet.
    skipped_->setObjectName(QStringLiteral("BoxedValue"));
    // As high as its lines, in the middle of its row, as a line edit is in its own.
    skipped_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    placeRow(generalGrid_, makeRowLabel(generalGrid_, text("SequenceTimer/Skipped")), skipped_);
    generalGrid_->gridLayout()->setAlignment(skipped_, Qt::AlignVCenter);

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
    generalHeight_ = general_->contentItem()->sizeHint(0).height();
    generalGrid_->installEventFilter(this);
}

QtSequenceTimerView::~QtSequenceTimerView() = default;

void QtSequenceTimerView::closeEvent(QCloseEvent* event)
{
    guardSlot("QtSequenceTimerView: closed", [&] { closed.raise(this); });
    QDockWidget::closeEvent(event);
}

bool QtSequenceTimerView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == generalGrid_ && event->type() == QEvent::Resize)
        guardSlot("QtSequenceTimerView: page resized", [this] { fitGeneralPage(); });
    return QDockWidget::eventFilter(watched, event);
}

void QtSequenceTimerView::fitGeneralPage()
{
    const int width = generalGrid_->width();
    if (width <= 0)
        return;
    const int height = std::max(generalHeight_, generalGrid_->heightForWidth(width));
    QTreeWidgetItem* content = general_->contentItem();
    const QSize hint = content->sizeHint(0);
    // Only a change: the new height resizes the page, which comes back here.
    if (hint.height() != height) {
        content->setSizeHint(0, QSize(hint.width(), height));
        // The tree keeps the rows' heights it laid out until told.
        accordion_->doItemsLayout();
    }
}

std::wstring QtSequenceTimerView::withUnit(unsigned seconds) const
{
    return fmt::format(L"{} {}", seconds, secondsUnit_);
}

std::wstring QtSequenceTimerView::skippedText(uint64_t frames, uint64_t unwritten)
{
    if (frames == 0 && unwritten == 0)
        return text("SequenceTimer/NoFramesSkipped");
    // Each with its cause: a slow disk skips frames; a failed write loses its image and those
    // queued after it, as many as the box of the failure counts.
    std::wstring shown = frames != 0 ? counted("SequenceTimer/FramesSkipped", frames) : std::wstring();
    if (unwritten != 0)
        shown += (shown.empty() ? L"" : L", ") + counted("SequenceTimer/ImagesNotWritten", unwritten);
    return shown;
}

void QtSequenceTimerView::update(const SequenceTimerViewData& data)
{
    nextFile_->setValue(data.nextFile);
    endCondition_->setValue(data.endCondition);
    const QString skipped = QString::fromStdWString(skippedText(data.skippedFrames, data.unwrittenImages));
    if (skipped != skipped_->text()) {
        skipped_->setText(skipped);
        fitGeneralPage();
    }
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
