/*
 * Turns negative FFmpeg results into step_error exceptions that carry the reason apart from the
 * full text.
 */
#include "plugins/video/av_result.h"

extern "C" {
#include <libavutil/error.h>
}

#include <utility>

namespace MedFoundVideo {

// The base text is built before reason is moved from, since bases are initialised ahead of
// members.
step_error::step_error(const std::string& step, std::string reason)
    : std::runtime_error(step + ": " + reason), reason_(std::move(reason))
{
}

std::string reason_of(const std::exception& e)
{
    if (const auto* step = dynamic_cast<const step_error*>(&e))
        return step->reason();
    return e.what();
}

std::string av_error(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void check(int result, const std::string& step)
{
    if (result < 0)
        throw step_error(step, av_error(result));
}

} // namespace MedFoundVideo
