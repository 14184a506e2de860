/*
 * Checks which binning factors count as reducing.
 */
#include "imagesource/video_format.h"

#include <gtest/gtest.h>

using namespace cvn_imagesource;

TEST(BinningMode, OnlyAFactorAboveOneReduces)
{
    EXPECT_FALSE((binning_mode{}).reduces());
    EXPECT_EQ(binning_mode{}, (binning_mode{1, 1, 1}));
    // A zero factor is no reduction, just like one.
    EXPECT_FALSE((binning_mode{1, 1, 0}).reduces());
    EXPECT_FALSE((binning_mode{0, 1, 1}).reduces());
    // One larger factor is enough, even beside a zero.
    EXPECT_TRUE((binning_mode{2, 1, 0}).reduces());
    EXPECT_TRUE((binning_mode{1, 4, 1}).reduces());
}
