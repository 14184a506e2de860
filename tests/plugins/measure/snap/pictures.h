#pragma once

// Grey pictures with known edges for the detector and snapping tests. Pixel (x, y) covers the
// square [x - 0.5, x + 0.5] x [y - 0.5, y + 0.5]: pixel centres at whole coordinates, the
// detector's convention.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace pictures {

struct Grey {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    Grey(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    uint8_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline Grey filled(int w, int h, const std::function<uint8_t(int, int)>& value)
{
    Grey g(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.at(x, y) = value(x, y);
    return g;
}

// A straight line: a point on it and its unit direction, `degrees` from the x axis towards the
// y axis (which points down).
struct Line {
    double px, py;  // a point on it
    double dx, dy;  // unit direction
    double distance(double x, double y) const { return std::fabs((x - px) * dy - (y - py) * dx); }
    double along(double x, double y) const { return (x - px) * dx + (y - py) * dy; }
};

inline Line lineAt(double degrees, double px, double py)
{
    const double r = degrees * M_PI / 180.0;
    return {px, py, std::cos(r), std::sin(r)};
}

// The part of pixel (x, y)'s square on one side of the line: the square clipped by the
// half-plane, its area by the shoelace formula.
inline double coverage(const Line& line, int x, int y)
{
    std::vector<std::pair<double, double>> poly = {
        {x - 0.5, y - 0.5}, {x + 0.5, y - 0.5}, {x + 0.5, y + 0.5}, {x - 0.5, y + 0.5}};
    const auto side = [&](const std::pair<double, double>& p) {
        return (p.first - line.px) * line.dy - (p.second - line.py) * line.dx;
    };
    std::vector<std::pair<double, double>> clipped;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        const double sa = side(a), sb = side(b);
        if (sa >= 0)
            clipped.push_back(a);
        if ((sa >= 0) != (sb >= 0)) {
            const double t = sa / (sa - sb);
            clipped.push_back({a.first + t * (b.first - a.first), a.second + t * (b.second - a.second)});
        }
    }
    double area = 0;
    for (size_t i = 0; i < clipped.size(); ++i) {
        const auto& a = clipped[i];
        const auto& b = clipped[(i + 1) % clipped.size()];
        area += a.first * b.second - b.first * a.second;
    }
    return std::fabs(area) / 2.0;
}

// A step edge along the line, `bright` on one side and `dark` on the other, each pixel the mean
// of what its square covers.
inline Grey stepEdge(int w, int h, const Line& line, uint8_t dark, uint8_t bright)
{
    return filled(w, h, [&](int x, int y) {
        return uint8_t(std::lround(dark + (bright - dark) * coverage(line, x, y)));
    });
}

// Gaussian noise of the given deviation from a fixed seed, rounded and kept within 0 ... 255.
inline void addNoise(Grey& g, double sigma, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (auto& p : g.pixels)
        p = uint8_t(std::clamp<long>(std::lround(p + noise(rng)), 0, 255));
}

} // namespace pictures
