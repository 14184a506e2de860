// dodadar-probe filter: runs a picture through a device's filter pipeline, to look at what a
// filter does.

#include "probe_command.h"

#include "filter/converter.h"
#include "filter/filter_pipeline.h"
#include "helper/text.h"
#include "helper/utf8.h"
#include "imagesource/bitmap_imagesource.h"
#include "imagetypes/image_types.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cvn_imagesource::image_descriptor;

struct Buffer {
    std::vector<uint8_t> bytes;
    image_descriptor desc;

    Buffer(int type, int width, int height, uint8_t fill = 0)
    {
        desc.type = static_cast<cvn_imagesource::image_type>(type);
        desc.width = width;
        desc.height = height;
        // Rows follow each other without padding, which lets whole frames of one type and size be
        // copied as a single run of bytes.
        desc.stride = width * cvn_imagesource::bytes_per_pixel(type);
        bytes.assign(static_cast<size_t>(desc.stride) * static_cast<size_t>(height), fill);
        desc.data = bytes.data();
    }
    // A move keeps the pixels where the description points; a copy would not.
    Buffer(Buffer&&) = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
};

// Compares the name with the library's own text for each value from RGB24 to BGGR16. The match is
// exact and case-sensitive, and a type outside that span of the enumeration cannot be chosen.
int parse_type(const std::string& name)
{
    for (int t = cvn_imagesource::RGB24; t <= cvn_imagesource::BGGR16; ++t)
        if (cvn_imagesource::image_type_to_string(t) == name)
            return t;
    throw std::invalid_argument("unknown pixel type \"" + name + "\" (RGB24, RGB32, RGB64, MONO8, MONO16, RGGB8 ...)");
}

// Converts between two descriptions whose memory the caller has already allocated, both with the
// same width and height, as nothing is checked or resized here. The kernel for the pair of types
// has to be selected before transform; a pair without one throws.
void convert(const image_descriptor& src, const image_descriptor& dst)
{
    filter::Converter converter;
    if (!converter.selectKernel(src.type, dst.type))
        throw std::runtime_error("no conversion from " + cvn_imagesource::image_type_to_string(src.type) + " to " +
                                 cvn_imagesource::image_type_to_string(dst.type));
    converter.transform(src, dst);
}

// Sets PARAM=VALUE on the first of the given filters that has a parameter of that name.
void set_parameter(const std::vector<std::shared_ptr<filter::FilterBase>>& filters, const std::string& assignment)
{
    // The first equals sign divides name and value, so a value may itself contain one. "=5" is
    // refused for its empty name, while "Gain=" goes on with an empty value for the type's own
    // check.
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0)
        throw std::invalid_argument("--set needs PARAM=VALUE, not \"" + assignment + "\"");
    const std::wstring name = helper::utf8_to_wide(assignment.substr(0, eq));
    const std::string value = assignment.substr(eq + 1);
    for (const auto& f : filters) {
        for (const auto& p : f->parameterList()) {
            if (p->name != name)
                continue;
            // Set by the integer parser to the number of characters it took.
            size_t used = 0;
            switch (p->type) {
            case helper::ParameterType::INT: {
                // "12abc" stops short of the full length and is refused. An empty value takes 0 of
                // 0 characters and would pass that test, hence the separate check for it.
                const long long v = helper::parse_integer_c(value.c_str(), &used);
                if (used != value.size() || value.empty())
                    throw std::invalid_argument("\"" + value + "\" is not a whole number");
                // Saturated at the 32-bit limits as the command-line parser does; the parameter
                // then clamps to its own range.
                const long long saturated = std::clamp<long long>(v, INT32_MIN, INT32_MAX);
                // 5000000000 arrives here as 2147483647. The cast relies on the parameter's type
                // tag, which the switch has just tested.
                static_cast<helper::IntParameter&>(*p).setValue(static_cast<int32_t>(saturated));
                // Leaving at the first match means that, of two chosen filters with a parameter of
                // the same name, the one named first on the command line gets the value.
                return;
            }
            case helper::ParameterType::FLOAT: {
                // The text is checked before it is parsed, since the float parser is not asked how
                // much it used.
                if (!helper::is_float(value))
                    throw std::invalid_argument("\"" + value + "\" is not a number");
                static_cast<helper::floatParameter&>(*p).setValue(helper::parse_float_c(value.c_str()));
                return;
            }
            case helper::ParameterType::BOOL:
                if (value != "true" && value != "false" && value != "1" && value != "0")
                    throw std::invalid_argument("\"" + value + "\" is not true or false");
                static_cast<helper::boolParameter&>(*p).setValue(value == "true" || value == "1");
                return;
            default:
                throw std::invalid_argument("parameter \"" + assignment.substr(0, eq) + "\" cannot be set here");
            }
        }
    }
    // The search covers the filters named with --filter, not all those the pipeline has, so a
    // --set for a filter that was not named ends here.
    throw std::invalid_argument("no enabled filter has a parameter \"" + assignment.substr(0, eq) + "\"");
}

// The picture as RGB32. The file is read whole first (it may be a pipe), and its header is
// checked against the still-image source's size cap before anything is decoded.
Buffer read_picture(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read \"" + path + "\": cannot open the file");
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    // The decoder takes its length as an int, so a longer file is cut to INT32_MAX bytes.
    const int size = static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX));
    int w = 0, h = 0, channels = 0;
    // A header that cannot be read is no error yet: the test is then skipped and the decoder below
    // gives the reason. The product is taken in 64 bits because 100000x100000 would not fit in 32.
    if (stbi_info_from_memory(data, size, &w, &h, &channels) &&
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > CVN::bitmap_imagesource::max_pixels)
        throw std::runtime_error("cannot read \"" + path + "\": " + std::to_string(w) + "x" + std::to_string(h) +
                                 " pixels, more than the " + std::to_string(CVN::bitmap_imagesource::max_pixels) +
                                 " a picture may have");
    // The final 4 asks for RGBA whatever the file holds; channels receives the file's own count
    // and is not used further. The deleter frees the pixels on the error paths too.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, size, &w, &h, &channels, 4),
                                                     stbi_image_free);
    if (!pixels)
        throw std::runtime_error("cannot read \"" + path + "\": " + stbi_failure_reason());
    Buffer rgb32(cvn_imagesource::RGB32, w, h);
    const stbi_uc* src = pixels.get();
    // The decoder gives R, G, B, A and an RGB32 frame holds B, G, R, A in memory, so red and blue
    // change places and alpha is kept.
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        rgb32.bytes[4 * i] = src[4 * i + 2];
        rgb32.bytes[4 * i + 1] = src[4 * i + 1];
        rgb32.bytes[4 * i + 2] = src[4 * i];
        rgb32.bytes[4 * i + 3] = src[4 * i + 3];
    }
    return rgb32;
}

// Lists the stages in pipeline order as "NAME [IN->OUT]", or "NAME [TYPE]" when a stage keeps the
// pixel type.
std::string describe_chain(const FilterPipeline& pipeline)
{
    std::string text;
    for (const auto& s : pipeline.getStages()) {
        if (!text.empty())
            text += ", ";
        text += helper::wide_to_utf8(s->name) + " [" + cvn_imagesource::image_type_to_string(s->kernelInputType());
        if (s->kernelOutputType() != s->kernelInputType())
            text += "->" + cvn_imagesource::image_type_to_string(s->kernelOutputType());
        text += "]";
    }
    return text.empty() ? "(none)" : text;
}

// Types, filter names and parameters are settled before the picture is read, so a wrong argument
// throws without touching either file. The picture then goes from RGB32 to the asked type, through
// the pipeline, and back to 8-bit grey or RGB for the PNG.
int run_filter(const probe::Args& args)
{
    const probe::Args files = probe::positionals(args);
    if (files.size() != 2)
        throw std::invalid_argument("needs IN and OUT (see dodadar-probe --help)");
    const std::string& in = files[0];
    const std::string& out = files[1];
    const int type = parse_type(probe::option_value(args, "--type", "RGB32"));

    FilterPipeline pipeline;
    // Kept in the order of the --filter options; set_parameter searches in this order.
    std::vector<std::shared_ptr<filter::FilterBase>> chosen;
    for (const std::string& name : probe::option_values(args, "--filter")) {
        const std::wstring wide = helper::utf8_to_wide(name);
        std::shared_ptr<filter::FilterBase> found;
        for (const auto& f : pipeline.getFilters())
            if (f->name == wide)
                found = f;
        if (!found) {
            std::string known;
            for (const auto& n : pipeline.getFilterNames())
                known += (known.empty() ? "" : ", ") + ("\"" + helper::wide_to_utf8(n) + "\"");
            throw std::invalid_argument("unknown filter \"" + name + "\" (filters: " + known + ")");
        }
        // The pointer is shared with the pipeline, so enabling the filter here changes what
        // process runs.
        found->setBoolParameter(L"Enabled", true);
        chosen.push_back(found);
    }
    // Done after all filters are chosen, so a --set may stand before its --filter on the command
    // line.
    for (const std::string& assignment : probe::option_values(args, "--set"))
        set_parameter(chosen, assignment);

    Buffer rgb32 = read_picture(in);
    const int w = rgb32.desc.width;
    const int h = rgb32.desc.height;

    Buffer frame(type, w, h);
    // The same type is copied as it is, without asking the converter for a kernel from RGB32 to
    // itself.
    if (type == cvn_imagesource::RGB32)
        std::copy(rgb32.bytes.begin(), rgb32.bytes.end(), frame.bytes.begin());
    else
        convert(rgb32.desc, frame.desc);

    Buffer filtered(type, w, h);
    std::copy(frame.bytes.begin(), frame.bytes.end(), filtered.bytes.begin()); // what a pixel no stage writes shows
    pipeline.filtersAllowed = true;
    pipeline.process(frame.desc, filtered.desc);

    // Grey frames are written grey, everything else as RGB.
    const bool grey = type == cvn_imagesource::MONO8 || type == cvn_imagesource::MONO16;
    std::vector<uint8_t> png;
    int components = 3;
    if (grey) {
        components = 1;
        if (type == cvn_imagesource::MONO8) {
            png = filtered.bytes;
        } else {
            // The PNG writer takes 8 bits per component, so a 16-bit grey result is reduced first.
            Buffer mono(cvn_imagesource::MONO8, w, h);
            convert(filtered.desc, mono.desc);
            png = mono.bytes;
        }
    } else {
        // Mosaic and other colour types are converted to RGB32 first; a type the converter cannot
        // bring there throws instead of writing a file.
        Buffer shown(cvn_imagesource::RGB32, w, h);
        if (type == cvn_imagesource::RGB32)
            std::copy(filtered.bytes.begin(), filtered.bytes.end(), shown.bytes.begin());
        else
            convert(filtered.desc, shown.desc);
        png.resize(static_cast<size_t>(w) * h * 3);
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
            // Turns B, G, R, A back into R, G, B. Alpha is dropped, so the PNG has no transparency
            // even if the input had.
            png[3 * i] = shown.bytes[4 * i + 2];
            png[3 * i + 1] = shown.bytes[4 * i + 1];
            png[3 * i + 2] = shown.bytes[4 * i];
        }
    }
    // The last argument is the row length in bytes, for example 1920 for an RGB picture 640 pixels
    // wide.
    if (!stbi_write_png(out.c_str(), w, h, components, png.data(), w * components))
        throw std::runtime_error("cannot write \"" + out + "\"");
    std::printf("%s: %dx%d %s, chain: %s\n", out.c_str(), w, h, cvn_imagesource::image_type_to_string(type).c_str(),
                describe_chain(pipeline).c_str());
    return 0;
}

const probe::ProbeCommand filter_command{
    "filter", "IN OUT [--filter NAME]... [--set PARAM=VALUE]... [--type TYPE]",
    "Converts a picture to TYPE (RGB32 by default), runs it through the named filters and writes the result as PNG.",
    &run_filter};

} // namespace
