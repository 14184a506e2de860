#pragma once

#include "helper/event.h"
#include "helper/view_base.h"

#include <cstdint>
#include <string>

namespace app {

// What the sequence timer dock shows of a running sequence.
struct SequenceTimerViewData {
    std::wstring nextFile;     // the next image's file name, without its folder
    std::wstring endCondition; // what ends the sequence, and how much of it is left
    unsigned intervalSeconds = 0;
    unsigned secondsToNext = 0;
    // Frames that were due an image but skipped because the disk could not keep up.
    uint64_t skippedFrames = 0;
    // Images taken but not on disk: those that could not be written and those dropped after them.
    uint64_t unwrittenImages = 0;
};

// The sequence timer dock: the state of the running sequence with Start, Stop and Settings.
class ISequenceTimerView : public IViewBase {
public:
    ~ISequenceTimerView() override = default;

    virtual void update(const SequenceTimerViewData& data) = 0;
    virtual void setButtonsEnabled(bool start, bool stop, bool settings) = 0;

    // The record the dock was made with (it shows placeholders until the first update).
    const SequenceTimerViewData& initialData() const { return initialData_; }

    // The dock is about to close.
    Event<> closed;
    Event<> start_clicked;
    Event<> stop_clicked;
    Event<> open_settings_clicked;

protected:
    explicit ISequenceTimerView(const SequenceTimerViewData& data) : initialData_(data) {}

    SequenceTimerViewData initialData_;
};

} // namespace app
