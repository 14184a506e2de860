#pragma once

// The codec choice of one recording. The video plug-in changes quality and hardware in place;
// a file copies what it needs when it is opened, so a change reaches the next file only.

#include <string>

namespace MedFoundVideo {

// Stored in the video settings by name; the numbers are the codec types.
enum CodecType : int {
    H264 = 0,
    // No format of its own: writes H.264 into MP4 like H264.
    H265 = 1,
    // Written by the WMV2 encoder into an ASF (.wmv) file; the name stays for the settings.
    WMV3 = 2,
    // Uncompressed B, G, R, X frames in an AVI file.
    RGB32 = 3,
};

class AviCodec {
public:
    // Names are compared exactly, case included. Throws std::runtime_error
    // "AviCodec::AviCodec: Unknown codec name <name>" for any other name.
    explicit AviCodec(const std::string& codecName);

    std::string name;
    CodecType type;
    int quality = 75;      // 0 to 100, held so by its users
    bool hardware = false; // ask for the hardware H.264 encoder
};

} // namespace MedFoundVideo
