#include "imagesource/device_id.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace cvn_imagesource {

std::wstring DeviceID::display_name() const
{
    if (serial.empty())
        return name;
    return name + L" (" + serial + L")";
}

bool DeviceID::operator==(const DeviceID& other) const
{
    return name == other.name && serial == other.serial;
}

namespace {

// The display name's code units one by one, without building it: the ordering runs for every
// lookup in the per-device maps, some of them on the frame path, where an allocation per
// comparison costs more than the comparison.
class DisplayNameUnits {
public:
    explicit DisplayNameUnits(const DeviceID& id) : id_(id) {}
    size_t size() const { return id_.serial.empty() ? id_.name.size() : id_.name.size() + id_.serial.size() + 3; }
    wchar_t operator[](size_t i) const
    {
        if (i < id_.name.size())
            return id_.name[i];
        i -= id_.name.size();
        if (i < 2)
            return i == 0 ? L' ' : L'(';
        i -= 2;
        return i < id_.serial.size() ? id_.serial[i] : L')';
    }

private:
    const DeviceID& id_;
};

} // namespace

bool DeviceID::operator<(const DeviceID& other) const
{
    // wchar_t is signed; compare as unsigned code points so the order never depends on that.
    const DisplayNameUnits a(*this);
    const DisplayNameUnits b(other);
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const auto x = static_cast<uint32_t>(a[i]);
        const auto y = static_cast<uint32_t>(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

} // namespace cvn_imagesource
