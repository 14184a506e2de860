/*
 * Runs LineSegmentDetector on pictures drawn in memory and checks what it returns, from exact ends
 * down to equal bits. The first tests go through detect(), which makes a detector for each call,
 * and compare ends, width, p and region labels with values worked out by hand from the picture.
 * Later tests keep one detector over pictures of different sizes, since its results must not
 * depend on what it handled before. The last part takes plain::detect and
 * computeLevelLineFieldScalar as the reference and demands the same bits from the detector and
 * from computeLevelLineField.
 */
#include "plugins/measure/snap/level_line_field.h"
#include "plugins/measure/snap/line_segment_detector.h"

#include "pictures.h"
#include "plain_detector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Dodadar::DetectedSegment;
using Dodadar::LineSegmentDetector;
using Dodadar::RegionImage;
using pictures::Grey;

std::vector<DetectedSegment> detect(const Grey& g, RegionImage* regions = nullptr, float quant = 3.0f,
    float tolerance = 22.5f)
{
    // A fresh detector for each call, so no test that uses this helper can depend on a picture
    // handled earlier.
    LineSegmentDetector detector;
    return detector.detectLineSegments(g.pixels.data(), g.width, g.height, 1.0f, 0.6f, quant, tolerance, 0.0f, 0.7f,
        1024, regions);
}

float length(const DetectedSegment& s) { return std::hypot(s.x2 - s.x1, s.y2 - s.y1); }

// The list must not be empty, because the end iterator would be dereferenced; callers assert that
// first. The result refers into the list, which has to outlive it.
const DetectedSegment& longest(const std::vector<DetectedSegment>& segments)
{
    return *std::max_element(segments.begin(), segments.end(),
        [](const auto& a, const auto& b) { return length(a) < length(b); });
}

// ---- Step edges along the axes: exact results ----

TEST(LineSegmentDetector, VerticalStepEdgeGivesOneExactSegment)
{
    const Grey g = pictures::filled(256, 256, [](int x, int) { return uint8_t(x < 100 ? 0 : 200); });
    RegionImage regions;
    const auto segments = detect(g, &regions);
    ASSERT_EQ(segments.size(), 1u);
    const DetectedSegment& s = segments[0];
    // The edge is seen by 2 x 2 blocks that take in columns 99 and 100, and a block's position is
    // its middle, hence 99.5. Blocks start at rows 0 to 254, so their middles run from 0.5 to
    // 254.5.
    EXPECT_NEAR(s.x1, 99.5f, 1e-3f);
    EXPECT_NEAR(s.x2, 99.5f, 1e-3f);
    EXPECT_NEAR(std::min(s.y1, s.y2), 0.5f, 1e-3f);
    EXPECT_NEAR(std::max(s.y1, s.y2), 254.5f, 1e-3f);
    EXPECT_EQ(s.width, 1.0f);
    // The tolerance as a share of a half turn: 22.5 / 180 = 0.125.
    EXPECT_EQ(s.p, 0.125f);
    EXPECT_EQ(s.nfa, -1.0f);

    ASSERT_EQ(regions.width, 256);
    ASSERT_EQ(regions.height, 256);
    int labelled = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const int32_t label = regions.labels[size_t(y) * 256 + x];
            // A block is labelled at its upper left pixel, so the edge shows in column 99. Row 255
            // has no row below it to form a block and stays 0, which leaves 255 labelled pixels.
            const bool onEdge = x == 99 && y < 255;
            EXPECT_EQ(label, onEdge ? 1 : 0) << x << ", " << y;
            labelled += label != 0;
        }
    EXPECT_EQ(labelled, 255);
}

TEST(LineSegmentDetector, HorizontalStepEdgeGivesOneExactSegment)
{
    const Grey g = pictures::filled(256, 256, [](int, int y) { return uint8_t(y < 100 ? 0 : 200); });
    RegionImage regions;
    const auto segments = detect(g, &regions);
    ASSERT_EQ(segments.size(), 1u);
    const DetectedSegment& s = segments[0];
    EXPECT_NEAR(s.y1, 99.5f, 1e-3f);
    EXPECT_NEAR(s.y2, 99.5f, 1e-3f);
    EXPECT_NEAR(std::min(s.x1, s.x2), 0.5f, 1e-3f);
    EXPECT_NEAR(std::max(s.x1, s.x2), 254.5f, 1e-3f);
    EXPECT_EQ(s.width, 1.0f);
    EXPECT_EQ(s.p, 0.125f);
    EXPECT_EQ(s.nfa, -1.0f);
    int labelled = 0;
    for (int x = 0; x < 255; ++x)
        labelled += regions.labels[99 * 256 + size_t(x)] == 1;
    EXPECT_EQ(labelled, 255);
    // With 255 ones counted above, this many zeros leaves no room for a second label or for a
    // labelled pixel elsewhere.
    EXPECT_EQ(std::count(regions.labels.begin(), regions.labels.end(), 0), 256 * 256 - 255);
}

// ---- Step edges at an angle, with and without noise ----

struct AngledEdge {
    // Taken in pixel coordinates from x towards y. The test compares it modulo 180, so the sense
    // of the line does not matter.
    double degrees;
    // Strength of the added noise; at 0 the noise step is skipped and the case is named "_clean".
    double sigma;
};

class LineSegmentDetectorAngled : public ::testing::TestWithParam<AngledEdge> {};

TEST_P(LineSegmentDetectorAngled, LongestSegmentFollowsTheEdge)
{
    const AngledEdge c = GetParam();
    const pictures::Line line = pictures::lineAt(c.degrees, 128.3, 127.6);
    Grey g = pictures::stepEdge(256, 256, line, 50, 200);
    if (c.sigma > 0)
        pictures::addNoise(g, c.sigma, 2024);
    const auto segments = detect(g);
    ASSERT_FALSE(segments.empty());
    const DetectedSegment& s = longest(segments);

    // On the edge along its whole length: a straight segment is farthest from it at an end.
    EXPECT_LE(line.distance(s.x1, s.y1), 1.0);
    EXPECT_LE(line.distance(s.x2, s.y2), 1.0);

    const double direction = std::atan2(double(s.y2 - s.y1), double(s.x2 - s.x1)) * 180.0 / std::numbers::pi;
    // The detector may give the ends in either order, so directions half a turn apart count as
    // equal. For an edge at 135 degrees and a direction of -44, the difference 179 folds to 180 -
    // 179 = 1.
    double off = std::fmod(std::fabs(direction - c.degrees), 180.0);
    off = std::min(off, 180.0 - off);
    EXPECT_LE(off, 1.0);

    // The part of the edge inside the picture, as a range along the line.
    double enter = -1e9, leave = 1e9;
    // Narrows [enter, leave] to the t for which p + t * d lies between lo and hi. With p = 127.6
    // and d = 0.5, the bounds -0.5 and 255.5 give t from -256.2 to 255.8. A negative d swaps t1
    // and t2, hence the min and max. A d near zero means the line runs along this pair of borders,
    // so they set no limit and the division is skipped.
    const auto clip = [&](double p, double d, double lo, double hi) {
        if (std::fabs(d) < 1e-12)
            return;
        const double t1 = (lo - p) / d, t2 = (hi - p) / d;
        enter = std::max(enter, std::min(t1, t2));
        leave = std::min(leave, std::max(t1, t2));
    };
    // Pixel centres lie on whole numbers, so the picture's area reaches half a pixel beyond the
    // centres 0 and 255.
    clip(line.px, line.dx, -0.5, 255.5);
    clip(line.py, line.dy, -0.5, 255.5);
    const double a = line.along(s.x1, s.y1), b = line.along(s.x2, s.y2);
    // Length of the overlap between the segment and the visible edge. Parts beyond the picture's
    // border add nothing, and a segment wholly outside gives a negative value, which fails the
    // check.
    const double covered = std::min(leave, std::max(a, b)) - std::max(enter, std::min(a, b));
    EXPECT_GE(covered / (leave - enter), 0.9) << "covers " << covered << " of " << leave - enter;
}

INSTANTIATE_TEST_SUITE_P(Edges, LineSegmentDetectorAngled,
    ::testing::Values(AngledEdge{30, 0}, AngledEdge{45, 0}, AngledEdge{60, 0}, AngledEdge{135, 0},
        AngledEdge{30, 2}, AngledEdge{45, 2}, AngledEdge{60, 2}, AngledEdge{135, 2}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names and needs each to
        // be unique, so the angle is cut to a whole number and the noise becomes a suffix, as in
        // "45_noisy".
        return std::to_string(int(info.param.degrees)) + (info.param.sigma > 0 ? "_noisy" : "_clean");
    });

// ---- Pictures without edges, and a corner ----

TEST(LineSegmentDetector, UniformPictureHasNoSegment)
{
    Grey g(256, 256, 128);
    EXPECT_TRUE(detect(g).empty());
    // The same picture again, now with gradients that are not zero but form no line.
    pictures::addNoise(g, 2.0, 99);
    EXPECT_TRUE(detect(g).empty());
}

TEST(LineSegmentDetector, CornerGivesTwoSegmentsMeetingAtIt)
{
    // Light where x >= 140 and y >= 150: the corner lies at (139.5, 149.5).
    const Grey g = pictures::filled(256, 256, [](int x, int y) { return uint8_t(x >= 140 && y >= 150 ? 200 : 50); });
    const auto segments = detect(g);
    ASSERT_EQ(segments.size(), 2u);
    for (const DetectedSegment& s : segments) {
        // Either end may be the one at the corner, so the nearer one is measured.
        const double nearEnd = std::min(std::hypot(s.x1 - 139.5, s.y1 - 149.5), std::hypot(s.x2 - 139.5, s.y2 - 149.5));
        EXPECT_LE(nearEnd, 1.5);
        // From the corner to the last block middle at 254.5, the edges are 115 and 105 pixels
        // long. A bound of 100 rejects a segment that stops well short of the border.
        EXPECT_GE(length(s), 100.0f);
    }
}

// ---- The smallest region that makes a segment ----

// A light run of n + 1 pixels in the last column gives one region of n pixels beside it (the
// pixels at its two ends lean by 45 degrees and stay apart).
Grey runInLastColumn(int side, int n)
{
    Grey g(side, side, 0);
    // The upper bound is included, which gives n + 1 light pixels. For side 256 and n = 14, rows
    // 64 to 78 are light, and the 14 blocks starting at rows 64 to 77 have light in both their
    // rows.
    for (int y = side / 4; y <= side / 4 + n; ++y)
        g.at(side - 1, y) = 200;
    return g;
}

TEST(LineSegmentDetector, RegionOfExactlyTheMinimumMakesASegment)
{
    for (const int side : {256, 128, 64, 32}) {
        const int minimum = LineSegmentDetector::minimumRegionSize(side, side, 22.5f);
        RegionImage regions;
        const auto segments = detect(runInLastColumn(side, minimum), &regions);
        ASSERT_EQ(segments.size(), 1u) << side;
        // The edge lies between the last two columns, at 254.5 for side 256.
        EXPECT_NEAR(segments[0].x1, float(side) - 1.5f, 1e-3f);
        EXPECT_EQ(std::count(regions.labels.begin(), regions.labels.end(), 1), minimum) << side;
        // One pixel fewer must give nothing; together with the case above this pins the limit from
        // both sides.
        EXPECT_TRUE(detect(runInLastColumn(side, minimum - 1)).empty()) << side;
    }
}

// ---- Parameters ----

TEST(LineSegmentDetector, OnlyQuantAndToleranceChangeTheResult)
{
    Grey g = pictures::stepEdge(200, 180, pictures::lineAt(30, 90, 100), 60, 190);
    pictures::addNoise(g, 2.0, 5);
    LineSegmentDetector detector;
    const auto reference = detector.detectLineSegmentsDefault(g.pixels.data(), g.width, g.height);
    ASSERT_FALSE(reference.empty());
    // Quant and tolerance stay at 3.0 and 22.5, while the arguments around them differ from those
    // detect() passes. Exact equality is asked for, since an argument without influence must not
    // change even the last bit.
    const auto others = detector.detectLineSegments(g.pixels.data(), g.width, g.height, 0.8f, 3.0f, 3.0f, 22.5f,
        -5.0f, 0.1f, 7, nullptr, true);
    ASSERT_EQ(others.size(), reference.size());
    for (size_t i = 0; i < others.size(); ++i) {
        EXPECT_EQ(others[i].x1, reference[i].x1);
        EXPECT_EQ(others[i].y2, reference[i].y2);
        EXPECT_EQ(others[i].width, reference[i].width);
    }

    // A step of 50 has the weight 5000: kept at quant 25 (threshold 4267), gone at quant 30 (6145).
    const Grey step = pictures::filled(64, 64, [](int x, int) { return uint8_t(x < 30 ? 0 : 50); });
    // (25 / sin 22.5°)² is 4267.8, cut to a whole number; quant 30 gives 6145.6 in the same way.
    // The weight 5000 lies between the two.
    EXPECT_EQ(LineSegmentDetector::gradientThreshold(25.0f, 22.5f), 4267);
    EXPECT_EQ(detect(step, nullptr, 25.0f).size(), 1u);
    EXPECT_TRUE(detect(step, nullptr, 30.0f).empty());

    // A wider tolerance reports itself in p and asks for larger regions.
    const Grey run = runInLastColumn(256, 14);
    // A run of 14 is exactly the minimum for a 256 x 256 picture at 22.5 degrees, but falls short
    // of the 21 needed at 45 degrees.
    EXPECT_EQ(detect(run, nullptr, 3.0f, 22.5f).size(), 1u);
    EXPECT_EQ(LineSegmentDetector::minimumRegionSize(256, 256, 45.0f), 21);
    EXPECT_TRUE(detect(run, nullptr, 3.0f, 45.0f).empty());
    EXPECT_EQ(detect(step, nullptr, 3.0f, 45.0f).at(0).p, 0.25f);
}

TEST(LineSegmentDetector, RefusesWhatItCannotWorkOn)
{
    const Grey g(16, 16, 7);
    LineSegmentDetector d;
    const auto call = [&](const uint8_t* p, int w, int h, float quant, float tolerance) {
        return d.detectLineSegments(p, w, h, 1, 0.6f, quant, tolerance, 0, 0.7f, 1024);
    };
    EXPECT_THROW(call(nullptr, 16, 16, 3, 22.5f), std::invalid_argument);
    EXPECT_THROW(call(g.pixels.data(), 0, 16, 3, 22.5f), std::invalid_argument);
    EXPECT_THROW(call(g.pixels.data(), 16, -1, 3, 22.5f), std::invalid_argument);
    // The product, 4,900,000,000, does not fit in 32 bits, and the buffer holds just 256 bytes, so
    // the size has to be rejected before a pixel is touched.
    EXPECT_THROW(call(g.pixels.data(), 70000, 70000, 3, 22.5f), std::invalid_argument); // refused before reading
    EXPECT_THROW(call(g.pixels.data(), 16, 16, -1, 22.5f), std::invalid_argument);
    EXPECT_THROW(call(g.pixels.data(), 16, 16, 3, 0), std::invalid_argument);
    EXPECT_THROW(call(g.pixels.data(), 16, 16, 3, 180), std::invalid_argument);
    // Comparisons with NaN are false, so a range check written as "too small or too large" would
    // let it through.
    EXPECT_THROW(call(g.pixels.data(), 16, 16, 3, std::nanf("")), std::invalid_argument);
    // Pictures too small for a 2 x 2 gradient have no segments.
    for (const auto& [w, h] : {std::pair{1, 1}, {1, 40}, {40, 1}, {2, 2}}) {
        // The pixels differ strongly, 0, 97, 31 and 128 for 2 x 2, so an empty result comes from
        // the size and not from a flat picture.
        const Grey tiny = pictures::filled(w, h, [](int x, int y) { return uint8_t((x * 97 + y * 31) % 256); });
        EXPECT_TRUE(d.detectLineSegmentsDefault(tiny.pixels.data(), w, h).empty()) << w << "x" << h;
    }
}

TEST(LineSegmentDetector, FindSegmentsGivesEndsAndLength)
{
    const Grey g = pictures::stepEdge(128, 128, pictures::lineAt(60, 64, 64), 40, 220);
    LineSegmentDetector d;
    const auto tuples = d.detectLineSegmentsDefault(g.pixels.data(), g.width, g.height);
    const auto records = d.findSegments(g.pixels.data(), g.width, g.height);
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(records.size(), tuples.size());
    // Compared index by index: both calls must return the segments in the same order.
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].x1, tuples[i].x1);
        EXPECT_EQ(records[i].y1, tuples[i].y1);
        EXPECT_EQ(records[i].x2, tuples[i].x2);
        EXPECT_EQ(records[i].y2, tuples[i].y2);
        EXPECT_NEAR(records[i].length, length(tuples[i]), 1e-4f);
        EXPECT_EQ(records[i].reserved1, 0.0f);
        EXPECT_EQ(records[i].reserved2, 0.0f);
    }
}

// ---- The fast detector against the plain rule ----

struct Sample {
    // Shown in failure messages, to tell which picture differed.
    std::string name;
    Grey picture;
};

// The order counts: ReusedDetectorGivesWhatAFreshOneGives picks pictures by index, and "blocks"
// continues the random sequence that "random bytes" began. A change to the size of the second
// picture therefore changes the last one too.
std::vector<Sample> samples()
{
    std::vector<Sample> out;
    Grey texture(256, 256, 128);
    pictures::addNoise(texture, 20.0, 7);
    out.push_back({"texture", texture});

    Grey bytes(37, 53);
    std::mt19937 rng(3);
    for (auto& p : bytes.pixels)
        p = uint8_t(rng());
    out.push_back({"random bytes, odd size", bytes});

    Grey edges = pictures::stepEdge(203, 150, pictures::lineAt(112, 100, 70), 30, 210);
    // The disc adds an edge whose direction keeps turning, next to the straight one.
    for (int y = 0; y < edges.height; ++y)
        for (int x = 0; x < edges.width; ++x)
            if (std::hypot(x - 150, y - 40) < 25)
                edges.at(x, y) = 250;
    pictures::addNoise(edges, 3.0, 11);
    out.push_back({"edge and disc", edges});

    Grey blocks(300, 211, 90);
    for (int i = 0; i < 40; ++i) {
        // Each block takes five draws in a fixed order. A width or height of 0 draws nothing, and
        // later blocks cover earlier ones; the loops below cut them off at the picture's border.
        const int x0 = int(rng() % 300), y0 = int(rng() % 211), w = int(rng() % 80), h = int(rng() % 80);
        const uint8_t v = uint8_t(rng());
        for (int y = y0; y < std::min(211, y0 + h); ++y)
            for (int x = x0; x < std::min(300, x0 + w); ++x)
                blocks.at(x, y) = v;
    }
    out.push_back({"blocks", blocks});
    return out;
}

void expectSameAsPlainRule(LineSegmentDetector& detector, const Sample& s, float quant, float tolerance)
{
    const Grey& g = s.picture;
    RegionImage regions;
    const auto fast = detector.detectLineSegments(g.pixels.data(), g.width, g.height, 1, 0.6f, quant, tolerance, 0,
        0.7f, 1024, &regions);
    std::vector<int32_t> labels;
    const auto plain = plain::detect(g.pixels, g.width, g.height, quant, tolerance, &labels);
    ASSERT_EQ(fast.size(), plain.size()) << s.name;
    for (size_t i = 0; i < fast.size(); ++i) {
        const float a[7] = {fast[i].x1, fast[i].y1, fast[i].x2, fast[i].y2, fast[i].width, fast[i].p, fast[i].nfa};
        const float b[7] = {plain[i].x1, plain[i].y1, plain[i].x2, plain[i].y2, plain[i].width, plain[i].p,
            plain[i].nfa};
        // Comparing bit patterns is stricter than comparing floats: it tells 0 from -0 and lets
        // equal NaN patterns match.
        for (int k = 0; k < 7; ++k)
            ASSERT_EQ(std::bit_cast<uint32_t>(a[k]), std::bit_cast<uint32_t>(b[k]))
                << s.name << ": segment " << i << " value " << k << ": " << a[k] << " vs " << b[k];
    }
    // Labels must agree in their numbers too, so both sides have to find the regions in the same
    // order.
    EXPECT_EQ(regions.labels, labels) << s.name;
}

TEST(LineSegmentDetector, MatchesThePlainRuleBitForBit)
{
    LineSegmentDetector detector; // one for all, so stale buffers would show
    size_t found = 0;
    for (const Sample& s : samples()) {
        // Besides the usual 22.5 degrees, the tolerances include one beyond a right angle.
        for (const auto& [quant, tolerance] : {std::pair{3.0f, 22.5f}, {2.0f, 40.0f}, {3.0f, 100.0f}}) {
            SCOPED_TRACE(s.name + " quant " + std::to_string(quant) + " tolerance " + std::to_string(tolerance));
            expectSameAsPlainRule(detector, s, quant, tolerance);
        }
        // Counted from the plain rule, once per picture. Without this count, two detectors that
        // both find nothing would pass.
        found += plain::detect(s.picture.pixels, s.picture.width, s.picture.height, 3.0f, 22.5f).size();
    }
    EXPECT_GT(found, 10u); // the samples are worth comparing
}

TEST(LineSegmentDetector, ReusedDetectorGivesWhatAFreshOneGives)
{
    LineSegmentDetector reused;
    const auto all = samples();
    // The sizes go from 256 x 256 down to 37 x 53, up again to 300 x 211, and through one picture
    // twice in a row, so leftovers of both larger and smaller pictures would show.
    for (const int i : {0, 1, 0, 3, 2, 2, 1}) {
        const Grey& g = all[size_t(i)].picture;
        LineSegmentDetector fresh;
        const auto a = reused.findSegments(g.pixels.data(), g.width, g.height);
        const auto b = fresh.findSegments(g.pixels.data(), g.width, g.height);
        ASSERT_EQ(a.size(), b.size()) << all[size_t(i)].name;
        for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].x1, b[k].x1);
            EXPECT_EQ(a[k].y2, b[k].y2);
        }
    }
}

// ---- The gradient pass: vector form against the plain rule ----

void expectSameField(const uint8_t* image, int w, int h, int32_t threshold)
{
    // Leaves room for a frame one cell wide around the picture in both buffers.
    const int32_t stride = w + 2;
    const size_t total = size_t(stride) * size_t(h + 2);
    // The buffers start with the same value, so a cell that just one of the two forms writes shows
    // up as a difference, also in the frame.
    std::vector<float> a1(total, 7.0f), w1(total, 7.0f), a2(total, 7.0f), w2(total, 7.0f);
    Dodadar::computeLevelLineField(image, w, h, threshold, stride, a1.data(), w1.data());
    Dodadar::computeLevelLineFieldScalar(image, w, h, threshold, stride, a2.data(), w2.data());
    for (size_t i = 0; i < total; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(a1[i]), std::bit_cast<uint32_t>(a2[i])) << w << "x" << h << " at " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(w1[i]), std::bit_cast<uint32_t>(w2[i])) << w << "x" << h << " at " << i;
    }
    // The frame is left alone.
    EXPECT_EQ(a1[0], 7.0f);
    EXPECT_EQ(a1[total - 1], 7.0f);
}

TEST(LineSegmentDetector, GradientPassMatchesThePlainRule)
{
    // Every (p11 - p00, p10 - p01) pair once: independent 2 x 2 blocks at even columns.
    const int n = 511 * 511;
    // Two rows of 2 * n bytes; block i takes columns 2i and 2i + 1.
    std::vector<uint8_t> pairs(size_t(4) * n);
    for (int i = 0; i < n; ++i) {
        // The quotient and the remainder of i run through -255 to 255 each, which gives every pair
        // once. For i = 1000 they are -254 and 234: p00 = 254 and p01 = 0, so the block is 254,
        // 234 above 0, 0.
        const int com1 = i / 511 - 255, com2 = i % 511 - 255;
        // Starting at the negated difference when it is below zero, and at 0 otherwise, keeps both
        // pixels of a pair within 0 to 255.
        const int p00 = std::max(0, -com1), p01 = std::max(0, -com2);
        pairs[size_t(2 * i)] = uint8_t(p00);
        pairs[size_t(2 * i + 1)] = uint8_t(p01 + com2);
        pairs[size_t(2 * n + 2 * i)] = uint8_t(p01);
        pairs[size_t(2 * n + 2 * i + 1)] = uint8_t(p00 + com1);
    }
    expectSameField(pairs.data(), 2 * n, 2, 61);

    // Every row remainder of the eight-pixel steps, and thresholds that cut differently.
    std::mt19937 rng(17);
    for (int w = 1; w <= 26; ++w)
        for (const int h : {1, 2, 5}) {
            // With h = 1 there is no 2 x 2 block at all, and the two forms must still agree on
            // what they write.
            std::vector<uint8_t> image(size_t(w) * h);
            for (auto& b : image)
                b = uint8_t(rng() % 64);
            // Bytes below 64 differ by at most 63, so a weight reaches at most 63² + 63² = 7938,
            // and 5000 still cuts within the possible range.
            for (const int32_t threshold : {0, 61, 5000})
                expectSameField(image.data(), w, h, threshold);
        }
}

} // namespace
