/*
 * Checks the lookup data behind the distortion: transfer curves baked from point lists, two sets
 * of single-cycle frames, and the default bar amplitudes for each character. Expected values are
 * recomputed in double precision from closed formulas and compared within small tolerances, while
 * exact comparison is kept for cases that must give identical results. The curve tests go through
 * bake(), which turns a flat list into one finished table, and tAt(), which gives the input level
 * belonging to a table index. The frame tests measure spectra with harmonic(), so they do not
 * depend on the phase of a harmonic.
 */
#include "fx/DistortionCurves.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace vtl::fx::dist {
namespace {

using Curve = std::array<float, kCurveSize>;

// Maps a table index to the input level it stands for: 0 gives -1, 512 gives 0, 768 gives 0.5 and
// 1024 gives 1.
double tAt(int i)
{
    return 2.0 * i / 1024.0 - 1.0;
}

// Points are flat triples of x, y and bend, so the count is the list size divided by 3. An empty
// list is passed as a null pointer with count 0.
Curve bake(const std::vector<float>& points, bool symmetric)
{
    Curve c{};
    bakeCurve(points.empty() ? nullptr : points.data(), int(points.size() / 3), symmetric, c.data());
    return c;
}

TEST(DistortionCurves, DefaultCurvesFollowTanh)
{
    const Curve sym = bake({}, true);
    const Curve asym = bake({}, false);
    EXPECT_EQ(sym[512], 0.0f);
    EXPECT_FLOAT_EQ(sym[1024], 1.0f);
    EXPECT_FLOAT_EQ(asym[0], -0.7f);
    for (int i = 0; i < kCurveSize; ++i) {
        const double t = tAt(i);
        EXPECT_NEAR(sym[size_t(i)], std::tanh(2.0 * t) / std::tanh(2.0), 1e-6) << i;
        // The asymmetric default has a steeper, lower negative half: it ends at -0.7 instead of
        // -1, and both halves meet at 0 when t is 0.
        const double a = t >= 0.0 ? std::tanh(2.0 * t) / std::tanh(2.0) : 0.7 * std::tanh(3.0 * t) / std::tanh(3.0);
        EXPECT_NEAR(asym[size_t(i)], a, 1e-6) << i;
    }
    // One valid point, only invalid points, or only left points on a symmetric curve: the default.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(bake({0.5f, 0.5f, 0.0f}, true), sym);
    EXPECT_EQ(bake({nan, 0.0f, 0.0f, 0.2f, INFINITY, 0.0f}, false), asym);
    EXPECT_EQ(bake({-1.0f, 1.0f, 0.0f, -0.5f, -1.0f, 0.0f, -0.1f, 0.3f, 0.0f}, true), sym);
}

TEST(DistortionCurves, StraightSegmentsAndFlatEnds)
{
    const Curve identity = bake({0, 0, 0, 1, 1, 0}, true);
    EXPECT_EQ(identity[0], -1.0f);
    for (int i = 0; i < kCurveSize; ++i)
        EXPECT_NEAR(identity[size_t(i)], tAt(i), 1e-6) << i;

    const Curve ramp = bake({-0.5f, 0.2f, 0, 0.5f, 0.8f, 0}, false);
    for (int i = 0; i < kCurveSize; ++i) {
        const double t = tAt(i);
        // Between the points the slope is (0.8 - 0.2) / (0.5 + 0.5) = 0.6; outside them the
        // nearest end value is held.
        const double want = t <= -0.5 ? 0.2 : t >= 0.5 ? 0.8 : 0.2 + 0.6 * (t + 0.5);
        EXPECT_NEAR(ramp[size_t(i)], want, 1e-6) << i;
    }
    // Out-of-range values are clamped: x to -1..1, y to -1.5..1.5.
    const Curve clamped = bake({-3, -9, 0, 5, 9, 0}, false);
    EXPECT_FLOAT_EQ(clamped[0], -1.5f);
    EXPECT_FLOAT_EQ(clamped[1024], 1.5f);
    // After clamping, the line runs from (-1, -1.5) to (1, 1.5), so its middle passes through 0.
    EXPECT_NEAR(clamped[512], 0.0f, 1e-6f);
}

TEST(DistortionCurves, BendFollowsTheExponential)
{
    const Curve bent = bake({0, 0, 1, 1, 1, 0}, true);
    // A bend of 1 means an exponent of 5. Subtracting 1 above and below the fraction pins the
    // segment to 0 at its start and 1 at its end.
    const double e5 = std::exp(5.0) - 1.0;
    for (int i = 512; i < kCurveSize; ++i) {
        const double u = tAt(i);
        EXPECT_NEAR(bent[size_t(i)], (std::exp(5.0 * u) - 1.0) / e5, 1e-6) << i;
        EXPECT_NEAR(bent[size_t(1024 - i)], -bent[size_t(i)], 1e-7) << i;
    }
    // Halfway along, the bent segment is still low: (e^2.5 - 1) / (e^5 - 1) = 11.18 / 147.41,
    // about 0.0759.
    EXPECT_NEAR(bent[768], 0.0759, 5e-4);
    // Bends beyond 1 are clamped to 1.
    EXPECT_EQ(bake({0, 0, 7, 1, 1, 0}, true), bent);
}

TEST(DistortionCurves, OrderEqualXAndIgnoredPoints)
{
    // Points arrive in any order and are sorted by x; a point with the same x
    // as an earlier one goes after it, and the later y is reached at once.
    const Curve step = bake({1, 1, 0, 0.5f, 0.9f, 0, 0, 0, 0, 0.5f, 0.2f, 0}, false);
    EXPECT_NEAR(step[768], 0.9f, 1e-6f); // t = 0.5 itself ends the first segment
    // One index past the jump the second segment has begun at 0.2: t is about 0.50195, which gives
    // about 0.2031.
    EXPECT_NEAR(step[769], 0.2 + 0.8 * (tAt(769) - 0.5) / 0.5, 1e-5);
    EXPECT_NEAR(step[600], 0.9 * tAt(600) / 0.5, 1e-5);
    // Index 300 lies left of the first point at x = 0, so that point's y is held.
    EXPECT_EQ(step[300], 0.0f);

    // 64 valid points on a line; a 65th far off it and non-finite triples change nothing.
    std::vector<float> line;
    for (int k = 0; k < 64; ++k) {
        const float x = float(k) / 63.0f;
        line.insert(line.end(), {x, 0.5f * x, 0.0f});
    }
    const Curve want = bake(line, true);
    std::vector<float> more = line;
    // Appended last, this is the 65th valid point. The non-finite triples go in near the front, so
    // if they used up places in the limit of 64, the end of the line would be lost and the curves
    // would differ. Offsets 30 and 3 are multiples of 3 and keep the triples aligned.
    more.insert(more.end(), {0.3f, 1.5f, 0.0f});
    more.insert(more.begin() + 30, {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f});
    more.insert(more.begin() + 3, {0.7f, 1.0f, INFINITY});
    EXPECT_EQ(bake(more, true), want);
    EXPECT_NEAR(want[1024], 0.5f, 1e-6f);
}

// Peak of a DFT bin of one 2048-sample frame.
double harmonic(const float* frame, int k)
{
    // Bin k makes exactly k cycles in the frame, so whole harmonics do not leak into each other.
    // The factor 2 / kFrameSize turns the sum into an amplitude.
    double re = 0.0, im = 0.0;
    for (int j = 0; j < kFrameSize; ++j) {
        const double phi = 2.0 * std::numbers::pi * k * j / kFrameSize;
        re += frame[j] * std::cos(phi);
        im += frame[j] * std::sin(phi);
    }
    return 2.0 * std::hypot(re, im) / kFrameSize;
}

TEST(DistortionCurves, StockTablesArePeakNormalisedWithTheirSpectra)
{
    const float* first = stockTable();
    const float* second = stockTable2();
    ASSERT_EQ(first, stockTable()); // built once
    for (const float* table : {first, second})
        for (int f = 0; f < kFrames; ++f) {
            float peak = 0.0f;
            for (int j = 0; j < kFrameSize; ++j)
                peak = std::max(peak, std::abs(table[f * kFrameSize + j]));
            EXPECT_NEAR(peak, 1.0f, 1e-6f) << f;
        }
    // Harmonic k against the fundamental: the roll-off times the formant bump.
    for (int f : {0, 7, 15}) {
        // The frame number sweeps the spectrum. Frame 0 has A = 0 and no bump; frame 15 has e =
        // 6.6, c = 12 and A = 2.5, which lifts harmonic 12 by a factor of 3.5.
        const double m = f / 15.0, e = 0.6 + 6.0 * m, c = 3.0 + 9.0 * m, A = 2.5 * m;
        auto amp = [&](int k) {
            return std::exp((1.0 - k) / e) * (1.0 + A * std::exp(-0.5 * std::pow((k - c) / 1.5, 2))) / k;
        };
        const float* frame = first + f * kFrameSize;
        // Dividing by the fundamental cancels the unknown gain of the peak normalisation.
        for (int k : {2, 3, 5, 12})
            EXPECT_NEAR(harmonic(frame, k) / harmonic(frame, 1), amp(k) / amp(1), 1e-4) << f << " " << k;
        EXPECT_NEAR(harmonic(frame, 30), 0.0, 1e-5);
    }
    // The second table has odd harmonics only.
    for (int f : {0, 15}) {
        const float* frame = second + f * kFrameSize;
        const double e = 1.0 + 10.0 * f / 15.0;
        EXPECT_NEAR(harmonic(frame, 3) / harmonic(frame, 1), std::exp(-2.0 / e) / 3.0, 1e-4);
        EXPECT_NEAR(harmonic(frame, 2), 0.0, 1e-5);
        EXPECT_NEAR(harmonic(frame, 4), 0.0, 1e-5);
    }
}

TEST(DistortionCurves, DefaultBarsPerCharacter)
{
    std::array<float, kBars> a{}, b{};
    auto bars = [&](int c) {
        // Filling with 9 first exposes entries that defaultBars() leaves unwritten, since the
        // zeros expected below must then really have been stored. Index n belongs to harmonic n +
        // 1, so a[14] is 1 / 15.
        a.fill(9.0f);
        b.fill(9.0f);
        defaultBars(c, a.data(), b.data());
    };
    bars(0);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(a[1], 0.5f);
    EXPECT_EQ(a[2], 0.25f);
    EXPECT_EQ(b[1], 0.2f);
    EXPECT_EQ(b[2], 0.5f);
    EXPECT_EQ(a[3], 0.0f);
    bars(1);
    EXPECT_EQ(a[6], 0.08571429f); // 0.6 / 7
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(b[3], 0.3f);
    bars(2);
    EXPECT_EQ(a[14], 1.0f / 15.0f);
    EXPECT_EQ(a[15], 0.0f);
    EXPECT_FLOAT_EQ(b[2], 0.5f / std::sqrt(3.0f));
    bars(3);
    EXPECT_EQ(a[15], 1.0f / 16.0f);
    EXPECT_EQ(a[2], 0.0f);
    bars(4);
    EXPECT_EQ(b[1], -0.5f);
    EXPECT_EQ(b[2], 1.0f / 3.0f);
    bars(5);
    EXPECT_FLOAT_EQ(a[5], 0.8f / std::sqrt(6.0f));
    EXPECT_EQ(b[4], 0.5f);
    EXPECT_EQ(b[5], 0.0f);
    bars(6);
    EXPECT_FLOAT_EQ(a[9], 0.07f);
    EXPECT_EQ(a[10], 0.0f);
    bars(7);
    const auto beyondA = a, beyondB = b;
    EXPECT_EQ(a[8], 0.35f);
    EXPECT_EQ(a[7], 0.0f);
    EXPECT_EQ(b[9], 0.4f);
    // Numbers outside the known characters, negative ones included, must give the same bars as
    // character 7.
    for (int other : {9, -1, 100}) {
        bars(other);
        EXPECT_EQ(a, beyondA) << other;
        EXPECT_EQ(b, beyondB) << other;
    }
}

} // namespace
} // namespace vtl::fx::dist
