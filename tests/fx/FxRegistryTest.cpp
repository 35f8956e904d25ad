#include "fx/FxRegistry.h"
#include "core/HostTime.h"
#include "fx/FxBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vtl::fx {
namespace {

// For a number that is no kind the registry hands out a pass-through that
// reports the requested kind.
TEST(FxRegistryTest, PassThroughReportsKindAndLeavesAudio)
{
    for (int k : {-1, kNumKinds, 1000}) {
        auto fx = makeEffect(Kind(k));
        ASSERT_TRUE(fx);
        EXPECT_EQ(int(fx->kind()), k);
        fx->prepare(48000.0, 4096);
        fx->reset();
        fx->setInstanceData(nullptr, nullptr);
        EXPECT_EQ(fx->latencySamples(), 0);
        std::vector<float> l = {0.5f, -1.0f, 2.0f};
        std::vector<float> r = {0.25f, 0.0f, -3.0f};
        const auto wantL = l;
        const auto wantR = r;
        const float knobs[12] = {};
        Params p;
        p.knobs = knobs;
        fx->process(p, l.data(), r.data(), 3, HostTime{});
        EXPECT_EQ(l, wantL);
        EXPECT_EQ(r, wantR);
    }
}

// One row per kind, in kind order, under the instrument's names; each row's
// descriptor and maker are of the row's kind, and the lookups read the rows.
TEST(FxRegistryTest, OneRowPerKindWithItsDescriptorAndMaker)
{
    const char* const names[] = {"Reverb",    "Delay",  "Distortion", "Granular",  "Filter", "Chorus",
                                 "Flanger",   "Phaser", "Tape",       "Equalizer", "Widen",  "Compress",
                                 "Multiband", "Bode",   "Splitter",   "Utility"};

    const std::span<const KindRow> rows = kindRows();
    ASSERT_EQ(rows.size(), std::size(names));
    std::set<std::string> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        const KindRow& row = rows[i];
        const int k = int(i);
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(int(row.kind), k);
        EXPECT_STREQ(row.name, names[i]);
        EXPECT_TRUE(seen.insert(row.name).second);
        ASSERT_NE(row.tip, nullptr);
        EXPECT_GT(std::string(row.tip).size(), 10u);
        EXPECT_STREQ(kindName(k), row.name);
        EXPECT_STREQ(kindTip(k), row.tip);

        const KindDesc& d = row.desc();
        EXPECT_EQ(&kindDesc(k), &d);
        EXPECT_EQ(variant(k, 3), row.variant != nullptr ? row.variant(3) : nullptr);
        const std::unique_ptr<Effect> fx = row.make();
        ASSERT_NE(fx, nullptr);
        // Every kind has its own effect on the common base and its own description.
        EXPECT_NE(dynamic_cast<FxBase*>(fx.get()), nullptr);
        EXPECT_EQ(d.kind, row.kind);
        EXPECT_EQ(fx->kind(), row.kind);
        EXPECT_EQ(makeEffect(row.kind)->kind(), row.kind);

        for (const KnobDesc& knob : d.knobs) {
            if (knob.name.empty())
                continue;
            EXPECT_LT(knob.min, knob.max) << knob.name;
            EXPECT_GE(knob.def, knob.min) << knob.name;
            EXPECT_LE(knob.def, knob.max) << knob.name;
            EXPECT_GT(knob.skew, 0.0f) << knob.name;
        }
        for (const TypeDesc& type : d.types)
            EXPECT_FALSE(type.name.empty());
    }
    // Numbers that are no kind read row 0's descriptor.
    EXPECT_EQ(&kindDesc(kNumKinds), &kindDesc(0));
    EXPECT_EQ(&kindDesc(-1), &kindDesc(0));
    EXPECT_EQ(kindDesc(kNumKinds).kind, Kind::Reverb);
}

// Kind 8 is the Tape, not a pass-through: at its card defaults it plays a
// click back after it has passed, and stays finite.
TEST(FxRegistryTest, KindEightIsTheTape)
{
    warmKindTables();
    auto fx = makeEffect(Kind(8));
    ASSERT_NE(dynamic_cast<FxBase*>(fx.get()), nullptr);
    EXPECT_EQ(fx->kind(), Kind::Tape);
    EXPECT_EQ(kindDesc(8).kind, Kind::Tape);
    EXPECT_STREQ(kindName(8), "Tape");

    float values[kCardValues] = {};
    applyCardDefaults(8, -1, values);
    Params p;
    p.type = int(values[1]);
    p.menu1 = int(values[3]);
    p.menu2 = int(values[4]);
    p.pill1 = values[5] > 0.5f;
    p.pill2 = values[6] > 0.5f;
    p.pill3 = values[7] > 0.5f;
    p.knobs = values + 8;

    constexpr double kRate = 48000.0;
    constexpr int kBlock = 32;
    const int frames = int(kRate); // one second
    fx->prepare(kRate, kBlock);
    fx->reset();
    std::vector<float> l(size_t(frames), 0.0f);
    std::vector<float> r(size_t(frames), 0.0f);
    l[0] = r[0] = 1.0f;
    HostTime t;
    t.tempo = 120.0;
    t.playing = true;
    t.sampleRate = kRate;
    for (int i = 0; i < frames; i += kBlock)
        fx->process(p, l.data() + i, r.data() + i, std::min(kBlock, frames - i), t);

    // The click returns after it has passed: energy well after the first
    // 5 ms, where a pass-through leaves silence.
    double late = 0.0;
    for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(std::isfinite(l[size_t(i)]) && std::isfinite(r[size_t(i)])) << i;
        if (i >= int(kRate * 0.005))
            late += double(l[size_t(i)]) * l[size_t(i)] + double(r[size_t(i)]) * r[size_t(i)];
    }
    EXPECT_GT(late, 1e-4);
}

} // namespace
} // namespace vtl::fx
