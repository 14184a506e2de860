#pragma once

// Frames and stand-in filters for the filter layer's tests.

#include "filter/filter_base.h"
#include "helper/parameter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace filtertest {

// Checks one numeric parameter of a filter: its kind, name, default, range and current value
// (a fresh filter holds its default).
template <class P, class V>
void expect_numeric_parameter(const std::shared_ptr<helper::Parameter>& parameter, const wchar_t* name, V def, V min,
    V max)
{
    SCOPED_TRACE(::testing::PrintToString(std::wstring(name)));
    const auto p = std::dynamic_pointer_cast<P>(parameter);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, name);
    EXPECT_EQ(p->defaultValue, def);
    EXPECT_EQ(p->min, min);
    EXPECT_EQ(p->max, max);
    EXPECT_EQ(p->value(), def);
}

using cvn_imagesource::image_descriptor;
using cvn_imagesource::image_type;

// A frame that owns its bytes. `stride` 0 means packed rows.
struct Frame {
    std::vector<uint8_t> bytes;
    image_descriptor desc;

    Frame(int type, int width, int height, int stride = 0, uint8_t fill = 0, bool bottom_up = false)
    {
        const int bpp = cvn_imagesource::bytes_per_pixel(type);
        desc.type = static_cast<image_type>(type);
        desc.width = width;
        desc.height = height;
        desc.stride = stride ? stride : width * bpp;
        desc.bottom_up = bottom_up;
        bytes.assign(static_cast<size_t>(desc.stride) * static_cast<size_t>(height > 0 ? height : 0) + 1, fill);
        desc.data = bytes.data();
    }
    Frame(const Frame& other) : bytes(other.bytes), desc(other.desc) { desc.data = bytes.data(); }
    Frame& operator=(const Frame&) = delete;

    uint8_t* at(int x, int y) { return bytes.data() + static_cast<size_t>(y) * desc.stride + static_cast<size_t>(x) * bpp(); }
    int bpp() const { return cvn_imagesource::bytes_per_pixel(desc.type); }
    uint16_t word(int x, int y, int sample)
    {
        uint16_t v;
        std::memcpy(&v, at(x, y) + 2 * sample, 2);
        return v;
    }
    void setWord(int x, int y, int sample, uint16_t v) { std::memcpy(at(x, y) + 2 * sample, &v, 2); }
};

// One call of a stand-in kernel, as the stage saw it.
struct Call {
    std::wstring filter;
    image_descriptor src;
    image_descriptor dst;
};

// A filter with one kernel per given type (input = output), whose kernels complement every
// pixel byte and log each call. Its "Add" parameter is added to every byte after the
// complement.
class StandInFilter : public filter::FilterBase {
public:
    StandInFilter(std::wstring name, std::vector<int> types, std::vector<Call>* log = nullptr)
        : FilterBase(std::move(name)), calls(log)
    {
        addIntParameterWithDefault(L"Add", 0, 0, 255, 0);
        for (int t : types)
            registrations.push_back({t, t, [t] { return std::shared_ptr<filter::FilterKernel>(std::make_shared<Kernel>(t, t)); }});
    }
    // Registers a kernel class the way real filters do.
    template <class K>
    void add() { addKernel<K>(); }

    class Kernel : public filter::FilterKernel {
    public:
        Kernel(int in, int out) : FilterKernel(in, out) {}
        void transform(filter::FilterBase& f, const image_descriptor& src, const image_descriptor& dst) override
        {
            auto& self = static_cast<StandInFilter&>(f);
            if (self.calls)
                self.calls->push_back({self.name, src, dst});
            const int add = self.getIntParameter(L"Add");
            const int rowBytes = src.width * cvn_imagesource::bytes_per_pixel(inputType);
            for (int y = 0; y < src.height; ++y)
                for (int i = 0; i < rowBytes; ++i)
                    dst.data[static_cast<size_t>(y) * dst.stride + i] =
                        static_cast<uint8_t>((0xFF ^ src.data[static_cast<size_t>(y) * src.stride + i]) + add);
        }
    };

    std::vector<Call>* calls;
};

} // namespace filtertest
