/*
 * Format and channel items widen their stored name on request, while a format description forwards
 * to the backend description it shares. The backend part decides which sizes are valid and which
 * is largest, and builds the text name of a format. Parsing takes a name apart with the same
 * prefix and suffix that built it, so format_name and parse_format_name must change together.
 */
#include "vcaplib/items.h"

#include "vcaplib/backend.h"
#include "vcaplib/text.h"

#include <charconv>

namespace VcapLib {

std::wstring VideoCaptureDeviceItem::getFriendlyName_() const
{
    return info_ ? info_->friendly_name : std::wstring();
}

std::wstring VideoCaptureDeviceItem::getBaseName_() const
{
    return info_ ? info_->base_name : std::wstring();
}

bool VideoCaptureDeviceItem::getSerialNumber(int64_t& serial) const
{
    if (!info_ || !info_->serial)
        return false;
    serial = *info_->serial;
    return true;
}

std::string VideoCaptureDeviceItem::id() const
{
    return info_ ? info_->id : std::string();
}

std::wstring VideoFormatItem::toString_() const
{
    return text::widen(name_);
}

std::wstring AnalogChannelItem::toString_() const
{
    return text::widen(name_);
}

// These calls dereference desc_ without a check, so a description must be built with a non-null
// pointer.
GUID VideoFormatDesc::getSubtype() const { return desc_->subtype; }
int VideoFormatDesc::getBinningFactorHorizontal() const { return desc_->binning_h; }
int VideoFormatDesc::getBinningFactorVertical() const { return desc_->binning_v; }
int VideoFormatDesc::getSkippingFactorHorizontal() const { return desc_->skipping_h; }
int VideoFormatDesc::getSkippingFactorVertical() const { return desc_->skipping_v; }
bool VideoFormatDesc::isValidSize(SIZE size) const { return desc_->is_valid_size(size); }
SIZE VideoFormatDesc::getMaxSize() const { return desc_->largest(); }

VideoFormatItem VideoFormatDesc::createVideoFormat(SIZE size) const
{
    return VideoFormatItem(desc_->subtype, size, desc_->bits_per_pixel, desc_->format_name(size));
}

namespace backend {

bool FormatDesc::is_valid_size(SIZE s) const
{
    // Steps count from the minimum, not from zero: with minimum 100 and step 16, 116 fits and 112
    // does not. The step > 0 tests come first so that the remainder never divides by zero.
    if (stepwise) {
        return s.cx >= min_size.cx && s.cy >= min_size.cy && s.cx <= max_size.cx && s.cy <= max_size.cy &&
               step.cx > 0 && step.cy > 0 && (s.cx - min_size.cx) % step.cx == 0 && (s.cy - min_size.cy) % step.cy == 0;
    }
    for (const auto& listed : sizes)
        if (listed == s)
            return true;
    return false;
}

SIZE FormatDesc::largest() const
{
    if (stepwise)
        return max_size;
    SIZE best{};
    // The 64-bit product keeps large sizes from overflowing. On equal areas the earlier entry
    // stays, and an empty list gives 0x0.
    for (const auto& s : sizes)
        if (static_cast<int64_t>(s.cx) * s.cy > static_cast<int64_t>(best.cx) * best.cy)
            best = s;
    return best;
}

namespace {
std::string reduction_tag(const FormatDesc& d)
{
    // Binning wins when both reductions are set, and one factor above 1 is enough for a tag, as in
    // 2x1.
    if (d.binning_h > 1 || d.binning_v > 1)
        return " [Binning " + std::to_string(d.binning_h) + "x" + std::to_string(d.binning_v) + "]";
    if (d.skipping_h > 1 || d.skipping_v > 1)
        return " [Skipping " + std::to_string(d.skipping_h) + "x" + std::to_string(d.skipping_v) + "]";
    return {};
}

std::string tag(const FormatDesc& d)
{
    return reduction_tag(d) + (d.camera_format.empty() ? std::string() : " [" + d.camera_format + "]");
}

bool parse_int(std::string_view text, int32_t& value)
{
    // from_chars would accept a minus sign, so the first character must be a digit.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}
} // namespace

std::string FormatDesc::format_name(SIZE size) const
{
    return subtype_name(subtype) + " (" + std::to_string(size.cx) + "x" + std::to_string(size.cy) + ")" + tag(*this);
}

std::optional<SIZE> FormatDesc::parse_format_name(const std::string& name) const
{
    const std::string prefix = subtype_name(subtype) + " (";
    const std::string suffix = ")" + tag(*this);
    // The length test keeps prefix and suffix from overlapping, so the length of dims below cannot
    // wrap around.
    if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string_view dims(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto x = dims.find('x');
    SIZE size;
    // Splits at the first x: 640x480 gives 640 and 480, while 640x480x2 fails on its second part.
    // The result is not tested against is_valid_size.
    if (x == std::string_view::npos || !parse_int(dims.substr(0, x), size.cx) || !parse_int(dims.substr(x + 1), size.cy))
        return std::nullopt;
    return size;
}

} // namespace backend
} // namespace VcapLib
