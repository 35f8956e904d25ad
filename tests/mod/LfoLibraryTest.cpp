/*
 * Pins the built-in LFO library: its order, names, groups and shapes, and the points its builders
 * produce. Patterns are checked either point by point or by reading their level through
 * lfoPointsEval at chosen places within a step. The gate builder is also called directly with
 * small step strings, which shows the point layout the library's gates share. The last test runs
 * the other way, from a pattern back to a name, and needs the drawn library entries to be
 * distinguishable from one another.
 */
#include "mod/LfoLibrary.h"
#include "LfoTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vtl::mod;

namespace {

using vtl::test::expectPoints;

// Looks an entry up by name and returns a reference into the library. An unknown name records a
// failure and falls back to the first entry, so the caller still has something valid to read while
// the test goes on.
const LfoLibraryEntry& entry(const std::string& name)
{
    for (const LfoLibraryEntry& e : lfoLibrary())
        if (e.name == name)
            return e;
    ADD_FAILURE() << "no entry " << name;
    return lfoLibrary().front();
}

float valueAt(const LfoPattern& p, float x)
{
    return lfoPointsEval(p.points.data(), int(p.points.size()), x);
}

// The level of each of `count` equal steps, read in the middle of the step.
std::vector<float> stepLevels(const LfoPattern& p, int count, int first)
{
    // count sets the width of a step and first how many steps are read from the start: 32 and 5
    // read x = 0.5/32 up to 4.5/32. The middle keeps the reading away from the edges, where two
    // points share an x.
    std::vector<float> levels;
    for (int i = 0; i < first; ++i)
        levels.push_back(valueAt(p, (float(i) + 0.5f) / float(count)));
    return levels;
}

// Wraps points in an unnamed Custom pattern, so that lfoEarnedName has to go by the points and not
// by the shape number.
LfoPattern drawn(std::vector<LfoPoint> points)
{
    LfoPattern p;
    p.shape = int(LfoShape::Custom);
    p.points = std::move(points);
    return p;
}

} // namespace

TEST(LfoLibraryTest, EveryEntryByNameGroupShapeAndPointCount)
{
    // One expected entry; group is an index into the list of group names below. Rows are compared
    // by position, so inserting or moving a library entry means changing the table at the same
    // place.
    struct Row {
        const char* name;
        int group;
        LfoShape shape;
        size_t points;
    };
    const LfoShape C = LfoShape::Custom;
    const Row rows[] = {
        {"Sine", 0, LfoShape::Sine, 9},
        {"Triangle", 0, LfoShape::Tri, 3},
        {"Saw Up", 0, LfoShape::Saw, 2},
        {"Saw Down", 0, LfoShape::SawDown, 2},
        {"Square", 0, LfoShape::Square, 4},
        {"Pulse 25", 0, C, 4},
        {"Pulse 10", 0, C, 4},
        {"Half Sine", 0, C, 33},
        {"Exp Rise", 0, C, 2},
        {"Exp Fall", 0, C, 2},
        {"Soft Rise", 0, C, 2},
        {"Soft Fall", 0, C, 2},
        {"Plateau", 0, C, 4},
        {"Stairs Up", 0, C, 8},
        {"Gate 1/4", 1, C, 16},
        {"Gate 1/8", 1, C, 32},
        {"Gate 1/16", 1, C, 64},
        {"Trance Gate Lift", 1, C, 40},
        {"Trance Gate Drive", 1, C, 44},
        {"Trance Gate Glide", 1, C, 36},
        {"Offbeat 8ths", 1, C, 18},
        {"Offbeat 16ths", 1, C, 18},
        {"Dotted Gate", 1, C, 24},
        {"Three Against Four", 1, C, 32},
        {"Five Pulse", 1, C, 20},
        {"Clave Three Two", 1, C, 20},
        {"Clave Two Three", 1, C, 22},
        {"Tresillo", 1, C, 12},
        {"Stutter Gate", 1, C, 72},
        {"Half Bar Gate", 1, C, 8},
        {"Broken Kick", 2, C, 32},
        {"Snare Chop", 2, C, 26},
        {"Shuffle Chop", 2, C, 64},
        {"Half-Time Chop", 2, C, 12},
        {"Rolling Fill", 2, C, 96},
        {"Ghost Notes", 2, C, 48},
        {"Stab Break", 2, C, 16},
        {"Backbeat Cut", 2, C, 56},
        {"Skip Step", 2, C, 28},
        {"Triplet Roll", 2, C, 52},
        {"Drop Fill", 2, C, 24},
        {"Double-Time Chop", 2, C, 112},
        {"Stop Start", 2, C, 40},
        {"Rubber Shuffle", 2, C, 88},
        {"Crushed Sine", 3, C, 16},
        {"Glitch Scatter", 3, C, 56},
        {"Tape Halt", 3, C, 3},
        {"Cassette Wobble", 3, C, 49},
        {"Stair Down", 3, C, 16},
        {"Bit Count", 3, C, 24},
        {"Random Stutter", 3, C, 48},
        {"Micro Bursts", 3, C, 40},
        {"Ratchet", 3, C, 88},
        {"Granular Spray", 3, C, 40},
        {"Bounce Decay", 3, C, 8},
        {"Spiral In", 3, C, 65},
        {"Wonky Saw", 3, C, 8},
        {"Digital Rain", 3, C, 28},
        {"Pump 1/4", 4, C, 8},
        {"Pump 1/2", 4, C, 4},
        {"Pump 1/8", 4, C, 16},
        {"Pump 1/16", 4, C, 32},
        {"Soft Duck 1/4", 4, C, 12},
        {"Soft Duck 1/8", 4, C, 24},
        {"Hard Slam 1/4", 4, C, 12},
        {"Hard Slam 1/2", 4, C, 6},
        {"Triplet Pump", 4, C, 6},
        {"Reverse Pump", 4, C, 8},
        {"Long Breath", 4, C, 2},
        {"Offbeat Pump", 4, C, 10},
    };
    const std::vector<std::string> groups{"Basic", "Rhythmic", "Breakbeat", "IDM", "Sidechain"};
    EXPECT_EQ(lfoLibraryGroups(), groups);

    const auto& lib = lfoLibrary();
    // Must stop the test on a mismatch, since the loop indexes rows by the library's size.
    ASSERT_EQ(lib.size(), std::size(rows));
    for (size_t i = 0; i < lib.size(); ++i) {
        const LfoLibraryEntry& e = lib[i];
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(e.name, r.name);
        EXPECT_EQ(e.pattern.name, r.name);
        EXPECT_EQ(e.group, groups[size_t(r.group)]);
        EXPECT_EQ(e.pattern.shape, int(r.shape));
        EXPECT_EQ(e.pattern.points.size(), r.points);
        // A library entry is only a curve with a name: loopback, bits and path keep the values
        // that mean nothing was set.
        EXPECT_EQ(e.pattern.loopback, -1.0f);
        EXPECT_EQ(e.pattern.bits, 0);
        EXPECT_TRUE(e.pattern.path.empty());
        EXPECT_EQ(e.pattern.points.front().x, 0.0f);
        EXPECT_EQ(e.pattern.points.back().x, 1.0f);
        // A stock entry carries its shape number and also the matching stock points, so both ways
        // of reading it agree.
        if (r.shape != C) {
            EXPECT_EQ(e.pattern.points, lfoStockPoints(r.shape));
        }
    }
}

TEST(LfoLibraryTest, TranceGateLiftPoints)
{
    // Found by position on purpose, which ties index 17 to this name as well.
    const LfoLibraryEntry& e = lfoLibrary()[17];
    EXPECT_EQ(e.name, "Trance Gate Lift");
    EXPECT_EQ(e.group, "Rhythmic");
    // Hits on these sixteenths, each high for 3/4 of its step.
    const int hits[] = {0, 2, 3, 5, 7, 8, 10, 11, 13, 15};
    std::vector<LfoPoint> want;
    for (size_t k = 0; k < std::size(hits); ++k) {
        // Four points per hit: up at s, held for 0.75/16 = 0.046875, down at the same x, then low
        // until the next hit or the end. Rests add no points, so hit 0 runs low from 0.046875 to
        // 0.125, and ten hits give the 40 points listed in the table above.
        const float s = hits[k] / 16.0f;
        const float next = k + 1 < std::size(hits) ? hits[k + 1] / 16.0f : 1.0f;
        want.insert(
            want.end(),
            {plainPoint(s, 1), plainPoint(s + 0.046875f, 1), plainPoint(s + 0.046875f, 0), plainPoint(next, 0)});
    }
    expectPoints(e.pattern.points, want);
}

TEST(LfoLibraryTest, GateLevelsAndDuty)
{
    const auto& glide = entry("Trance Gate Glide").pattern;
    // An x is a full hit, a dot a rest, and a digit a level in ninths, so 6 is 6/9 = 0.667.
    // Reading at 0.4 and 0.9 of a step falls on either side of the drop.
    const std::string glideSteps = "x..x6.x.x..x6.x6";
    for (int i = 0; i < 16; ++i) {
        const float hitLevel = glideSteps[size_t(i)] == 'x' ? 1.0f : glideSteps[size_t(i)] == '6' ? 0.666667f : 0.0f;
        EXPECT_NEAR(valueAt(glide, (i + 0.4f) / 16.0f), hitLevel, 1e-6f) << i;
        EXPECT_EQ(valueAt(glide, (i + 0.9f) / 16.0f), 0.0f) << i;
    }
    // Duty 1: a hit stays high to the end of its step.
    for (const auto& [name, pattern] :
         {std::pair{"Backbeat Cut", "xxxx.xxxxxxx.xxx"}, {"Stop Start", "xxxxxx......xxxx"}}) {
        const LfoPattern& p = entry(name).pattern;
        for (int i = 0; i < 16; ++i) {
            const float want = pattern[i] == 'x' ? 1.0f : 0.0f;
            // Reading just inside both edges shows that the level neither drops early nor leaks
            // into the next step.
            EXPECT_EQ(valueAt(p, (i + 0.02f) / 16.0f), want) << name << i;
            EXPECT_EQ(valueAt(p, (i + 0.98f) / 16.0f), want) << name << i;
        }
    }
    // The random pattern reads as stated, with hits high for 55 % of a step.
    const auto& stutter = entry("Random Stutter").pattern;
    const std::string stutterSteps = "xxx.....x.....x...x.xx...xxx.x..";
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(valueAt(stutter, (i + 0.5f) / 32.0f), stutterSteps[size_t(i)] == 'x' ? 1.0f : 0.0f) << i;
        EXPECT_EQ(valueAt(stutter, (i + 0.6f) / 32.0f), 0.0f) << i;
    }
}

TEST(LfoLibraryTest, GateConstructor)
{
    // Two steps of width 0.5 at duty 0.5: the hit is high for 0.25, and the low stretch then
    // covers the rest of its own step and the empty one.
    expectPoints(lfolib::gate("x.", 0.5f),
                 {plainPoint(0, 1), plainPoint(0.25f, 1), plainPoint(0.25f, 0), plainPoint(1, 0)});
    // At duty 1 the low stretch between neighbouring hits has no width, yet each hit still writes
    // its four points. That leaves four points stacked at 0.5, whose order carries the fall and
    // the new rise.
    expectPoints(lfolib::gate("xx", 1.0f),
                 {plainPoint(0, 1), plainPoint(0.5f, 1), plainPoint(0.5f, 0), plainPoint(0.5f, 0), plainPoint(0.5f, 1),
                  plainPoint(1, 1), plainPoint(1, 0), plainPoint(1, 0)});
    // Only a small x and the digits 1 to 9 count as hits. A capital X, a zero and other characters
    // are rests, and a string of rests alone gives a flat line at 0.
    expectPoints(lfolib::gate("0X.,-!", 0.5f), {plainPoint(0, 0), plainPoint(1, 0)});
    expectPoints(lfolib::gate("91", 0.5f),
                 {plainPoint(0, 1), plainPoint(0.25f, 1), plainPoint(0.25f, 0), plainPoint(0.5f, 0),
                  plainPoint(0.5f, 0.111111f), plainPoint(0.75f, 0.111111f), plainPoint(0.75f, 0), plainPoint(1, 0)});
    // An empty string and a null pointer both give no points at all, unlike a string of rests.
    // custom then pins the ends of the empty list, which yields the flat line at 0.5 below.
    EXPECT_TRUE(lfolib::gate("", 0.5f).empty());
    EXPECT_TRUE(lfolib::gate(nullptr, 0.5f).empty());
    const LfoPattern flat = lfolib::custom(lfolib::gate("", 0.5f), "Empty");
    expectPoints(flat.points, {plainPoint(0, 0.5f), plainPoint(1, 0.5f)});
    EXPECT_EQ(flat.name, "Empty");
    EXPECT_EQ(flat.shape, int(LfoShape::Custom));
}

TEST(LfoLibraryTest, SeededLevels)
{
    // steps is the grid the entry is built on, and first the expected levels of its opening steps.
    struct Case {
        const char* name;
        int steps;
        std::vector<float> first;
    };
    // These literals hold the generated levels fixed. Changing how the entries are generated, or
    // in what order their values are drawn, shows up here even when the point counts in the table
    // still match.
    const Case cases[] = {
        {"Glitch Scatter", 32, {0.630042f, 0.058335f, 0.0f, 0.0f, 0.0f}},
        {"Granular Spray", 24, {0.5f, 0.75f, 0.75f, 0.0f}},
        {"Digital Rain", 16, {0.125f, 0.59375f, 0.7875f, 0.53125f}},
    };
    for (const Case& c : cases) {
        const auto levels = stepLevels(entry(c.name).pattern, c.steps, int(c.first.size()));
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_NEAR(levels[i], c.first[i], 1e-6f) << c.name << " " << i;
    }
}

TEST(LfoLibraryTest, RuleBuiltShapes)
{
    const auto& ratchet = entry("Ratchet").pattern.points;
    ASSERT_EQ(ratchet.size(), 88u);
    int highs = 0;
    for (const LfoPoint& p : ratchet)
        highs += p.y == 1.0f;
    EXPECT_EQ(highs, 44); // two per pulse: 22 pulses
    // The first pulse takes a quarter of the cycle and is high for half of it.
    expectPoints({ratchet.begin(), ratchet.begin() + 4},
                 {plainPoint(0, 1), plainPoint(0.125f, 1), plainPoint(0.125f, 0), plainPoint(0.25f, 0)});

    // Each bounce is 0.6 times as high as the one before (1, 0.6, 0.36, 0.216) and each half
    // bounce 0.7 times as long (0.2, 0.14, 0.098). Falls bend by -0.6 and rises by 0.6. The last
    // fall does not follow the ratio: it stretches to x = 1 to close the cycle. The tolerance is
    // wider because these positions are sums of products.
    expectPoints(entry("Bounce Decay").pattern.points,
                 {plainPoint(0, 1, -0.6f), plainPoint(0.2f, 0, 0.6f), plainPoint(0.4f, 0.6f, -0.6f),
                  plainPoint(0.54f, 0, 0.6f), plainPoint(0.68f, 0.36f, -0.6f), plainPoint(0.778f, 0, 0.6f),
                  plainPoint(0.876f, 0.216f, -0.6f), plainPoint(1, 0)},
                 1e-5f);

    // The arch covers points 0 to 16 with its peak halfway, at point 8; everything after it rests
    // at 0.
    const auto& half = entry("Half Sine").pattern.points;
    for (size_t i = 16; i < half.size(); ++i)
        EXPECT_EQ(half[i].y, 0.0f) << i;
    EXPECT_NEAR(half[8].y, 1.0f, 1e-6f);
}

TEST(LfoLibraryTest, PumpShapes)
{
    const auto& offbeat = entry("Offbeat Pump").pattern.points;
    // The unshifted pump's value at 0.875: a bend-0.5 recovery halfway through.
    const float wrap = float(std::pow(0.5, std::exp2(-1.5)));
    EXPECT_NEAR(wrap, 0.782654f, 1e-6f);
    ASSERT_EQ(offbeat.size(), 10u);
    // The piece of recovery cut off by the seam starts with bend 0, so it runs straight from wrap
    // to 1 before the drop at 0.125.
    expectPoints({offbeat.begin(), offbeat.begin() + 3},
                 {plainPoint(0, wrap), plainPoint(0.125f, 1), plainPoint(0.125f, 0, 0.5f)});
    EXPECT_NEAR(offbeat.back().y, wrap, 1e-6f);
    EXPECT_EQ(offbeat.back().x, 1.0f);

    expectPoints(entry("Long Breath").pattern.points, {plainPoint(0, 0.2f, -0.3f), plainPoint(1, 1)});
    const auto& soft = entry("Soft Duck 1/4").pattern.points;
    // The dip goes down to 0.5 rather than 0 and is reached at 0.015, after which the level
    // recovers over the rest of the beat.
    expectPoints({soft.begin(), soft.begin() + 3},
                 {plainPoint(0, 1, 0.3f), plainPoint(0.015f, 0.5f, 0.3f), plainPoint(0.25f, 1)});
    const auto& slam = entry("Hard Slam 1/4").pattern.points;
    // The level is held at 0 until 0.075, three tenths of the beat, before the sharply bent
    // recovery begins.
    expectPoints({slam.begin(), slam.begin() + 3},
                 {plainPoint(0, 0), plainPoint(0.075f, 0, 0.8f), plainPoint(0.25f, 1)});

    // Mirrored in time: each beat starts high and falls with bend -0.5.
    const auto& reverse = entry("Reverse Pump").pattern.points;
    // The sign of the bend turns with the direction, the same rule that lfoFlipHorizontal follows.
    expectPoints({reverse.begin(), reverse.begin() + 3},
                 {plainPoint(0, 1, -0.5f), plainPoint(0.25f, 0), plainPoint(0.25f, 1, -0.5f)});
}

TEST(LfoLibraryTest, EarnedNames)
{
    // A shape other than Custom is named from its number alone. That name can differ from the
    // library's: the shape Tri earns "Tri", while the same curve drawn as points earns "Triangle"
    // further down.
    LfoPattern tri;
    tri.shape = int(LfoShape::Tri);
    EXPECT_EQ(lfoEarnedName(tri), "Tri");
    LfoPattern other;
    // Numbers outside the known shapes, such as -1, fall back to "Custom" instead of failing.
    for (const auto& [shape, name] : {std::pair{0, "Sine"},
                                      {3, "Saw Down"},
                                      {5, "S&H"},
                                      {8, "Path"},
                                      {10, "Rossler"},
                                      {11, "Custom"},
                                      {-1, "Custom"}}) {
        other.shape = shape;
        EXPECT_EQ(lfoEarnedName(other), name) << shape;
    }

    EXPECT_EQ(lfoEarnedName(drawn({plainPoint(0, 0), plainPoint(0.5f, 1), plainPoint(1, 0)})), "Triangle");
    // The quarter pulse with an adjustable floor, used to find the matching tolerance: a y that is
    // off by 0.0019 still matches the library entry and one off by 0.0021 does not.
    const auto pulse = [](float low) {
        return drawn({plainPoint(0, 1), plainPoint(0.25f, 1), plainPoint(0.25f, low), plainPoint(1, low)});
    };
    EXPECT_EQ(lfoEarnedName(pulse(0.0f)), "Pulse 25");
    EXPECT_EQ(lfoEarnedName(pulse(0.0019f)), "Pulse 25");
    EXPECT_EQ(lfoEarnedName(pulse(0.0021f)), "Custom");

    // No points, a single point and a flat line match no entry. The stock sine drawn as points
    // earns only "Custom" too, although the library's Sine entry holds the same points.
    EXPECT_EQ(lfoEarnedName(drawn({})), "Custom");
    EXPECT_EQ(lfoEarnedName(drawn({plainPoint(0.3f, 0.7f)})), "Custom");
    EXPECT_EQ(lfoEarnedName(drawn({plainPoint(0, 0.5f), plainPoint(1, 0.5f)})), "Custom");
    EXPECT_EQ(lfoEarnedName(drawn(lfoStockPoints(LfoShape::Sine))), "Custom");

    // Every drawn entry is told apart from the entries before it.
    for (const LfoLibraryEntry& e : lfoLibrary()) {
        // Stock entries are skipped because their earned name comes from the shape number and need
        // not equal the entry's name.
        if (e.pattern.shape == int(LfoShape::Custom)) {
            EXPECT_EQ(lfoEarnedName(e.pattern), e.name);
        }
    }
}
