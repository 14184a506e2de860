/*
 * Pins down how AviCodec's constructor turns a name into a codec. The four known names each give a
 * type number with quality 75 and hardware off, and near misses must throw a message that ends in
 * the rejected name.
 */
#include "plugins/video/avi_codec.h"

#include <gtest/gtest.h>

#include <stdexcept>

using MedFoundVideo::AviCodec;

TEST(AviCodec, KnownNamesGiveTheirTypeWithDefaultQualityAndNoHardware)
{
    const struct {
        const char* name;
        int type;
    } cases[] = {{"H264", 0}, {"H265", 1}, {"WMV3", 2}, {"RGB32", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AviCodec codec(c.name);
        EXPECT_EQ(codec.name, c.name);
        EXPECT_EQ(codec.type, c.type);
        EXPECT_EQ(codec.quality, 75);
        EXPECT_FALSE(codec.hardware);
    }
}

TEST(AviCodec, OtherNamesThrowWithTheName)
{
    // Exact comparison: case, blanks and the encoder's own names do not count.
    for (const char* name : {"h264", "Rgb32", "H264 ", "", "wmv2", "libx264", "H266"}) {
        SCOPED_TRACE(name);
        // FAIL returns from the whole test, so names after the first one wrongly accepted are not
        // tried.
        try {
            AviCodec codec(name);
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("AviCodec::AviCodec: Unknown codec name ") + name);
        }
    }
}
