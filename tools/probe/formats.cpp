// dodadar-probe formats DEVICE: opens a camera by its display or friendly name and prints its
// binning and skipping modes with the formats each offers, the frame rates of the current
// format, and its video norms and input channels.

#include "open_camera.h"
#include "probe_command.h"

#include "imagesource/oq_imagesource.h"

#include <fmt/format.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Gives "none" for a mode that does not reduce the picture, otherwise a text such as "binning
// 2x2". A reducing mode without the binning flag is called skipping.
std::string mode_name(const cvn_imagesource::binning_mode& mode)
{
    if (!mode.reduces())
        return "none";
    return fmt::format("{} {}x{}", mode.binning ? "binning" : "skipping", mode.horizontal, mode.vertical);
}

// An empty list becomes "(none)", so the printed line is never left without a value.
std::string joined(const std::vector<std::string>& list)
{
    return list.empty() ? std::string("(none)") : fmt::format("{}", fmt::join(list, ", "));
}

int run_formats(const probe::Args& args)
{
    const auto source = probe::open_camera(args, "formats DEVICE");

    // Read before the loop below changes the binning mode, so that the format printed later is the
    // one the camera had when it was opened.
    const auto current = source->get_videoformat();
    const auto modes = source->get_binning_modes();
    std::vector<std::string> mode_names;
    for (const auto& m : modes)
        mode_names.push_back(mode_name(m));
    std::printf("binning modes: %s\n", joined(mode_names).c_str());
    const auto restore = source->get_binning_mode();
    // The camera is asked for its formats without naming a mode, so each mode has to be set before
    // its formats are listed.
    for (const auto& m : modes) {
        source->set_binning_mode(m);
        std::printf("formats (binning mode %s):\n", mode_name(m).c_str());
        for (const auto& f : source->get_videoformats())
            std::printf("  %s: %s %dx%d, %d bytes per pixel\n", f.name.c_str(),
                        cvn_imagesource::image_type_to_string(f.type).c_str(), f.width, f.height, f.bytes_per_pixel);
    }
    // The mode found at the start is put back before the frame rates are asked for, so they are
    // not those of the last mode tried.
    source->set_binning_mode(restore);
    std::printf("current format: %s (binning mode %s)\n", current.name.c_str(), mode_name(restore).c_str());

    std::vector<std::string> rates;
    // Formatted as the shortest text that reads back as the same float, so 29.97 is not printed as
    // 29.969999.
    for (const float r : source->get_framerates())
        rates.push_back(fmt::format("{}", r));
    std::printf("frame rates: %s (current %s)\n", joined(rates).c_str(), fmt::format("{}", source->get_framerate()).c_str());

    // Norms, like the input channels below, are asked for only when the camera says it has them.
    if (source->has_videonorms())
        std::printf("video norms: %s (current %s)\n", joined(source->get_videonorms()).c_str(),
                    source->get_videonorm().c_str());
    else
        std::printf("video norms: (none)\n");
    if (source->has_inputchannels())
        std::printf("input channels: %s (current %s)\n", joined(source->get_inputchannels()).c_str(),
                    source->get_inputchannel().c_str());
    else
        std::printf("input channels: (none)\n");
    source->close();
    return 0;
}

const probe::ProbeCommand formats_command{"formats", "DEVICE",
    "Opens a camera and prints its binning modes with their formats, frame rates, video norms and input channels.",
    &run_formats};

} // namespace
