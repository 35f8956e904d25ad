#include "sampler/ChopAnalysis.h"

#include "ChopSignals.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using vtl::SampleData;
using vtl::chop::ChopSlice;
using vtl::chop::LayerData;
using vtl::test::silentSample;
namespace chop = vtl::chop;

namespace {

std::vector<std::pair<int, int>> bounds(const LayerData& layer)
{
    std::vector<std::pair<int, int>> b;
    for (const ChopSlice& s : layer.slices)
        b.emplace_back(s.start, s.end);
    return b;
}

LayerData layerWithCuts(const std::vector<int>& starts, int total)
{
    LayerData layer;
    layer.slices = chop::slicesFromStarts(starts, total);
    return layer;
}

} // namespace

TEST(ChopEditsTest, SnapInSilencePicksTheNearestGridPoint)
{
    const SampleData s = silentSample(48000);
    struct Case {
        int position, radius, expected;
    };
    // The grid runs from lo = max(p - radius, 0) in steps of 4; a tie takes the earlier point.
    const Case cases[] = {
        {1000, 10, 998},    // 990, 994, 998 | 1002: tie, earlier
        {1001, 10, 999},    // 991, 995, 999 | 1003
        {3, 10, 4},         // lo 0
        {-50, 10, 0},       // clamped to 0
        {60000, 10, 47997}, // clamped to 47999; lo 47989, hi 47999
        {1001, 0, 1001},    // no radius: the clamped position
        {-5, 0, 0},
        {99999, 0, 47999},
        {500, -3, 500}, // an empty window gives the clamped position
        {1000, INT_MAX, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chop::snapToQuiet(s, c.position, c.radius), c.expected) << c.position << " r " << c.radius;

    EXPECT_EQ(chop::snapToQuiet(SampleData(), 77, 10), 77);
    EXPECT_EQ(chop::snapToQuiet(SampleData(), -7, 10), 0);
}

TEST(ChopEditsTest, SnapFindsAGapInNoise)
{
    // Loud noise with silence from 10000 to 10199 in both channels; the 120-frame energy
    // window first fits in the gap at 10060, the first grid point (9420 + 4j) there.
    SampleData s = silentSample(20000);
    s.numChannels = 2;
    vtl::Rng rng(11);
    for (int i = 0; i < s.numFrames; ++i)
        s.left[size_t(i)] = i >= 10000 && i < 10200 ? 0.0f : rng.bipolar();
    s.right = s.left;
    EXPECT_EQ(chop::snapToQuiet(s, 9900, 480), 10060);
    EXPECT_EQ(chop::snapToQuiet(s, 10300, 480), 10140);

    // Noise only on the right: a mono reading ignores it, a stereo one finds the gap.
    SampleData right = silentSample(20000);
    right.right = s.right;
    EXPECT_EQ(chop::snapToQuiet(right, 9900, 480), 9900);
    right.numChannels = 2;
    EXPECT_EQ(chop::snapToQuiet(right, 9900, 480), 10060);
}

TEST(ChopEditsTest, AddCut)
{
    const SampleData s = silentSample(48000);
    LayerData layer;
    chop::addCut(layer, s, 1000);
    EXPECT_EQ(bounds(layer), (std::vector<std::pair<int, int>>{{0, 1000}, {1000, 48000}}));

    // On a boundary, or before the start, nothing changes.
    for (int p : {1000, 0, -20}) {
        LayerData same = layer;
        chop::addCut(same, s, p);
        EXPECT_EQ(same, layer) << p;
    }

    // The right-hand part keeps the settings but not the key.
    layer.slices[1].pitch = 3.0f;
    layer.slices[1].volume = 0.5f;
    layer.slices[1].reverse = true;
    layer.slices[1].stretchMode = 2;
    layer.slices[1].key = 64;
    chop::addCut(layer, s, 20000);
    ASSERT_EQ(layer.slices.size(), 3u);
    ChopSlice expected = layer.slices[1];
    expected.start = 20000;
    expected.end = 48000;
    expected.key = -1;
    EXPECT_EQ(layer.slices[2], expected);
    EXPECT_EQ(layer.slices[1].end, 20000);
    EXPECT_EQ(layer.slices[1].key, 64);

    // An empty sample gives no slice to cut.
    LayerData empty;
    chop::addCut(empty, SampleData(), 10);
    EXPECT_TRUE(empty.slices.empty());
}

TEST(ChopEditsTest, MoveAndDeleteCuts)
{
    const SampleData s = silentSample(48000);
    const LayerData start = layerWithCuts({1000, 2000}, 48000);
    struct Move {
        int index, position;
        std::vector<std::pair<int, int>> expected;
    };
    const Move moves[] = {
        {2, 500, {{0, 1000}, {1000, 1001}, {1001, 48000}}},  // not before the previous start
        {2, 1000, {{0, 1000}, {1000, 1001}, {1001, 48000}}}, // onto the previous start
        {1, 5000, {{0, 1999}, {1999, 2000}, {2000, 48000}}}, // not past the moved slice's end
        {1, 1500, {{0, 1500}, {1500, 2000}, {2000, 48000}}}, // in between
        {0, 1500, {{0, 1000}, {1000, 2000}, {2000, 48000}}}, // slice 0's start is no cut
        {3, 1500, {{0, 1000}, {1000, 2000}, {2000, 48000}}}, // past the end
        {-1, 1500, {{0, 1000}, {1000, 2000}, {2000, 48000}}},
    };
    for (const Move& m : moves) {
        LayerData layer = start;
        layer.slices[1].pitch = -4.0f;
        chop::moveCut(layer, s, m.index, m.position);
        EXPECT_EQ(bounds(layer), m.expected) << m.index << " -> " << m.position;
        EXPECT_EQ(layer.slices[1].pitch, -4.0f);
        for (const ChopSlice& slice : layer.slices)
            EXPECT_LT(slice.start, slice.end);
    }

    LayerData layer = start;
    layer.slices[1].pitch = 5.0f;
    layer.slices[2].pitch = -5.0f;
    for (int index : {0, 3, -1}) {
        LayerData same = layer;
        chop::deleteCut(same, index);
        EXPECT_EQ(same, layer) << index;
    }
    chop::deleteCut(layer, 2);
    EXPECT_EQ(bounds(layer), (std::vector<std::pair<int, int>>{{0, 1000}, {1000, 48000}}));
    EXPECT_EQ(layer.slices[1].pitch, 5.0f);
    chop::deleteCut(layer, 1);
    EXPECT_EQ(bounds(layer), (std::vector<std::pair<int, int>>{{0, 48000}}));
}

TEST(ChopEditsTest, RandomPitchesAndReset)
{
    const LayerData start = layerWithCuts({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100}, 1200);
    struct Mode {
        int mode;
        float step;
    };
    for (const Mode m : {Mode{0, 7.0f}, Mode{1, 10.0f}, Mode{2, 12.0f}, Mode{9, 12.0f}, Mode{-1, 12.0f}}) {
        LayerData layer = start;
        chop::randomizePitch(layer, m.mode, 42);
        vtl::Rng rng(42);
        bool varied = false;
        for (size_t i = 0; i < layer.slices.size(); ++i) {
            const float want = m.step * float(int64_t(rng.next() % 3) - 1);
            EXPECT_EQ(layer.slices[i].pitch, want) << m.mode << " slice " << i;
            varied = varied || layer.slices[i].pitch != layer.slices[0].pitch;
            ChopSlice rest = layer.slices[i];
            rest.pitch = 0.0f;
            EXPECT_EQ(rest, start.slices[i]);
        }
        EXPECT_TRUE(varied) << m.mode;
    }

    ChopSlice slice;
    slice.start = 10;
    slice.end = 90;
    slice.key = 61;
    slice.pitch = 5.0f;
    slice.fine = -20.0f;
    slice.attack = 0.3f;
    slice.decay = 0.2f;
    slice.sustain = 0.4f;
    slice.release = 1.0f;
    slice.volume = 1.5f;
    slice.stretch = 2.0f;
    slice.stretchMode = 3;
    slice.reverse = true;
    slice.pingPong = true;
    slice.ppRate = 4.0f;
    chop::resetChop(slice);
    ChopSlice expected;
    expected.start = 10;
    expected.end = 90;
    expected.key = 61;
    EXPECT_EQ(slice, expected);
    EXPECT_EQ(slice.attack, 0.002f);
    EXPECT_EQ(slice.release, 0.05f);
}
