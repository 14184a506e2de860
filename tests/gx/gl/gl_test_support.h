#pragma once

// The OpenGL tests' fixture: Qt on a real X server (xcb, under xvfb-run), an off-screen context of
// Qt's default format and a framebuffer object that the driver draws into. The application is
// made by the fixture, never at static initialisation: the build lists the tests by running the
// program without a display.

#include "gx/opengl/gl_graphics.h"
#include "gx/opengl/gl_offscreen_context.h"

#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace gltest {

inline void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    static int argc = 1;
    static char name[] = "test_gx_gl";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

using Rgba = std::array<uint8_t, 4>;

inline std::string describe(const Rgba& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
        std::to_string(c[3]);
}

// Whether each of red, green and blue is within `tolerance` of the expected one.
inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(actual[size_t(i)]) - int(expected[size_t(i)])) > tolerance)
            return ::testing::AssertionFailure()
                << "got " << describe(actual) << ", expected " << describe(expected) << " within " << tolerance;
    return ::testing::AssertionSuccess();
}

class GlTest : public ::testing::Test {
protected:
    static constexpr int32_t Width = 64;
    static constexpr int32_t Height = 64;

    static void SetUpTestSuite() { ensureGuiApplication(); }

    void SetUp() override
    {
        target = std::make_unique<cvngx::OpenGL::OffscreenContext>(Width, Height);
        driver = std::make_unique<cvngx::OpenGL::glGraphics>();
        driver->beginPaint(target->framebuffer());
        driver->setViewport(0, 0, Width, Height);
        driver->setClip(0, 0, Width, Height);
        driver->clear(0, 0, 0);
    }

    void TearDown() override
    {
        driver.reset();
        target.reset();
    }

    Rgba pixel(int32_t x, int32_t y)
    {
        driver->finish();
        return target->pixel(x, y);
    }

    std::unique_ptr<cvngx::OpenGL::OffscreenContext> target;
    std::unique_ptr<cvngx::OpenGL::glGraphics> driver;
};

} // namespace gltest
