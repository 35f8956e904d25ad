/*
 * Follows pattern data from JSON text to baked playback tables. The reader tests feed malformed
 * input and expect clamped or default values instead of errors, and the writer test checks that a
 * round trip reproduces the same JSON. The table tests then bake patch data, including data that
 * never went through the reader, so the bake has to repeat the limits on points, paths and chains
 * itself. Baked curves are compared with lfoStockValue and lfoPointsEval at the same positions.
 */
#include "mod/LfoPattern.h"
#include "LfoTestUtil.h"
#include "mod/LfoTables.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

using namespace vtl::mod;
using vtl::Json;

namespace {

// Parses a literal and marks the test as failed if the text is not valid JSON, so a typo in a
// literal is not mistaken for a reader default.
Json parse(const char* text)
{
    bool ok = false;
    Json j = Json::parse(text, &ok);
    EXPECT_TRUE(ok) << text;
    return j;
}

using vtl::test::pt;

// LfoTables is large; keep it off the stack.
std::unique_ptr<LfoTables> baked(const LfoPatchData& d)
{
    auto t = std::make_unique<LfoTables>();
    t->bake(d);
    return t;
}

} // namespace

TEST(LfoPatternJsonTest, ReaderClampsAndDefaults)
{
    // Shapes round to the nearest number and are clamped to 0 to 10; text counts as 0. The value
    // -1e300 does not fit an int, so the limit has to be applied before the conversion.
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"shape": 12.4})")).shape, 10);
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"shape": 6.5})")).shape, 7);
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"shape": "Saw"})")).shape, 0);
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"shape": -1e300})")).shape, 0);

    const LfoPattern a = LfoPattern::fromJson(parse(R"({"points": [[0.5, 2, 3]]})"));
    ASSERT_EQ(a.points.size(), 1u);
    EXPECT_EQ(a.points[0].x, 0.5f);
    EXPECT_EQ(a.points[0].y, 1.0f);
    EXPECT_EQ(a.points[0].bend, 1.0f);
    EXPECT_EQ(a.points[0].xSource, -1);
    EXPECT_EQ(a.points[0].ySource, -1);

    // A full point is x, y, bend, then source and amount for x, then the same for y. Source 101 is
    // out of range and becomes -1, meaning none.
    const LfoPattern b = LfoPattern::fromJson(parse(R"({"points": [[0.2,0.3,0,5,0.5,101,1], "x", [0.1, "y"]]})"));
    ASSERT_EQ(b.points.size(), 3u);
    EXPECT_EQ(b.points[0].xSource, 5);
    EXPECT_EQ(b.points[0].xAmount, 0.5f);
    EXPECT_EQ(b.points[0].ySource, -1);
    EXPECT_EQ(b.points[1].x, 0.2f); // a non-array element is a default point, raised to the x before it
    EXPECT_EQ(b.points[1].y, 0.5f);
    EXPECT_EQ(b.points[2].x, 0.2f); // 0.1 raised to 0.2
    EXPECT_EQ(b.points[2].y, 0.5f); // a non-number entry keeps the default
    // Only elements of more than six entries carry sources.
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"points": [[0.2,0.3,0,5,0.5,7]]})")).points[0].xSource, -1);
    // Numbers far beyond the int range must also come out as no source, so they need a range test
    // before the conversion.
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"points": [[0.2,0.3,0,-1e20,0.5,1e20,1]]})")).points[0].xSource, -1);

    // A loopback of the wrong type reads as 0, while a missing one means none and reads as -1.
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"loopback": "x"})")).loopback, 0.0f);
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({})")).loopback, -1.0f);
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"loopback": 3})")).loopback, 1.0f);

    // Bits saturate at the int limits, and fractions are rounded.
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"bits": 1e12})")).bits, INT_MAX);
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"bits": -1e12})")).bits, INT_MIN);
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"bits": 33926.4})")).bits, 33926);

    // A path is a flat list of x, y pairs, so the odd third entry is dropped. Inside a whole pair,
    // text reads as 0. An object is taken by its size, and its two members give two zeros.
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"path": [0.1, 0.2, "z"]})")).path, (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"path": [0.1, "z", 0.3, 0.4]})")).path,
              (std::vector<float>{0.1f, 0.0f, 0.3f, 0.4f}));
    EXPECT_EQ(LfoPattern::fromJson(parse(R"({"path": {"a": 1, "b": 2}})")).path, (std::vector<float>{0.0f, 0.0f}));

    std::string many = R"({"shape": 7, "points": [)";
    for (int i = 0; i < 200; ++i) {
        if (i > 0)
            many += ',';
        many += '[';
        // Writes x falling from 1, so the rule that no x may lie below the one before lifts all
        // later points to 1. Only the first 128 of the 200 are kept.
        many += std::to_string(1.0 - i / 200.0);
        many += ",0.5]";
    }
    many += "]}";
    const LfoPattern m = LfoPattern::fromJson(parse(many.c_str()));
    ASSERT_EQ(m.points.size(), 128u);
    for (size_t i = 1; i < m.points.size(); ++i)
        EXPECT_GE(m.points[i].x, m.points[i - 1].x);
}

TEST(LfoPatternJsonTest, WriterAndRoundTrip)
{
    // Fields still at their default are left out of the JSON, apart from the shape.
    EXPECT_EQ(LfoPattern().toJson().toString(), R"({"shape":0})");

    LfoPattern p;
    p.shape = int(LfoShape::Custom);
    p.points = {pt(0.0f, 0.25f, 0.5f), pt(0.5f, 1.0f), pt(1.0f, 0.0f, -0.25f)};
    p.points[1].ySource = 33;
    p.points[1].yAmount = -0.5f;
    p.path = {0.125f, 0.5f, 0.75f, 0.25f};
    p.loopback = 0.25f;
    p.bits = 33926;
    p.name = "Wobble";
    const Json j = p.toJson();
    // A point without sources is written with three entries. A single source is enough to bring
    // all seven, matching the length at which the reader looks for sources.
    EXPECT_EQ(j.get("points")[0].size(), 3u);
    EXPECT_EQ(j.get("points")[1].size(), 7u);
    bool ok = false;
    const LfoPattern r = LfoPattern::fromJson(Json::parse(j.toString(), &ok));
    ASSERT_TRUE(ok);
    // Comparing the JSON covers each written field at once; the chosen values are exact binary
    // fractions, so the trip through text can lose nothing.
    EXPECT_EQ(r.toJson(), j);
    EXPECT_EQ(r.points[1].ySource, 33);
    EXPECT_EQ(r.points[1].yAmount, -0.5f);
    EXPECT_EQ(r.points[1].xSource, -1);
    EXPECT_EQ(r.name, "Wobble");

    LfoPatchData d;
    d.slots[3] = p;
    d.current = 3;
    d.chain = {3, 0, 11};
    d.gridLevel = 16;
    d.gridTime = 4;
    d.snap = true;
    const Json dj = d.toJson();
    const LfoPatchData back = LfoPatchData::fromJson(Json::parse(dj.toString(), &ok));
    ASSERT_TRUE(ok);
    EXPECT_EQ(back.toJson(), dj);
    EXPECT_EQ(back.chain, (std::vector<int>{3, 0, 11}));
    EXPECT_TRUE(back.snap);
}

TEST(LfoPatternJsonTest, PatchDataReader)
{
    // Chain entries outside the slots (15 and -1) and text are dropped, 2.4 rounds to 2, and
    // repeats are kept, since a slot may play twice.
    const LfoPatchData a = LfoPatchData::fromJson(parse(R"({"current": 4, "chain": [3, 15, -1, 3, "x", 2.4]})"));
    EXPECT_EQ(a.current, 4);
    EXPECT_EQ(a.chain, (std::vector<int>{3, 3, 2}));
    // A chain that is present but has no usable entry falls back to the current slot. A missing
    // chain falls back to slot 0, whatever current says.
    EXPECT_EQ(LfoPatchData::fromJson(parse(R"({"current": 4, "chain": []})")).chain, (std::vector<int>{4}));
    EXPECT_EQ(LfoPatchData::fromJson(parse(R"({"current": 4, "chain": 7})")).chain, (std::vector<int>{4}));
    EXPECT_EQ(LfoPatchData::fromJson(parse(R"({"current": 4})")).chain, (std::vector<int>{0}));
    EXPECT_EQ(LfoPatchData::fromJson(parse(R"({"chain": [1,1,1,1,1,1,1,1,1,1]})")).chain.size(), 8u);
    EXPECT_EQ(LfoPatchData::fromJson(parse(R"({"current": 99})")).current, 11);
    EXPECT_EQ(LfoPatchData::fromJson(parse(R"({"current": "3"})")).current, 0);

    // The grid values are clamped to their limits, here 2 and 32. A number other than 0 turns snap
    // on, and text leaves it off.
    const LfoPatchData g = LfoPatchData::fromJson(parse(R"({"gridLevel": 1, "gridTime": 40.6, "snap": 2})"));
    EXPECT_EQ(g.gridLevel, 2);
    EXPECT_EQ(g.gridTime, 32);
    EXPECT_TRUE(g.snap);
    EXPECT_FALSE(LfoPatchData::fromJson(parse(R"({"snap": "yes"})")).snap);

    // A slot that is not an object stays at its defaults without shifting the ones after it.
    const LfoPatchData s = LfoPatchData::fromJson(parse(R"({"slots": [{"shape": 2}, 5, {"shape": 4}]})"));
    EXPECT_EQ(s.slots[0].shape, 2);
    EXPECT_EQ(s.slots[1].shape, 0);
    EXPECT_EQ(s.slots[2].shape, 4);
    EXPECT_EQ(s.slots[3].shape, 0);
}

TEST(LfoTablesTest, DefaultDataBakesSines)
{
    const auto t = baked(LfoPatchData());
    EXPECT_EQ(t->chainLength, 1);
    EXPECT_EQ(t->chain[0], 0);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(t->shapes[size_t(i)], 0);
        EXPECT_EQ(t->loopbacks[size_t(i)], -1.0f);
        EXPECT_TRUE(t->paths[size_t(i)].empty());
        // Entry j stands for x = j / 1023, so the last entry is exactly x = 1. As 1023 = 31 * 33,
        // the stride of 31 tests both ends.
        for (int j = 0; j < 1024; j += 31)
            ASSERT_NEAR(t->tables[size_t(i)][size_t(j)], lfoStockValue(LfoShape::Sine, j / 1023.0f), 1e-7f);
    }
}

TEST(LfoTablesTest, TablesMatchPointEvaluation)
{
    LfoPatchData d;
    d.slots[0].shape = int(LfoShape::Custom);
    // The y of 1.4 tests where the limit applies: the curve is evaluated first and clamped
    // afterwards. The segment from (0.3, 0.2) therefore reaches 1 at x = 0.633, where clamping the
    // point first would give only 0.733.
    d.slots[0].points = {pt(0.0f, 0.1f, 0.7f), pt(0.3f, 0.9f, -0.6f), pt(0.3f, 0.2f), pt(0.8f, 1.4f), pt(1.0f, 0.0f)};
    d.slots[1].shape = int(LfoShape::Custom); // no points: plays a sine
    d.slots[2].shape = int(LfoShape::Square);
    d.slots[3].shape = int(LfoShape::Lorenz);
    d.slots[4].shape = int(LfoShape::Custom);
    d.slots[4].points = {pt(0.6f, 0.5f), pt(0.2f, 0.1f), pt(1.5f, 0.9f)};
    d.slots[4].points[1].xSource = 40;
    d.slots[4].points[1].xAmount = 0.0f; // a source without amount does not count
    d.slots[5].shape = int(LfoShape::Custom);
    d.slots[5].points = {pt(0.0f, 0.5f), pt(1.0f, 0.5f)};
    // Both a source and an amount other than 0 are needed for a slot to count as modulated.
    d.slots[5].points[0].ySource = 2;
    d.slots[5].points[0].yAmount = 0.3f;
    const auto t = baked(d);

    const auto& p0 = d.slots[0].points;
    for (int j = 0; j < 1024; ++j) {
        const float x = j / 1023.0f;
        const float want = std::clamp(lfoPointsEval(p0.data(), int(p0.size()), x), 0.0f, 1.0f);
        ASSERT_FLOAT_EQ(t->tables[0][size_t(j)], want) << j;
        ASSERT_FLOAT_EQ(t->tables[1][size_t(j)], lfoStockValue(LfoShape::Sine, x));
        ASSERT_FLOAT_EQ(t->tables[2][size_t(j)], lfoStockValue(LfoShape::Square, x));
        // Lorenz has no fixed curve over a cycle, so its table holds a sine, yet the slot keeps
        // its own shape number. A Custom slot without points differs: it is changed to Sine
        // outright.
        ASSERT_FLOAT_EQ(t->tables[3][size_t(j)], lfoStockValue(LfoShape::Sine, x));
    }
    EXPECT_EQ(t->shapes[0], int(LfoShape::Custom));
    EXPECT_EQ(t->shapes[1], int(LfoShape::Sine));
    EXPECT_EQ(t->shapes[3], int(LfoShape::Lorenz));
    // Baked points are clamped and ordered.
    EXPECT_EQ(t->pointCounts[4], 3);
    // The x values 0.6, 0.2 and 1.5 become 0.6, 0.6 and 1: a low x is raised to the one before and
    // not sorted, as in the reader.
    EXPECT_EQ(t->points[4][0].x, 0.6f);
    EXPECT_EQ(t->points[4][1].x, 0.6f);
    EXPECT_EQ(t->points[4][2].x, 1.0f);
    EXPECT_FALSE(t->modulated[4]);
    EXPECT_TRUE(t->modulated[5]);

    LfoPatchData big;
    big.slots[0].shape = int(LfoShape::Custom);
    for (int i = 0; i < 200; ++i)
        big.slots[0].points.push_back(pt(i / 199.0f, 0.5f));
    EXPECT_EQ(baked(big)->pointCounts[0], 128);
}

TEST(LfoTablesTest, PathsAndChains)
{
    LfoPatchData d;
    d.slots[0].shape = int(LfoShape::Path);
    // Three numbers hold just one whole pair. For a Path slot that is too little and the default
    // path takes over, whereas the Sine slot below keeps its single pair, repeated 256 times.
    d.slots[0].path = {0.1f, 0.2f, 0.3f};
    d.slots[1].shape = int(LfoShape::Sine);
    d.slots[1].path = {0.1f, 0.2f, 0.3f};
    d.slots[2].shape = int(LfoShape::Path);
    d.slots[2].path = {0, 0, 1, 0, 1, 1, 0, 1};
    d.slots[3].shape = int(LfoShape::Path); // no path at all: the default path
    d.chain = {3, 15, -1, 3};
    const auto t = baked(d);

    const std::vector<float> def = lfoDefaultPath();
    // Paths are resampled to 256 pairs, stored as 512 floats.
    ASSERT_EQ(t->paths[0].size(), 512u);
    EXPECT_NEAR(t->paths[0][0], def[0], 1e-6f);
    EXPECT_NEAR(t->paths[0][1], def[1], 1e-6f);
    EXPECT_EQ(t->paths[3], t->paths[0]);
    ASSERT_EQ(t->paths[1].size(), 512u);
    for (size_t k = 0; k < 256; ++k) {
        ASSERT_EQ(t->paths[1][2 * k], 0.1f);
        ASSERT_EQ(t->paths[1][2 * k + 1], 0.2f);
    }

    // The square outline is walked at equal steps of 1/64.
    const auto& sq = t->paths[2];
    auto pair = [&](size_t k) { return std::pair<float, float>(sq[2 * k], sq[2 * k + 1]); };
    EXPECT_EQ(pair(0), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(pair(64), std::make_pair(1.0f, 0.0f));
    EXPECT_EQ(pair(128), std::make_pair(1.0f, 1.0f));
    EXPECT_EQ(pair(192), std::make_pair(0.0f, 1.0f));
    EXPECT_FLOAT_EQ(pair(255).first, 0.0f);
    EXPECT_FLOAT_EQ(pair(255).second, 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(pair(32).first, 0.5f);

    // The bake filters the chain as the reader does: 15 and -1 go, and both 3s stay.
    EXPECT_EQ(t->chainLength, 2);
    EXPECT_EQ(t->chain[0], 3);
    EXPECT_EQ(t->chain[1], 3);

    // With no valid entry left, or none to begin with, the chain is just the current slot, so
    // chainLength stays at least 1.
    LfoPatchData e;
    e.current = 6;
    e.chain = {20};
    const auto te = baked(e);
    EXPECT_EQ(te->chainLength, 1);
    EXPECT_EQ(te->chain[0], 6);
    e.chain.clear();
    EXPECT_EQ(baked(e)->chain[0], 6);
}
