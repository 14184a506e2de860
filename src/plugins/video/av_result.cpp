#include "plugins/video/av_result.h"

extern "C" {
#include <libavutil/error.h>
}

#include <fmt/format.h>

#include <stdexcept>

namespace MedFoundVideo {

std::string av_error(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void check(int result, const std::string& step)
{
    if (result < 0)
        throw std::runtime_error(fmt::format("{}: {}", step, av_error(result)));
}

} // namespace MedFoundVideo
