/*
 * Maps a codec choice to one of three static records, so the returned reference stays valid; H264
 * and H265 share one, and a value outside the cases throws.
 */
#include "plugins/video/codec_format.h"

#include <stdexcept>

namespace MedFoundVideo {

const CodecFormat& codec_format(CodecType type)
{
    static const CodecFormat h264{L".mp4", "mp4", "libx264", true};
    static const CodecFormat wmv{L".wmv", "asf", "wmv2", true};
    static const CodecFormat rgb32{L".avi", "avi", "rawvideo", false};
    switch (type) {
    case H264:
    case H265:
        return h264;
    case WMV3:
        return wmv;
    case RGB32:
        return rgb32;
    }
    throw std::logic_error("codec_format: unknown codec type");
}

} // namespace MedFoundVideo
