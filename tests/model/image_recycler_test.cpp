// Pictures for saved images whose memory comes back when the writer lets go of them.

#include "model/image_recycler.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ImageRecycler, APictureLetGoOfLendsItsMemoryToTheNext)
{
    const auto recycler = app::ImageRecycler::create(2);
    auto first = recycler->take(64, 48);
    ASSERT_EQ(first->data.size(), 64u * 48 * 4);
    EXPECT_EQ(first->stride, 64 * 4);
    EXPECT_EQ(first->type, cvn_imagesource::RGB32);
    const uint8_t* memory = first->data.data();

    auto held = first; // the writer's reference
    first.reset();
    EXPECT_EQ(recycler->idle(), 0u);
    std::thread([held = std::move(held)]() mutable { held.reset(); }).join(); // let go on its thread
    EXPECT_EQ(recycler->idle(), 1u);

    // A turned picture of the same bytes takes the same memory.
    const auto second = recycler->take(48, 64);
    EXPECT_EQ(second->data.data(), memory);
    EXPECT_EQ(second->width, 48);
    EXPECT_EQ(second->stride, 48 * 4);
    EXPECT_EQ(recycler->idle(), 0u);
}

TEST(ImageRecycler, KeepsOnlyAsManyAsItWasToldAndPrefersTheSmallestThatFits)
{
    const auto recycler = app::ImageRecycler::create(2);
    auto small = recycler->take(10, 10);
    auto large = recycler->take(100, 100);
    auto medium = recycler->take(50, 50);
    const uint8_t* medium_memory = medium->data.data();
    medium.reset();
    large.reset();
    small.reset(); // a third one is not kept
    EXPECT_EQ(recycler->idle(), 2u);

    const auto fits_medium = recycler->take(20, 20);
    EXPECT_EQ(fits_medium->data.data(), medium_memory);
    const auto grows_large = recycler->take(200, 200); // none fits: the largest grows least
    EXPECT_EQ(recycler->idle(), 0u);
    EXPECT_EQ(grows_large->data.size(), 200u * 200 * 4);
}

} // namespace
