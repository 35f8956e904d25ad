/*
 * Checks the rack, an ordered list of effect cards from which the graph's audio cables are
 * regenerated. Each card's lit mask says which of six rack sources it takes: bits 0 to 3 for
 * oscillators A to D, bit 4 for the sub, bit 5 for both noises. collectRackTails() finds the nodes
 * where a source starts, regenerateRack() threads them through the cards in rack order and on to
 * Out, and rackSourcesReaching() answers the reverse question for a node. The tests compare cables
 * in exact order, since that order is part of the result.
 */
#include "core/CableKinds.h"
#include "patch/Graph.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vtl::graph;

namespace {

using vtl::test::kAudio;
using vtl::test::kNote;
// One entry per filter, holding the rack source that owns it; -1 leaves the filter unowned.
constexpr int kNoOwners[2] = {-1, -1};

// Default instrument graph ids.
constexpr uint32_t kOut = 1, kMidi = 2, kOscA = 3, kOscB = 4, kOscC = 5, kOscD = 6, kSub = 7, kNoise = 8, kFilter1 = 9,
                   kFilter2 = 10;

// Keeps the graph's cable order, so comparing the result also checks the order of regeneration.
std::vector<Cable> audioCables(const Graph& g)
{
    std::vector<Cable> out;
    for (const Cable& c : g.cables)
        if (c.kind == kAudio)
            out.push_back(c);
    return out;
}

// The default graph with one Effect node and rack card per entry of `lits`.
Graph withCards(std::initializer_list<uint8_t> lits, std::vector<uint32_t>& ids)
{
    Graph g = Graph::makeDefault(false);
    // A separate instance number for each card, as kind and instance together identify a slot.
    int slot = 0;
    for (uint8_t lit : lits) {
        const uint32_t id = g.addNode(NodeKind::Effect, slot++, 0, 0);
        g.rack.push_back({id, lit, false});
        ids.push_back(id);
    }
    return g;
}

} // namespace

TEST(GraphRackTest, TailsOfEachRackSource)
{
    Graph g = Graph::makeDefault(false);
    const uint32_t noise2 = g.addNode(NodeKind::Source, Noise2, 0, 0);
    struct Case {
        int src;
        int owners[2];
        std::vector<uint32_t> want;
    };
    // An owned filter is a further tail of its owner: with both filters owned by source 1,
    // oscillator B yields itself and then the two filters. Source 5 yields both noise nodes.
    const Case cases[] = {
        {0, {-1, -1}, {kOscA}},
        {3, {-1, -1}, {kOscD}},
        {4, {-1, -1}, {kSub}},
        {5, {-1, -1}, {kNoise, noise2}},
        {1, {1, 1}, {kOscB, kFilter1, kFilter2}},
        {5, {-1, 5}, {kNoise, noise2, kFilter2}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> tails{99}; // appended to, not cleared
        g.collectRackTails(c.src, c.owners, tails);
        tails.erase(tails.begin());
        EXPECT_EQ(tails, c.want) << c.src;
    }
    // Oscillator E has no node in the default graph: no tail.
    Graph fx = Graph::makeDefault(true);
    // Source 0 is oscillator A; the effect graph's one source node is Audio In, so nothing is
    // appended.
    std::vector<uint32_t> none;
    fx.collectRackTails(0, kNoOwners, none);
    EXPECT_TRUE(none.empty());
}

TEST(GraphRackTest, EmptyRackRewiresSourcesToOutInOrder)
{
    Graph g = Graph::makeDefault(false);
    g.regenerateRack(kNoOwners);
    // The note cables are kept and come first, though the default graph interleaves them with
    // audio. The audio cables follow in rack source order, with the unowned filters last.
    const std::vector<Cable> want = {{kMidi, kOscA, kNote},  {kMidi, kOscB, kNote},    {kMidi, kOscC, kNote},
                                     {kMidi, kOscD, kNote},  {kOscA, kOut, kAudio},    {kOscB, kOut, kAudio},
                                     {kOscC, kOut, kAudio},  {kOscD, kOut, kAudio},    {kSub, kOut, kAudio},
                                     {kNoise, kOut, kAudio}, {kFilter1, kOut, kAudio}, {kFilter2, kOut, kAudio}};
    EXPECT_EQ(g.cables, want);
    // Idempotent.
    g.regenerateRack(kNoOwners);
    EXPECT_EQ(g.cables, want);
}

TEST(GraphRackTest, CardScenarios)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> lits;
        int owners[2];
        bool send;
        // Expected audio cables; 100 + k stands for the node of card k.
        std::vector<Cable> want;
    };
    // Placeholders, because node ids exist only once the graph is built. The real ids stay far
    // below 100 (13 default nodes, then one per card), so the two cannot be confused.
    constexpr uint32_t E1 = 100, E2 = 101;
    // A card replaces the sources it takes as their new end point, which joins the open ends last.
    // In "A then A+B" the second card therefore takes oscillator B first and then the first card,
    // which now carries A. In "A+B then A" the first card has merged both, so the second receives
    // B as well although it is lit for A alone.
    const Case cases[] = {
        {"one card lit A",
         {1},
         {-1, -1},
         false,
         {{kOscA, E1, kAudio},
          {kOscB, kOut, kAudio},
          {kOscC, kOut, kAudio},
          {kOscD, kOut, kAudio},
          {kSub, kOut, kAudio},
          {kNoise, kOut, kAudio},
          {kFilter1, kOut, kAudio},
          {kFilter2, kOut, kAudio},
          {E1, kOut, kAudio}}},
        {"A then A+B merge",
         {1, 3},
         {-1, -1},
         false,
         {{kOscA, E1, kAudio},
          {kOscB, E2, kAudio},
          {E1, E2, kAudio},
          {kOscC, kOut, kAudio},
          {kOscD, kOut, kAudio},
          {kSub, kOut, kAudio},
          {kNoise, kOut, kAudio},
          {kFilter1, kOut, kAudio},
          {kFilter2, kOut, kAudio},
          {E2, kOut, kAudio}}},
        {"A+B then A",
         {3, 1},
         {-1, -1},
         false,
         {{kOscA, E1, kAudio},
          {kOscB, E1, kAudio},
          {E1, E2, kAudio},
          {kOscC, kOut, kAudio},
          {kOscD, kOut, kAudio},
          {kSub, kOut, kAudio},
          {kNoise, kOut, kAudio},
          {kFilter1, kOut, kAudio},
          {kFilter2, kOut, kAudio},
          {E2, kOut, kAudio}}},
        {"filter 1 owned by A, filter 2 free",
         {1},
         {0, -1},
         false,
         {{kOscA, E1, kAudio},
          {kFilter1, E1, kAudio},
          {kOscB, kOut, kAudio},
          {kOscC, kOut, kAudio},
          {kOscD, kOut, kAudio},
          {kSub, kOut, kAudio},
          {kNoise, kOut, kAudio},
          {kFilter2, kOut, kAudio},
          {E1, kOut, kAudio}}},
        {"first card sends",
         {1},
         {-1, -1},
         true,
         {{kOscA, E1, kAudio},
          {kOscA, kOut, kAudio},
          {kOscB, kOut, kAudio},
          {kOscC, kOut, kAudio},
          {kOscD, kOut, kAudio},
          {kSub, kOut, kAudio},
          {kNoise, kOut, kAudio},
          {kFilter1, kOut, kAudio},
          {kFilter2, kOut, kAudio},
          {E1, kOut, kAudio}}},
        {"unlit card takes nothing",
         {0},
         {-1, -1},
         false,
         {{kOscA, kOut, kAudio},
          {kOscB, kOut, kAudio},
          {kOscC, kOut, kAudio},
          {kOscD, kOut, kAudio},
          {kSub, kOut, kAudio},
          {kNoise, kOut, kAudio},
          {kFilter1, kOut, kAudio},
          {kFilter2, kOut, kAudio}}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> ids;
        Graph g = Graph::makeDefault(false);
        for (size_t k = 0; k < c.lits.size(); ++k) {
            ids.push_back(g.addNode(NodeKind::Effect, int(k), 0, 0));
            // Just the first card can get the send flag here; a send on a later card has its own
            // test below.
            g.rack.push_back({ids.back(), c.lits[k], k == 0 && c.send});
        }
        g.regenerateRack(c.owners);
        std::vector<Cable> want = c.want;
        for (Cable& w : want) {
            // Swap the placeholders for real ids: 101 becomes ids[1], the node of the second card.
            if (w.from >= 100)
                w.from = ids[w.from - 100];
            if (w.to >= 100)
                w.to = ids[w.to - 100];
        }
        EXPECT_EQ(audioCables(g), want) << c.name;
        const std::vector<Cable> first = g.cables;
        // Regenerating from its own output must give the same cables, or repeated calls would pile
        // up or reorder them.
        g.regenerateRack(c.owners);
        EXPECT_EQ(g.cables, first) << c.name << " (second run)";
    }
}

TEST(GraphRackTest, LaterSendGetsNoParallelPath)
{
    std::vector<uint32_t> ids;
    Graph g = withCards({1, 2}, ids);
    // The second card takes oscillator B alone. The same flag on the first card would also keep
    // the source's direct cable to Out, as in "first card sends" above.
    g.rack[1].send = true;
    g.regenerateRack(kNoOwners);
    EXPECT_TRUE(g.hasCable(kOscB, ids[1], kAudio));
    EXPECT_FALSE(g.hasCable(kOscB, kOut, kAudio));
}

TEST(GraphRackTest, ShaperInsertTakesTheCardsInputs)
{
    std::vector<uint32_t> ids;
    Graph g = withCards({1}, ids);
    const uint32_t shaper = g.addNode(NodeKind::Shaper, 0, 0, 0);
    // The shaper must be cabled into the card before the rack is regenerated; that cable is what
    // marks it as the card's insert.
    ASSERT_EQ(g.connect(shaper, ids[0], kAudio), Connected);
    // A cable between processing nodes outside the rack survives too.
    const uint32_t deck = g.addNode(NodeKind::Deck, 0, 0, 0);
    ASSERT_EQ(g.connect(ids[0], deck, kAudio), Connected);
    g.regenerateRack(kNoOwners);
    EXPECT_TRUE(g.hasCable(kOscA, shaper, kAudio));
    EXPECT_TRUE(g.hasCable(shaper, ids[0], kAudio));
    // Oscillator A enters through the shaper alone; a direct cable as well would mix the unshaped
    // signal into the card.
    EXPECT_FALSE(g.hasCable(kOscA, ids[0], kAudio));
    EXPECT_TRUE(g.hasCable(ids[0], kOut, kAudio));
    EXPECT_TRUE(g.hasCable(ids[0], deck, kAudio));
}

TEST(GraphRackTest, WithoutOutNothingChanges)
{
    std::vector<uint32_t> ids;
    Graph g = withCards({1}, ids);
    g.removeNode(kOut);
    // Copied after the removal, which already took the cables into Out, so the comparison covers
    // what regenerateRack() does and nothing else.
    const Graph before = g;
    g.regenerateRack(kNoOwners);
    EXPECT_EQ(g, before);
}

TEST(GraphRackTest, SourcesReaching)
{
    std::vector<uint32_t> ids;
    Graph g = withCards({1, 3}, ids);
    g.regenerateRack(kNoOwners);
    // Oscillator B arrives directly and A through the first card: bits 0 and 1 make 3.
    EXPECT_EQ(g.rackSourcesReaching(ids[1], kNoOwners), 3);
    EXPECT_EQ(g.rackSourcesReaching(ids[0], kNoOwners), 1);
    EXPECT_EQ(g.rackSourcesReaching(kOut, kNoOwners), 0x3F); // everything ends at Out

    // Filters count for their owners only; Osc E is no rack source.
    const uint32_t oscE = g.addNode(NodeKind::Source, 4, 0, 0);
    const uint32_t e = g.addNode(NodeKind::Effect, 10, 0, 0);
    g.connect(oscE, e, kAudio);
    EXPECT_EQ(g.rackSourcesReaching(e, kNoOwners), 0);
    g.connect(kFilter2, e, kAudio);
    g.connect(kNoise, e, kAudio);
    // Filter 2 now counts as the sub (bit 4, 0x10) and the noise adds bit 5 (0x20), giving 0x30.
    // Without an owner the filter adds nothing and 0x20 remains.
    const int owners[2] = {-1, 4};
    EXPECT_EQ(g.rackSourcesReaching(e, owners), 0x30);
    EXPECT_EQ(g.rackSourcesReaching(e, kNoOwners), 0x20);
}
