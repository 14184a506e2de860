// The buffer pool: how buffers move between free, filling, ready and the paint, how the pool is
// made (pixel buffers or memory buffers) and released.

#include "liveview/buffer_collection.h"

#include "liveview_test_support.h"
#include "support/fixtures.h"

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using app::BufferCollection;
using BufferPtr = BufferCollection::BufferPtr;
using liveviewtest::FakePixelBuffer;
using liveviewtest::PixelBufferContext;

class BufferCollectionTest : public ::testing::Test {
protected:
    BufferCollectionTest() : installed(context) { pool.initialize(4, 2, 16, cvngx::PixelFormat_RGB32); }

    // One update; the buffer it handed out to fill, or empty when it refused.
    BufferPtr update()
    {
        BufferPtr filled;
        const bool ok = pool.update([&](const BufferPtr& b) { filled = b; });
        EXPECT_EQ(ok, filled != nullptr);
        return filled;
    }

    std::shared_ptr<PixelBufferContext> context = std::make_shared<PixelBufferContext>();
    testsupport::ScopedApplicationContext installed;
    BufferCollection pool;
};

TEST_F(BufferCollectionTest, AFrameIsReadyAsSoonAsItIsWritten)
{
    // A triggered camera's single frame must be shown without waiting for another one.
    BufferPtr ready;
    bool readyWhileWriting = true;
    const bool ok = pool.update([&](const BufferPtr&) { readyWhileWriting = pool.takeReady(ready); });
    ASSERT_TRUE(ok);
    EXPECT_FALSE(readyWhileWriting) << "a buffer is not shown while it is being written";

    ASSERT_TRUE(pool.takeReady(ready));
    const BufferPtr first = ready;
    EXPECT_FALSE(pool.takeReady(ready));
    pool.giveBack(first);
    const BufferPtr second = update();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    ASSERT_TRUE(pool.takeReady(ready));
    EXPECT_EQ(ready, second);
}

TEST_F(BufferCollectionTest, WithoutAPaintOnlyTheNewestFrameIsReady)
{
    std::vector<BufferPtr> filled;
    for (int i = 0; i < 4; ++i)
        filled.push_back(update());
    // Three buffers: the fourth frame reuses the first frame's buffer.
    EXPECT_EQ(filled[3], filled[0]);
    BufferPtr ready;
    ASSERT_TRUE(pool.takeReady(ready));
    EXPECT_EQ(ready, filled[3]);
    EXPECT_FALSE(pool.takeReady(ready));
    // The second frame's buffer went back to the free queue first: the next frame gets it.
    EXPECT_EQ(update(), filled[1]);
}

TEST_F(BufferCollectionTest, NoFreeBufferRefusesTheFrameUntilThePaintGivesBack)
{
    update();
    BufferPtr painting;
    ASSERT_TRUE(pool.takeReady(painting));
    update(); // ready
    // One buffer painted, one ready, one being written: a frame arriving meanwhile is dropped.
    bool refused = false;
    bool called = false;
    ASSERT_TRUE(pool.update([&](const BufferPtr&) {
        refused = !pool.update([&](const BufferPtr&) { called = true; });
    }));
    EXPECT_TRUE(refused);
    EXPECT_FALSE(called);

    pool.giveBack(painting);
    bool nestedOk = false;
    ASSERT_TRUE(pool.update([&](const BufferPtr&) { nestedOk = pool.update([](const BufferPtr&) {}); }));
    EXPECT_TRUE(nestedOk) << "the buffer given back is free again";
}

TEST_F(BufferCollectionTest, GiveBackAcceptsOnlyBuffersThePaintHolds)
{
    update();
    BufferPtr painting;
    ASSERT_TRUE(pool.takeReady(painting));

    pool.giveBack(nullptr);
    pool.giveBack(std::make_shared<cvngx::Pixmap>(4, 2, 16, cvngx::PixelFormat_RGB32)); // another pool's
    pool.giveBack(painting);
    pool.giveBack(painting); // twice
    // Two free buffers plus the one given back: with every frame held by the paint, exactly
    // three frames fit before a refusal.
    std::vector<BufferPtr> held;
    std::set<BufferPtr> seen;
    for (int i = 0; i < 3; ++i) {
        seen.insert(update());
        BufferPtr ready;
        ASSERT_TRUE(pool.takeReady(ready));
        held.push_back(ready);
    }
    EXPECT_FALSE(pool.update([](const BufferPtr&) {}));
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen.count(painting));
}

TEST_F(BufferCollectionTest, AFillThatThrowsGivesItsBufferBack)
{
    EXPECT_THROW(pool.update([](const BufferPtr&) { throw std::runtime_error("copy failed"); }), std::runtime_error);
    BufferPtr ready;
    EXPECT_FALSE(pool.takeReady(ready)) << "a half-written frame is never shown";
    // All three buffers are still in the pool: three frames held by the paint, then a refusal.
    std::vector<BufferPtr> held;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(update());
        ASSERT_TRUE(pool.takeReady(ready));
        held.push_back(ready);
    }
    EXPECT_FALSE(pool.update([](const BufferPtr&) {}));
}

TEST_F(BufferCollectionTest, PixelBuffersAreMadeLockedByTheApplicationContext)
{
    EXPECT_EQ(context->made(), 3);
    std::set<BufferPtr> seen;
    for (int i = 0; i < 6; ++i)
        seen.insert(update());
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& b : seen) {
        auto* fake = dynamic_cast<FakePixelBuffer*>(b.get());
        ASSERT_NE(fake, nullptr);
        EXPECT_TRUE(fake->locked);
        EXPECT_EQ(fake->width(), 4);
        EXPECT_EQ(fake->height(), 2);
        EXPECT_EQ(fake->stride(), 16);
        EXPECT_EQ(fake->format(), cvngx::PixelFormat_RGB32);
    }
}

// The pool that initialize leaves: the distinct buffers that updates hand out.
std::set<BufferPtr> buffersOf(BufferCollection& pool)
{
    std::set<BufferPtr> seen;
    for (int i = 0; i < 12; ++i)
        pool.update([&](const BufferPtr& b) { seen.insert(b); });
    return seen;
}

TEST(BufferCollectionFallback, MemoryBuffersWhenPixelBuffersFail)
{
    struct Case {
        const char* name;
        std::shared_ptr<PixelBufferContext> context; // empty: no context installed
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"no context", nullptr, "BufferCollection::initialize: no application context is installed"},
        {"first fails", std::make_shared<PixelBufferContext>(0), "BufferCollection::initialize: glMapBuffer failed."},
        {"second fails", std::make_shared<PixelBufferContext>(1), "BufferCollection::initialize: glMapBuffer failed."},
        {"third fails", std::make_shared<PixelBufferContext>(2), "BufferCollection::initialize: glMapBuffer failed."},
    };
    for (const auto& c : cases) {
        testsupport::ScopedApplicationContext installed(c.context);
        testsupport::LogCapture log;
        BufferCollection pool;
        pool.initialize(8, 2, 24, cvngx::PixelFormat_RGB24);
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.logged}) << c.name;
        EXPECT_EQ(log.count(spdlog::level::err), 1u) << c.name;
        if (c.context) {
            EXPECT_EQ(c.context->alive(), 0) << c.name << ": the pixel buffers made before the failure are let go";
        }

        const auto buffers = buffersOf(pool);
        EXPECT_EQ(buffers.size(), 3u) << c.name;
        for (const auto& b : buffers) {
            EXPECT_NE(dynamic_cast<cvngx::Pixmap*>(b.get()), nullptr) << c.name;
            EXPECT_EQ(b->stride(), 24);
            EXPECT_EQ(b->format(), cvngx::PixelFormat_RGB24);
            EXPECT_NE(b->data(), nullptr);
        }
    }
}

TEST_F(BufferCollectionTest, ReleaseEmptiesThePoolAndInitializeRefillsIt)
{
    update();
    update();
    BufferPtr painting;
    ASSERT_TRUE(pool.takeReady(painting));
    update();
    painting.reset();

    pool.release();
    EXPECT_EQ(context->alive(), 0);
    BufferPtr ready;
    EXPECT_FALSE(pool.takeReady(ready));
    EXPECT_FALSE(pool.update([](const BufferPtr&) {}));

    pool.initialize(2, 2, 8, cvngx::PixelFormat_RGB32);
    EXPECT_EQ(context->alive(), 3);
    EXPECT_EQ(buffersOf(pool).size(), 3u);
    // Initialising again replaces the buffers.
    pool.initialize(2, 2, 8, cvngx::PixelFormat_RGB32);
    EXPECT_EQ(context->made(), 9);
    EXPECT_EQ(context->alive(), 3);
}

TEST_F(BufferCollectionTest, ABufferHeldByThePaintAcrossAReleaseIsNotTakenBack)
{
    update();
    update();
    BufferPtr painting;
    ASSERT_TRUE(pool.takeReady(painting));
    pool.initialize(4, 2, 16, cvngx::PixelFormat_RGB32);
    pool.giveBack(painting);
    EXPECT_FALSE(buffersOf(pool).count(painting));
    painting.reset();
    EXPECT_EQ(context->alive(), 3);
}

TEST_F(BufferCollectionTest, ReleaseDuringAFillLeavesTheLastReferenceToTheFiller)
{
    update();
    std::weak_ptr<cvngx::IImageBuffer> filling;
    const bool ok = pool.update([&](const BufferPtr& b) {
        // The paint releases the pool while this frame is still being written.
        pool.release();
        filling = b;
        ASSERT_FALSE(filling.expired());
        std::memset(b->data(), 0x5A, size_t(b->stride()) * size_t(b->height()));
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(filling.expired());
    EXPECT_EQ(context->alive(), 0);
    BufferPtr ready;
    EXPECT_FALSE(pool.takeReady(ready));
}

// Before an OpenGL context ends, the mapped buffers must no longer be written: the release
// waits for a fill under way and holds no lock meanwhile, so other frames are refused at once.
TEST_F(BufferCollectionTest, ReleaseAndWaitReturnsOnlyAfterTheFillUnderWay)
{
    testsupport::Event entered, go, returned;
    std::atomic<bool> written{false};
    std::thread frame([&] {
        pool.update([&](const BufferPtr& b) {
            entered.set();
            go.wait();
            std::memset(b->data(), 0x5A, size_t(b->stride()) * size_t(b->height()));
            written = true;
        });
    });
    ASSERT_TRUE(entered.wait());
    bool writtenAtReturn = false;
    std::thread paint([&] {
        pool.releaseAndWaitForFills();
        writtenAtReturn = written;
        returned.set();
    });
    // The release has to wait: a short look for it coming back too early.
    EXPECT_FALSE(returned.wait(std::chrono::milliseconds(50)));
    // Frames are taken until the release has begun (on a busy machine the paint thread may not
    // have come to it yet), and refused from then on; no call waits for the fill under way. A
    // minute only ends a hang.
    bool refused = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         !refused && std::chrono::steady_clock::now() < until;)
        refused = update() == nullptr;
    EXPECT_TRUE(refused) << "a released pool refuses frames without waiting";
    EXPECT_FALSE(returned.wait(std::chrono::milliseconds(0))) << "the release did not wait for the fill";
    go.set();
    EXPECT_TRUE(returned.wait());
    paint.join();
    frame.join();
    EXPECT_TRUE(writtenAtReturn);
    EXPECT_EQ(context->alive(), 0);
}

} // namespace
