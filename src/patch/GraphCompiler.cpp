/*
 * Turns the edited graph into flat lists of steps, bus numbers and note masks. A Source gets its
 * fixed bus and a processing node the next value of busCount. A topological sort over the audio
 * cables then places each step after the steps that feed it, and the cables into Out become the
 * master inputs. Note cables are handled apart, as masks per lane. bus and inDegree are indexed by
 * position in nodes, not by id.
 */
#include "patch/GraphCompiler.h"

#include <deque>
#include <unordered_map>

namespace vtl::graph {

CompiledGraph compile(const Graph& graph)
{
    CompiledGraph cg;
    const std::vector<Node>& nodes = graph.nodes;
    const std::vector<Cable>& cables = graph.cables;

    // Position of the first node with each id.
    std::unordered_map<uint32_t, size_t> at;
    for (size_t i = 0; i < nodes.size(); ++i)
        at.emplace(nodes[i].id, i);
    auto indexOf = [&](uint32_t id) -> int {
        auto it = at.find(id);
        return it == at.end() ? -1 : int(it->second);
    };
    const uint32_t out = graph.find(NodeKind::Out, 0);

    std::unordered_map<uint32_t, bool> hasAudio;
    for (const Cable& c : cables)
        if (c.kind == CableKind::Audio)
            hasAudio[c.from] = hasAudio[c.to] = true;

    std::vector<int> bus(nodes.size(), -1);
    std::vector<size_t> processing;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        switch (n.kind) {
        case NodeKind::Source:
            // Only the fixed buses: anything else would overlap the processing buses.
            if (n.inst >= 0 && n.inst < NumSourceBuses) {
                bus[i] = n.inst;
                cg.sourceMask |= 1u << n.inst;
            }
            break;
        case NodeKind::Shaper:
        case NodeKind::Glitch:
            // A Shaper or Glitch with no audio cable at either end runs outside the sort, as a
            // post step with bus -1 and no inputs.
            if (!hasAudio.count(n.id)) {
                cg.postSteps.push_back({n.kind, n.inst, n.id, n.bypass, -1, {}});
                break;
            }
            [[fallthrough]];
        case NodeKind::Effect:
        case NodeKind::Deck:
            // Past kMaxBuses a node keeps bus -1: it gets no step, and the loops below skip its
            // cables.
            if (cg.busCount < kMaxBuses) {
                bus[i] = cg.busCount++;
                processing.push_back(i);
            }
            break;
        default: break;
        }
    }

    // Source buses are always ready and never delay a step.
    std::vector<int> inDegree(nodes.size(), 0);
    for (const Cable& c : cables) {
        if (c.kind != CableKind::Audio)
            continue;
        const int f = indexOf(c.from);
        const int t = indexOf(c.to);
        // An Effect fed by Osc A and a Shaper counts 1, for the Shaper alone.
        if (f >= 0 && t >= 0 && bus[size_t(t)] >= NumSourceBuses && nodes[size_t(f)].kind != NodeKind::Source
            && bus[size_t(f)] >= 0)
            ++inDegree[size_t(t)];
    }

    std::deque<size_t> ready;
    for (size_t i : processing)
        if (inDegree[i] == 0)
            ready.push_back(i);
    while (!ready.empty()) {
        const size_t i = ready.front();
        ready.pop_front();
        const Node& n = nodes[i];
        Step step{n.kind, n.inst, n.id, n.bypass, bus[i], {}};
        for (const Cable& c : cables) {
            if (c.kind != CableKind::Audio || c.to != n.id)
                continue;
            const int f = indexOf(c.from);
            if (f >= 0 && bus[size_t(f)] >= 0)
                step.inputs.push_back(bus[size_t(f)]);
        }
        cg.steps.push_back(std::move(step));
        for (const Cable& c : cables) {
            if (c.kind != CableKind::Audio || c.from != n.id)
                continue;
            const int t = indexOf(c.to);
            // Each cable is counted down once, so a step joins the queue when its last processing
            // input has been placed.
            if (t >= 0 && bus[size_t(t)] >= NumSourceBuses && inDegree[size_t(t)] > 0 && --inDegree[size_t(t)] == 0)
                ready.push_back(size_t(t));
        }
    }

    // Nodes on a cycle, or behind one, never reach 0 and so are missing from steps. The fallback
    // sends each source bus present straight to the master, without the processing steps.
    if (cg.steps.size() != processing.size()) {
        cg.valid = false;
        cg.steps.clear();
        for (int b = 0; b < NumSourceBuses; ++b)
            if (cg.sourceMask & (1u << b))
                cg.masterInputs.push_back(b);
    } else if (out != 0) {
        for (const Cable& c : cables) {
            if (c.kind != CableKind::Audio || c.to != out)
                continue;
            const int f = indexOf(c.from);
            if (f >= 0 && bus[size_t(f)] >= 0)
                cg.masterInputs.push_back(bus[size_t(f)]);
        }
    }

    for (const Cable& c : cables) {
        if (c.kind != CableKind::Note)
            continue;
        const int fi = indexOf(c.from);
        const int ti = indexOf(c.to);
        if (fi < 0 || ti < 0)
            continue;
        const Node& f = nodes[size_t(fi)];
        const Node& t = nodes[size_t(ti)];
        // Lane 0 is MIDI In, 1 + inst an Arp and 5 a Robin. Arp 0 into Osc C is lane 1 and sets
        // bit 2 of laneMasks[1].
        int lane = -1;
        if (f.kind == NodeKind::MidiIn)
            lane = 0;
        else if (f.kind == NodeKind::Arp && f.inst >= 0 && f.inst < kNumArps)
            lane = 1 + f.inst;
        else if (f.kind == NodeKind::Robin)
            lane = 5;
        if (lane < 0)
            continue;
        if (t.kind == NodeKind::Source && t.inst >= 0 && t.inst <= OscH)
            cg.laneMasks[size_t(lane)] |= uint8_t(1u << t.inst);
        else if (lane == 0 && t.kind == NodeKind::Arp && t.inst >= 0 && t.inst < kNumArps)
            cg.arpActive[size_t(t.inst)] = true;
        else if (lane <= 4 && t.kind == NodeKind::Robin) {
            // The bit is the sender's lane, so MIDI In sets 1 and Arp 0 sets 2.
            cg.robinActive = true;
            cg.robinInputs |= uint8_t(1u << lane);
        }
    }

    // The mask covers bits 13..16, Sampler A to D.
    cg.samplerActive = (cg.sourceMask & (0xFu << SamplerA)) != 0;
    return cg;
}

} // namespace vtl::graph
