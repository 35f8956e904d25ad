/*
 * Checks how a shape, kept as a flat list of x, y and bend floats, is evaluated at a phase,
 * repaired into normal form, and filled in by library names, random generators and lane defaults.
 * Results are checked in two ways: unpacked and compared point by point, or evaluated and compared
 * by height. The generator tests rebuild the expected result from a second Rng started at the same
 * state, so the number and order of random draws are fixed along with the values.
 */
#include "common/TestConstants.h"
#include "core/Rng.h"
#include "flow/ShapeLibrary.h"
#include "flow/ShapePoints.h"
#include "flow/ShaperData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using vtl::flow::evalShape;
using vtl::flow::LaneKind;
using vtl::flow::Pt;
using vtl::flow::ShaperLane;

namespace {

using vtl::test::kPi;

std::vector<Pt> ptsOf(const ShaperLane& lane)
{
    return vtl::flow::unpack(lane.points);
}

// GoogleTest's fatal assertions can't be used in a function that returns a value, so an unknown
// name is only reported and the caller carries on with whatever the lane then holds.
ShaperLane libraryLane(const std::string& name, uint32_t seed = 1)
{
    ShaperLane l;
    EXPECT_TRUE(vtl::flow::makeLibraryShape(name, l, seed)) << name;
    return l;
}

void expectPoints(const std::vector<Pt>& got, const std::vector<Pt>& want, const std::string& what)
{
    // Stops the loop from indexing want out of range. It ends only this helper; the calling test
    // continues.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-6) << what << " point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-6) << what << " point " << i;
        EXPECT_NEAR(got[i].bend, want[i].bend, 1e-6) << what << " point " << i;
    }
}

// Normal form: x ascending from exactly 0 to exactly 1, values in range.
void expectNormalForm(const std::vector<Pt>& pts, const std::string& what)
{
    ASSERT_GE(pts.size(), 2u) << what;
    EXPECT_EQ(pts.front().x, 0.0f) << what;
    EXPECT_EQ(pts.back().x, 1.0f) << what;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(pts[i - 1].x, pts[i].x) << what << " point " << i;
        }
        EXPECT_TRUE(pts[i].y >= 0.0f && pts[i].y <= 1.0f) << what << " point " << i;
        EXPECT_TRUE(pts[i].bend >= -1.0f && pts[i].bend <= 1.0f) << what << " point " << i;
    }
}

} // namespace

// The control maps to k = 2 * curve - 1, the stored bend is added, and progress along a rising
// segment is raised to 2^(-3k). Curve 0.75 gives k = 0.5 and an exponent of about 0.354, so phase
// 0.25 reads about 0.61.
TEST(EvalShapeTest, ClosedForm)
{
    const std::vector<float> rise{0, 0, 0, 1, 1, 0};
    const std::vector<float> fall{0, 1, 0, 1, 0, 0};
    const std::vector<float> bent{0, 0, 0.5f, 1, 1, 0};
    struct Case {
        const std::vector<float>* points;
        float phase;
        float curve;
        double expected;
    };
    // Phases outside 0 to 1 read the nearest end, a NaN phase reads the start, and a NaN curve
    // acts as the neutral 0.5. On the falling list the exponent is 2^(3k) instead. In the bent
    // list a stored 0.5 and the k of -0.5 from curve 0.25 cancel out to a straight line.
    const Case cases[] = {
        {&rise, 0.25f, 0.5f, 0.25},
        {&rise, 0.25f, 1.0f, std::pow(0.25, 1.0 / 8.0)},
        {&rise, 0.25f, 0.0f, std::pow(0.25, 8.0)},
        {&rise, 0.25f, 0.75f, std::pow(0.25, std::pow(2.0, -1.5))},
        {&rise, 0.25f, 3.0f, std::pow(0.25, 1.0 / 8.0)}, // k clamped to 1
        {&rise, -3.0f, 1.0f, 0.0},
        {&rise, 7.0f, 0.0f, 1.0},
        {&rise, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0},
        {&rise, 0.25f, std::numeric_limits<float>::quiet_NaN(), 0.25},
        // A falling segment bows above its chord for a positive k too.
        {&fall, 0.25f, 1.0f, 1.0 - std::pow(0.25, 8.0)},
        {&fall, 0.25f, 0.0f, 1.0 - std::pow(0.25, 1.0 / 8.0)},
        // The stored bend and the curve control add.
        {&bent, 0.5f, 0.5f, std::pow(0.5, std::pow(2.0, -1.5))},
        {&bent, 0.5f, 0.25f, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(evalShape(*c.points, c.phase, c.curve), c.expected, 1e-6)
            << "phase " << c.phase << " curve " << c.curve;
}

TEST(EvalShapeTest, ShortListsAndJumps)
{
    EXPECT_EQ(evalShape({}, 0.3f, 0.5f), 0.5f);
    EXPECT_EQ(evalShape({0.2f, 0.9f}, 0.3f, 0.5f), 0.5f);
    for (float phase : {0.0f, 0.3f, 1.0f})
        EXPECT_EQ(evalShape({0.3f, 0.8f, 0.0f}, phase, 0.9f), 0.8f);
    EXPECT_EQ(evalShape({0.3f, 1.8f, 0.0f}, 0.5f, 0.5f), 1.0f);

    // Two points share x = 0.5. Just before it the curve still holds 1, and exactly on it the
    // later point in the list wins, giving 0.
    const std::vector<float> jump{0, 1, 0, 0.5f, 1, 0, 0.5f, 0, 0, 1, 0, 0};
    EXPECT_EQ(evalShape(jump, 0.49f, 0.5f), 1.0f);
    EXPECT_EQ(evalShape(jump, 0.5f, 0.5f), 0.0f);
    // Out-of-range stored values are clamped on the way out.
    EXPECT_EQ(evalShape({0, -2, 0, 1, -2, 0}, 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(evalShape({0, 0.2f, 0, 0.5f, 0.4f, 0}, 0.9f, 0.5f), 0.4f);
}

TEST(NormaliseTest, Examples)
{
    struct Case {
        std::vector<Pt> in;
        std::vector<Pt> out;
    };
    // A missing end is added with bend 0 at the height of the nearest point, so the lone point at
    // 0.4 grows to three and its bend of 2 is clamped to 1. Unsorted points are put in x order
    // before the ends are added.
    const Case cases[] = {
        {{}, {{0, 0.5f, 0}, {1, 0.5f, 0}}},
        {{{0.4f, 0.7f, 2}}, {{0, 0.7f, 0}, {0.4f, 0.7f, 1}, {1, 0.7f, 0}}},
        {{{0.6f, 1, 0}, {0.2f, 0, 0}}, {{0, 0, 0}, {0.2f, 0, 0}, {0.6f, 1, 0}, {1, 1, 0}}},
        // Equal x keep their order; ends beyond the range are pinned.
        {{{-0.5f, 0.2f, 0}, {0.5f, 1, 0}, {0.5f, 0, -3}, {1.5f, 2, 0}},
         {{0, 0.2f, 0}, {0.5f, 1, 0}, {0.5f, 0, -1}, {1, 1, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<Pt> pts = c.in;
        vtl::flow::normalise(pts);
        expectPoints(pts, c.out, "normalise of " + std::to_string(c.in.size()) + " points");
    }
}

TEST(ShapeLibraryTest, GroupsAndEveryShape)
{
    struct Lib {
        bool time;
        std::vector<std::string> groups;
        size_t shapes;
    };
    const Lib libs[] = {
        {false, {"Basic", "Gates", "Curves", "Steps"}, 27},
        {true, {"Speed", "Stutter", "Tape"}, 12},
    };
    for (const Lib& lib : libs) {
        const auto& groups = vtl::flow::shapeLibrary(lib.time);
        ASSERT_EQ(groups.size(), lib.groups.size());
        size_t count = 0;
        for (size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(groups[g].name, lib.groups[g]);
            for (const std::string& name : groups[g].shapes) {
                ++count;
                ShaperLane l;
                l.on = true;
                ASSERT_TRUE(vtl::flow::makeLibraryShape(name, l, 7)) << name;
                EXPECT_EQ(l.shape, name);
                EXPECT_TRUE(l.on) << name;
                EXPECT_LE(l.points.size(), 130u * 3) << name;
                expectNormalForm(ptsOf(l), name);
            }
        }
        EXPECT_EQ(count, lib.shapes);
    }
    EXPECT_EQ(vtl::flow::shapeLibrary(false)[0].shapes[0], "Sine");
    EXPECT_EQ(vtl::flow::shapeLibrary(true)[2].shapes[4], "Half + back");
}

TEST(ShapeLibraryTest, BuiltShapes)
{
    // All three points at x = 0 stay in the list, in order. Evaluation takes the last of them, so
    // the shape starts at 1.
    expectPoints(ptsOf(libraryLane("Square")), {{0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0.5f, 1, 0}, {0.5f, 0, 0}, {1, 0, 0}},
                 "Square");
    // The cycle is cut into eighths, with only the fifth and sixth at 1. Where those two meet, at
    // 0.625, the heights run 1, 0, 1 at the same x, so the evaluated curve does not drop there.
    expectPoints(vtl::flow::unpack(vtl::flow::defaultShape(LaneKind::Rep)),
                 {{0, 0, 0},
                  {0.125f, 0, 0},
                  {0.25f, 0, 0},
                  {0.375f, 0, 0},
                  {0.5f, 0, 0},
                  {0.5f, 1, 0},
                  {0.625f, 1, 0},
                  {0.625f, 0, 0},
                  {0.625f, 1, 0},
                  {0.75f, 1, 0},
                  {0.75f, 0, 0},
                  {0.875f, 0, 0},
                  {1, 0, 0}},
                 "REP default");
    std::vector<Pt> stairs;
    for (int i = 0; i < 8; ++i) {
        const float y = 1.0f - 0.125f * float(i);
        stairs.push_back({0.125f * float(i), y, 0});
        stairs.push_back({0.125f * float(i + 1), y, 0});
    }
    expectPoints(ptsOf(libraryLane("Stutter 1/8")), stairs, "Stutter 1/8");
    expectPoints(ptsOf(libraryLane("Exp down")), {{0, 1, -0.8f}, {1, 0, 0}}, "Exp down");

    const std::vector<Pt> tape = ptsOf(libraryLane("Tape stop"));
    ASSERT_EQ(tape.size(), 33u);
    EXPECT_EQ(tape.back().x, 1.0f);
    // The end point carries the formula's value at 0.999999 instead of at 1, about 0.500001. A
    // float can hold that difference, so the check below can tell it from 0.5.
    EXPECT_FLOAT_EQ(tape.back().y, float(1.0 - 0.5 * 0.999999 * 0.999999));
    EXPECT_NE(tape.back().y, 0.5f);
}

TEST(ShapeLibraryTest, SampledShapesFollowTheirFormulas)
{
    struct Case {
        const char* name;
        int steps;
        double (*f)(double);
    };
    // The stairs divide by 7 so that eight treads span 0 to 1. At x = 1 the quotient becomes 8/7,
    // which is why both formulas need a clamp.
    const Case cases[] = {
        {"Sine", 24, [](double x) { return 0.5 + 0.5 * std::sin(2 * kPi * x); }},
        {"Bounce", 48, [](double x) { return (1 - 0.6 * x) * std::fabs(std::cos(2 * kPi * x * (x + 1))); }},
        {"Breath", 24, [](double x) { return std::pow(std::sin(kPi * x), 2.0); }},
        {"Stairs up", 64, [](double x) { return std::min(1.0, std::floor(8 * x) / 7); }},
        {"Stairs down", 64, [](double x) { return std::max(0.0, 1 - std::floor(8 * x) / 7); }},
    };
    for (const Case& c : cases) {
        const std::vector<Pt> pts = ptsOf(libraryLane(c.name));
        ASSERT_EQ(pts.size(), size_t(c.steps + 1)) << c.name;
        for (int i = 0; i <= c.steps; ++i) {
            const double x = double(i) / c.steps;
            EXPECT_NEAR(pts[size_t(i)].x, x, 1e-7) << c.name << " " << i;
            EXPECT_NEAR(pts[size_t(i)].y, c.f(x), 1e-6) << c.name << " " << i;
            EXPECT_EQ(pts[size_t(i)].bend, 0.0f) << c.name << " " << i;
        }
    }
}

TEST(ShapeLibraryTest, NamesAndSeeds)
{
    ShaperLane l;
    l.points = {0, 0.3f, 0, 1, 0.3f, 0};
    l.shape = "Mine";
    l.on = true;
    const ShaperLane before = l;
    // Names match exactly, case included, and a name that randomShape gives a lane is not always
    // one the library accepts. A refused name must leave points, name and flag as they were.
    EXPECT_FALSE(vtl::flow::makeLibraryShape("sine", l, 1));
    EXPECT_FALSE(vtl::flow::makeLibraryShape("Random flat", l, 1));
    EXPECT_EQ(l, before);

    // Seeds 0 and 1 give the same points for these two shapes. Random gate treats 0 as a seed of
    // its own, starting from state 17.
    EXPECT_EQ(libraryLane("Random steps", 0).points, libraryLane("Random steps", 1).points);
    EXPECT_EQ(libraryLane("Random curve", 0).points, libraryLane("Random curve", 1).points);
    EXPECT_EQ(libraryLane("Random gate", 99).points, libraryLane("Random gate", 99).points);
    EXPECT_NE(libraryLane("Random steps", 5).points, libraryLane("Random steps", 6).points);
    EXPECT_EQ(libraryLane("Random steps", 5).shape, "Random steps");
    EXPECT_EQ(ptsOf(libraryLane("Random steps", 5)).size(), 33u);
    EXPECT_EQ(ptsOf(libraryLane("Random curve", 5)).size(), 9u);
}

TEST(ShapeLibraryTest, RandomShapeCounts)
{
    struct Case {
        int kind;
        int count;
        size_t points;
        const char* name;
    };
    // Counts are held to 2 through 64 and kinds to 0 through 2. A flat step takes two points, a
    // curved one takes one, and a closing point follows: 500 flat steps become 64 and give 129
    // points, while -4 curved steps become 2 and give 3.
    const Case cases[] = {
        {0, 1, 5, "Random flat"},  {0, 500, 129, "Random flat"}, {0, 16, 33, "Random flat"},
        {1, 1, 3, "Random curve"}, {1, 500, 65, "Random curve"}, {1, -4, 3, "Random curve"},
        {-1, 3, 7, "Random flat"}, {9, 2, 0, "Random both"},
    };
    for (const Case& c : cases) {
        ShaperLane l;
        l.on = true;
        vtl::flow::randomShape(l, c.kind, c.count, 12345);
        EXPECT_EQ(l.shape, c.name) << c.kind << " " << c.count;
        EXPECT_TRUE(l.on);
        // A mixed shape chooses flat or curved for each step, so its size depends on the seed; 0
        // marks a row without a fixed size.
        if (c.points > 0) {
            EXPECT_EQ(ptsOf(l).size(), c.points) << c.kind << " " << c.count;
        }
        expectNormalForm(ptsOf(l), c.name);
    }
}

// The generators start from the 32-bit seeds the shapes form, zero-extended.
TEST(ShapeLibraryTest, RandomShapeFollowsItsGenerator)
{
    struct Case {
        uint32_t seed;
        uint64_t state; // seed * 0x85EBCA77 + 3, modulo 2^32
    };
    // The sum has to wrap at 32 bits before it becomes the 64-bit state: seed 7 gives 15727757636
    // in full and 2842855748 after wrapping.
    const Case cases[] = {{7, 2842855748u}, {1, 2246822522u}, {0, 3}};
    for (const Case& c : cases)
        for (int kind = 0; kind <= 2; ++kind) {
            vtl::Rng rng(c.state);
            const int n = 12;
            std::vector<Pt> want;
            for (int i = 0; i < n; ++i) {
                const float x = float(i) / float(n);
                // Only kind 2 spends a draw here, because the short circuit skips uniform() for
                // the others. The height comes next, and a curved step then draws its bend. One
                // extra or missing draw shifts every value after it.
                const bool flat = kind == 0 || (kind == 2 && rng.uniform() < 0.5f);
                const float y = rng.uniform();
                if (flat) {
                    want.push_back({x, y, 0});
                    // A flat step ends 0.0005 before the next one starts, so the first of 12 stops
                    // near 0.08283 and a steep ramp follows.
                    want.push_back({float(i + 1) / float(n) - 0.0005f, y, 0});
                } else {
                    want.push_back({x, y, (2 * rng.uniform() - 1) * 0.8f});
                }
            }
            want.push_back({1, want.front().y, 0});
            ShaperLane l;
            vtl::flow::randomShape(l, kind, n, c.seed);
            expectPoints(ptsOf(l), want, "seed " + std::to_string(c.seed) + " kind " + std::to_string(kind));
        }
}

TEST(ShapeLibraryTest, RandomGateFollowsItsGenerator)
{
    struct Case {
        uint32_t seed;
        uint64_t state; // seed * 0x9E3779B1 + 17, modulo 2^32
    };
    const Case cases[] = {{7, 1401181160u}, {1, 2654435778u}, {0, 17}};
    for (const Case& c : cases) {
        vtl::Rng rng(c.state);
        std::string pattern;
        for (int i = 0; i < 16; ++i)
            pattern += rng.uniform() < 0.55f ? 'x' : '.';
        // The first step is forced open only after its draw is spent, so the later steps and the
        // duty keep their places in the sequence.
        pattern[0] = 'x';
        const double duty = 0.5 + 0.4 * rng.uniform();
        const std::vector<float> points = libraryLane("Random gate", c.seed).points;
        for (int i = 0; i < 16; ++i) {
            // Probes the middle of the open part and of the closed part, away from the edges. With
            // a duty of 0.7, step 0 is read at 0.35/16 and 0.85/16.
            const float open = float((i + 0.5 * duty) / 16);
            const float closed = float((i + 0.5 * (duty + 1)) / 16);
            EXPECT_EQ(evalShape(points, open, 0.5f), pattern[size_t(i)] == 'x' ? 1.0f : 0.0f)
                << "seed " << c.seed << " step " << i;
            EXPECT_EQ(evalShape(points, closed, 0.5f), 0.0f) << "seed " << c.seed << " step " << i;
        }
    }
}

TEST(ShapeLibraryTest, DefaultShapes)
{
    for (int k = 0; k < vtl::flow::kNumLaneKinds; ++k) {
        const LaneKind kind = LaneKind(k);
        const std::vector<Pt> pts = vtl::flow::unpack(vtl::flow::defaultShape(kind));
        expectNormalForm(pts, "kind " + std::to_string(k));
        if (kind == LaneKind::Vol) {
            for (int g = 0; g < 8; ++g) {
                EXPECT_EQ(evalShape(vtl::flow::defaultShape(kind), (g + 0.25f) / 8, 0.5f), 1.0f) << g;
                EXPECT_EQ(evalShape(vtl::flow::defaultShape(kind), (g + 0.75f) / 8, 0.5f), 0.0f) << g;
            }
        } else if (kind == LaneKind::Time) {
            expectPoints(pts, {{0, 1, 0}, {1, 1, 0}}, "TIME");
        } else if (kind != LaneKind::Rep) {
            // The remaining kinds share a raised cosine that goes from 0 to 1 at the middle and
            // back. Rep is skipped because BuiltShapes lists its points.
            ASSERT_EQ(pts.size(), 17u) << k;
            for (int i = 0; i <= 16; ++i) {
                EXPECT_NEAR(pts[size_t(i)].x, i / 16.0, 1e-7);
                EXPECT_NEAR(pts[size_t(i)].y, 0.5 - 0.5 * std::cos(2 * kPi * i / 16.0), 1e-6);
            }
        }
    }
}
