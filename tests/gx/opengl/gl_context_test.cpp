// What the OpenGL driver says about a context it cannot fully use.

#include "gx/opengl/gl_context.h"

#include <gtest/gtest.h>

using namespace cvngx::OpenGL;

namespace {

TEST(GlContextReport, SaysPlainlyWhatAContextLacks)
{
    // The flag after the profile name decides about compatibility, not the name: the 2.1 row has
    // the profile "no" with the flag set and gets no complaint about it. Version 3.3 is the lowest
    // accepted, and with two problems the version comes first.
    const struct {
        GlContextDescription context;
        std::vector<std::string> problems;
    } cases[] = {
        {{4, 5, "compatibility", true}, {}},
        {{3, 3, "compatibility", true}, {}},
        {{3, 3, "core", false},
         {"The OpenGL context is not a compatibility context: grey and Bayer frames cannot be drawn."}},
        {{3, 2, "compatibility", true}, {"OpenGL 3.2 is below 3.3: the live view cannot draw images."}},
        {{2, 1, "no", true}, {"OpenGL 2.1 is below 3.3: the live view cannot draw images."}},
        {{3, 1, "core", false},
         {"OpenGL 3.1 is below 3.3: the live view cannot draw images.",
          "The OpenGL context is not a compatibility context: grey and Bayer frames cannot be drawn."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contextProblems(c.context), c.problems)
            << c.context.majorVersion << "." << c.context.minorVersion << " " << c.context.profile;
}

TEST(GlContextReport, TheVersionIsReadFromTheDriversVersionText)
{
    // The number must open the text, so "OpenGL ES 3.2 Mesa" gives nothing although it contains
    // 3.2. What follows the minor number is ignored: "3.3.0" reads as 3.3.
    const struct {
        const char* text;
        std::optional<std::pair<int, int>> version;
    } cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", std::pair{4, 5}},
        {"3.3.0 NVIDIA 535.00", std::pair{3, 3}},
        {"2.1 Mesa 10.0", std::pair{2, 1}},
        {"OpenGL ES 3.2 Mesa", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseGlVersion(c.text), c.version) << (c.text ? c.text : "(null)");
}

TEST(GlContextReport, NothingIsQueuedOrDescribedWithoutAContext)
{
    // The test relies on no OpenGL context being current on its thread.
    EXPECT_EQ(currentGlOwner().context, nullptr);
    EXPECT_THROW(describeCurrentContext(), std::runtime_error);
    // Compared with its earlier value, not with zero, so objects left pending by other tests do
    // not matter.
    const size_t before = pendingGlObjectCount();
    releaseGlObject({}, GlObjectKind::Texture, 5);
    EXPECT_EQ(pendingGlObjectCount(), before);
}

} // namespace
