// The camera source's formats, video norms, input channels, binning and skipping modes, frame
// rates and device state, all asked of the capture library.

#include "imagesource/oq_imagesource.h"

#include "helper/utf8.h"
#include "imagesource/oq_subtype_table.h"

#include <algorithm>
#include <array>
#include <stdexcept>

using namespace cvn_imagesource;
using VcapLib::SIZE;

namespace {

// Offered for every description that accepts them, besides the device's own large sizes.
constexpr std::array<SIZE, 21> standard_sizes{{
    {640, 480}, {1024, 768}, {1032, 768}, {1280, 720}, {1284, 720}, {1280, 960}, {1284, 960},
    {1600, 1200}, {1608, 1200}, {1920, 1080}, {2048, 1536}, {2052, 1536}, {2560, 1920}, {2568, 1440},
    {2568, 1920}, {2592, 1944}, {3444, 1440}, {3840, 2160}, {4104, 2160}, {5424, 5360}, {7716, 5360},
}};

// The width is widened before the multiplication, so the product is formed in 64 bits.
int64_t area(SIZE s)
{
    return static_cast<int64_t>(s.cx) * s.cy;
}

// Ascending by area; sizes of equal area by width, so that equal sizes end up side by side and
// one of each is kept.
bool smaller(SIZE a, SIZE b)
{
    // 1032x768 (792,576) comes before 1280x720 (921,600) although it is taller. Width decides only
    // between sizes such as 1200x1600 and 1600x1200.
    return area(a) != area(b) ? area(a) < area(b) : a.cx < b.cx;
}

// size_of tells how to get the size out of an element, so the same code serves bare sizes and
// whole formats. The sort must come first, because std::unique compares neighbours only. The sort
// is stable, so of several elements with one size the one added first is kept.
template <class T, class Size>
void sort_unique(std::vector<T>& list, Size size_of)
{
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return smaller(size_of(a), size_of(b)); });
    list.erase(std::unique(list.begin(), list.end(), [&](const T& a, const T& b) { return size_of(a) == size_of(b); }),
               list.end());
}

// The division drops a remainder, so 12 bits per pixel give 1 byte. A subtype without an image
// type comes out as UNKNOWN; get_videoformats leaves such formats out, while get_videoformat hands
// them on.
video_format_info to_info(const VcapLib::VideoFormatItem& format)
{
    video_format_info info;
    info.width = format.getSize().cx;
    info.height = format.getSize().cy;
    info.bytes_per_pixel = format.getBitsPerPixel() / 8;
    info.type = subtype_to_image_type(format.getSubtype());
    info.name = helper::wide_to_utf8(format.toString_());
    return info;
}

// Binning 2x2 gives 2 + 512 + 4096 = 4610 and skipping 2x2 gives 514. The key is also the sort
// order of the table: for vertical factors below 16, skipping modes come before binning modes.
uint32_t binning_key(const binning_mode& mode)
{
    return static_cast<uint32_t>(mode.horizontal) + static_cast<uint32_t>(mode.vertical) * 256u +
           (mode.binning ? 4096u : 0u);
}

// A reducing mode needs both factors of its own kind to match exactly; the other kind is not
// looked at. A mode that does not reduce takes only descriptions whose four factors are 0 or 1,
// both of which count as no reduction.
bool accepts(const binning_mode& mode, const VcapLib::VideoFormatDesc& desc)
{
    if (mode.reduces()) {
        if (mode.binning)
            return desc.getBinningFactorHorizontal() == mode.horizontal &&
                   desc.getBinningFactorVertical() == mode.vertical;
        return desc.getSkippingFactorHorizontal() == mode.horizontal && desc.getSkippingFactorVertical() == mode.vertical;
    }
    return desc.getBinningFactorHorizontal() <= 1 && desc.getBinningFactorVertical() <= 1 &&
           desc.getSkippingFactorHorizontal() <= 1 && desc.getSkippingFactorVertical() <= 1;
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, since an empty one matches at every position and
// the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// Without a valid device the list is empty, where the other format queries throw. The result is
// grouped by description, in the library's order, and ascends by size within each group, so one
// size can occur once per description.
std::vector<video_format_info> oq_imagesource::get_videoformats()
{
    std::vector<video_format_info> result;
    if (!m_grabber.isDevValid())
        return result;

    // The device's own sizes, where they are larger than the standard ones tend to be.
    std::vector<SIZE> own;
    // Only the width counts here: 1024x768 is left out and 1280x720 is taken. When the library
    // gives no list, the standard sizes and each description's largest size still remain.
    if (const auto formats = m_grabber.getAvailableVideoFormats_())
        for (const auto& f : *formats)
            if (f.getSize().cx > 1024)
                own.push_back(f.getSize());
    sort_unique(own, [](SIZE s) { return s; });

    check_device();
    const auto descs = m_grabber.getAvailableVideoFormatDescs_();
    if (!descs)
        throw std::runtime_error("Videoformat: Option is not available.");

    // The chosen binning mode acts here: it decides which descriptions contribute formats at all.
    for (const auto& desc : *descs) {
        if (!accepts(m_binning_mode, desc))
            continue;
        std::vector<VcapLib::VideoFormatItem> candidates;
        for (const SIZE s : own)
            if (desc.isValidSize(s))
                candidates.push_back(desc.createVideoFormat(s));
        // A size such as 1920x1080 may already have come from the device's own list; the duplicate
        // goes in sort_unique below.
        for (const SIZE s : standard_sizes)
            if (desc.isValidSize(s))
                candidates.push_back(desc.createVideoFormat(s));
        // The largest size is added when neither list held it, so a description that accepts none
        // of the listed sizes still offers one format.
        const SIZE max = desc.getMaxSize();
        if (std::none_of(candidates.begin(), candidates.end(),
                         [&](const VcapLib::VideoFormatItem& f) { return f.getSize() == max; }))
            candidates.push_back(desc.createVideoFormat(max));
        sort_unique(candidates, [](const VcapLib::VideoFormatItem& f) { return f.getSize(); });
        for (const auto& f : candidates) {
            video_format_info info = to_info(f);
            if (info.type != UNKNOWN)
                result.push_back(std::move(info));
        }
    }
    return result;
}

video_format_info oq_imagesource::get_videoformat()
{
    check_device();
    return to_info(m_grabber.getVideoFormat());
}

// The grabber must be open and stopped. The name goes to the library as text after the
// replacements, so "MONO16" becomes "Y16" wherever it stands in the name, and a name already
// written with "Y800" or "Y16" passes unchanged.
void oq_imagesource::set_videoformat(const std::string& name)
{
    check_device();
    if (m_grabber.isLive())
        throw std::runtime_error("Videoformat: Option is not available in live mode");
    // The image-type names select the library's grey formats.
    std::string library_name = name;
    replace_all(library_name, "MONO8", "Y800");
    replace_all(library_name, "MONO16", "Y16");
    if (!m_grabber.setVideoFormat(library_name))
        throw std::runtime_error("Videoformat: Value is not available.");
}

bool oq_imagesource::has_videonorms()
{
    check_device();
    return m_grabber.isVideoNormAvailableWithCurDev();
}

// Throws when the device has no video norms at all; an empty list means that the library offered
// none to choose from.
std::vector<std::string> oq_imagesource::get_videonorms()
{
    check_device();
    if (!m_grabber.isVideoNormAvailableWithCurDev())
        throw std::runtime_error("Videonorms not available.");
    std::vector<std::string> names;
    if (const auto norms = m_grabber.getAvailableVideoNorms_())
        for (const auto& n : *norms)
            names.emplace_back(n.c_str());
    return names;
}

// The checks run from the device to the norm support to the live state, so the message names the
// first condition that is not met.
void oq_imagesource::set_videonorm(const std::string& name)
{
    check_device();
    if (!m_grabber.isVideoNormAvailableWithCurDev())
        throw std::runtime_error("Videonorms not available.");
    if (m_grabber.isLive())
        throw std::runtime_error("set_videonorm: Option is not available in live mode");
    if (!m_grabber.setVideoNorm(name))
        throw std::runtime_error("set_videonorm: Value not available");
}

std::string oq_imagesource::get_videonorm()
{
    check_device();
    if (!m_grabber.isVideoNormAvailableWithCurDev())
        throw std::runtime_error("videonorm not available.");
    return m_grabber.getVideoNorm().c_str();
}

bool oq_imagesource::has_inputchannels()
{
    check_device();
    return m_grabber.isInputChannelAvailableWithCurDev();
}

std::vector<std::string> oq_imagesource::get_inputchannels()
{
    check_device();
    if (!m_grabber.isInputChannelAvailableWithCurDev())
        throw std::runtime_error("InputChannel not available.");
    std::vector<std::string> names;
    // The names are the library's own texts in UTF-8, the same conversion get_inputchannel uses,
    // so the current channel can be looked up in this list.
    if (const auto channels = m_grabber.getAvailableInputChannels_())
        for (const auto& c : *channels)
            names.push_back(helper::wide_to_utf8(c.toString_()));
    return names;
}

void oq_imagesource::set_inputchannel(const std::string& name)
{
    check_device();
    if (!m_grabber.isInputChannelAvailableWithCurDev())
        throw std::runtime_error("InputChannel not available.");
    if (m_grabber.isLive())
        throw std::runtime_error("set_inputchannel: Option is not available in live mode");
    if (!m_grabber.setInputChannel(name))
        throw std::runtime_error("set_inputchannel: Value not available");
}

std::string oq_imagesource::get_inputchannel()
{
    check_device();
    if (!m_grabber.isInputChannelAvailableWithCurDev())
        throw std::runtime_error("inputchannel not available.");
    return helper::wide_to_utf8(m_grabber.getInputChannel().toString_());
}

// Binning is tested before skipping, so a description that has both is filed as binning. One
// factor above 1 is enough: 1x2 is a mode of its own. Descriptions without reduction get no entry,
// because get_binning_modes adds that mode itself.
void oq_imagesource::update_binning_modes()
{
    m_binning_modes.clear();
    const VcapLib::VideoFormatItem current = m_grabber.getVideoFormat();
    const auto descs = m_grabber.getAvailableVideoFormatDescs_();
    if (!descs)
        return;
    for (const auto& desc : *descs) {
        binning_mode mode;
        if (desc.getBinningFactorHorizontal() > 1 || desc.getBinningFactorVertical() > 1)
            mode = {desc.getBinningFactorHorizontal(), desc.getBinningFactorVertical(), 1};
        else if (desc.getSkippingFactorHorizontal() > 1 || desc.getSkippingFactorVertical() > 1)
            mode = {desc.getSkippingFactorHorizontal(), desc.getSkippingFactorVertical(), 0};
        else
            continue;
        m_binning_modes.emplace(binning_key(mode), mode); // the first description with a key wins
        // The format in use is recognised by its text: the description builds a format of the
        // current size, and equal texts mean that the current format belongs to this mode.
        if (desc.createVideoFormat(current.getSize()).toString_() == current.toString_())
            m_binning_mode = mode;
    }
}

// Reads the table alone, without check_device, so it does not throw when no device is open.
bool oq_imagesource::has_binning_modes()
{
    return !m_binning_modes.empty();
}

std::vector<binning_mode> oq_imagesource::get_binning_modes()
{
    // The unreduced mode comes first even when the table is empty; the others follow in ascending
    // key order.
    std::vector<binning_mode> modes{{1, 1, 1}};
    for (const auto& [key, mode] : m_binning_modes)
        modes.push_back(mode);
    return modes;
}

binning_mode oq_imagesource::get_binning_mode()
{
    return m_binning_mode;
}

// Stores the choice without touching the device: the mode takes effect in the next
// get_videoformats, from whose list a format is then to be set. A mode that does not reduce needs
// no table entry.
void oq_imagesource::set_binning_mode(const binning_mode& mode)
{
    check_device();
    if (m_grabber.isLive())
        throw std::runtime_error("Not available in live mode");
    if (mode.reduces()) {
        // Keys of large factors collide ({258, 1, binning} has the key of {2, 2, binning}), so
        // the table's mode must be this very mode.
        const auto found = m_binning_modes.find(binning_key(mode));
        if (found == m_binning_modes.end() || !(found->second == mode))
            throw std::runtime_error("not available");
    }
    m_binning_mode = mode;
}

// The rates belong to the current video format, so a list fetched before a format change may no
// longer apply.
std::vector<float> oq_imagesource::get_framerates()
{
    check_device();
    std::vector<float> rates;
    if (const auto listed = m_grabber.getAvailableFPS_(m_grabber.getVideoFormat()))
        for (const double r : *listed)
            rates.push_back(static_cast<float>(r));
    return rates;
}

float oq_imagesource::get_framerate()
{
    check_device();
    return static_cast<float>(m_grabber.getFPS());
}

void oq_imagesource::set_framerate(float rate)
{
    check_device();
    if (m_grabber.isLive())
        throw std::runtime_error("Not available in live mode");
    // The float is widened as it is: 29.97 reaches the library as about 29.9699993.
    if (!m_grabber.setFPS(static_cast<double>(rate)))
        throw std::runtime_error("not available");
}

std::string oq_imagesource::save_device_state(oq_imagesource* source)
{
    if (!source)
        return {};
    return helper::wide_to_utf8(source->m_grabber.saveDeviceState_(true, true, true));
}

void oq_imagesource::load_device_state(const std::string& text, oq_imagesource* source)
{
    if (!source)
        return;
    // A text the library does not take changes nothing; the format may have changed otherwise.
    source->m_grabber.loadDeviceState(text, true);
    // The format may now belong to another binning mode, and the table must match it before
    // formats are listed again.
    source->update_binning_modes();
}
