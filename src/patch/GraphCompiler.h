#pragma once

#include "core/Counts.h"
#include "patch/Graph.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vtl::graph {

// Buses 0..17 are the fixed sources (numbered like Bus); the compiler hands
// out 18..127 to processing nodes.
constexpr int kMaxBuses = 128;

// One processing step: an Effect, Deck, Shaper or Glitch node.
struct Step {
    NodeKind kind = NodeKind::Effect;
    int32_t inst = 0;
    uint32_t id = 0;
    bool bypass = false;
    int32_t bus = -1;            // the bus written; -1 for a post step
    std::vector<int32_t> inputs; // buses read, one per audio cable in, in cable order

    bool operator==(const Step&) const = default;
};

// The graph as the audio thread reads it. Note lanes: 0 MIDI In, 1..4
// arpeggiators 1..4, 5 Robin.
struct CompiledGraph {
    int32_t busCount = NumSourceBuses;
    std::vector<Step> steps;                // in processing order
    std::vector<int32_t> masterInputs;      // buses summed into the output
    std::vector<Step> postSteps;            // Shaper and Glitch nodes without audio cables
    uint32_t sourceMask = 0;                // bit b: a Source of bus b exists
    std::array<uint8_t, 6> laneMasks{};     // oscillators each lane reaches directly
    std::array<bool, kNumArps> arpActive{}; // arpeggiator fed by MIDI In
    bool robinActive = false;
    uint8_t robinInputs = 0; // lanes 0..4 feeding the Robin
    bool samplerActive = false;
    bool valid = true; // false: a cycle; no steps, every source straight to the output

    bool operator==(const CompiledGraph&) const = default;
};

// A pure function of the graph; never fails. Processing nodes beyond the bus
// limit are left out (in node order). Runs where snapshots are built.
CompiledGraph compile(const Graph& graph);

} // namespace vtl::graph
