#pragma once

#include "plugins/overlay/host/script_deadline.h"

namespace overlaytest {

// For a test whose script calls into the C library as it loops, where the deadline's signal can
// arrive in every build: while it lives, the scripts run without a count hook until the signal
// comes, under ThreadSanitizer too (which holds a signal back until such a call), so the
// sanitizer sees the interruption's own path.
class DeadlineSignalAlone {
public:
    DeadlineSignalAlone() { app::ScriptDeadline::test_seams::set_signal_alone_under_the_sanitizer(true); }
    ~DeadlineSignalAlone() { app::ScriptDeadline::test_seams::set_signal_alone_under_the_sanitizer(false); }
    DeadlineSignalAlone(const DeadlineSignalAlone&) = delete;
    DeadlineSignalAlone& operator=(const DeadlineSignalAlone&) = delete;
};

} // namespace overlaytest
