// Parameters are set on the user-interface thread while frame threads read them. These tests
// are meant to run under ThreadSanitizer as well (-DSANITIZE=thread).

#include "helper/parameter_container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace helper;

namespace {

// The reader uses the parameter handles as well as the lookup by name, since both reach values
// that the other thread is changing.
TEST(ParameterConcurrency, TextAndNumbersReadWhileAnotherThreadWrites)
{
    // Texts well beyond the short-string buffer, so a torn read would show as a mixed text.
    const std::wstring texts[] = {std::wstring(200, L'a'), std::wstring(150, L'\u00E9')};
    const std::vector<std::wstring> entries = {std::wstring(100, L'x'), std::wstring(120, L'y')};

    ParameterContainer c;
    auto label = c.addStringParameter(L"Label", texts[0]);
    auto mode = c.addListParameter(L"Mode", entries, entries[0]);
    auto gain = c.addIntParameter(L"Gain", 0, 1000, 0);
    auto angle = c.addFloatParameter(L"Angle", 0.f, 1.f, 0.f);
    std::atomic<int> callbacks{0};
    // The callback runs on the thread that sets, so relaxed counting is enough for the total read
    // there later.
    c.setChangeCallback([&](Parameter*) { callbacks.fetch_add(1, std::memory_order_relaxed); });

    constexpr int rounds = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};

    std::thread reader([&] {
        while (!done.load()) {
            const std::wstring a = label->value();
            const std::wstring b = c.getStringParameter(L"Label");
            const std::wstring m = c.getListParameter(L"Mode");
            const int32_t g = c.getIntParameter(L"Gain");
            const float f = angle->value();
            // A read must give one of the two texts in full; a mixture of them or a wrong length
            // equals neither.
            if ((a != texts[0] && a != texts[1]) || (b != texts[0] && b != texts[1]))
                bad.fetch_add(1);
            if (m != entries[0] && m != entries[1])
                bad.fetch_add(1);
            if (g < 0 || g > 1000 || f < 0.f || f > 1.f)
                bad.fetch_add(1);
        }
    });
    for (int i = 0; i < rounds; ++i) {
        label->setValue(texts[i % 2]);
        c.setStringParameter(L"Label", texts[(i + 1) % 2]);
        mode->setValue(entries[i % 2]);
        gain->setValue(i);
        angle->setValue(static_cast<float>(i % 10) / 10.f);
        // The new callback counts exactly as the old one did, so replacing it does not disturb the
        // total.
        if (i % 100 == 0) // the callback may be replaced while sets run
            c.setChangeCallback([&](Parameter*) { callbacks.fetch_add(1, std::memory_order_relaxed); });
    }
    done.store(true);
    reader.join();

    EXPECT_EQ(bad.load(), 0);
    // Each round makes five accepted sets, so 2000 rounds give 10000 calls. Sets of the gain that
    // are clamped count too.
    EXPECT_EQ(callbacks.load(), rounds * 5);
    // The last round sets 1999, which is cut to the maximum of 1000.
    EXPECT_EQ(gain->value(), 1000);
}

TEST(ParameterConcurrency, SetsFromSeveralThreadsReachTheCallbackOfASurvivingCopy)
{
    std::atomic<int> callbacks{0};
    std::shared_ptr<stringParameter> label;
    // Outlives the container that made the parameter, and so has to keep the callback reachable
    // for the writers.
    ParameterContainer copy;
    {
        ParameterContainer original;
        label = original.addStringParameter(L"Label", L"");
        original.setChangeCallback([&](Parameter*) { callbacks.fetch_add(1); });
        copy = original;
    }
    std::vector<std::thread> writers;
    // Each thread writes its own letter in its own length, 40 to 43. Four threads with 500 sets
    // each give the 2000 calls expected below.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                label->setValue(std::wstring(40 + t, static_cast<wchar_t>(L'a' + t)));
        });
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(callbacks.load(), 2000);
    EXPECT_EQ(copy.getStringParameter(L"Label").size() >= 40u, true);
}

} // namespace
