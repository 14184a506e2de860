#pragma once

#include "helper/event.h"
#include "helper/view_base.h"
#include "model/image_sequence.h"

#include <string>

namespace app {

// The image-sequence settings dock. It edits a copy of the sequence's settings and reports
// every accepted edit with the whole record.
class ISequenceSettingsView : public IViewBase {
public:
    ~ISequenceSettingsView() override = default;

    // All rows.
    virtual void setEnabled(bool enabled) = 0;
    // Replaces the record and shows it; raises nothing.
    virtual void update(const SequenceViewData& data) = 0;

    // The record as last edited or updated.
    const SequenceViewData& record() const { return data_; }

    // The display name of the device whose settings are shown; the owner sets it.
    std::wstring deviceName;

    // The record after an edit.
    Event<SequenceViewData> settings_changed;
    // The dock is about to close.
    Event<> closed;

protected:
    explicit ISequenceSettingsView(const SequenceViewData& data) : data_(data) {}

    SequenceViewData data_;
};

} // namespace app
