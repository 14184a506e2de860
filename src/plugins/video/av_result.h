#pragma once

// FFmpeg's results as the video writer reports them: a negative result is an error whose text
// names the step that failed and FFmpeg's reason.

#include <stdexcept>
#include <string>

namespace MedFoundVideo {

// A step of writing a video file that failed: what() is "<step>: <reason>", and reason() the
// system's or FFmpeg's words alone ("No space left on device"), for a message of its own.
class step_error : public std::runtime_error {
public:
    step_error(const std::string& step, std::string reason);
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

// The reason of a failure: a step_error's own, otherwise the whole text.
std::string reason_of(const std::exception& e);

// FFmpeg's text for an error code.
std::string av_error(int code);

// Throws step_error "<step>: <reason>" when the result is an error (negative).
void check(int result, const std::string& step);

} // namespace MedFoundVideo
