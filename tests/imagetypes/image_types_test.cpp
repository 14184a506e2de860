#include "imagetypes/image_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace cvn_imagesource;

TEST(ImageTypes, NamesAndSizesFollowTheCodeTable)
{
    struct row {
        int32_t code;
        const char* name;
        int32_t bytes;
    };
    const row rows[] = {
        {0, "UNKNOWN", 0}, {1, "RGB24", 3},   {2, "RGB32", 4},   {3, "RGB64", 8},   {4, "MONO8", 1},
        {5, "RGGB8", 1},   {6, "GRBG8", 1},   {7, "GBRG8", 1},   {8, "BGGR8", 1},   {9, "MONO16", 2},
        {10, "RGGB16", 2}, {11, "GRBG16", 2}, {12, "GBRG16", 2}, {13, "BGGR16", 2},
        // YUY2 has a layout but no name of its own; codes outside the table have neither.
        {14, "UNKNOWN", 2}, {15, "UNKNOWN", 0}, {99, "UNKNOWN", 0}, {-1, "UNKNOWN", 0}, {INT32_MIN, "UNKNOWN", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(image_type_to_string(r.code), r.name);
        EXPECT_EQ(bytes_per_pixel(r.code), r.bytes);
    }
    // The enumerators carry the same numbers the drawing layer relies on.
    EXPECT_EQ(image_type_to_string(MONO16), "MONO16");
    EXPECT_EQ(static_cast<int32_t>(YUY2), 14);
}

TEST(ImageTypes, BayerCellsOfBothDepths)
{
    using enum bayer_color;
    struct row {
        image_type type8, type16;
        bayer_cell cell;
    };
    const row rows[] = {
        {RGGB8, RGGB16, {red, green, green, blue}},
        {GRBG8, GRBG16, {green, red, blue, green}},
        {GBRG8, GBRG16, {green, blue, red, green}},
        {BGGR8, BGGR16, {blue, green, green, red}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(image_type_to_string(r.type8));
        ASSERT_TRUE(bayer_pattern(r.type8).has_value());
        EXPECT_EQ(*bayer_pattern(r.type8), r.cell);
        EXPECT_EQ(bayer_pattern(r.type16), bayer_pattern(r.type8));
        // The cell repeats: (2, 3) lies where (0, 1) does.
        EXPECT_EQ(r.cell.at(2, 3), r.cell.bottom_left);
        EXPECT_EQ(r.cell.at(5, 4), r.cell.top_right);
    }
    for (int32_t t : {0, 1, 2, 3, 4, 9, 14, 99}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(is_bayer(t));
    }
}

TEST(ImageDescriptor, RowsAreFoundFromTheTopWhicheverWayTheyAreStored)
{
    // A bottom-up RGB24 frame 640 wide: stride 1920, its first stored row is the bottom row.
    const int32_t width = 640, height = 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * 3 * height);
    for (int32_t stored = 0; stored < height; ++stored)
        pixels[static_cast<size_t>(stored) * width * 3] = static_cast<uint8_t>(10 + stored);

    image_descriptor d{RGB24, width, height, width * bytes_per_pixel(RGB24), true, pixels.data()};
    EXPECT_EQ(d.stride, 1920);
    EXPECT_EQ(d.row(height - 1), pixels.data());
    EXPECT_EQ(d.row(0)[0], 12); // the top row is stored last
    EXPECT_EQ(d.row(2)[0], 10);

    d.bottom_up = false;
    EXPECT_EQ(d.row(0), pixels.data());
    EXPECT_EQ(d.row(1)[0], 11);
}
