#pragma once

// FFmpeg's results as the video writer reports them: a negative result is an error whose text
// names the step that failed and FFmpeg's reason.

#include <string>

namespace MedFoundVideo {

// FFmpeg's text for an error code.
std::string av_error(int code);

// Throws std::runtime_error "<step>: <reason>" when the result is an error (negative).
void check(int result, const std::string& step);

} // namespace MedFoundVideo
