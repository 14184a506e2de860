/*
 * Builds the descriptions of the simulated cameras as plain values. The helpers at the top fill in
 * format descriptions and one-format cameras, and each public function combines them into a
 * CameraSpec. No function here sets default_norm or default_desc, so every camera opens in the
 * first format of its first norm; the order of the lists therefore matters, and default_size and
 * default_rate must suit that first entry. The test API addresses cameras by friendly name, so
 * each one here is different.
 */
#include "vcaplib/sim_camera.h"

namespace VcapLib::sim {

namespace {

// Describes a format that takes a range of sizes, from 16 x 8 up to max in steps of 4 x 2, besides
// the listed ones. One factor serves both directions for binning and for skipping.
backend::FormatDesc stepwise(const GUID& subtype, int bits, SIZE max, std::vector<SIZE> listed, int bin = 1, int skip = 1)
{
    backend::FormatDesc d;
    d.subtype = subtype;
    d.bits_per_pixel = bits;
    d.binning_h = d.binning_v = bin;
    d.skipping_h = d.skipping_v = skip;
    d.sizes = std::move(listed);
    d.stepwise = true;
    d.min_size = {16, 8};
    d.max_size = max;
    d.step = {4, 2};
    return d;
}

backend::FormatDesc discrete(const GUID& subtype, int bits, std::vector<SIZE> sizes)
{
    backend::FormatDesc d;
    d.subtype = subtype;
    d.bits_per_pixel = bits;
    d.sizes = std::move(sizes);
    return d;
}

// The single norm has an empty name, so has_norms() is false for these cameras.
CameraSpec single_format(std::wstring friendly, std::wstring base, std::optional<int64_t> serial, const GUID& subtype,
                         int bits)
{
    CameraSpec c;
    c.friendly_name = std::move(friendly);
    c.base_name = std::move(base);
    c.serial = serial;
    c.norms = {NormSpec{"", {discrete(subtype, bits, {{640, 480}})}, {30.0}}};
    c.default_size = {640, 480};
    c.default_rate = 30.0;
    return c;
}

} // namespace

CameraSpec colour_camera()
{
    // The maximum sizes under binning or skipping: 2592 / 2 = 1296 and 1944 / 2 = 972 for factor
    // 2, 648 x 486 for factor 4.
    const SIZE full{2592, 1944}, half{1296, 972}, quarter{648, 486};
    const std::vector<SIZE> sizes = {{640, 480}, {1024, 768}, {1280, 960}, {1920, 1080}, full};
    CameraSpec c;
    c.friendly_name = L"Dodadar Sim Colour";
    c.base_name = L"SimCam C2592";
    c.serial = 0x1a2b3c4d;
    c.norms = {NormSpec{"",
                        {
                            stepwise(MediaSubtype::RGB32, 32, full, sizes),
                            stepwise(MediaSubtype::RGB24, 24, full, sizes),
                            stepwise(MediaSubtype::RGB64, 64, full, sizes),
                            stepwise(MediaSubtype::RGB32, 32, half, {{640, 480}, half}, 2),
                            stepwise(MediaSubtype::RGB32, 32, quarter, {{320, 240}, quarter}, 4),
                            stepwise(MediaSubtype::RGB32, 32, half, {{640, 480}, half}, 1, 2),
                        },
                        {59.94, 30.0, 15.0, 7.5, 3.75}}};
    c.default_size = {640, 480};
    c.default_rate = 30.0;
    return c;
}

CameraSpec mono_camera()
{
    // The serial is left unset below, which is how a spec says that it cannot be read.
    const SIZE full{1280, 960};
    CameraSpec c;
    c.friendly_name = L"Dodadar Sim Mono";
    c.base_name = L"SimCam M1280";
    c.norms = {NormSpec{"",
                        {
                            stepwise(MediaSubtype::Y800, 8, full, {{640, 480}, full}),
                            stepwise(MediaSubtype::Y16, 16, full, {{640, 480}, full}),
                        },
                        {120.0, 60.0, 30.0, 15.0}}};
    c.default_size = {640, 480};
    c.default_rate = 30.0;
    return c;
}

CameraSpec analog_grabber()
{
    const std::vector<SIZE> pal = {{384, 288}, {768, 576}};
    const std::vector<SIZE> ntsc = {{320, 240}, {640, 480}};
    CameraSpec c;
    c.friendly_name = L"Dodadar Sim Analog";
    c.base_name = L"SimGrabber A2";
    c.serial = 0x2f00;
    // PAL_B must stay first: the default size of 768 x 576 and the rate of 25 exist only in that
    // norm, not in NTSC_M.
    c.norms = {
        NormSpec{"PAL_B", {discrete(MediaSubtype::RGB24, 24, pal), discrete(MediaSubtype::Y800, 8, pal)}, {25.0, 12.5}},
        NormSpec{"NTSC_M", {discrete(MediaSubtype::RGB24, 24, ntsc), discrete(MediaSubtype::Y800, 8, ntsc)},
                 {29.97, 14.985}},
    };
    c.input_channels = {"Composite", "S-Video"};
    c.default_size = {768, 576};
    c.default_rate = 25.0;
    return c;
}

CameraSpec qz7_camera()
{
    return single_format(L"Dodadar Sim Service", L"SimCam QZ7 Service", 0x7e57, MediaSubtype::RGB32, 32);
}

CameraSpec unaccepted_format_camera()
{
    return single_format(L"Dodadar Sim UYVY", L"SimCam U640", 0x640, MediaSubtype::UYVY, 16);
}

CameraSpec negative_serial_camera()
{
    // The serial is held as a signed 64-bit number, so -2 stays distinct from an absent one.
    return single_format(L"Dodadar Sim Signed", L"SimCam S640", -2, MediaSubtype::RGB24, 24);
}

} // namespace VcapLib::sim
