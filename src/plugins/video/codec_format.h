#pragma once

// What each codec choice becomes on this platform: encoder, container and file extension.

#include "plugins/video/avi_codec.h"

namespace MedFoundVideo {

struct CodecFormat {
    const wchar_t* extension;
    const char* container; // libavformat muxer
    const char* encoder;   // libavcodec encoder
    bool yuv420;           // converted to 4:2:0 (even sizes only) and given the bit rate
};

const CodecFormat& codec_format(CodecType type);

// Tried first when a codec of H.264 content asks for hardware encoding.
inline constexpr const char* hardware_h264_encoder = "h264_vaapi";

} // namespace MedFoundVideo
