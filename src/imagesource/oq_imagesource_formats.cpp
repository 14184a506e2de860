// The camera source's format, norm, input-channel, binning-mode setter, frame-rate and camera
// property operations. They come with the next piece of work on the camera source; until then
// each refuses with a logic error that names it, so nothing mistakes the source for having them.

#include "imagesource/oq_imagesource.h"

#include <stdexcept>

using namespace cvn_imagesource;

namespace {
[[noreturn]] void not_built(const char* operation)
{
    throw std::logic_error(std::string("oq_imagesource::") + operation + " is not built yet");
}
} // namespace

void oq_imagesource::refresh_properties() { not_built("refresh_properties"); }

std::vector<video_format_info> oq_imagesource::get_videoformats() { not_built("get_videoformats"); }
video_format_info oq_imagesource::get_videoformat() { not_built("get_videoformat"); }
void oq_imagesource::set_videoformat(const std::string&) { not_built("set_videoformat"); }

bool oq_imagesource::has_videonorms() { not_built("has_videonorms"); }
std::vector<std::string> oq_imagesource::get_videonorms() { not_built("get_videonorms"); }
void oq_imagesource::set_videonorm(const std::string&) { not_built("set_videonorm"); }
std::string oq_imagesource::get_videonorm() { not_built("get_videonorm"); }

bool oq_imagesource::has_inputchannels() { not_built("has_inputchannels"); }
std::vector<std::string> oq_imagesource::get_inputchannels() { not_built("get_inputchannels"); }
void oq_imagesource::set_inputchannel(const std::string&) { not_built("set_inputchannel"); }
std::string oq_imagesource::get_inputchannel() { not_built("get_inputchannel"); }

void oq_imagesource::set_binning_mode(const binning_mode&) { not_built("set_binning_mode"); }

std::vector<float> oq_imagesource::get_framerates() { not_built("get_framerates"); }
float oq_imagesource::get_framerate() { not_built("get_framerate"); }
void oq_imagesource::set_framerate(float) { not_built("set_framerate"); }
