#pragma once

#include "core/Json.h"
#include "flow/FlowCard.h"

#include <array>
#include <optional>

#include <cstdint>
#include <string>
#include <vector>

namespace vtl::graph {

enum class NodeKind : int32_t {
    Source = 0,
    Effect = 1,
    Shaper = 2,
    Glitch = 3,
    Deck = 4,
    Out = 5,
    MidiIn = 6,
    Arp = 7,
    Robin = 8,
    Envelope = 9,
    Lfo = 10,
    Randomizer = 11,
    Voices = 12,
};

// The node of each flow module, in flow::kCards order: the one table both
// conversions read (node kinds are stored in patch files, so neither
// numbering moves).
inline constexpr std::array<NodeKind, kNumFlowCards> kFlowNodes = {NodeKind::Arp, NodeKind::Shaper, NodeKind::Glitch,
                                                                   NodeKind::Robin};
static_assert(flow::isCardTable(kFlowNodes));

constexpr NodeKind flowNode(flow::Card card)
{
    return kFlowNodes[flow::cardIndex(card)];
}

// The flow module a node of `kind` runs; none for the other kinds.
constexpr std::optional<flow::Card> flowCardOf(NodeKind kind)
{
    return flow::cardOf(kFlowNodes, kind);
}

// The `inst` of a Source node: the fixed audio buses. Buses 0..7 are also
// the note targets (a note cable into an oscillator's Source feeds it).
enum Bus : int32_t {
    OscA = 0,
    OscB = 1,
    OscC = 2,
    OscD = 3,
    OscE = 4,
    OscF = 5,
    OscG = 6,
    OscH = 7,
    Sub = 8,
    Noise = 9,
    Noise2 = 10,
    Filter1 = 11,
    Filter2 = 12,
    SamplerA = 13,
    SamplerB = 14,
    SamplerC = 15,
    SamplerD = 16,
    AudioIn = 17,
    NumSourceBuses = 18,
};

enum class CableKind : int32_t { Audio = 0, Note = 1 };

// Results of Graph::connect.
enum ConnectResult : int {
    Connected = 0,
    Duplicate = 1,
    WouldCycle = 2, // also a cable from a node to itself
    KindMismatch = 3,
    NoSuchNode = 4,
};

// Rack sources 0..5 ("A".."D", "Sub", "Noise"); source s is bit 1 << s of a card's `lit`.
constexpr int kRackSources = 6;

struct Node {
    uint32_t id = 0; // unique and never 0
    NodeKind kind = NodeKind::Source;
    int32_t inst = 0;
    float x = 0.0f;
    float y = 0.0f;
    bool bypass = false;
    bool min = false; // shown minimised

    bool operator==(const Node&) const = default;
};

struct Cable {
    uint32_t from = 0;
    uint32_t to = 0;
    CableKind kind = CableKind::Audio;

    bool operator==(const Cable&) const = default;
};

struct RackCard {
    uint32_t node = 0; // an Effect node
    uint8_t lit = 0;   // rack sources that feed the card
    bool send = false; // first card only: its input also goes on to Out

    bool operator==(const RackCard&) const = default;
};

const char* nodeKindName(int kind);
const char* busName(int bus);
const char* rackSrcName(int src);
bool nodeHasAudioIn(NodeKind kind);
bool nodeHasAudioOut(NodeKind kind);
bool nodeHasNoteIn(const Node& node);
bool nodeHasNoteOut(NodeKind kind);

// The patch graph: nodes joined by audio and note cables, plus the effect
// rack from which the audio cables around the effects are regenerated.
// Message thread only; the audio thread reads the compiled form.
//
// Invariants kept by the edits: ids are unique and never 0, every cable
// joins two different existing nodes, no cable is duplicated, the cables of
// one kind form no cycle, every rack card names an Effect node at most once.
class Graph {
public:
    // Reading a file stops after this many node and cable items (a real
    // graph has well under 100 nodes), keeping load time bounded.
    static constexpr size_t kMaxFileNodes = 1024;
    static constexpr size_t kMaxFileCables = 4096;
    // The largest node id. File ids above it are dropped and "nextId" is
    // clamped to one above it; past that, addNode() takes the lowest free id,
    // so a new id never wraps to 0.
    static constexpr uint32_t kMaxNodeId = 0x7FFFFFFFu;

    std::vector<Node> nodes;    // insertion order
    std::vector<Cable> cables;  // insertion order
    std::vector<RackCard> rack; // processing order
    uint32_t nextId = 1;

    // Lookups; the first match wins, 0 or null means none.
    const Node* node(uint32_t id) const;
    Node* node(uint32_t id);
    uint32_t find(NodeKind kind, int inst) const;
    bool hasCable(uint32_t from, uint32_t to, CableKind kind) const;
    // True when a == b or b is reachable from a along cables of `kind`.
    bool reaches(uint32_t a, uint32_t b, CableKind kind) const;
    bool canConnect(uint32_t from, uint32_t to, CableKind kind) const;
    int rackIndex(uint32_t id) const;
    // The node whose note output currently feeds the oscillators, or 0.
    uint32_t noteTail() const;

    uint32_t addNode(NodeKind kind, int inst, float x, float y);
    // Appends the cable only when the result is Connected.
    ConnectResult connect(uint32_t from, uint32_t to, CableKind kind);
    bool disconnect(uint32_t from, uint32_t to, CableKind kind);
    // Removes the node with its cables and rack cards.
    bool removeNode(uint32_t id);
    // Removes the node's cables; returns how many.
    int unplug(uint32_t id);
    // Feeds a new oscillator Source from noteTail() unless it has a note input.
    void wireOscNotes(uint32_t id);
    // Splices an Arp or Robin node into the note path.
    void wireFlowNotes(uint32_t id);

    // Rack wiring. `owners` are the rack sources of Filter 1 and Filter 2
    // (-1: the filter goes straight to Out).
    void collectRackTails(int src, const int* owners, std::vector<uint32_t>& out) const;
    uint8_t rackSourcesReaching(uint32_t id, const int* owners) const;
    // Rebuilds every audio cable that belongs to the rack from the card list.
    void regenerateRack(const int* owners);

    static Graph makeDefault(bool effectBuild);
    Json toJson() const;
    // Never fails: unusable JSON gives the build's default graph, unusable
    // items are skipped, and a missing Out or input node is added.
    static Graph fromJson(const Json& j, bool effectBuild);

    bool operator==(const Graph&) const = default;

private:
    ConnectResult check(uint32_t from, uint32_t to, CableKind kind) const;
    bool eraseCable(uint32_t from, uint32_t to, CableKind kind);
};

} // namespace vtl::graph
