/*
 * Checks what buildSnapshot makes of a patch, its parameter values and its content: sorted
 * modulation routes, source masks, completed values, pooled engines and effects, curve tables, the
 * compiled graph and its latency. The fixture holds these inputs; a test edits them, calls build()
 * and inspects the snapshot it gets back. The builds of one fixture test go through the same
 * InstancePool, so a later snapshot can share instances with an earlier one, and tests on sharing
 * depend on which snapshots are still alive. The fixture's effects are stubs without sound, since
 * no audio is rendered here.
 */
#include "engine/PatchSnapshot.h"
#include "content/SampleData.h"
#include "content/WavetableData.h"
#include "engine/InstancePool.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vtl {
namespace {

using graph::NodeKind;

// Effects whose latency depends on their kind.
class LatencyEffect : public fx::Effect {
public:
    explicit LatencyEffect(fx::Kind k) : k_(k) {}
    fx::Kind kind() const override { return k_; }
    void prepare(double, int) override {}
    void reset() override {}
    void process(const fx::Params&, float*, float*, int, const HostTime&) override {}
    // The three latencies differ so that a sum tells which effects were counted: 150 can only be
    // Delay plus Chorus, while 157 would mean the parallel Compress was added too.
    int latencySamples() const override
    {
        switch (k_) {
        case fx::Kind::Delay: return 100;
        case fx::Kind::Chorus: return 50;
        case fx::Kind::Compress: return 7;
        default: return 0;
        }
    }

private:
    fx::Kind k_;
};

InstancePool::Factories latencyFactories()
{
    InstancePool::Factories f;
    // Only the effect factory is replaced; the others stay as Factories default-constructs them,
    // so engine sets are still made the usual way.
    f.effect = [](fx::Kind k) { return std::make_unique<LatencyEffect>(k); };
    return f;
}

class PatchSnapshotTest : public ::testing::Test {
protected:
    PatchSnapshotTest() : pool(latencyFactories()), values(params().defaults())
    {
        // The graph starts with the output node alone, and its id is kept so that tests can cable
        // to it.
        out = patch.graph.addNode(NodeKind::Out, 0, 0, 0);
        // With the eight oscillators switched off, an engine set can only come from a node or a
        // switch that the test itself adds.
        for (int k = 0; k < 8; ++k)
            set(oscPrefix(k) + "on", 0.0f);
    }

    void set(const std::string& id, float v) { values[size_t(params().at(id))] = v; }

    // An effect takes two entries that must agree: the slot's record names the kind and the graph
    // node puts the slot in use. A record without a node gets no instance. The returned id is what
    // connect, node and removeNode take.
    uint32_t addEffect(int slot, fx::Kind kind)
    {
        patch.fx[size_t(slot)].kind = int32_t(kind);
        return patch.graph.addNode(NodeKind::Effect, slot, 0, 0);
    }

    ModRoute route(int dst, ModSrc src, ModSrc aux = ModSrc::None)
    {
        ModRoute r;
        r.src = src;
        r.aux = aux;
        // A route names its destination by parameter id, not by index; the build looks the index
        // up, which lets a test store an id that matches no parameter.
        r.dst = params().specs[size_t(dst)].id;
        r.amount = 0.5f;
        return r;
    }

    // Reads the fixture's fields as they are at the call, so edits made after a build show up only
    // in the next one.
    std::unique_ptr<PatchSnapshot> build(bool effect = false)
    {
        return buildSnapshot(patch, values, effect, pool, content);
    }

    InstancePool pool;
    std::vector<float> values;
    PatchData patch;
    ContentSet content;
    uint32_t out = 0;
};

TEST_F(PatchSnapshotTest, RoutesSortByDestinationAndGroup)
{
    const ParamTable& t = params();
    int perVoice = -1;
    std::vector<int> global; // two destinations modulated once for the engine
    // The scan runs upwards, so global[0] is below global[1] and lo < hi holds below. The
    // per-voice parameter may lie before, between or after them.
    for (int i = 0; i < t.size(); ++i) {
        if (t.specs[size_t(i)].perVoice) {
            if (perVoice < 0)
                perVoice = i;
        } else if (global.size() < 2) {
            global.push_back(i);
        }
    }
    ASSERT_GE(perVoice, 0);
    ASSERT_EQ(global.size(), 2u);
    const int lo = global[0];
    const int hi = global[1];

    // The routes to hi and lo alternate, so patch order differs from the sorted order. Of the
    // seven routes in the end, three must be dropped: the bypassed one, the one with an unknown
    // destination and the one without a source.
    patch.routes = {route(hi, ModSrc::Lfo1),           // r0
                    route(lo, ModSrc::Macro1),         // r1
                    route(perVoice, ModSrc::Velocity), // r2
                    route(hi, ModSrc::Env1),           // r3
                    route(lo, ModSrc::Key)};           // r4, bypassed below
    patch.routes[4].bypass = true;
    ModRoute unknown = route(lo, ModSrc::Key);
    unknown.dst = "no_such_param";
    patch.routes.push_back(unknown);
    ModRoute noSource = route(lo, ModSrc::None);
    patch.routes.push_back(noSource);

    const auto s = build();
    ASSERT_EQ(s->routes.size(), 4u);
    // Sorted by destination, patch order within one destination.
    std::vector<int> want = {1, 0, 3};
    // Route 2 goes where its destination falls among the other two: {2, 1, 0, 3} below lo, {1, 2,
    // 0, 3} between them, {1, 0, 3, 2} above hi.
    want.insert(perVoice < lo ? want.begin() : perVoice < hi ? want.begin() + 1 : want.end(), 2);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(s->routes[i].index, want[i]) << i;
    ASSERT_EQ(s->groups.size(), 3u);
    for (const DestGroup& g : s->groups) {
        // Only hi is the target of two surviving routes, r0 and r3; they share a group, which is
        // why four routes make three groups.
        const int n = g.param == hi ? 2 : 1;
        EXPECT_EQ(g.count, n) << g.param;
        // A group is a contiguous run of the sorted routes, from first up to but not including
        // first + count.
        for (int r = g.first; r < g.first + g.count; ++r)
            EXPECT_EQ(s->routes[size_t(r)].dst, g.param);
        EXPECT_EQ(g.perVoice, g.param == perVoice ? 1 : 0);
        if (g.perVoice) {
            // groupByParam finds the groups of engine-wide destinations only; a per-voice
            // destination has -1 there and is found through voiceSlotByParam instead.
            EXPECT_EQ(s->groupByParam[size_t(g.param)], -1);
        } else {
            EXPECT_EQ(s->groups[size_t(s->groupByParam[size_t(g.param)])].param, g.param);
        }
    }
    EXPECT_EQ(s->voiceSlotByParam[size_t(perVoice)], 0);
    EXPECT_EQ(s->voiceSlotByParam[size_t(lo)], -1);
    EXPECT_EQ(s->voiceSlotCount, 1);
    EXPECT_EQ(s->voiceSlotByParam.size(), size_t(t.size()));
}

TEST_F(PatchSnapshotTest, UsedSourceMasks)
{
    // The auxiliary source 34 must count just like a main source. Source 3 sets envelope bit 3 and
    // source 34 sets LFO bit 2, while the pitch bend appears in sourcesUsed alone.
    patch.routes = {route(5, ModSrc(3), ModSrc(34)), route(6, ModSrc::PitchBend)};
    const auto s = build();
    EXPECT_EQ(s->envelopesUsed, 1u | (1u << 3));
    EXPECT_EQ(s->lfosUsed, 1u << 2);
    for (int code = 0; code < PatchSnapshot::kSources; ++code)
        EXPECT_EQ(s->sourcesUsed[size_t(code)], code == 3 || code == 34 || code == 100) << code;

    patch.routes.clear();
    const auto empty = build();
    // Envelope bit 0 is set even with no routes at all, so a mask of 1 does not mean that
    // something is modulated by it.
    EXPECT_EQ(empty->envelopesUsed, 1u);
    EXPECT_EQ(empty->lfosUsed, 0u);
}

TEST_F(PatchSnapshotTest, ValuesArePaddedWithDefaultsAndCut)
{
    const std::vector<float> defaults = params().defaults();
    values = {0.25f, 0.75f};
    auto s = build();
    ASSERT_EQ(s->values.size(), defaults.size());
    EXPECT_EQ(s->values[0], 0.25f);
    EXPECT_EQ(s->values[1], 0.75f);
    for (size_t i = 2; i < defaults.size(); ++i)
        ASSERT_EQ(s->values[i], defaults[i]) << i;

    values = defaults;
    // Five surplus values of 9 must be cut off, as the snapshot holds exactly one value per
    // parameter.
    values.resize(defaults.size() + 5, 9.0f);
    EXPECT_EQ(build()->values.size(), defaults.size());
    EXPECT_EQ(build()->sequence, 0u);
}

TEST_F(PatchSnapshotTest, EngineSetsFollowGraphAndOnSwitchInTheInstrumentOnly)
{
    // Either a graph node or the switch is enough for an engine set: B has only the node, C only
    // the switch. D's 0.4 still reads as off, and A has neither.
    patch.graph.addNode(NodeKind::Source, graph::OscB, 0, 0); // "on" stays 0
    set("oscC_on", 1.0f);
    set("oscC_engine", float(osc::EngineType::Fm));
    set("oscD_on", 0.4f);

    const auto s = build();
    EXPECT_FALSE(s->engineSets[0]);
    ASSERT_TRUE(s->engineSets[1]);
    // The test never sets B's engine parameter, so the type comes from its default value.
    EXPECT_EQ(s->engineSets[1]->type, osc::EngineType::Wavetable);
    ASSERT_TRUE(s->engineSets[2]);
    EXPECT_EQ(s->engineSets[2]->type, osc::EngineType::Fm);
    EXPECT_FALSE(s->engineSets[3]);

    // A later snapshot shares the pooled sets.
    EXPECT_EQ(build()->engineSets[2], s->engineSets[2]);
    // The effect build makes none, whatever the parameters say.
    const auto fxBuild = build(true);
    EXPECT_TRUE(fxBuild->effect);
    for (const auto& set : fxBuild->engineSets)
        EXPECT_FALSE(set);
}

// What a patch stops playing is not kept by the pool: it lives on only in
// the snapshots that still use it, and playing it again makes a fresh one.
TEST_F(PatchSnapshotTest, SlotsThePatchStopsUsingLeaveThePool)
{
    set("oscC_on", 1.0f);
    const uint32_t node = addEffect(4, fx::Kind::Delay);
    auto first = build();
    ASSERT_TRUE(first->engineSets[2] && first->effects[4]);
    // The serial is copied out and the instances are watched through weak pointers, so that
    // nothing in the test keeps them alive once the first snapshot goes.
    const uint64_t serial = first->engineSets[2]->serial;
    const std::weak_ptr<OscEngineSet> engines = first->engineSets[2];
    const std::weak_ptr<fx::Effect> delay = first->effects[4];

    EXPECT_EQ(build()->engineSets[2]->serial, serial); // still playing: shared

    set("oscC_on", 0.0f);
    // The slot's record still says Delay; losing the node alone is what takes the effect out of
    // use.
    patch.graph.removeNode(node);
    const auto second = build();
    EXPECT_FALSE(second->engineSets[2]);
    EXPECT_FALSE(second->effects[4]);
    EXPECT_FALSE(engines.expired()); // the first snapshot still holds them
    // This drops the last owner. If the pool still held the instances after the second build, the
    // weak pointers would not expire.
    first.reset();
    EXPECT_TRUE(engines.expired());
    EXPECT_TRUE(delay.expired());

    set("oscC_on", 1.0f);
    addEffect(4, fx::Kind::Delay);
    const auto third = build();
    ASSERT_TRUE(third->engineSets[2] && third->effects[4]);
    // Compares serials rather than addresses, because a new set may be allocated where the freed
    // one was.
    EXPECT_GT(third->engineSets[2]->serial, serial);
}

TEST_F(PatchSnapshotTest, WarpTablesAndContentPointers)
{
    // A falling line from 1 to 0, so entry 16 of the table reads 1 - 16/64 = 0.75. The curves left
    // alone give the identity, i/64, with entry 64 as the end point 1.
    patch.osc[3].warp2Curve.points = {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    const auto s = build();
    for (int k = 0; k < 8; ++k) {
        // The content points into the snapshot's own tables, so these pointers are good only as
        // long as the snapshot lives.
        EXPECT_EQ(s->content.osc[size_t(k)].warpCurve, s->warpTables[size_t(k)].data());
        EXPECT_EQ(s->content.osc[size_t(k)].warp2Curve, s->warp2Tables[size_t(k)].data());
    }
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ(s->warpTables[0][size_t(i)], float(i) / 64.0f);
    EXPECT_EQ(s->warpTables[0][64], 1.0f);
    EXPECT_FLOAT_EQ(s->warp2Tables[3][16], 0.75f);
    EXPECT_EQ(s->lfoTables.size(), 10u);
}

TEST_F(PatchSnapshotTest, EffectSlotsGetInstancesAndRuntimeContent)
{
    auto ir = std::make_shared<SampleData>();
    auto wtA = std::make_shared<WavetableData>();
    auto wtD = std::make_shared<WavetableData>();
    content.fx[2] = ir;
    content.osc[0].wavetable = wtA;
    content.osc[3].wavetable = wtD;
    addEffect(2, fx::Kind::Reverb);
    patch.fx[9].kind = int32_t(fx::Kind::Delay); // no node: no instance

    const auto s = build();
    ASSERT_TRUE(s->effects[2]);
    EXPECT_EQ(s->effects[2]->kind(), fx::Kind::Reverb);
    EXPECT_FALSE(s->effects[9]);
    const fx::FxInstanceData& d = s->patch->fx[2];
    // The runtime fields hold the very objects of the content set, not copies. The effect also
    // sees the oscillators' wavetables by oscillator index, with null where one has none.
    EXPECT_EQ(d.runtimeIr, ir);
    EXPECT_EQ(d.runtimeTables[0], wtA);
    EXPECT_FALSE(d.runtimeTables[1]);
    EXPECT_EQ(d.runtimeTables[3], wtD);
    EXPECT_FALSE(patch.fx[2].runtimeIr); // the caller's record is untouched
}

TEST_F(PatchSnapshotTest, SplitterBandSlotsStayAsWires)
{
    const uint32_t src = patch.graph.addNode(NodeKind::Source, graph::OscA, 0, 0);
    const uint32_t splitter = addEffect(2, fx::Kind::Splitter);
    const uint32_t b5 = addEffect(5, fx::Kind::Delay);
    const uint32_t b6 = addEffect(6, fx::Kind::Chorus);
    const uint32_t tail = addEffect(7, fx::Kind::Utility);
    // Slots 5 and 6 are the real band slots. The entries 60 and -3 match no step of this graph and
    // 2 is the Splitter itself; none of these may cause a bypass.
    patch.fx[2].bands = {{5, 6, 60, -3}, {2}};
    patch.graph.connect(src, splitter, graph::CableKind::Audio);
    patch.graph.connect(src, b5, graph::CableKind::Audio);
    patch.graph.connect(b5, b6, graph::CableKind::Audio);
    patch.graph.connect(b6, tail, graph::CableKind::Audio);
    patch.graph.connect(splitter, tail, graph::CableKind::Audio);
    patch.graph.connect(b6, out, graph::CableKind::Audio);
    patch.graph.connect(tail, out, graph::CableKind::Audio);

    const auto s = build();
    // The same graph compiled directly serves as the reference, so any change the build makes
    // beyond the bypass flags shows up.
    const graph::CompiledGraph plain = graph::compile(patch.graph);
    // Band slots stay in the chain as bypassed steps, plain wires: the chain
    // carries on around them; everything else is as compiled.
    ASSERT_EQ(s->graph.steps.size(), plain.steps.size());
    for (size_t i = 0; i < plain.steps.size(); ++i) {
        const graph::Step& st = s->graph.steps[i];
        EXPECT_EQ(st.inst, plain.steps[i].inst);
        EXPECT_EQ(st.inputs, plain.steps[i].inputs);
        EXPECT_EQ(st.bypass, st.inst == 5 || st.inst == 6) << st.inst;
    }
    EXPECT_EQ(s->graph.masterInputs, plain.masterInputs);
    // Band slots keep their instances: the Splitter runs them.
    EXPECT_TRUE(s->effects[5] && s->effects[6] && s->effects[2]);
}

// The audio thread never meets an empty arpeggiator pattern; the model's
// own patch keeps its empty slots.
TEST_F(PatchSnapshotTest, EmptyArpSlotsPlayTheDefaultSteps)
{
    // One slot with 5 steps is enough to count as filled: it must come through unchanged and not
    // be extended to 16, while the other 47 slots get the default pattern.
    patch.arp[0].slots[3].steps.resize(5); // stored steps stay as they are
    patch.arp[0].slots[3].steps[2].pitch = 2.0f;
    // Copied before the build to show that filling the empty slots happens in the snapshot's patch
    // and not in the caller's.
    const PatchData before = patch;
    const auto s = build();
    EXPECT_EQ(patch.arp, before.arp);
    EXPECT_TRUE(patch.arp[1].slots[5].steps.empty());
    const std::vector<flow::ArpStep>& def = flow::defaultArpPattern().steps;
    ASSERT_EQ(def.size(), 16u);
    for (size_t a = 0; a < 4; ++a)
        for (size_t k = 0; k < 12; ++k) {
            const std::vector<flow::ArpStep>& steps = s->patch->arp[a].slots[k].steps;
            EXPECT_EQ(steps, a == 0 && k == 3 ? before.arp[0].slots[3].steps : def) << a << " " << k;
        }
    const flow::ArpStep& step = s->patch->arp[1].slots[5].steps[15];
    EXPECT_EQ(step.gate, 0.5f);
    EXPECT_EQ(step.vel, 0.8f);
    EXPECT_EQ(step.chance, 1.0f);
    EXPECT_TRUE(step.on);
}

TEST_F(PatchSnapshotTest, GraphLatencyFollowsTheSlowestPathToTheOutput)
{
    const uint32_t src = patch.graph.addNode(NodeKind::Source, graph::OscA, 0, 0);
    const uint32_t d = addEffect(0, fx::Kind::Delay);    // 100
    const uint32_t c = addEffect(1, fx::Kind::Chorus);   // 50
    const uint32_t k = addEffect(2, fx::Kind::Compress); // 7, in parallel
    patch.graph.connect(src, d, graph::CableKind::Audio);
    patch.graph.connect(d, c, graph::CableKind::Audio);
    patch.graph.connect(c, out, graph::CableKind::Audio);
    patch.graph.connect(src, k, graph::CableKind::Audio);
    patch.graph.connect(k, out, graph::CableKind::Audio);
    // Latencies add up along a path and the larger path wins: max(100 + 50, 7) = 150.
    EXPECT_EQ(graphLatency(*build()), 150);

    // A bypassed effect adds no latency but still passes the path on, leaving max(0 + 50, 7) = 50.
    patch.graph.node(d)->bypass = true;
    EXPECT_EQ(graphLatency(*build()), 50);

    PatchSnapshot empty;
    EXPECT_EQ(graphLatency(empty), 0);
}

TEST(PatchSnapshotDefaultTest, EachDefaultPatchBuilds)
{
    for (bool effectBuild : {false, true}) {
        // A new pool for each pass keeps the effect build from seeing instances of the instrument
        // build. It has the default factories, not the latency stubs.
        InstancePool pool;
        const PatchData patch = PatchData::makeDefault(effectBuild);
        const auto s = buildSnapshot(patch, params().defaults(), effectBuild, pool, ContentSet{});
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->graph.valid);
        EXPECT_FALSE(s->graph.masterInputs.empty());
        EXPECT_EQ(s->lfoTables.size(), 10u);
        EXPECT_EQ(s->values.size(), size_t(params().size()));
        ASSERT_TRUE(s->patch);
        int sets = 0;
        for (const auto& set : s->engineSets)
            sets += set ? 1 : 0;
        EXPECT_EQ(sets, effectBuild ? 0 : 4) << effectBuild; // oscillators A to D are in the graph
        EXPECT_EQ(graphLatency(*s), 0);
    }
}

} // namespace
} // namespace vtl
