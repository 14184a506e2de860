#pragma once

#include "ui/panels/docks/sequence_timer_view.h"

#include <QtWidgets/QDockWidget>

#include <cstdint>
#include <string>

class QLabel;

namespace app::QtView {

class PropertyGrid;
class PushParameter;
class QtAccordion;
class QtAccordionPage;
class StringParameter;

// The sequence timer dock: the next file name, the end condition, the interval and the time
// to the next shot, with Start, Stop and Settings buttons.
class QtSequenceTimerView : public QDockWidget, public ISequenceTimerView {
public:
    QtSequenceTimerView(const SequenceTimerViewData& data, QWidget* parent);
    ~QtSequenceTimerView() override;

    void update(const SequenceTimerViewData& data) override;
    void setButtonsEnabled(bool start, bool stop, bool settings) override;

    QtAccordion* accordion() const { return accordion_; }
    StringParameter* nextFileRow() const { return nextFile_; }
    StringParameter* endConditionRow() const { return endCondition_; }
    QLabel* skippedRow() const { return skipped_; }
    StringParameter* intervalRow() const { return interval_; }
    StringParameter* timeToNextRow() const { return timeToNext_; }
    PushParameter* startButton() const { return start_; }
    PushParameter* stopButton() const { return stop_; }
    PushParameter* settingsButton() const { return settings_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::wstring withUnit(unsigned seconds) const;
    static std::wstring skippedText(uint64_t frames, uint64_t unwritten);
    // The General page as high as its rows are at the dock's width: the Skipped text wraps.
    void fitGeneralPage();

    std::wstring secondsUnit_ = L"sec";
    QtAccordion* accordion_;
    QtAccordionPage* general_ = nullptr;
    PropertyGrid* generalGrid_ = nullptr;
    int generalHeight_ = 0; // the page's height as first fitted, with one line of each row
    StringParameter* nextFile_ = nullptr;
    StringParameter* endCondition_ = nullptr;
    QLabel* skipped_ = nullptr;
    StringParameter* interval_ = nullptr;
    StringParameter* timeToNext_ = nullptr;
    PushParameter* start_ = nullptr;
    PushParameter* stop_ = nullptr;
    PushParameter* settings_ = nullptr;
};

} // namespace app::QtView
