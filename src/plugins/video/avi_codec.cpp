/*
 * Maps a codec's exact name to its type and refuses unknown names.
 */
#include "plugins/video/avi_codec.h"

#include <fmt/format.h>

#include <stdexcept>

namespace MedFoundVideo {

namespace {

CodecType codec_type(const std::string& name)
{
    if (name == "H264")
        return H264;
    if (name == "H265")
        return H265;
    if (name == "WMV3")
        return WMV3;
    if (name == "RGB32")
        return RGB32;
    throw std::runtime_error(fmt::format("AviCodec::AviCodec: Unknown codec name {}", name));
}

} // namespace

// codec_type throws during initialisation, so an AviCodec with an unknown name is never
// constructed.
AviCodec::AviCodec(const std::string& codecName) : name(codecName), type(codec_type(codecName)) {}

} // namespace MedFoundVideo
