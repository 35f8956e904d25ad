/*
 * Checks the graph model itself: names and ports, the rules for making cables, the default graphs,
 * note wiring, removal, and the JSON form. Nodes are addressed by ids that start at 1, with 0
 * meaning none, and cables name their ends by id, so removing or loading nodes must keep cables
 * and rack cards consistent. Many tests build on makeDefault() and use its fixed ids, where 1 is
 * Out, 2 is MIDI In (Audio In for effects) and 3 to 6 are oscillators A to D. Equality compares
 * whole graphs, order included.
 */
#include "patch/Graph.h"
#include "common/JsonText.h"
#include "core/CableKinds.h"
#include "flow/FlowParams.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace vtl::graph;
using vtl::Json;

namespace {

using vtl::test::kAudio;
using vtl::test::kNote;

// The wiring tests compare this list as it stands, so the order in which cables are added is
// checked too.
std::vector<Cable> noteCables(const Graph& g)
{
    std::vector<Cable> out;
    for (const Cable& c : g.cables)
        if (c.kind == kNote)
            out.push_back(c);
    return out;
}

using vtl::test::parseJson;

} // namespace

TEST(GraphTest, NamesAndPorts)
{
    EXPECT_STREQ(nodeKindName(6), "MIDI In");
    EXPECT_STREQ(nodeKindName(12), "Voices");
    // One past the last kind. Names outside the range fall back to "?" at both ends rather than
    // reading beyond the table.
    EXPECT_STREQ(nodeKindName(13), "?");
    EXPECT_STREQ(nodeKindName(-1), "?");
    EXPECT_STREQ(busName(10), "Noise 2");
    EXPECT_STREQ(busName(17), "Audio In");
    EXPECT_STREQ(busName(18), "?");
    EXPECT_STREQ(rackSrcName(4), "Sub");
    EXPECT_STREQ(rackSrcName(6), "?");

    // Ports follow from ranges of the kind number: audio inputs on 1 to 5 (up to Out), audio
    // outputs on 0 to 4, note outputs on 6 to 8 (MIDI In, Arp and Robin). Reordering the enum
    // would break these as well as saved patches, which store the number.
    for (int k = 0; k <= 12; ++k) {
        const NodeKind kind = NodeKind(k);
        EXPECT_EQ(nodeHasAudioIn(kind), k >= 1 && k <= 5) << k;
        EXPECT_EQ(nodeHasAudioOut(kind), k <= 4) << k;
        EXPECT_EQ(nodeHasNoteOut(kind), k >= 6 && k <= 8) << k;
    }
    // For sources the note input depends on the instance: 0 to 7 are oscillators, and 8, the sub,
    // takes no notes.
    EXPECT_TRUE(nodeHasNoteIn(Node{1, NodeKind::Source, 7}));
    EXPECT_FALSE(nodeHasNoteIn(Node{1, NodeKind::Source, 8}));
    EXPECT_TRUE(nodeHasNoteIn(Node{1, NodeKind::Robin, 0}));
    EXPECT_FALSE(nodeHasNoteIn(Node{1, NodeKind::MidiIn, 0}));
}

TEST(GraphTest, ConnectResultCodes)
{
    Graph g;
    EXPECT_EQ(g.connect(1, 2, kAudio), NoSuchNode);
    const uint32_t midi = g.addNode(NodeKind::MidiIn, 0, 0, 0);
    const uint32_t oscA = g.addNode(NodeKind::Source, OscA, 0, 0);
    const uint32_t oscE = g.addNode(NodeKind::Source, 4, 0, 0);
    const uint32_t sub = g.addNode(NodeKind::Source, Sub, 0, 0);
    const uint32_t e1 = g.addNode(NodeKind::Effect, 0, 0, 0);
    const uint32_t e2 = g.addNode(NodeKind::Effect, 1, 0, 0);
    const uint32_t e3 = g.addNode(NodeKind::Effect, 2, 0, 0);
    const uint32_t out = g.addNode(NodeKind::Out, 0, 0, 0);
    // Eight nodes were added with ids 1 to 8, so the failed connect() above used up no id.
    EXPECT_EQ(g.nextId, 9u);

    struct Case {
        uint32_t from, to;
        CableKind kind;
        ConnectResult want;
    };
    // The cases share one graph and run in order: a Duplicate needs its earlier Connected, and e3
    // to e1 closes a loop only after e1 to e2 and e2 to e3. Kind is checked before cycles, so e3
    // to e1 as a note cable is a KindMismatch although it would also close that loop.
    const Case cases[] = {
        {99, out, kAudio, NoSuchNode},    {oscA, 99, kAudio, NoSuchNode},   {e1, e1, kAudio, WouldCycle},
        {midi, e1, kAudio, KindMismatch}, {e1, oscA, kAudio, KindMismatch}, {out, e1, kAudio, KindMismatch},
        {midi, oscE, kNote, Connected},   {midi, sub, kNote, KindMismatch}, {midi, oscE, kNote, Duplicate},
        {oscA, e1, kNote, KindMismatch},  {e1, e2, kAudio, Connected},      {e2, e3, kAudio, Connected},
        {e3, e1, kAudio, WouldCycle},     {e3, e1, kNote, KindMismatch},    {e3, out, kAudio, Connected},
        {e1, e2, kAudio, Duplicate},
    };
    for (const Case& c : cases) {
        // Asked before connecting, because a successful connect() turns the same question into a
        // duplicate.
        EXPECT_EQ(g.canConnect(c.from, c.to, c.kind), c.want == Connected) << c.from << "->" << c.to;
        const size_t before = g.cables.size();
        EXPECT_EQ(g.connect(c.from, c.to, c.kind), c.want) << c.from << "->" << c.to;
        EXPECT_EQ(g.cables.size(), before + (c.want == Connected ? 1 : 0));
    }
    // Follows e1, e2, e3, Out, along cables of the given kind and in their direction only.
    EXPECT_TRUE(g.reaches(e1, out, kAudio));
    EXPECT_FALSE(g.reaches(out, e1, kAudio));
    EXPECT_FALSE(g.reaches(e1, out, kNote));
    // A node reaches itself without any cable, even for a kind it has no port for.
    EXPECT_TRUE(g.reaches(sub, sub, kNote));

    EXPECT_TRUE(g.disconnect(e2, e3, kAudio));
    EXPECT_FALSE(g.disconnect(e2, e3, kAudio));
    EXPECT_EQ(g.connect(e3, e1, kAudio), Connected); // the cycle is gone
}

TEST(GraphTest, DefaultGraphs)
{
    const Graph inst = Graph::makeDefault(false);
    ASSERT_EQ(inst.nodes.size(), 13u);
    EXPECT_EQ(inst.nextId, 14u);
    const NodeKind kinds[] = {NodeKind::Out,       NodeKind::MidiIn, NodeKind::Source,   NodeKind::Source,
                              NodeKind::Source,    NodeKind::Source, NodeKind::Source,   NodeKind::Source,
                              NodeKind::Source,    NodeKind::Source, NodeKind::Envelope, NodeKind::Lfo,
                              NodeKind::Randomizer};
    // Sources skip instances 4 to 7 and 10: the default has four oscillators, the sub, one noise
    // and two filters.
    const int insts[] = {0, 0, 0, 1, 2, 3, 8, 9, 11, 12, 0, 0, 0};
    const float xs[] = {1500, 40, 300, 300, 300, 300, 700, 700, 700, 700, 300, 600, 40};
    const float ys[] = {300, 300, 40, 190, 340, 490, 40, 190, 490, 640, 700, 700, 600};
    for (size_t i = 0; i < 13; ++i) {
        // Ids are list positions plus one, which is what lets other tests write 3 for oscillator
        // A.
        EXPECT_EQ(inst.nodes[i].id, i + 1);
        EXPECT_EQ(inst.nodes[i].kind, kinds[i]) << i;
        EXPECT_EQ(inst.nodes[i].inst, insts[i]) << i;
        EXPECT_EQ(inst.nodes[i].x, xs[i]) << i;
        EXPECT_EQ(inst.nodes[i].y, ys[i]) << i;
    }
    // Each oscillator's note cable is followed by its audio cable; the sub, noise and filters have
    // audio cables alone.
    const std::vector<Cable> want = {{2, 3, kNote},  {3, 1, kAudio}, {2, 4, kNote},  {4, 1, kAudio},
                                     {2, 5, kNote},  {5, 1, kAudio}, {2, 6, kNote},  {6, 1, kAudio},
                                     {7, 1, kAudio}, {8, 1, kAudio}, {9, 1, kAudio}, {10, 1, kAudio}};
    EXPECT_EQ(inst.cables, want);
    EXPECT_TRUE(inst.rack.empty());
    EXPECT_EQ(inst.noteTail(), 2u);

    const Graph fx = Graph::makeDefault(true);
    ASSERT_EQ(fx.nodes.size(), 5u);
    EXPECT_EQ(fx.nextId, 6u);
    EXPECT_EQ(fx.nodes[1].kind, NodeKind::Source);
    EXPECT_EQ(fx.nodes[1].inst, AudioIn);
    EXPECT_EQ(fx.nodes[4].kind, NodeKind::Randomizer);
    EXPECT_EQ(fx.nodes[4].x, 1000.0f);
    EXPECT_EQ(fx.cables, (std::vector<Cable>{{2, 1, kAudio}}));
    EXPECT_EQ(fx.noteTail(), 0u); // no MIDI In
}

// An Arp, then a Robin, spliced into the default note path.
TEST(GraphTest, FlowNoteWiring)
{
    // The steps below build on one another, since what each call rewires depends on the cables
    // left by the one before.
    Graph g = Graph::makeDefault(false);
    const uint32_t arp = g.addNode(NodeKind::Arp, 0, 0, 0);
    g.wireFlowNotes(arp);
    // The four direct cables from MIDI In to the oscillators are replaced, not doubled; leaving
    // them would play the unprocessed notes beside the arpeggio.
    EXPECT_EQ(
        noteCables(g),
        (std::vector<Cable>{{2, arp, kNote}, {arp, 3, kNote}, {arp, 4, kNote}, {arp, 5, kNote}, {arp, 6, kNote}}));
    EXPECT_EQ(g.noteTail(), arp);

    // A second arpeggiator finds no direct targets and runs beside the first.
    const uint32_t arp2 = g.addNode(NodeKind::Arp, 1, 0, 0);
    g.wireFlowNotes(arp2);
    EXPECT_TRUE(g.hasCable(2, arp2, kNote));
    for (uint32_t osc : {3u, 4u, 5u, 6u}) {
        EXPECT_TRUE(g.hasCable(arp, osc, kNote));
        EXPECT_TRUE(g.hasCable(arp2, osc, kNote));
    }
    EXPECT_EQ(g.noteTail(), arp); // the lowest instance wins

    // The Robin takes every oscillator note cable from MIDI In or an Arp.
    const uint32_t robin = g.addNode(NodeKind::Robin, 0, 0, 0);
    g.wireFlowNotes(robin);
    // The eight cables from the two arpeggiators to the oscillators shrink to six: one from each
    // Arp into the Robin and four from the Robin to the oscillators. Both Arps keep their input
    // from MIDI In.
    EXPECT_EQ(noteCables(g),
              (std::vector<Cable>{{2, arp, kNote},
                                  {2, arp2, kNote},
                                  {arp, robin, kNote},
                                  {robin, 3, kNote},
                                  {robin, 4, kNote},
                                  {robin, 5, kNote},
                                  {robin, 6, kNote},
                                  {arp2, robin, kNote}}));
    EXPECT_EQ(g.noteTail(), robin);

    // A new oscillator joins behind the note tail, once.
    const uint32_t oscE = g.addNode(NodeKind::Source, 4, 0, 0);
    // The new oscillator is attached to noteTail(), now the Robin, so it receives the same
    // processed notes as the others.
    g.wireOscNotes(oscE);
    EXPECT_TRUE(g.hasCable(robin, oscE, kNote));
    const size_t count = g.cables.size();
    g.wireOscNotes(oscE);
    EXPECT_EQ(g.cables.size(), count);
    // Only oscillators take notes.
    const uint32_t sub2 = g.addNode(NodeKind::Source, Noise2, 0, 0);
    // This node is Noise 2, a source without a note input, so the call leaves the cables alone.
    g.wireOscNotes(sub2);
    EXPECT_EQ(g.cables.size(), count);
}

TEST(GraphTest, RobinOnDefaultGraphAndWithoutOscillatorCables)
{
    Graph g = Graph::makeDefault(false);
    const uint32_t robin = g.addNode(NodeKind::Robin, 0, 0, 0);
    g.wireFlowNotes(robin);
    EXPECT_EQ(noteCables(g),
              (std::vector<Cable>{
                  {2, robin, kNote}, {robin, 3, kNote}, {robin, 4, kNote}, {robin, 5, kNote}, {robin, 6, kNote}}));
    EXPECT_EQ(g.noteTail(), robin);

    // With no note cables at all, an Arp feeds every oscillator itself.
    Graph bare = Graph::makeDefault(false);
    // Takes away the cables an Arp would normally take over, to reach the case where no target can
    // be read from the existing wiring.
    for (uint32_t osc : {3u, 4u, 5u, 6u})
        bare.disconnect(2, osc, kNote);
    const uint32_t arp = bare.addNode(NodeKind::Arp, 2, 0, 0);
    bare.wireFlowNotes(arp);
    EXPECT_EQ(
        noteCables(bare),
        (std::vector<Cable>{{2, arp, kNote}, {arp, 3, kNote}, {arp, 4, kNote}, {arp, 5, kNote}, {arp, 6, kNote}}));

    // Nothing happens without a MIDI In node, or for other kinds.
    Graph fx = Graph::makeDefault(true);
    const uint32_t a = fx.addNode(NodeKind::Arp, 0, 0, 0);
    fx.wireFlowNotes(a);
    // The one cable is the default audio path from Audio In to Out; the Arp stays unconnected.
    EXPECT_EQ(fx.cables.size(), 1u);
    Graph other = Graph::makeDefault(false);
    // Node 1 is Out, which is not a flow node, so the whole graph must stay equal to the default.
    other.wireFlowNotes(1);
    EXPECT_EQ(other, Graph::makeDefault(false));
}

TEST(GraphTest, RemoveNodeAndUnplug)
{
    Graph g = Graph::makeDefault(false);
    const uint32_t e = g.addNode(NodeKind::Effect, 3, 0, 0);
    ASSERT_EQ(g.connect(3, e, kAudio), Connected);
    ASSERT_EQ(g.connect(e, 1, kAudio), Connected);
    g.rack.push_back({e, 1, false});
    EXPECT_EQ(g.rackIndex(e), 0);

    // Returns the number of cables removed, here the one into the effect and the one out of it.
    EXPECT_EQ(g.unplug(e), 2);
    EXPECT_EQ(g.rackIndex(e), 0); // unplug keeps the card
    // Plugged in again so that removeNode() has a cable to take away along with the node and its
    // card.
    ASSERT_EQ(g.connect(3, e, kAudio), Connected);
    EXPECT_TRUE(g.removeNode(e));
    EXPECT_EQ(g.node(e), nullptr);
    EXPECT_EQ(g.rackIndex(e), -1);
    EXPECT_FALSE(g.hasCable(3, e, kAudio));
    // The second removal finds nothing, and id 0 stands for no node, so both report false.
    EXPECT_FALSE(g.removeNode(e));
    EXPECT_FALSE(g.removeNode(0));

    // Ids are never reused.
    EXPECT_EQ(g.addNode(NodeKind::Effect, 3, 0, 0), e + 1);
    // Removing the MIDI In node takes its note cables, in order.
    EXPECT_TRUE(g.removeNode(2));
    EXPECT_TRUE(noteCables(g).empty());
    // Without MIDI In there is no start for notes, reported as id 0.
    EXPECT_EQ(g.noteTail(), 0u);
}

TEST(GraphTest, JsonRoundTrip)
{
    for (bool fx : {false, true}) {
        Graph g = Graph::makeDefault(fx);
        // Fractions that a float holds exactly, so the comparison after the trip through text can
        // be exact.
        const uint32_t e = g.addNode(NodeKind::Effect, 47, -12.5f, 3.25f);
        const uint32_t s = g.addNode(NodeKind::Shaper, 2, 10, 20);
        g.node(e)->bypass = true;
        g.node(s)->min = true;
        // Node 2 is Audio In in the effect graph. In the instrument graph it is MIDI In, where
        // this audio cable is refused as a KindMismatch, so the two graphs differ by more than
        // their default nodes.
        g.connect(2, s, kAudio);
        g.connect(s, e, kAudio);
        g.connect(e, 1, kAudio);
        // 0xA5 sets bit 7 as well as bits for rack sources; all eight bits must survive saving.
        g.rack.push_back({e, 0xA5, true});
        // In the effect graph the largest id left is 7 but nextId is 9. Working nextId out again
        // from the nodes would give 8 and reuse the id of the removed deck.
        g.removeNode(g.addNode(NodeKind::Deck, 0, 0, 0)); // nextId above the largest id

        bool ok = false;
        const Json j = Json::parse(g.toJson().toString(), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Graph::fromJson(j, fx), g) << fx;
    }
    Json j = Graph::makeDefault(false).toJson();
    // Flags that are false are left out of the file, so a reader has to take a missing flag as
    // false.
    EXPECT_FALSE(j.get("nodes")[0].has("bypass"));
    EXPECT_FALSE(j.get("nodes")[0].has("min"));
}

TEST(GraphTest, FromJsonRepairs)
{
    struct Case {
        const char* name;
        const char* text;
        bool fx;
        Graph want;
    };
    // Sets the fields directly instead of calling addNode() and connect(), so the expected ids,
    // order and nextId do not depend on the code under test.
    auto graphOf = [](std::vector<Node> nodes, std::vector<Cable> cables, std::vector<RackCard> rack, uint32_t nextId) {
        Graph g;
        g.nodes = std::move(nodes);
        g.cables = std::move(cables);
        g.rack = std::move(rack);
        g.nextId = nextId;
        return g;
    };
    // Also what a repair adds to an instrument graph lacking these nodes, with the same positions
    // as in the default graph.
    const Node out{1, NodeKind::Out, 0, 1500, 300};
    const Node midi{2, NodeKind::MidiIn, 0, 40, 300};
    // Unusable nodes go first, then cables and cards that refer to them or break the rules. A lit
    // value of 259 keeps its low eight bits, 3, and a nextId of 3 rises to 10 above the largest id
    // 9. In the last case id 3.9 is cut to 3, while kind 4.6 and instance 0.5 round to 5 and 1; an
    // Out of instance 1 does not count as the output, so a proper one is added as node 4.
    const Case cases[] = {
        {"not an object", "[1,2]", false, Graph::makeDefault(false)},
        {"nodes missing", R"({"cables":[]})", true, Graph::makeDefault(true)},
        {"duplicate id keeps the first",
         R"({"nodes":[{"id":1,"kind":5,"x":1500,"y":300},{"id":2,"kind":6,"x":40,"y":300},
                      {"id":2,"kind":1,"inst":4}]})",
         false, graphOf({out, midi}, {}, {}, 3)},
        {"duplicate slot keeps the first",
         R"({"nodes":[{"id":1,"kind":5,"x":1500,"y":300},{"id":2,"kind":6,"x":40,"y":300},
                      {"id":3,"kind":1,"inst":4},{"id":4,"kind":1,"inst":4}]})",
         false, graphOf({out, midi, {3, NodeKind::Effect, 4}}, {}, {}, 4)},
        {"bad source dropped with its cables",
         R"({"nodes":[{"id":1,"kind":5,"x":1500,"y":300},{"id":2,"kind":6,"x":40,"y":300},
                      {"id":3,"kind":0,"inst":18},{"id":4,"kind":0,"inst":17}],
             "cables":[[3,1,0],[4,1,0],[4,1,0],[1,4,0]]})",
         false, graphOf({out, midi, {4, NodeKind::Source, 17}}, {{4, 1, kAudio}}, {}, 5)},
        {"rack card for a shaper dropped, nextId raised",
         R"({"nodes":[{"id":1,"kind":5,"x":1500,"y":300},{"id":2,"kind":6,"x":40,"y":300},
                      {"id":9,"kind":2},{"id":5,"kind":1,"inst":0}],
             "rack":[{"node":9,"lit":1},{"node":5,"lit":259,"send":1},{"node":5,"lit":2}],"nextId":3})",
         false, graphOf({out, midi, {9, NodeKind::Shaper, 0}, {5, NodeKind::Effect, 0}}, {}, {{5, 3, true}}, 10)},
        {"effect build gets its input wired to Out", R"({"nodes":[{"id":4,"kind":5,"inst":0,"x":1,"y":2}],"nextId":7})",
         true,
         graphOf({{4, NodeKind::Out, 0, 1, 2}, {7, NodeKind::Source, AudioIn, 40, 300}}, {{7, 4, kAudio}}, {}, 8)},
        {"instrument build gets Out and MIDI In, no cables", R"({"nodes":[]})", false, graphOf({out, midi}, {}, {}, 3)},
        {"bad ids and kinds skipped",
         R"({"nodes":[{"id":0,"kind":5},{"id":-4,"kind":5},{"kind":5},{"id":3,"kind":13},{"id":3,"kind":"5"},
                      {"id":3.9,"kind":4.6,"inst":0.5,"x":"a","bypass":2,"min":false}]})",
         false,
         graphOf({{3, NodeKind::Out, 1, 0, 0, true, false},
                  {4, NodeKind::Out, 0, 1500, 300},
                  {5, NodeKind::MidiIn, 0, 40, 300}},
                 {}, {}, 6)},
    };
    // The whole graph is compared, so a leftover cable, a wrong position or a wrong nextId fails
    // the case as well.
    for (const Case& c : cases)
        EXPECT_EQ(Graph::fromJson(parseJson(c.text), c.fx), c.want) << c.name;
}

// Hostile numbers saturate and never produce id 0 for a new node.
TEST(GraphTest, FromJsonHostileNumbers)
{
    const Graph g = Graph::fromJson(
        parseJson(R"({"nodes":[{"id":1e300,"kind":1,"inst":1e300},{"id":2147483647,"kind":2,"inst":-1e300},
                           {"id":1,"kind":7,"inst":1e20,"x":1e300}],
                  "cables":[[1e300,-1e300,1e300]],"rack":[{"node":-1,"lit":-1e300}],"nextId":1e300})"),
        false);
    // Two nodes from the text and two added by the repair. The entry with id 1e300 is dropped
    // rather than clamped, or it would claim the id of the second entry.
    ASSERT_EQ(g.nodes.size(), 4u);
    EXPECT_EQ(g.nodes[0].id, 2147483647u);
    // The extreme instance shows that nodes[0] is the second entry of the text, as the first one
    // asked for 1e300.
    EXPECT_EQ(g.nodes[0].inst, INT_MIN);
    EXPECT_EQ(g.nodes[1].inst, INT_MAX);
    // 1e300 does not fit a float and becomes 0, not infinity.
    EXPECT_EQ(g.nodes[1].x, 0.0f);
    // The repaired Out and MIDI In nodes take the lowest free ids.
    EXPECT_EQ(g.nodes[2].id, 2u);
    EXPECT_EQ(g.nodes[3].id, 3u);
    // The counter stops one past the largest permitted id instead of wrapping round to 0, which
    // leaves the repair no fresh ids to hand out.
    EXPECT_EQ(g.nextId, Graph::kMaxNodeId + 1);
    for (const Node& n : g.nodes)
        EXPECT_NE(n.id, 0u);

    // Far more items than a patch can use are read only up to the limits.
    Json big = Json::object();
    Json& nodes = big["nodes"];
    // Each shaper gets its own id and instance, so the rules against duplicates drop none of them
    // and the limit alone decides how many are kept.
    for (uint32_t i = 1; i <= 3000; ++i) {
        Json n = Json::object();
        n["id"] = i;
        n["kind"] = 2;
        n["inst"] = i;
        nodes.push(std::move(n));
    }
    // Distinct acyclic cables 1->2 .. 1->1024, 2->3 .. : far more than the limit.
    Json& cables = big["cables"];
    // Running from the lower to the higher id rules out cycles and duplicates. The six rows hold
    // 1023 + 1022 + 1021 + 1020 + 1019 + 1018 = 6123 cables.
    for (uint32_t a = 1; a <= 6; ++a)
        for (uint32_t b = a + 1; b <= 1024; ++b) {
            Json c = Json::array();
            c.push(a);
            c.push(b);
            c.push(0);
            cables.push(std::move(c));
        }
    const Graph limited = Graph::fromJson(big, false);
    // The limit applies to nodes read from the file; the missing Out and MIDI In are added on top
    // of it.
    EXPECT_EQ(limited.nodes.size(), Graph::kMaxFileNodes + 2);
    EXPECT_EQ(limited.cables.size(), Graph::kMaxFileCables);
}

// Each flow module's node kind carries the module's name (two lists written
// apart), converts back to the module, and no other kind runs one.
TEST(GraphTest, FlowModulesMapToTheirNodes)
{
    namespace flow = vtl::flow;
    for (const flow::Card c : flow::kCards) {
        SCOPED_TRACE(flow::cardName(c));
        // Names the module in the failure message, which the loop would otherwise not tell.
        EXPECT_STREQ(nodeKindName(int(flowNode(c))), flow::cardName(c));
        EXPECT_EQ(flowCardOf(flowNode(c)), c);
    }
    int flowKinds = 0;
    for (int k = int(NodeKind::Source); k <= int(NodeKind::Voices); ++k)
        flowKinds += flowCardOf(NodeKind(k)).has_value() ? 1 : 0;
    // The loop above showed that each module has a kind mapping back to it, so an equal count
    // means no further kind claims a module.
    EXPECT_EQ(flowKinds, vtl::kNumFlowCards);
    EXPECT_EQ(flowNode(flow::Card(7)), NodeKind::Robin); // outside Arp..Glitch is the Robin
}
