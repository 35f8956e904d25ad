#include "fx/FxRegistry.h"
#include "core/HostTime.h"
#include "fx/FxBase.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vtl::fx {
namespace {

// Until a kind has its own effect, and for any number outside 0..15, the
// registry hands out a pass-through that reports the requested kind.
TEST(FxRegistryTest, PassThroughReportsKindAndLeavesAudio)
{
    for (int k : {-1, 8, 16, 1000}) {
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
        // Every kind runs on the common base; one still passing its input
        // through reads its own description or, until that lands, the Reverb's.
        if (dynamic_cast<FxBase*>(fx.get()) != nullptr)
            EXPECT_EQ(d.kind, row.kind);
        else
            EXPECT_TRUE(d.kind == row.kind || &d == &kindDesc(0));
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
    // Numbers outside 0..15 read row 0's descriptor.
    EXPECT_EQ(&kindDesc(16), &kindDesc(0));
    EXPECT_EQ(&kindDesc(-1), &kindDesc(0));
    EXPECT_EQ(kindDesc(16).kind, Kind::Reverb);
}

} // namespace
} // namespace vtl::fx
