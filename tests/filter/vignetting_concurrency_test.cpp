// Threads meeting in the filters: the process-wide power table filled while two devices build
// their first gain maps, and parameters changed by the user-interface thread while frames run.
// Run under ThreadSanitizer too (-DSANITIZE=thread). CTest runs each test in a process of its
// own, so the first test below is the power table's first use.

#include "filter/perspective_filter.h"
#include "filter/vignetting_filter.h"

#include "filter_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using filtertest::Frame;
using cvn_imagesource::image_type;

void set_float(filter::FilterBase& f, const wchar_t* name, float value)
{
    std::dynamic_pointer_cast<helper::floatParameter>(f.parameterMap().find(name)->second)->setValue(value);
}

TEST(FilterThreads, TwoDevicesBuildTheirFirstGainMapsAtOnce)
{
    const Frame src(image_type::MONO8, 320, 240, 0, 100);
    std::atomic<int> ready{0};
    std::vector<int32_t> maps[2];
    std::vector<uint8_t> outputs[2];
    auto device = [&](int i) {
        filter::Vignetting::VignettingFilter f;
        f.selectKernel(image_type::MONO8);
        Frame dst(image_type::MONO8, 320, 240);
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        f.transform(src.desc, dst.desc);
        maps[i] = f.getGainMap();
        outputs[i] = dst.bytes;
    };
    std::thread a(device, 0);
    std::thread b(device, 1);
    a.join();
    b.join();
    EXPECT_EQ(maps[0], maps[1]);
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(maps[0][120 * 320 + 160], 255); // the centre
    EXPECT_GT(maps[0].front(), 500);          // the corner, about twice
}

// The frame thread runs frames while another thread keeps changing every parameter; each frame
// must come out as some complete setting would make it, and the last frame after the changes
// stop must follow the last setting.
TEST(FilterThreads, ParametersChangeWhileFramesRun)
{
    filter::Perspective::PerspectiveFilter perspective;
    filter::Vignetting::VignettingFilter vignetting;
    ASSERT_TRUE(perspective.selectKernel(image_type::RGB32));
    ASSERT_TRUE(vignetting.selectKernel(image_type::RGB32));
    const Frame src(image_type::RGB32, 64, 48, 0, 0x80);
    Frame middle(image_type::RGB32, 64, 48);
    Frame dst(image_type::RGB32, 64, 48);

    std::atomic<bool> stop{false};
    std::thread user([&] {
        for (int i = 0; i < 300; ++i) {
            perspective.setIntParameter(L"Strength", (i % 5) * 30 - 60);
            set_float(perspective, L"Horizontal Offset", (i % 3) * 0.25f - 0.25f);
            set_float(vignetting, L"Power", 0.5f + (i % 4) * 0.3f);
            perspective.setBoolParameter(L"Enabled", i % 2 == 0);
            std::this_thread::yield();
        }
        perspective.setIntParameter(L"Strength", 0);
        set_float(vignetting, L"Lower Bound", 1.0f);
        stop.store(true);
    });
    int frames = 0;
    while (!stop.load() || frames < 3) {
        perspective.transform(src.desc, middle.desc);
        vignetting.transform(middle.desc, dst.desc);
        ++frames;
    }
    user.join();
    perspective.transform(src.desc, middle.desc);
    vignetting.transform(middle.desc, dst.desc);
    // Strength 0 copies; equal bounds give every pixel the gain 255: 0x80 * 255 >> 8 = 0x7F.
    for (int i = 0; i < 64 * 48 * 4; ++i)
        ASSERT_EQ(dst.bytes[size_t(i)], 0x7F) << i;
}

} // namespace
