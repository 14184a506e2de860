#pragma once

#include <cmath>

#include "gx/types/vec2.h"

namespace cvngx {

// A 2-D affine transform: (x, y) maps to (m11·x + m21·y + dx, m12·x + m22·y + dy), the same
// convention as Qt's QTransform. notIdentity lets a back-end skip work for the identity.
struct Matrix {
    float m11 = 1;
    float m12 = 0;
    float m21 = 0;
    float m22 = 1;
    float dx = 0;
    float dy = 0;
    bool notIdentity = false;

    constexpr Matrix() = default;
    constexpr Matrix(float a, float b, float c, float d, float e, float f)
        : m11(a), m12(b), m21(c), m22(d), dx(e), dy(f), notIdentity(!isIdentity(a, b, c, d, e, f))
    {
    }

    // This matrix becomes this × N, N = (a, b, c, d, e, f): N is applied to a point first. The
    // flag compares exactly, so a NaN anywhere counts as not the identity.
    constexpr void multiply(float a, float b, float c, float d, float e, float f)
    {
        const float n11 = m11 * a + m21 * b;
        const float n12 = m12 * a + m22 * b;
        const float n21 = m11 * c + m21 * d;
        const float n22 = m12 * c + m22 * d;
        const float ndx = m11 * e + m21 * f + dx;
        const float ndy = m12 * e + m22 * f + dy;
        m11 = n11;
        m12 = n12;
        m21 = n21;
        m22 = n22;
        dx = ndx;
        dy = ndy;
        notIdentity = !isIdentity(m11, m12, m21, m22, dx, dy);
    }
    constexpr void multiply(const Matrix& n) { multiply(n.m11, n.m12, n.m21, n.m22, n.dx, n.dy); }

    // Every user builds the common transforms the same way, so results agree to the bit.
    constexpr void translate(float tx, float ty) { multiply(1, 0, 0, 1, tx, ty); }
    // Positive angles turn clockwise on screen, where y points down.
    void rotate(float degrees)
    {
        const float a = degrees * 0.017453292f;
        const float c = std::cos(a);
        const float s = std::sin(a);
        multiply(c, s, -s, c, 0, 0);
    }
    constexpr void scale(float sx, float sy) { multiply(sx, 0, 0, sy, 0, 0); }

    constexpr Vec2<float> map(float x, float y) const { return {m11 * x + m21 * y + dx, m12 * x + m22 * y + dy}; }

    friend constexpr bool operator==(const Matrix&, const Matrix&) = default;

private:
    static constexpr bool isIdentity(float a, float b, float c, float d, float e, float f)
    {
        return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0;
    }
};

} // namespace cvngx
