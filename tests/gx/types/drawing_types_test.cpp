/*
 * Pins down the small value types that drawing and input share: colour packing, matrix products,
 * rectangles, key indices, mouse state and event arguments. Most tests run a table of inputs with
 * hand-computed results. Several fix exact numbers or exact float equality, so a changed enum
 * value, field order or rounding step shows up here.
 */
#include "gx/types/color.h"
#include "gx/types/event_args.h"
#include "gx/types/keys.h"
#include "gx/types/matrix.h"
#include "gx/types/modes.h"
#include "gx/types/mouse_state.h"
#include "gx/types/rect.h"
#include "gx/types/vec2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cvngx;

namespace {

// The fields follow the argument order of Matrix::multiply: a and b form the first column, c and d
// the second, e and f the translation.
struct Six {
    float a, b, c, d, e, f;
};

} // namespace

TEST(DrawingTypes, ColorPacksRedInTheLowByte)
{
    const Color c(0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(c.value(), 0x44332211u);
    EXPECT_EQ(Color::fromValue(0x44332211u), c);
    // Bytes in memory are red, green, blue, alpha.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&c);
    // Alpha sits in the highest byte of the value, so on a little-endian machine it comes last in
    // memory.
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
    EXPECT_EQ(Color(1, 2, 3).a, 255);
}

TEST(DrawingTypes, MatrixProducts)
{
    // Each row: a product, and where it sends (1, 1).
    struct Case {
        const char* name;
        std::vector<Six> factors;
        float x, y;
        bool notIdentity;
    };
    // The factor multiplied last acts on the point first. Translate then scale turns (1, 1) into
    // (2, 2) and then (12, 22); scale then translate gives (1 + 10) * 2 = 22 and (1 + 20) * 2 =
    // 42.
    const std::vector<Case> cases = {
        {"identity times identity", {{1, 0, 0, 1, 0, 0}}, 1, 1, false},
        {"translate by zero", {{1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}}, 1, 1, false},
        {"translate then scale", {{1, 0, 0, 1, 10, 20}, {2, 0, 0, 2, 0, 0}}, 12, 22, true},
        {"scale then translate", {{2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 10, 20}}, 22, 42, true},
        {"one field off", {{1, 0, 0, 1, 0, 0.5f}}, 1, 1.5f, true},
        {"translate and back", {{1, 0, 0, 1, 3, 4}, {1, 0, 0, 1, -3, -4}}, 1, 1, false},
        {"shear columns", {{1, 2, 3, 4, 5, 6}}, 9, 12, true},
    };
    for (const auto& c : cases) {
        Matrix m;
        for (const auto& f : c.factors)
            m.multiply(f.a, f.b, f.c, f.d, f.e, f.f);
        const auto p = m.map(1, 1);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.name;
        // The flag describes the product and not whether anything was multiplied: translating by
        // (3, 4) and back must clear it.
        EXPECT_EQ(m.notIdentity, c.notIdentity) << c.name;
    }
}

TEST(DrawingTypes, MatrixProductUsesTheOldValuesOnTheRight)
{
    Matrix m(1, 2, 3, 4, 5, 6);
    // Each new field needs the old ones. The third is 1 * 9 + 3 * 10 = 39; had the first already
    // been overwritten with 31, it would be 31 * 9 + 30 = 309.
    m.multiply(7, 8, 9, 10, 11, 12);
    // M × N with M = [1 3 5; 2 4 6], N = [7 9 11; 8 10 12].
    EXPECT_EQ(m, Matrix(1 * 7 + 3 * 8, 2 * 7 + 4 * 8, 1 * 9 + 3 * 10, 2 * 9 + 4 * 10,
                        1 * 11 + 3 * 12 + 5, 2 * 11 + 4 * 12 + 6));
}

TEST(DrawingTypes, MatrixFlagIsExactAndNaNCountsAsNotIdentity)
{
    Matrix m;
    // NaN equals nothing, not even itself, so a matrix holding one cannot pass for the identity.
    m.multiply(1, 0, 0, 1, std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_TRUE(m.notIdentity);
    Matrix tiny;
    // No tolerance is applied: even a shift of 1e-30 sets the flag.
    tiny.translate(1e-30f, 0);
    EXPECT_TRUE(tiny.notIdentity);
    // Coming back to the identity clears the flag again.
    tiny.translate(-1e-30f, 0);
    EXPECT_FALSE(tiny.notIdentity);
}

TEST(DrawingTypes, RotateTurnsClockwiseOnScreen)
{
    Matrix m;
    m.rotate(90);
    const auto p = m.map(1, 0);
    // The y axis points down on screen, so a clockwise quarter turn takes (1, 0) to (0, 1). The
    // float cosine of 90 degrees is not exactly 0, hence the tolerance.
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);
    // The angle goes through single precision with the fixed factor.
    const float a = 90 * 0.017453292f;
    // These comparisons are exact, so computing the angle in double or with another factor could
    // fail them.
    EXPECT_EQ(m.m11, std::cos(a));
    EXPECT_EQ(m.m12, std::sin(a));
    EXPECT_EQ(m.m21, -std::sin(a));
}

TEST(DrawingTypes, KeyStateIndexClamps)
{
    // The table has indices 0 to 511: 512 is the first code past the end and falls back to 511,
    // while negative codes go to 0.
    const std::pair<int, int> cases[] = {{-5, 0}, {0, 0}, {28, 28}, {240, 240}, {511, 511}, {512, 511}, {600, 511}};
    for (const auto& [code, index] : cases)
        EXPECT_EQ(keyStateIndex(code), index) << code;
}

TEST(DrawingTypes, RectIntersection)
{
    struct Case {
        Rect a, b, common;
        bool intersects;
    };
    // Edges count as part of a rectangle, so two that merely touch do intersect and share an area
    // of zero width or height. Rectangles that are apart give all zeros, so ask intersects rather
    // than judge by an empty result.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, true},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, true}, // touching: zero wide
        {{0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 0, 0}, false},
        {{0, 0, 10, 10}, {0, 10, 10, 20}, {0, 10, 10, 10}, true},
        {{2, 2, 4, 4}, {0, 0, 10, 10}, {2, 2, 4, 4}, true},
        {{0, 0, 10, 10}, {-5, -5, -1, -1}, {0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rect::intersection(c.a, c.b), c.common) << c.b.left << "," << c.b.top;
        EXPECT_EQ(Rect::intersects(c.a, c.b), c.intersects) << c.b.left << "," << c.b.top;
        EXPECT_EQ(c.a.intersects(c.b), c.intersects);
    }
    // fromSize turns a size into far edges: 3 + 10 = 13 and 4 + 20 = 24.
    EXPECT_EQ(Rect::fromSize(3, 4, 10, 20), Rect(3, 4, 13, 24));
}

TEST(DrawingTypes, Defaults)
{
    const MouseState fresh;
    // Released is the default and must be set explicitly, because 0 means pressed: a zero-filled
    // state would read as all three buttons held down.
    EXPECT_EQ(fresh, (MouseState{0, 0, 0.0f, ButtonReleased, ButtonReleased, ButtonReleased}));
    EXPECT_EQ(ButtonPressed, 0);

    const Matrix identity;
    EXPECT_EQ(identity, Matrix(1, 0, 0, 1, 0, 0));
    EXPECT_FALSE(identity.notIdentity);

    EXPECT_EQ(BlendMode_Alpha, 1);
    EXPECT_EQ(FilterMode_Linear, 3);
    EXPECT_EQ((Vec2i{1, 2} + Vec2i{3, 4}), (Vec2i{4, 6}));
}

TEST(DrawingTypes, EventArgsConstructors)
{
    MouseState pressed;
    pressed.x = 7;
    pressed.left = ButtonPressed;
    const event_args withMouse(nullptr, pressed, 3);
    EXPECT_EQ(withMouse.type, 3);
    EXPECT_EQ(withMouse.key, NoKey);
    EXPECT_EQ(withMouse.mouse, pressed);
    EXPECT_FALSE(withMouse.handled);
    EXPECT_FALSE(withMouse.action);

    const event_args bare(nullptr, 5);
    EXPECT_EQ(bare.key, 240);
    // Without a mouse argument the state is all zeros, which differs from a fresh MouseState,
    // whose buttons are released.
    EXPECT_EQ(bare.mouse, (MouseState{0, 0, 0.0f, 0, 0, 0}));
    EXPECT_FALSE(bare.handled);

    int runs = 0;
    event_args original(nullptr, 9);
    original.action = [&runs] { ++runs; };
    // The copy carries the action along. The lambda holds a reference to runs, so calling it
    // through the copy raises the same counter.
    const event_args copy = original;
    copy.action();
    EXPECT_EQ(runs, 1);
}
