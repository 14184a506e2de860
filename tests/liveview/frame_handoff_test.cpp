// Frames from the frame thread to the paint: the display throttle, the pool and the direct
// buffer, format changes, and the copy or conversion of one frame into a display buffer.

#include "liveview/live_view_controller.h"

#include "liveview_test_support.h"
#include "support/fixtures.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using app::LiveViewController;
using cvn_imagesource::image_type;
using liveviewtest::FakeLiveView;
using liveviewtest::FakePixelBuffer;
using liveviewtest::formatOf;
using liveviewtest::TestFrame;

// What one paint uploaded.
struct Upload {
    // Shared ownership keeps the buffer readable after the paint has handed it back, so a test can
    // still ask for its size, format and lock state.
    std::shared_ptr<cvngx::IImageBuffer> buffer;
    // A copy taken while the upload runs, row padding included; later writes into the buffer do
    // not change it.
    std::vector<uint8_t> bytes;
    // Set only for pool buffers. For the direct buffer it stays false, which says nothing about a
    // lock.
    bool unlockedDuringUpload = false;

    // Tells the two ways apart by type: the installed context makes the pool's buffers as
    // FakePixelBuffer, and the direct buffer is of another type.
    bool isPoolBuffer() const { return dynamic_cast<FakePixelBuffer*>(buffer.get()) != nullptr; }
    // An upload without bytes counts as a mismatch, so an empty buffer cannot pass for a correct
    // one.
    bool allBytesAre(uint8_t value) const
    {
        for (uint8_t b : bytes)
            if (b != value)
                return false;
        return !bytes.empty();
    }
};

// Plays both sides of the hand-off on one thread: frame() is the frame thread, paint() the GUI
// thread. Time moves only when a test advances the clock, so each throttle decision is exact. The
// members are built in the order of their declaration, which the constructor relies on: the
// context exists before it is installed, and the clock and the view before the controller that
// takes them.
class FrameHandoffTest : public ::testing::Test {
protected:
    FrameHandoffTest()
        : installed(context), view(std::make_shared<FakeLiveView>()),
          controller(std::make_shared<LiveViewController>(view, clock.function()))
    {
    }

    // Runs one paint and returns what it uploaded, or nothing when there was no new frame. The
    // buffer is examined inside the callback because its state changes once the callback returns.
    std::optional<Upload> paint()
    {
        std::optional<Upload> got;
        const bool uploaded = controller->uploadNewestFrame([&](const std::shared_ptr<cvngx::IImageBuffer>& buffer) {
            // A pixel buffer that is not mapped has no data() to read, and a pool buffer is
            // unlocked at this point, so the bytes come through the helper.
            const uint8_t* bytes = liveviewtest::bytesOf(buffer);
            Upload upload{buffer, {bytes, bytes + size_t(buffer->stride()) * size_t(buffer->height())}};
            // The flag has to be read here: by the time uploadNewestFrame returns, the buffer is
            // locked again for the next frame.
            if (auto* fake = dynamic_cast<FakePixelBuffer*>(buffer.get()))
                upload.unlockedDuringUpload = !fake->locked;
            got = upload;
        });
        // The return value must agree with the callback: true exactly when a buffer was passed to
        // it.
        EXPECT_EQ(uploaded, got.has_value());
        return got;
    }

    // Hands in a frame whose bytes all have the value, the given time after the previous one.
    void frame(TestFrame& f, const cvn_imagesource::video_format_info& format, uint8_t value, bool trigger = false,
               int64_t afterUs = 20000)
    {
        // The default step of 20,000 us lies above the throttle's 16,666 us floor, so small frames
        // handed in with it are kept.
        clock.advanceUs(afterUs);
        f.fillWith(value);
        controller->updateBuffer(f.descriptor, format, trigger);
    }

    // The first frame of the format goes to the direct buffer; the paint then builds the pool.
    void startPool(TestFrame& f, const cvn_imagesource::video_format_info& format)
    {
        frame(f, format, 0xA0);
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on and
        // reports its own failures as well.
        ASSERT_TRUE(paint().has_value());
    }

    std::shared_ptr<liveviewtest::PixelBufferContext> context = std::make_shared<liveviewtest::PixelBufferContext>();
    testsupport::ScopedApplicationContext installed;
    liveviewtest::ManualClock clock;
    std::shared_ptr<FakeLiveView> view;
    // Held by pointer so that a test can put a fresh controller in its place.
    std::shared_ptr<LiveViewController> controller;
};

TEST_F(FrameHandoffTest, FirstFrameGoesThroughTheDirectBufferUntilThePoolCarriesFrames)
{
    const auto format = formatOf(image_type::RGB32, 8, 4);
    TestFrame f(image_type::RGB32, 8, 4);

    frame(f, format, 1);
    // Handing in a frame makes no pixel buffers; that is left to the paint.
    EXPECT_EQ(context->made(), 0);
    auto shown = paint();
    ASSERT_TRUE(shown);
    EXPECT_EQ(context->made(), 3); // the paint built the pool for the pending format
    // The frame was written before the pool existed, so the paint that builds the pool still shows
    // it from the direct buffer.
    EXPECT_FALSE(shown->isPoolBuffer());
    EXPECT_EQ(shown->buffer->width(), 8);
    EXPECT_EQ(shown->buffer->format(), cvngx::PixelFormat_RGB32);
    EXPECT_TRUE(shown->allBytesAre(1));
    // A frame is uploaded once: the next paint draws the texture it is in.
    EXPECT_FALSE(paint().has_value());

    // The first pool frame drops the direct buffer and is shown at once.
    frame(f, format, 2);
    // Only writes into pool buffers count as fills: the first frame, which went to the direct
    // buffer, is not among them.
    EXPECT_EQ(context->fills(), 1);
    shown = paint();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isPoolBuffer());
    EXPECT_TRUE(shown->unlockedDuringUpload);
    EXPECT_TRUE(static_cast<FakePixelBuffer&>(*shown->buffer).locked); // writable again in the pool
    EXPECT_TRUE(shown->allBytesAre(2));
    EXPECT_FALSE(paint().has_value());
}

TEST_F(FrameHandoffTest, FormatChangeGoesThroughTheDirectBufferToARebuiltPool)
{
    const auto first = formatOf(image_type::RGB32, 8, 4);
    TestFrame a(image_type::RGB32, 8, 4);
    startPool(a, first);
    frame(a, first, 1);
    // Two frames without a paint between them: the paint must take the newer one and skip the
    // value 1.
    frame(a, first, 2);
    // The upload is a temporary here, so its reference to a buffer of the old pool is gone before
    // the living buffers are counted below.
    ASSERT_TRUE(paint()->allBytesAre(2));

    const auto second = formatOf(image_type::RGB24, 16, 2);
    TestFrame b(image_type::RGB24, 16, 2);
    frame(b, second, 7);
    EXPECT_EQ(context->alive(), 3); // the old pool stays until the paint replaces it
    auto shown = paint();
    ASSERT_TRUE(shown);
    // Three buffers of the first pool and three of the second were made; the three still alive
    // show that the old ones were let go.
    EXPECT_EQ(context->made(), 6);
    EXPECT_EQ(context->alive(), 3);
    EXPECT_FALSE(shown->isPoolBuffer());
    EXPECT_EQ(shown->buffer->width(), 16);
    // 16 pixels of 3 bytes each, without padding.
    EXPECT_EQ(shown->buffer->stride(), 48);
    EXPECT_TRUE(shown->allBytesAre(7));

    frame(b, second, 8);
    frame(b, second, 9);
    shown = paint();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isPoolBuffer());
    EXPECT_EQ(shown->buffer->height(), 2);
    EXPECT_EQ(shown->buffer->format(), cvngx::PixelFormat_RGB24);
    EXPECT_TRUE(shown->allBytesAre(9));
}

// A buffer prepared at open serves the first frame only when it is of the frame's format.
TEST_F(FrameHandoffTest, APreparedBufferServesOnlyAFrameOfItsFormat)
{
    const auto format = formatOf(image_type::RGB32, 8, 4);
    // The frame's own format, one of another type and size, one without rows, and an empty one.
    // The last three must neither break the preparation nor leak into what is shown.
    const cvn_imagesource::video_format_info prepared[] = {
        format, formatOf(image_type::RGB24, 16, 2), formatOf(image_type::RGB32, 8, 0), {}};
    for (const auto& ahead : prepared) {
        SCOPED_TRACE(ahead.name);
        // Each round needs a controller that has seen no frame, since only the first frame can
        // meet a prepared buffer.
        controller = std::make_shared<LiveViewController>(view, clock.function());
        controller->prepareFormat(ahead);
        TestFrame f(image_type::RGB32, 8, 4);
        frame(f, format, 5);
        const auto shown = paint();
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->isPoolBuffer());
        EXPECT_EQ(shown->buffer->width(), 8);
        EXPECT_EQ(shown->buffer->height(), 4);
        EXPECT_EQ(shown->buffer->format(), cvngx::PixelFormat_RGB32);
        EXPECT_TRUE(shown->allBytesAre(5));
    }
}

// The paint makes the pool's pixel buffers without holding the frame thread up: a frame that
// arrives meanwhile is written into the direct buffer and is what that paint shows.
TEST_F(FrameHandoffTest, FramesGoOnWhileThePaintMakesThePool)
{
    const auto format = formatOf(image_type::RGB32, 8, 4);
    TestFrame first(image_type::RGB32, 8, 4);
    TestFrame during(image_type::RGB32, 8, 4);
    frame(first, format, 1);
    std::thread frameThread;
    // Called from within the making of a pixel buffer, on the painting thread, so the second frame
    // arrives exactly while the pool is half built.
    context->onCreate = [&] {
        // The pool makes three buffers and so calls this three times; only the first call starts
        // the thread.
        if (frameThread.joinable())
            return;
        // Filled before the thread starts, so the two threads do not touch the picture at the same
        // time.
        during.fillWith(2);
        std::promise<void> written;
        std::future<void> done = written.get_future();
        // The promise moves into the thread, and the lambda is mutable because set_value changes
        // it.
        frameThread = std::thread([&, written = std::move(written)]() mutable {
            // Handed in as a trigger frame: the clock has not moved since the first frame, and the
            // throttle would otherwise drop this one.
            controller->updateBuffer(during.descriptor, format, true);
            written.set_value();
        });
        // Bounded only so that a frame thread held up fails the test instead of hanging it.
        EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    };
    const auto shown = paint();
    // The callback refers to locals of this test and must not outlive them in the context.
    context->onCreate = nullptr;
    // Joined before the first ASSERT: leaving the test with a joinable thread would end the whole
    // program.
    frameThread.join();
    ASSERT_TRUE(shown);
    EXPECT_EQ(context->made(), 3);
    EXPECT_FALSE(shown->isPoolBuffer());
    // The value 2 shows that the paint picked its frame after making the pool; a choice made
    // beforehand would have shown 1.
    EXPECT_TRUE(shown->allBytesAre(2));
}

TEST_F(FrameHandoffTest, ByteCountOrNameAloneIsNoFormatChange)
{
    const auto format = formatOf(image_type::RGB32, 8, 4);
    TestFrame f(image_type::RGB32, 8, 4);
    startPool(f, format);

    auto same = format;
    // RGB32 has 4 bytes per pixel, so this count contradicts the type. Type, width and height are
    // unchanged, and the pool must be kept on their account.
    same.bytes_per_pixel = 3;
    same.name = "RGB32 (8x4) [other]";
    frame(f, same, 4);
    frame(f, same, 5);
    const auto shown = paint();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isPoolBuffer());
    EXPECT_TRUE(shown->allBytesAre(5));
    // Still the three buffers of the first pool: nothing was rebuilt.
    EXPECT_EQ(context->made(), 3);
}

TEST_F(FrameHandoffTest, TriggerModeShowsEveryFrameWithoutThrottle)
{
    const auto format = formatOf(image_type::MONO8, 16, 16);
    TestFrame f(image_type::MONO8, 16, 16);
    startPool(f, format);
    // The count before the trigger frames, to show at the end that none of them went into the
    // pool.
    const int fills = context->fills();

    // 1,000 us after the previous frame is far inside the 16,666 us interval, so without trigger
    // mode this frame would be dropped.
    frame(f, format, 5, true, 1000);
    auto shown = paint();
    ASSERT_TRUE(shown);
    // The pool is ready by now, yet a trigger frame takes the direct buffer.
    EXPECT_FALSE(shown->isPoolBuffer());
    EXPECT_TRUE(shown->allBytesAre(5));
    frame(f, format, 6, true, 1000);
    shown = paint();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->allBytesAre(6));
    // The direct buffer stays; a stopped trigger camera's frame is not uploaded again.
    EXPECT_FALSE(paint().has_value());
    EXPECT_EQ(context->fills(), fills);
    // A frame made anew (images dropped) goes into them once more.
    controller->releaseImages();
    // No frame was handed in since the last paint: the picture comes from the direct buffer, which
    // outlives the released images.
    shown = paint();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->allBytesAre(6));
    EXPECT_FALSE(paint().has_value());
}

// One row of the throttle table: a frame size, the factor set, and the shortest gap at which the
// next frame is kept.
struct ThrottleCase {
    int width;
    int height;
    image_type type;
    int factor;
    // The larger of 16,666 us and bytes * factor / 2048. A 64 x 48 RGB32 frame has 12,288 bytes,
    // which gives 6 us at factor 1, so the floor applies.
    int64_t intervalUs;
};

class FrameHandoffThrottle : public FrameHandoffTest, public ::testing::WithParamInterface<ThrottleCase> {};

// Counts pool fills to see which frames were kept, probing both sides of the interval's edge to
// the microsecond.
TEST_P(FrameHandoffThrottle, KeepsOneFramePerInterval)
{
    const auto c = GetParam();
    const auto format = formatOf(c.type, c.width, c.height);
    TestFrame f(c.type, c.width, c.height);
    startPool(f, format);
    controller->setThrottleFactor(c.factor);

    // 100 seconds exceed the longest interval in the table, about 15 seconds, so this frame is
    // kept in every case and starts the interval measured below.
    frame(f, format, 1, false, 100'000'000);
    ASSERT_EQ(context->fills(), 1);
    frame(f, format, 2, false, c.intervalUs - 1);
    EXPECT_EQ(context->fills(), 1) << "a frame within the interval is dropped";
    // The interval runs from the last kept frame, not from the dropped one: 16,665 us and then 1
    // us make 16,666 us, and the frame is kept.
    frame(f, format, 3, false, 1);
    EXPECT_EQ(context->fills(), 2) << "a frame a whole interval after the last kept one is kept";
}

// 2448 x 2048 RGB24 is 15,040,512 bytes: 7344 us at factor 1 (below the 16666 floor), 29376 us
// at factor 4; factors outside 0 .. 2048 are clamped, 0 being the fixed interval.
INSTANTIATE_TEST_SUITE_P(Table, FrameHandoffThrottle,
                         ::testing::Values(ThrottleCase{2448, 2048, image_type::RGB24, 1, 16666},
                                           ThrottleCase{2448, 2048, image_type::RGB24, 4, 29376},
                                           ThrottleCase{2448, 2048, image_type::RGB24, 0, 16666},
                                           ThrottleCase{64, 48, image_type::RGB32, 1, 16666},
                                           ThrottleCase{2448, 2048, image_type::RGB24, 2048, 15040512},
                                           ThrottleCase{2448, 2048, image_type::RGB24, 5000, 15040512},
                                           ThrottleCase{2448, 2048, image_type::RGB24, -7, 16666}));

TEST_F(FrameHandoffTest, FramesTenMillisecondsApartShowEveryOther)
{
    const auto format = formatOf(image_type::RGB32, 32, 8);
    TestFrame f(image_type::RGB32, 32, 8);
    startPool(f, format);
    // A 32 x 8 RGB32 frame has only 1,024 bytes, so the 16,666 us floor decides: 10 ms is too
    // soon, 20 ms is enough.
    controller->setThrottleFactor(1);

    frame(f, format, 1, false, 1'000'000); // 0 ms
    frame(f, format, 2, false, 10'000);    // 10 ms: dropped
    frame(f, format, 3, false, 10'000);    // 20 ms: kept
    // The frames with the values 1 and 3; the one between them never reached the pool.
    EXPECT_EQ(context->fills(), 2);
    const auto shown = paint();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->allBytesAre(3));
}

TEST_F(FrameHandoffTest, EmptyFormatShowsNothingAndAnUnknownTypeThrows)
{
    TestFrame f(image_type::RGB32, 4, 4);
    cvn_imagesource::image_descriptor none;
    // An empty format is accepted without an exception and leaves nothing to paint.
    controller->updateBuffer(none, cvn_imagesource::video_format_info{}, false);
    EXPECT_FALSE(paint().has_value());

    auto unknown = formatOf(image_type::RGB32, 4, 4);
    unknown.type = image_type(17);
    // Well beyond the throttle's interval, so that the frame is not dropped before its type is
    // looked at.
    clock.advanceUs(1'000'000);
    EXPECT_THROW(controller->updateBuffer(f.descriptor, unknown, false), std::runtime_error);
    // The paint meets the refused format as well and throws in its turn, before a single pixel
    // buffer is made.
    EXPECT_THROW(paint(), std::runtime_error);
    EXPECT_EQ(context->made(), 0);
}

// The method is static and needs no controller. It derives the row length from type and width,
// 1000 * 3 = 3000, and leaves the data pointer null, so the result describes a frame but cannot be
// copied from.
TEST_F(FrameHandoffTest, DescriptorFromFormatDescribesATopDownFrameWithoutPixels)
{
    const auto d = LiveViewController::descriptorFromFormat(formatOf(image_type::RGB24, 1000, 10));
    EXPECT_EQ(d.type, image_type::RGB24);
    EXPECT_EQ(d.width, 1000);
    EXPECT_EQ(d.height, 10);
    EXPECT_EQ(d.stride, 3000);
    EXPECT_FALSE(d.bottom_up);
    EXPECT_EQ(d.data, nullptr);
}

// --- One frame into one buffer ---

class FrameHandoffCopy : public ::testing::Test {
protected:
    // Every byte starts as 0xEE, so whatever the copy leaves alone can be told from what it wrote.
    // The tests use other values for their pixels.
    std::shared_ptr<cvngx::Pixmap> buffer(int w, int h, int stride, cvngx::PixelFormat format)
    {
        auto b = std::make_shared<cvngx::Pixmap>(w, h, stride, format);
        std::memset(b->data(), 0xEE, size_t(stride) * size_t(h));
        return b;
    }
    static const uint8_t* row(const std::shared_ptr<cvngx::Pixmap>& b, int r) { return b->data() + r * b->stride(); }
    // Checks the bytes from "from" up to but not including "to"; a negative "to" means the whole
    // stride, padding included.
    static bool rowIs(const std::shared_ptr<cvngx::Pixmap>& b, int r, uint8_t value, int from = 0, int to = -1)
    {
        if (to < 0)
            to = b->stride();
        for (int i = from; i < to; ++i)
            if (row(b, r)[i] != value)
                return false;
        return true;
    }

    std::shared_ptr<FakeLiveView> view = std::make_shared<FakeLiveView>();
    // These tests call updateBufferInternal directly, so neither the throttle nor the pool plays a
    // part, and no clock is passed.
    LiveViewController controller{view};
};

TEST_F(FrameHandoffCopy, BottomUpRowsArriveTopRowFirstWithinTheFramesHeight)
{
    // A buffer of exactly the frame's height and a taller one: the flip must count from the
    // frame's 3 rows. Counted from the buffer's 5, the picture would start too low.
    for (int bufferRows : {3, 5}) {
        // Stored bottom-up, so stored row 0, the 'A' row, is the bottom of the picture and must
        // arrive last.
        TestFrame f(image_type::MONO8, 4, 3, 0, true);
        std::memset(f.storedRow(0), 'A', 4);
        std::memset(f.storedRow(1), 'B', 4);
        std::memset(f.storedRow(2), 'C', 4);
        auto b = buffer(4, bufferRows, 4, cvngx::PixelFormat_MONO8);
        controller.updateBufferInternal(b, f.descriptor);
        EXPECT_TRUE(rowIs(b, 0, 'C')) << bufferRows;
        EXPECT_TRUE(rowIs(b, 1, 'B')) << bufferRows;
        EXPECT_TRUE(rowIs(b, 2, 'A')) << bufferRows;
        for (int r = 3; r < bufferRows; ++r)
            EXPECT_TRUE(rowIs(b, r, 0xEE)) << "row " << r << " lies below the frame";
    }
}

TEST_F(FrameHandoffCopy, RowsCopyWhatBothRowsHold)
{
    // 1000 RGB24 pixels are 3000 bytes: into rows of 3008 the last 8 bytes stay untouched.
    TestFrame narrow(image_type::RGB24, 1000, 2, 3000, false, 0x11);
    auto wide = buffer(1000, 2, 3008, cvngx::PixelFormat_RGB24);
    controller.updateBufferInternal(wide, narrow.descriptor);
    for (int r = 0; r < 2; ++r) {
        EXPECT_TRUE(rowIs(wide, r, 0x11, 0, 3000));
        EXPECT_TRUE(rowIs(wide, r, 0xEE, 3000, 3008));
    }

    // The other way round each row takes the frame's 3000 pixel bytes, not its padding.
    TestFrame padded(image_type::RGB24, 1000, 2, 3008, false, 0x22);
    auto exact = buffer(1000, 2, 3000, cvngx::PixelFormat_RGB24);
    // Copying the frame's full 3008 bytes per row would run 8 bytes past the end of this 6000-byte
    // buffer on the last row.
    controller.updateBufferInternal(exact, padded.descriptor);
    EXPECT_TRUE(rowIs(exact, 0, 0x22));
    EXPECT_TRUE(rowIs(exact, 1, 0x22));
}

TEST_F(FrameHandoffCopy, AShorterFrameFillsOnlyItsOwnRows)
{
    TestFrame shorter(image_type::RGB32, 4, 2, 0, false, 0x33);
    auto b = buffer(4, 4, 16, cvngx::PixelFormat_RGB32);
    controller.updateBufferInternal(b, shorter.descriptor);
    EXPECT_TRUE(rowIs(b, 0, 0x33));
    EXPECT_TRUE(rowIs(b, 1, 0x33));
    EXPECT_TRUE(rowIs(b, 2, 0xEE));
    EXPECT_TRUE(rowIs(b, 3, 0xEE));

    // A taller frame fills the buffer and no more (the address sanitizer build checks "no more").
    TestFrame taller(image_type::RGB32, 4, 8, 0, true, 0x44);
    auto small = buffer(4, 3, 16, cvngx::PixelFormat_RGB32);
    // The frame has 8 rows of 16 bytes and the buffer room for 3 of them, so the row count must be
    // the smaller of the two heights.
    controller.updateBufferInternal(small, taller.descriptor);
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(rowIs(small, r, 0x44));
}

TEST_F(FrameHandoffCopy, AnotherTypeIsConvertedTopRowFirst)
{
    TestFrame f(image_type::RGB24, 2, 2, 0, true);
    const uint8_t bottom[] = {1, 2, 3, 4, 5, 6};
    const uint8_t top[] = {7, 8, 9, 10, 11, 12};
    std::memcpy(f.storedRow(0), bottom, 6);
    std::memcpy(f.storedRow(1), top, 6);
    auto b = buffer(2, 2, 8, cvngx::PixelFormat_RGB32);
    controller.updateBufferInternal(b, f.descriptor);
    // The upper stored row comes first, the channels keep their order, and each pixel gains a
    // fourth byte of 255.
    const std::vector<uint8_t> expected = {7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255};
    EXPECT_EQ(std::vector<uint8_t>(b->data(), b->data() + 16), expected);
}

TEST_F(FrameHandoffCopy, AnEqualStrideDoesNotMakeAnotherTypeACopy)
{
    // Three RGB32 pixels and four RGB24 pixels both take 12 bytes a row.
    TestFrame f(image_type::RGB32, 3, 1);
    for (int i = 0; i < 12; ++i)
        f.bytes[size_t(i)] = uint8_t(i + 1);
    auto b = buffer(4, 1, 12, cvngx::PixelFormat_RGB24);
    controller.updateBufferInternal(b, f.descriptor);
    // The conversion drops each pixel's fourth byte: 4, 8 and 12 are missing. Three pixels fill 9
    // bytes, and the buffer's fourth pixel keeps its 0xEE. A decision by stride alone would have
    // copied all 12 bytes as they are.
    const std::vector<uint8_t> expected = {1, 2, 3, 5, 6, 7, 9, 10, 11, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::vector<uint8_t>(b->data(), b->data() + 12), expected);
}

// There is no conversion from RGB64 to RGB24. That ends in one logged error rather than an
// exception, and the buffer keeps its former content.
TEST_F(FrameHandoffCopy, AMissingConverterIsLoggedAndTheBufferKept)
{
    testsupport::LogCapture log;
    TestFrame f(image_type::RGB64, 2, 2, 0, false, 0x55);
    auto b = buffer(2, 2, 6, cvngx::PixelFormat_RGB24);
    controller.updateBufferInternal(b, f.descriptor);
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"LiveViewController::updateBufferInternal: No Kernel available in Filter: Converter."});
    EXPECT_EQ(log.count(spdlog::level::err), 1u);
    EXPECT_TRUE(rowIs(b, 0, 0xEE));
    EXPECT_TRUE(rowIs(b, 1, 0xEE));
}

TEST_F(FrameHandoffCopy, AnUnmappedBufferIsLoggedAndNotWritten)
{
    testsupport::LogCapture log;
    TestFrame f(image_type::MONO8, 4, 4, 0, false, 0x66);
    // Made directly and never locked, so its data() is null, as for a pixel buffer that is not
    // mapped.
    auto unmapped = std::make_shared<FakePixelBuffer>(4, 4, 4, cvngx::PixelFormat_MONO8);
    controller.updateBufferInternal(unmapped, f.descriptor);
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"LiveViewController::updateBufferInternal -> IImageBuffer::data() is NULL."});
    // Read through contents(), which works without a mapping; the frame's 0x66 must not have
    // arrived.
    EXPECT_EQ(unmapped->contents()[0], 0);
}

// A missing buffer and a frame without pixels are both passed over silently, unlike an unmapped
// buffer, which is logged.
TEST_F(FrameHandoffCopy, NoBufferOrNoPixelsWritesNothing)
{
    testsupport::LogCapture log;
    TestFrame f(image_type::MONO8, 4, 4, 0, false, 0x77);
    controller.updateBufferInternal(nullptr, f.descriptor);
    auto b = buffer(4, 4, 4, cvngx::PixelFormat_MONO8);
    // A copy of the descriptor, so clearing its pointer leaves the frame's own intact; size and
    // type stay valid and only the pixels are missing.
    cvn_imagesource::image_descriptor empty = f.descriptor;
    empty.data = nullptr;
    controller.updateBufferInternal(b, empty);
    EXPECT_TRUE(rowIs(b, 0, 0xEE));
    EXPECT_TRUE(log.texts().empty());
}

} // namespace
