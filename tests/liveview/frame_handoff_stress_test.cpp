// A frame thread handing in frames as fast as it can while the GUI thread paints, rebuilds and
// releases. Every frame is one byte value throughout, so a buffer the paint sees half-written
// shows two values. Run under ThreadSanitizer (-DSANITIZE=thread) these find unguarded hand-offs.

#include "liveview/live_view_controller.h"

#include "liveview_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using app::BufferCollection;
using app::LiveViewController;
using BufferPtr = BufferCollection::BufferPtr;
using cvn_imagesource::image_type;
using liveviewtest::formatOf;
using liveviewtest::TestFrame;

// The frame thread goes on until it has handed in its frames and the other side has seen
// enough of them, so the two overlap however the threads are scheduled; the cap ends a broken
// run instead of hanging it.
constexpr int FrameCount = 4000;
constexpr int MinSeen = 300;
constexpr int FrameCap = 5'000'000;

bool uniform(const uint8_t* bytes, size_t count)
{
    for (size_t i = 1; i < count; ++i)
        if (bytes[i] != bytes[0])
            return false;
    return true;
}

TEST(FrameHandoffStress, FramesWhileThePaintTakesGivesBackAndRebuilds)
{
    // The test context's pixel buffers are memory buffers.
    testsupport::ScopedApplicationContext installed(std::make_shared<testsupport::TestApplicationContext>());
    auto view = std::make_shared<liveviewtest::FakeLiveView>();
    // The clock only the frame thread reads: 20 ms per frame, so the throttle keeps them all.
    auto clock = std::make_shared<int64_t>(0);
    LiveViewController controller(view, [clock] { return *clock += 20'000'000; });

    const std::vector<cvn_imagesource::video_format_info> formats = {
        formatOf(image_type::RGB32, 64, 48), formatOf(image_type::RGB32, 32, 24), formatOf(image_type::MONO8, 40, 30)};
    std::atomic<bool> done{false};
    std::atomic<int> uploads{0};

    std::thread frames([&] {
        std::vector<TestFrame> pictures;
        for (const auto& f : formats)
            pictures.emplace_back(f.type, f.width, f.height);
        for (int i = 0; (i < FrameCount || uploads < MinSeen) && i < FrameCap; ++i) {
            const size_t which = size_t(i / 500) % formats.size();
            TestFrame& picture = pictures[which];
            picture.fillWith(uint8_t(i));
            try {
                controller.updateBuffer(picture.descriptor, formats[which], i % 97 == 0);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            std::this_thread::yield(); // as between two camera frames
        }
        done = true;
    });

    int torn = 0;
    int rounds = 0;
    while (!done) {
        controller.uploadNewestFrame([&](const std::shared_ptr<cvngx::IImageBuffer>& buffer) {
            ++uploads;
            if (!uniform(buffer->data(), size_t(buffer->stride()) * size_t(buffer->height())))
                ++torn;
        });
        // Now and then a pool for a format the frames do not have: the frame thread meets it
        // and the paint builds its own again.
        if (++rounds % 64 == 0)
            controller.rebuildBuffers(formats[size_t(rounds / 64) % formats.size()]);
    }
    frames.join();
    EXPECT_GE(uploads, MinSeen);
    EXPECT_EQ(torn, 0);
}

TEST(FrameHandoffStress, PoolUpdatesWhileAnotherThreadTakesGivesBackAndReinitialises)
{
    testsupport::ScopedApplicationContext installed(std::make_shared<testsupport::TestApplicationContext>());
    BufferCollection pool;
    pool.initialize(32, 8, 128, cvngx::PixelFormat_RGB32);
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};

    std::thread frames([&] {
        for (int i = 0; (i < FrameCount * 4 || taken < MinSeen) && i < FrameCap; ++i) {
            pool.update([&](const BufferPtr& b) { std::memset(b->data(), uint8_t(i), size_t(b->stride()) * 8); });
            // A frame thread waits for its camera between frames; without a pause of some kind
            // this loop would keep the queue locks to itself.
            std::this_thread::yield();
        }
        done = true;
    });

    int torn = 0;
    int rounds = 0;
    while (!done) {
        BufferPtr ready;
        if (pool.takeReady(ready)) {
            ++taken;
            if (!uniform(ready->data(), size_t(ready->stride()) * size_t(ready->height())))
                ++torn;
            pool.giveBack(ready);
        }
        ++rounds;
        if (rounds % 200 == 0)
            pool.initialize(32, 8, 128, cvngx::PixelFormat_RGB32);
        else if (rounds % 333 == 0)
            pool.release();
        else if (rounds % 333 == 1)
            pool.initialize(32, 8, 128, cvngx::PixelFormat_RGB32);
    }
    frames.join();
    EXPECT_GE(taken, MinSeen);
    EXPECT_EQ(torn, 0);
}

} // namespace
