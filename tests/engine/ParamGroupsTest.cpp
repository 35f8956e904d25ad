// The engine's parameter groups: each table covers its index record exactly,
// and resolving a group the table lacks stops the program at once instead of
// leaving -1 for the audio thread to index with.
#include "core/MacroVoiceParams.h"
#include "core/ParamGroup.h"
#include "flow/FlowParams.h"
#include "fx/FxParams.h"
#include "mod/EnvParams.h"
#include "mod/FilterParams.h"
#include "mod/LfoParams.h"
#include "mod/NoiseLayer.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "sampler/DeckParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace vtl {
namespace {

// The record's fields (every index record holds only int32_t).
template <class Index>
std::vector<int32_t> fields(const Index& record)
{
    // Catches a record whose size is not a whole number of int32_t, which the division below would
    // round down, dropping its tail from the check.
    static_assert(sizeof(Index) % sizeof(int32_t) == 0);
    std::vector<int32_t> out(sizeof(Index) / sizeof(int32_t));
    // The bytes are copied rather than read through a cast pointer, which would break the aliasing
    // rules. This needs a record that is trivially copyable.
    std::memcpy(out.data(), &record, sizeof(Index));
    return out;
}

// Every row resolves to its own registry entry, and the rows fill every
// field of the record exactly once.
template <class Index>
void expectCovers(const std::vector<const ParamGroup<Index>*>& groups, const Index& resolved)
{
    // Several groups may fill one record, so rows and seen indices accumulate over all of them
    // before the total is compared with the field count. A failed ASSERT leaves only this helper;
    // the calling test goes on to its next record.
    const ParamTable& t = params();
    size_t rows = 0;
    std::set<int32_t> seen;
    for (const ParamGroup<Index>* g : groups)
        for (const ParamRow<Index>& row : g->rows) {
            ++rows;
            // The resolved record is const, so the slot is given a copy to pick its field from.
            Index probe = resolved;
            const int32_t index = row.slot.in(probe);
            // Fatal because the next line uses the index as a size_t: -1 would turn into a huge
            // subscript.
            ASSERT_GE(index, 0) << g->id(row);
            EXPECT_EQ(t.specs[size_t(index)].id, g->id(row));
            // insert reports false for an index already seen, which is what two rows pointing at
            // one field would produce.
            EXPECT_TRUE(seen.insert(index).second) << g->id(row) << " shares a field";
        }
    const std::vector<int32_t> f = fields(resolved);
    // Distinct rows alone could still miss a field, so the count must match too: 5 rows on a
    // 6-field record fail here, and the loop below names the field if it was left negative.
    EXPECT_EQ(rows, f.size());
    for (size_t k = 0; k < f.size(); ++k)
        EXPECT_GE(f[k], 0) << "field " << k << " has no row";
}

TEST(ParamGroupsTest, EachTableCoversItsIndexRecord)
{
    const ParamTable& t = params();
    for (int i : {0, 7}) {
        SCOPED_TRACE(i);
        expectCovers({&osc::oscParamGroup(i)}, osc::OscParamIds::resolve(t, i));
    }
    for (int f : {0, 1}) {
        SCOPED_TRACE(f);
        expectCovers({&filter::paramGroup(f)}, filter::ParamIndex::resolve(t, f));
    }
    for (int e : {0, kNumEnvelopes - 1}) {
        SCOPED_TRACE(e);
        expectCovers({&mod::envParamGroup(e)}, mod::envParamIndex(t, e));
    }
    for (int l : {0, kNumLfos - 1}) {
        SCOPED_TRACE(l);
        // The LFO's own rows and the global ones fill one record together; either group alone
        // would fall short of its field count.
        expectCovers({&mod::lfoParamGroup(l), &mod::lfoGlobalParamGroup()}, mod::lfoParamIndex(t, l));
    }
    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        expectCovers({&noise::layerParamGroup(n)}, noise::layerParamIndex(t, n));
        // Also ties the record's numeric subscript to the parameter order: entry k must be the
        // table's index for the id that paramId builds from k.
        for (int k = 0; k < noise::kNumLayerParams; ++k)
            EXPECT_EQ(noise::layerParamIndex(t, n)[k], t.at(noise::paramId(n, k)));
    }
    for (int m : {0, kNumMacros - 1}) {
        SCOPED_TRACE(m);
        expectCovers({&macroParamGroup(m)}, macroParamGroup(m).resolve(t));
    }
    for (int s : {0, 23, 24, kNumFxSlots - 1}) {
        SCOPED_TRACE(s);
        expectCovers({&fxSlotParamGroup(s)}, fxSlotParamGroup(s).resolve(t));
    }
    std::vector<const ParamGroup<VoiceParamIndex>*> voice;
    // Bound by reference, since the address of a loop copy would dangle after its iteration.
    for (const ParamGroup<VoiceParamIndex>& g : voiceParamGroups())
        voice.push_back(&g);
    expectCovers(voice, voiceParamIndex(t));
    // The deck has two ways in, the tolerant lookup and the strict resolve; with the full registry
    // both must fill the whole record.
    expectCovers({&deck::deckParamGroup()}, deck::findDeckParams(t));
    expectCovers({&deck::deckParamGroup()}, deck::deckParamGroup().resolve(t));
    expectCovers({&deck::captureParamGroup()}, deck::captureParamGroup().resolve(t));
}

// A flow card's record is sized for the longest card: an instance's rows
// fill the first flowParamCount fields with its consecutive block, in spec
// order, and leave the rest -1; the tolerant lookup agrees.
TEST(ParamGroupsTest, FlowCardTablesFillTheirBlock)
{
    const ParamTable& t = params();
    for (const flow::Card c : flow::kCards)
        for (int i = 0; i < flow::cardInstances(c); ++i) {
            const ParamGroup<flow::FlowCardIndex>& g = flow::flowParamGroup(c, i);
            SCOPED_TRACE(g.idPrefix);
            const flow::FlowCardIndex x = g.resolve(t);
            const int count = flow::flowParamCount(c);
            // Fatal, because the loop below subscripts the rows up to count.
            ASSERT_EQ(int(g.rows.size()), count);
            EXPECT_EQ(g.instance, i);
            EXPECT_EQ(g.kind, int(flow::cardIndex(c)));
            for (int k = 0; k < flow::kMaxCardParams; ++k) {
                if (k >= count) {
                    EXPECT_EQ(x.param[size_t(k)], -1) << k;
                    continue;
                }
                // Indices run on from the first: with a base of 200, field 3 must hold 203. Code
                // that adds an offset to the base relies on this.
                EXPECT_EQ(x.param[size_t(k)], x.param[0] + k);
                EXPECT_EQ(t.specs[size_t(x.param[size_t(k)])].id, g.id(g.rows[size_t(k)]));
                EXPECT_EQ(g.rows[size_t(k)].suffix, flow::specs(c)[size_t(k)].suffix);
            }
            EXPECT_EQ(g.find(t).param, x.param);
            EXPECT_EQ(flow::flowParamBase(t, c, i), x.param[0]);
        }
}

// The deck's lookup is tolerant: a table without the deck gives -1 throughout.
TEST(ParamGroupsTest, DeckLookupInATableWithoutTheDeck)
{
    const ParamTable empty;
    const deck::DeckParamIndex x = deck::findDeckParams(empty);
    for (int k = 0; k < deck::kNumDeckParams; ++k)
        EXPECT_EQ(x[k], -1) << k;
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, before other tests can
// start threads that make forking risky.
TEST(ParamGroupsDeathTest, ResolvingAGroupTheTableLacksStops)
{
    struct Case {
        const char* id;
        void (*resolve)(const ParamTable&);
    };
    // Each id is the one the failure message must name. Instances count from 0 while ids count
    // from 1 or A, so 31 gives env32 and 7 gives oscH. Passing kNumLfos, one past the last LFO,
    // must report a global id instead of an LFO's own. The lambdas capture nothing, which lets
    // them convert to plain function pointers.
    const Case cases[] = {
        {"oscH_on", [](const ParamTable& t) { (void)osc::OscParamIds::resolve(t, 7); }},
        {"f2_type", [](const ParamTable& t) { (void)filter::ParamIndex::resolve(t, 1); }},
        {"filt_routing", [](const ParamTable& t) { (void)filter::routingParam(t); }},
        {"env32_delay", [](const ParamTable& t) { (void)mod::envParamIndex(t, 31); }},
        {"lfo1_rate", [](const ParamTable& t) { (void)mod::lfoParamIndex(t, 0); }},
        {"lfo_globalClock", [](const ParamTable& t) { (void)mod::lfoParamIndex(t, kNumLfos); }},
        {"noise2_on", [](const ParamTable& t) { (void)noise::layerParamIndex(t, 1); }},
        {"macro9", [](const ParamTable& t) { (void)macroParamGroup(8).resolve(t); }},
        {"voice_mode", [](const ParamTable& t) { (void)voiceParamIndex(t); }},
        {"fx48_kind", [](const ParamTable& t) { (void)fxSlotParamGroup(47).resolve(t); }},
        {"deck_rec", [](const ParamTable& t) { (void)deck::deckParamGroup().resolve(t); }},
        {"capture_on", [](const ParamTable& t) { (void)deck::captureParamGroup().resolve(t); }},
        {"shaper4_on", [](const ParamTable& t) { (void)flow::flowParamGroup(flow::Card::Shaper, 3).resolve(t); }},
        {"robin1_on", [](const ParamTable& t) { (void)flow::flowParamGroup(flow::Card::Robin, 0).resolve(t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ParamTable empty;
        // The statement runs in a child process, so the loop survives each stop. The pattern is
        // searched for in the child's stderr, and its closing newline keeps a longer id that
        // merely starts the same from matching.
        EXPECT_DEATH(c.resolve(empty), "unknown param id " + std::string(c.id) + "\n");
    }
}

} // namespace
} // namespace vtl
