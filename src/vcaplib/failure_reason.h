#pragma once

// Why a library operation failed. The operations answer only true or false (as the camera
// source expects of them); a caller that wants to tell the user why keeps a FailureReason alive
// around the call and reads it afterwards. The back-ends report the reasons they know (no
// permission, camera held by another program, too little USB bandwidth) on the thread of the
// failing call, which is the caller's thread for open, prepare and start.

#include <string>

namespace VcapLib {

class FailureReason {
public:
    FailureReason();
    ~FailureReason();
    FailureReason(const FailureReason&) = delete;
    FailureReason& operator=(const FailureReason&) = delete;

    // The first reason reported on this thread while this object lived (empty when none was).
    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }

private:
    friend void reportFailure(const std::string& reason);
    FailureReason* outer_;
    std::string text_;
};

// Back-ends: hands the reason to the innermost FailureReason alive on this thread, if any.
void reportFailure(const std::string& reason);

} // namespace VcapLib
