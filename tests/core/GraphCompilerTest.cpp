/*
 * Checks how a node graph is flattened into ordered lists: processing steps in dependency order, a
 * separate list for shapers and glitches without audio cables, the buses that feed the master, and
 * bit masks for sources and note routing. Each test builds a Graph, calls compile() and compares
 * fields of the CompiledGraph exactly, vector order included. Sources use their instance number, 0
 * to 17, as their bus; nodes that become steps get buses from 18 up in node order.
 */
#include "patch/GraphCompiler.h"
#include "core/CableKinds.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vtl::graph;

namespace {

using vtl::test::kAudio;
using vtl::test::kNote;

using Buses = std::vector<int32_t>;

} // namespace

TEST(GraphCompilerTest, DefaultInstrumentGraph)
{
    const CompiledGraph cg = compile(Graph::makeDefault(false));
    EXPECT_EQ(cg.busCount, 18);
    EXPECT_TRUE(cg.steps.empty());
    EXPECT_TRUE(cg.postSteps.empty());
    EXPECT_EQ(cg.masterInputs, (Buses{0, 1, 2, 3, 8, 9, 11, 12}));
    // One bit per source bus, for the same sources as masterInputs: 0x000F (0 to 3) + 0x0300 (8,
    // 9) + 0x1800 (11, 12) = 0x1B0F.
    EXPECT_EQ(cg.sourceMask, 0x1B0Fu);
    // Lane 0 is the direct path from MIDI In, with one bit per oscillator it feeds: A to D give
    // 0x0F.
    EXPECT_EQ(cg.laneMasks, (std::array<uint8_t, 6>{0x0F, 0, 0, 0, 0, 0}));
    EXPECT_EQ(cg.arpActive, (std::array<bool, 4>{}));
    EXPECT_FALSE(cg.robinActive);
    EXPECT_EQ(cg.robinInputs, 0);
    EXPECT_FALSE(cg.samplerActive);
    EXPECT_TRUE(cg.valid);
}

TEST(GraphCompilerTest, DefaultEffectGraph)
{
    const CompiledGraph cg = compile(Graph::makeDefault(true));
    EXPECT_EQ(cg.masterInputs, (Buses{17}));
    EXPECT_EQ(cg.sourceMask, 0x20000u);
    EXPECT_EQ(cg.laneMasks, (std::array<uint8_t, 6>{}));
    EXPECT_TRUE(cg.steps.empty());
    EXPECT_TRUE(cg.valid);
}

TEST(GraphCompilerTest, ChainOrderDoesNotDependOnNodeOrder)
{
    for (bool e1First : {true, false}) {
        Graph g;
        const uint32_t out = g.addNode(NodeKind::Out, 0, 0, 0);
        const uint32_t osc = g.addNode(NodeKind::Source, OscA, 0, 0);
        uint32_t e1, e2;
        if (e1First) {
            e1 = g.addNode(NodeKind::Effect, 0, 0, 0);
            e2 = g.addNode(NodeKind::Effect, 1, 0, 0);
        } else {
            e2 = g.addNode(NodeKind::Effect, 1, 0, 0);
            e1 = g.addNode(NodeKind::Effect, 0, 0, 0);
        }
        // Cabled from the output backwards, so neither cable order nor, in the second pass, node
        // order matches the signal flow.
        g.connect(e2, out, kAudio);
        g.connect(e1, e2, kAudio);
        g.connect(osc, e1, kAudio);
        // Bus numbers follow the order the nodes were added, while the step order follows the
        // cables: with e2 added first, e1 still runs first but writes bus 19.
        const int32_t b1 = e1First ? 18 : 19;
        const int32_t b2 = e1First ? 19 : 18;

        const CompiledGraph cg = compile(g);
        EXPECT_EQ(cg.busCount, 20);
        ASSERT_EQ(cg.steps.size(), 2u);
        EXPECT_EQ(cg.steps[0], (Step{NodeKind::Effect, 0, e1, false, b1, {0}}));
        EXPECT_EQ(cg.steps[1], (Step{NodeKind::Effect, 1, e2, false, b2, {b1}}));
        EXPECT_EQ(cg.masterInputs, (Buses{b2}));
    }
}

TEST(GraphCompilerTest, IndependentStepsKeepNodeOrderAndBypass)
{
    Graph g;
    const uint32_t out = g.addNode(NodeKind::Out, 0, 0, 0);
    const uint32_t a = g.addNode(NodeKind::Source, OscA, 0, 0);
    const uint32_t b = g.addNode(NodeKind::Source, OscB, 0, 0);
    const uint32_t e1 = g.addNode(NodeKind::Effect, 5, 0, 0);
    const uint32_t e2 = g.addNode(NodeKind::Deck, 0, 0, 0);
    g.node(e2)->bypass = true;
    g.connect(b, e2, kAudio);
    g.connect(a, e1, kAudio);
    g.connect(b, e1, kAudio);
    g.connect(e2, out, kAudio);
    g.connect(e1, out, kAudio);
    const CompiledGraph cg = compile(g);
    ASSERT_EQ(cg.steps.size(), 2u);
    EXPECT_EQ(cg.steps[0], (Step{NodeKind::Effect, 5, e1, false, 18, {0, 1}}));
    EXPECT_EQ(cg.steps[1], (Step{NodeKind::Deck, 0, e2, true, 19, {1}}));
    // Master inputs keep the order of the cables into Out: e2 (bus 19) was connected before e1
    // (bus 18).
    EXPECT_EQ(cg.masterInputs, (Buses{19, 18}));
}

TEST(GraphCompilerTest, ShaperIsPostStepOnlyWithoutAudioCables)
{
    Graph g = Graph::makeDefault(false);
    const uint32_t s = g.addNode(NodeKind::Shaper, 2, 0, 0);
    const uint32_t gl = g.addNode(NodeKind::Glitch, 1, 0, 0);
    CompiledGraph cg = compile(g);
    EXPECT_EQ(cg.postSteps,
              (std::vector<Step>{{NodeKind::Shaper, 2, s, false, -1, {}}, {NodeKind::Glitch, 1, gl, false, -1, {}}}));
    EXPECT_TRUE(cg.steps.empty());

    // Node 3 is oscillator A on bus 0. One audio cable is enough to move the shaper into the
    // ordinary steps with a bus of its own, even though its output goes nowhere.
    g.connect(3, s, kAudio);
    cg = compile(g);
    EXPECT_EQ(cg.postSteps, (std::vector<Step>{{NodeKind::Glitch, 1, gl, false, -1, {}}}));
    EXPECT_EQ(cg.steps, (std::vector<Step>{{NodeKind::Shaper, 2, s, false, 18, {0}}}));
}

TEST(GraphCompilerTest, BusLimit)
{
    Graph g = Graph::makeDefault(false);
    std::vector<uint32_t> ids;
    // 128 buses less the 18 for sources leave 110 for processing nodes, so the last of these 111
    // shapers gets none.
    for (int i = 0; i < 111; ++i)
        ids.push_back(g.addNode(NodeKind::Shaper, i, 0, 0));
    // The cable from oscillator A makes each shaper an ordinary step that needs a bus; uncabled
    // shapers would land in postSteps.
    for (uint32_t id : ids)
        g.connect(3, id, kAudio);
    // The shaper without a bus feeds both the first shaper and Out, so a leftover reference to it
    // would show in either input list.
    g.connect(ids[110], ids[0], kAudio);
    g.connect(ids[110], 1, kAudio);
    const CompiledGraph cg = compile(g);
    EXPECT_EQ(cg.busCount, 128);
    ASSERT_EQ(cg.steps.size(), 110u);
    for (size_t i = 0; i < 110; ++i) {
        EXPECT_EQ(cg.steps[i].id, ids[i]);
        EXPECT_EQ(cg.steps[i].bus, int32_t(18 + i));
    }
    EXPECT_EQ(cg.steps[0].inputs, (Buses{0})); // nothing from the node left out
    EXPECT_EQ(cg.masterInputs, (Buses{0, 1, 2, 3, 8, 9, 11, 12}));
}

TEST(GraphCompilerTest, CycleRoutesSourcesStraightOut)
{
    // Cycles cannot be made through connect(); build one directly.
    Graph g = Graph::makeDefault(false);
    const uint32_t e1 = g.addNode(NodeKind::Effect, 0, 0, 0);
    const uint32_t e2 = g.addNode(NodeKind::Effect, 1, 0, 0);
    g.cables.push_back({e1, e2, kAudio});
    g.cables.push_back({e2, e1, kAudio});
    g.cables.push_back({e2, 1, kAudio});
    const CompiledGraph cg = compile(g);
    EXPECT_FALSE(cg.valid);
    // Nodes on a cycle have no valid order, so no step is emitted, and the cable from e2 to Out
    // adds no master input.
    EXPECT_TRUE(cg.steps.empty());
    EXPECT_EQ(cg.masterInputs, (Buses{0, 1, 2, 3, 8, 9, 11, 12}));
}

TEST(GraphCompilerTest, NoteLanes)
{
    Graph g = Graph::makeDefault(false);
    const uint32_t arp = g.addNode(NodeKind::Arp, 1, 0, 0);
    const uint32_t robin = g.addNode(NodeKind::Robin, 0, 0, 0);
    g.connect(arp, 5, kNote); // Osc C
    g.connect(2, arp, kNote);
    g.connect(2, robin, kNote);
    g.connect(arp, robin, kNote);
    g.connect(robin, 6, kNote); // Osc D
    const CompiledGraph cg = compile(g);
    // Lane 0 is MIDI In, lanes 1 to 4 the arpeggiators and lane 5 the Robin. Arp instance 1 feeds
    // oscillator C, so lane 2 holds 0x04; the Robin feeds D, so lane 5 holds 0x08. The direct
    // cables to C and D remain, which keeps lane 0 at 0x0F.
    EXPECT_EQ(cg.laneMasks, (std::array<uint8_t, 6>{0x0F, 0, 0x04, 0, 0, 0x08}));
    EXPECT_EQ(cg.arpActive, (std::array<bool, 4>{false, true, false, false}));
    EXPECT_TRUE(cg.robinActive);
    // Bits are lanes feeding the Robin: bit 0 for MIDI In, bit 2 for Arp instance 1.
    EXPECT_EQ(cg.robinInputs, 0b101);
    EXPECT_FALSE(cg.samplerActive);

    // The node alone switches the sampler on; it has no cables.
    g.addNode(NodeKind::Source, 14, 0, 0);
    EXPECT_TRUE(compile(g).samplerActive);
}

TEST(GraphCompilerTest, OutOfRangeSourceGetsNoBus)
{
    Graph g = Graph::makeDefault(false);
    // Taken as a bus number, 40 would fall among those given to processing nodes, so the source
    // must drop out of both the mask and the master inputs.
    const uint32_t bad = g.addNode(NodeKind::Source, 40, 0, 0);
    g.connect(bad, 1, kAudio);
    const CompiledGraph cg = compile(g);
    EXPECT_EQ(cg.sourceMask, 0x1B0Fu);
    EXPECT_EQ(cg.masterInputs, (Buses{0, 1, 2, 3, 8, 9, 11, 12}));
}
