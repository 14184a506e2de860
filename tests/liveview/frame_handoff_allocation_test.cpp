// Once the pool exists, a frame handed to the live view allocates nothing: neither a kept frame
// copied into the pool nor one the throttle drops. Counted by replacing the global operator new
// of this test program (not under the sanitizers, which bring their own).

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include "liveview/live_view_controller.h"

#include "liveview_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using cvn_imagesource::image_type;

TEST(FrameHandoffAllocation, ThePoolPathAllocatesNothingPerFrame)
{
    auto context = std::make_shared<liveviewtest::PixelBufferContext>();
    testsupport::ScopedApplicationContext installed(context);
    auto view = std::make_shared<liveviewtest::FakeLiveView>();
    liveviewtest::ManualClock clock;
    app::LiveViewController controller(view, clock.function());
    const auto format = liveviewtest::formatOf(image_type::RGB24, 640, 480);
    liveviewtest::TestFrame frame(image_type::RGB24, 640, 480, 0, true);

    controller.updateBuffer(frame.descriptor, format, false);
    controller.uploadNewestFrame([](const auto&) {});
    ASSERT_EQ(context->made(), 3);

    counting = true;
    allocations = 0;
    for (int i = 0; i < 50; ++i) {
        clock.advanceUs(i % 2 == 0 ? 20'000 : 1'000); // kept, then dropped by the throttle
        controller.updateBuffer(frame.descriptor, format, false);
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(context->fills(), 25);
}

// The first frame of a format prepared at open is copied into the buffer made beforehand: the
// frame thread makes no frame-sized buffer of its own.
TEST(FrameHandoffAllocation, APreparedFirstFrameAllocatesNothing)
{
    auto view = std::make_shared<liveviewtest::FakeLiveView>();
    liveviewtest::ManualClock clock;
    app::LiveViewController controller(view, clock.function());
    const auto format = liveviewtest::formatOf(image_type::RGB24, 640, 480);
    liveviewtest::TestFrame frame(image_type::RGB24, 640, 480, 0, false, 0x5A);
    controller.prepareFormat(format);

    counting = true;
    allocations = 0;
    controller.updateBuffer(frame.descriptor, format, false);
    counting = false;
    EXPECT_EQ(allocations, 0);
    bool shown = false;
    controller.uploadNewestFrame([&](const std::shared_ptr<cvngx::IImageBuffer>& buffer) {
        shown = buffer->width() == 640 && buffer->data()[0] == 0x5A
            && buffer->data()[size_t(buffer->stride()) * 480 - 1] == 0x5A;
    });
    EXPECT_TRUE(shown);
}

} // namespace

#endif
