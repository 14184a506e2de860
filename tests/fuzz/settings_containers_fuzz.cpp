// The parameter files of the program's own containers, each read into the real container as the
// program reads it: the five filters' settings (each filter then run on a small frame of every
// pixel type it takes, so that what it derives from its values is built from the values read),
// the sequence and the histogram settings, the video settings, and the measurement appearance
// and settings.
//
// Promises checked beyond the sanitizers: reading never throws, every value read lies in its
// parameter's range (or is one of its list entries), and what is written again reads back to
// the same file.

#include "fuzz_support.h"

#include "filter/filter_base.h"
#include "filter/filter_pipeline.h"
#include "helper/parameter.h"
#include "helper/parameter_container.h"
#include "imagetypes/image_types.h"
#include "model/histogram.h"
#include "model/image_sequence.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/video/plugin_avi.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::shared_ptr<filter::FilterBase>> filters;
std::unique_ptr<app::ImageSequence> sequence;
std::unique_ptr<app::Histogram> histogram;
std::unique_ptr<app::PluginAvi> video;

// Reads the text into the container, checks the values, and writes and reads them again.
void read_into(helper::ParameterContainer& c, const std::string& text, const char* which)
{
    std::string error;
    c.deserialize(text, error);
    fuzzsupport::check_values_in_range(c, which);
    const std::string written = c.serialize();
    if (written.empty())
        fuzzsupport::fail(std::string(which) + ": the values read cannot be written");
    if (!c.deserialize(written, error))
        fuzzsupport::fail(std::string(which) + ": the file written does not read: " + error);
    if (c.serialize() != written)
        fuzzsupport::fail(std::string(which) + ": the file written does not read back to the same values");
}

cvn_imagesource::image_descriptor frame_of(int type, int width, int height, std::vector<uint8_t>& bytes)
{
    const int stride = width * cvn_imagesource::bytes_per_pixel(type);
    bytes.assign(size_t(stride) * size_t(height), 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    cvn_imagesource::image_descriptor d;
    d.type = static_cast<cvn_imagesource::image_type>(type);
    d.width = width;
    d.height = height;
    d.stride = stride;
    d.data = bytes.data();
    return d;
}

// Each kernel of the filter on a small frame, with the values just read.
void run(filter::FilterBase& f)
{
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    for (const auto& registration : f.getRegistrations()) {
        if (!f.selectKernel(registration.inputType))
            continue;
        const auto src = frame_of(f.kernelInputType(), 13, 7, in);
        const auto dst = frame_of(f.kernelOutputType(), 13, 7, out);
        f.transform(src, dst);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    fuzzsupport::use_scratch_home();
    for (const auto& entry : makePipelineFilters())
        filters.push_back(entry.filter);
    sequence = std::make_unique<app::ImageSequence>();
    histogram = std::make_unique<app::Histogram>();
    video = std::make_unique<app::PluginAvi>(nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& f : filters) {
        read_into(*f, text, "a filter");
        try {
            run(*f);
        } catch (const std::exception& e) {
            fuzzsupport::fail(std::string("a filter failed on the values read: ") + e.what());
        }
    }
    read_into(*sequence, text, "the sequence");
    read_into(*histogram, text, "the histogram");
    read_into(*video, text, "the video settings");
    read_into(Dodadar::appearanceParameters(), text, "the measurement appearance");
    read_into(Dodadar::settingsParameters(), text, "the measurement settings");
    return 0;
}
