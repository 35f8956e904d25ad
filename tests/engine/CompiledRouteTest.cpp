/*
 * Checks the path a modulation route takes from its editable form to a change in a parameter
 * value. A ModRoute goes through compileRoute, which fixes its codes, clamps its numbers and bakes
 * its curve into a table. routeOffset then turns one source value into an offset, groupOffset
 * reads sources and sums the routes of one destination, and applyGroupOffset adds that sum to the
 * base value in normalised space. Expected results come from the curve formula or from small sums
 * worked by hand.
 */
#include "engine/CompiledRoute.h"
#include "common/AllocationCounter.h"
#include "core/ModRoute.h"
#include "core/Params.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace vtl {
namespace {

// Source and destination are fixed so that tests can expect source code 32 and destination code 7
// after compiling. The amount passes through unclamped, which lets a test hand over values outside
// -1..1.
ModRoute makeRoute(float amount, bool bipolar = false, float curve = 0.0f)
{
    ModRoute r;
    r.src = ModSrc::Lfo1;
    r.dst = "oscA_level";
    r.dstIndex = 7;
    r.amount = amount;
    r.bipolar = bipolar;
    r.curve = curve;
    return r;
}

TEST(CompiledRouteTest, PowerCurveMatchesItsFormulaWithExactEnds)
{
    for (float c : {-1.0f, -0.5f, 0.0f, 0.3f, 1.0f}) {
        float table[CompiledRoute::kTableSize];
        powerCurveTable(c, table);
        // The exponent is 2^(-3c): c = -1 gives 8, c = 0 gives 1 (a straight line) and c = 1 gives
        // 1/8.
        const double p = 1.0 / std::pow(2.0, 3.0 * c);
        // 0 and 1 are fixed points of any positive power, so the ends are compared exactly while
        // the inner points get a tolerance.
        EXPECT_EQ(table[0], 0.0f);
        EXPECT_EQ(table[64], 1.0f);
        for (int k = 1; k < 64; ++k)
            EXPECT_NEAR(table[k], std::pow(k / 64.0, p), 1e-6) << "c " << c << " k " << k;
    }
}

TEST(CompiledRouteTest, CompileClampsAndKeepsCodes)
{
    ModRoute r = makeRoute(3.0f, true);
    r.output = -0.5f;
    r.aux = ModSrc::None;
    r.auxInvert = true;
    // Route number 300 lies past the 256 shared slots: the full index is kept, and the slot wraps
    // to 44.
    const CompiledRoute c = compileRoute(r, 300);
    EXPECT_EQ(c.src, 32);
    EXPECT_EQ(c.aux, 0xFFFF);
    EXPECT_EQ(c.dst, 7);
    EXPECT_EQ(c.index, 300);
    EXPECT_EQ(c.slot(), 300 - 256);
    // An amount of 3 is clamped to 1 and an output of -0.5 to 0, so evaluation starts from bounded
    // factors.
    EXPECT_EQ(c.amount, 1.0f);
    EXPECT_EQ(c.output, 0.0f);
    EXPECT_EQ(c.bipolar, 1);
    EXPECT_EQ(c.auxInvert, 1);
    EXPECT_EQ(c.drawn, 0);

    // The same route is reused with an amount below the lower limit and with drawn points, which
    // must now replace the power curve in the table.
    r.amount = -7.0f;
    r.drawn.points = {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.5f}};
    const CompiledRoute d = compileRoute(r, 0);
    EXPECT_EQ(d.amount, -1.0f);
    EXPECT_EQ(d.drawn, 1);
    float baked[DrawnCurve::kTableSize];
    r.drawn.bake(baked);
    for (int k = 0; k < 65; ++k)
        EXPECT_EQ(d.curve[k], baked[k]);
}

// At x = k/64 the lookup hits a table point, so the result must equal the
// curve formula times amount and output exactly (up to float rounding).
TEST(CompiledRouteTest, OffsetFollowsCurveAmountAndOutputAtTablePoints)
{
    for (float c : {-0.7f, 0.0f, 0.6f}) {
        ModRoute r = makeRoute(0.8f, false, c);
        r.output = 0.5f;
        const CompiledRoute cr = compileRoute(r, 0);
        // For c = 0.6 the exponent is 2^-1.8, about 0.287, so the curve rises fast at first; for c
        // = -0.7 it is about 4.29 and rises late.
        const double p = 1.0 / std::pow(2.0, 3.0 * c);
        for (int k = 0; k <= 64; ++k) {
            const double x = k / 64.0;
            EXPECT_NEAR(routeOffset(cr, float(x), 0.0f), 0.5 * 0.8 * std::pow(x, p), 1e-6);
        }
        // Bipolar without a drawn curve mirrors the same curve around 0.5.
        r.bipolar = true;
        const CompiledRoute bp = compileRoute(r, 0);
        // Steps of 1/32 in b move x by 1/64, so both mirrored inputs still land on table points.
        // For b = 0.5 they are 0.75 and 0.25, and the offsets differ only in sign.
        for (int k = 0; k <= 32; ++k) {
            const double b = k / 32.0;
            EXPECT_NEAR(routeOffset(bp, float(0.5 + b / 2), 0.0f), 0.4 * std::pow(b, p), 1e-6);
            EXPECT_NEAR(routeOffset(bp, float(0.5 - b / 2), 0.0f), -0.4 * std::pow(b, p), 1e-6);
        }
    }
}

TEST(CompiledRouteTest, EdgeShapes)
{
    // Linear unipolar: x itself, clamped outside 0..1.
    const CompiledRoute lin = compileRoute(makeRoute(1.0f), 0);
    for (float x : {0.0f, 0.1f, 0.37f, 0.5f, 0.93f, 1.0f})
        EXPECT_NEAR(routeOffset(lin, x, 0.0f), x, 1e-6);
    EXPECT_EQ(routeOffset(lin, -0.3f, 0.0f), 0.0f);
    EXPECT_EQ(routeOffset(lin, 1.7f, 0.0f), 1.0f);
    // A NaN source has to end as no modulation; passed on, it would spoil the whole sum of its
    // group.
    EXPECT_EQ(routeOffset(lin, NAN, 0.0f), 0.0f);

    // Bipolar: 0 at rest, -/+ amount x output at the ends.
    ModRoute b = makeRoute(0.6f, true);
    b.output = 0.5f;
    const CompiledRoute bp = compileRoute(b, 0);
    EXPECT_NEAR(routeOffset(bp, 0.5f, 0.0f), 0.0f, 1e-7);
    EXPECT_NEAR(routeOffset(bp, 0.0f, 0.0f), -0.3f, 1e-6);
    EXPECT_NEAR(routeOffset(bp, 1.0f, 0.0f), 0.3f, 1e-6);

    // Bipolar with a drawn curve: the drawn value 0.5 maps to 0.
    ModRoute d = makeRoute(1.0f, true);
    // A flat curve at 0.5 shows that centring happens on the curve's result, not on x: otherwise
    // the offset would change along x.
    d.drawn.points = {{0.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}};
    const CompiledRoute dr = compileRoute(d, 0);
    for (float x : {0.0f, 0.3f, 1.0f})
        EXPECT_NEAR(routeOffset(dr, x, 0.0f), 0.0f, 1e-7);
}

TEST(CompiledRouteTest, AuxScalesLinearlyOrInvertedAndNoAuxLeavesUnscaled)
{
    ModRoute r = makeRoute(1.0f);
    // The aux value passed below is 0, yet the full 0.8 comes back, so a route without an aux
    // source must ignore that argument.
    const CompiledRoute none = compileRoute(r, 0);
    EXPECT_NEAR(routeOffset(none, 0.8f, 0.0f), 0.8f, 1e-6);

    r.aux = ModSrc::Macro1;
    const CompiledRoute aux = compileRoute(r, 0);
    r.auxInvert = true;
    const CompiledRoute inv = compileRoute(r, 0);
    // With a = 0.25 the plain route gives 0.8 * 0.25 = 0.2 and the inverted one 0.8 * 0.75 = 0.6.
    for (float a : {0.0f, 0.25f, 0.5f, 1.0f}) {
        EXPECT_NEAR(routeOffset(aux, 0.8f, a), 0.8f * a, 1e-6);
        EXPECT_NEAR(routeOffset(inv, 0.8f, a), 0.8f * (1.0f - a), 1e-6);
    }
}

TEST(CompiledRouteTest, SourceLookupAndSharedSlots)
{
    // Codes 0 to 100 index this array, except that 66 reads the random array at the route's slot.
    // Code 101 is just past the end and 0xFFFF means no source; both must give 0 without a read.
    std::array<float, 101> sources{};
    std::array<float, 256> random{};
    sources[32] = 0.25f;
    sources[100] = 0.9f;
    random[3] = 0.7f;
    EXPECT_EQ(routeSourceValue(32, 0, sources.data(), random.data()), 0.25f);
    EXPECT_EQ(routeSourceValue(100, 0, sources.data(), random.data()), 0.9f);
    EXPECT_EQ(routeSourceValue(66, 3, sources.data(), random.data()), 0.7f);
    EXPECT_EQ(routeSourceValue(101, 0, sources.data(), random.data()), 0.0f);
    EXPECT_EQ(routeSourceValue(0xFFFF, 0, sources.data(), random.data()), 0.0f);

    // Indices 3 and 259 share one random value and one live slot.
    ModRoute r = makeRoute(1.0f);
    r.src = ModSrc::Random;
    const CompiledRoute routes[] = {compileRoute(r, 3), compileRoute(r, 259)};
    std::array<float, 256> live{};
    const DestGroup g{7, 0, 2, 0};
    // The two offsets of 0.7 add up to 1.4: the group sum is not clamped here. The shared live
    // slot holds one route's 0.7, not the sum.
    EXPECT_NEAR(groupOffset(g, routes, sources.data(), random.data(), live.data()), 1.4f, 1e-6);
    EXPECT_NEAR(live[3], 0.7f, 1e-6);
    const DestGroup empty{7, 0, 0, 0};
    EXPECT_EQ(groupOffset(empty, routes, sources.data(), random.data(), live.data()), 0.0f);
}

TEST(CompiledRouteTest, GroupApplicationNormalisesSkewsAndSteps)
{
    auto spec = [](float lo, float hi, float skew, float step) {
        ParamSpec s;
        s.min = lo;
        s.max = hi;
        s.skew = skew;
        s.step = step;
        return s;
    };
    // Base and want are in the parameter's own units, while offset is a share of its normalised
    // range.
    struct Case {
        ParamSpec spec;
        float base, offset, want;
    };
    // For the skew 2 case, 50 of 100 normalises to 0.5, its square 0.25 plus the offset gives 0.5,
    // and the square root brings back about 70.71.
    const Case cases[] = {
        {spec(0, 100, 1, 0), 50, 0.25f, 75},
        {spec(0, 100, 2, 0), 50, 0.25f, float(100 * std::sqrt(0.5))}, // 0.5^2 + 0.25, back through ^(1/2)
        {spec(0, 100, 0.5f, 0), 25, 0.0f, 25},                        // no offset keeps the value
        {spec(-24, 24, 1, 1), 0, 0.1f, 5},                            // 4.8 snaps to 5
        {spec(0, 10, 1, 1), 0, 0.25f, 3},                             // 2.5 rounds away from zero
        {spec(-10, 0, 1, 1), -10, 0.75f, -2},                         // 7.5 steps above min -> 8
        {spec(0, 1, 1, 0), 0.5f, 4.0f, 1},                            // clamped at the top
        {spec(0, 1, 1, 0), 0.5f, -4.0f, 0},                           // and at the bottom
        {spec(0, 1, 3, 0), 0.0f, -0.2f, 0},                           // m = 0 skips the root
        {spec(3, 3, 1, 0), 3, 0.5f, 3},                               // empty range
        {spec(0, 1, 1, 0), 7.0f, -0.25f, 0.75f},                      // base clamped first
    };
    for (const Case& c : cases)
        EXPECT_NEAR(applyGroupOffset(c.spec, c.base, c.offset), c.want, 1e-4)
            << c.spec.min << ".." << c.spec.max << " skew " << c.spec.skew << " base " << c.base;

    // Two routes add before the sum meets the base: +0.6 and -0.5 on 0.9
    // give 1.0, where clamping each alone would give 0.5.
    ModRoute up = makeRoute(0.6f);
    ModRoute down = makeRoute(-0.5f);
    const CompiledRoute routes[] = {compileRoute(up, 0), compileRoute(down, 1)};
    std::array<float, 101> sources{};
    sources[32] = 1.0f;
    std::array<float, 256> random{};
    const ParamSpec unit = spec(0, 1, 1, 0);
    // Opened after routes and arrays exist, and read before the next float check, so the count
    // covers just the two evaluation calls.
    vtl::test::AllocationScope scope; // evaluation runs on the audio thread
    // A null live pointer is allowed and means that no per-route values are written out.
    const float o = groupOffset(DestGroup{7, 0, 2, 0}, routes, sources.data(), random.data(), nullptr);
    const float v = applyGroupOffset(unit, 0.9f, o);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_NEAR(v, 1.0f, 1e-6);
}

} // namespace
} // namespace vtl
