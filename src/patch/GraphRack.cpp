// Effect rack wiring: the audio cables around the rack's cards are never
// edited one by one but rebuilt from the card list.
#include "patch/Graph.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vtl::graph {

namespace {

// A null owners array reads as -1, so both filters count as unowned.
int owner(const int* owners, int k)
{
    return owners ? owners[k] : -1;
}

bool isRackSourceNode(const Node* n)
{
    return n && n->kind == NodeKind::Source
        && ((n->inst >= OscA && n->inst <= OscD) || (n->inst >= Sub && n->inst <= Filter2));
}

// A working record of one regeneration.
struct Stream {
    // Zero, used for an unowned filter, overlaps no card's lit bits, so that stream goes straight
    // to the output.
    uint8_t mask = 0; // rack-source bits
    std::vector<uint32_t> tails;
    bool done = false;
};

} // namespace

// Appends without clearing and skips nodes the graph lacks. With owners {0, 5}, source 0 gives
// OscA and Filter1; source 5 gives Noise, Noise2 and Filter2.
void Graph::collectRackTails(int src, const int* owners, std::vector<uint32_t>& out) const
{
    auto add = [&](int bus) {
        const uint32_t id = find(NodeKind::Source, bus);
        if (id != 0)
            out.push_back(id);
    };
    if (src >= 0 && src <= 3) {
        add(OscA + src);
    } else if (src == 4) {
        add(Sub);
    } else if (src == 5) {
        add(Noise);
        add(Noise2);
    }
    if (owner(owners, 0) == src)
        add(Filter1);
    if (owner(owners, 1) == src)
        add(Filter2);
}

// Walks the audio cables backwards from id with a stack. Sources end the walk, and the visited set
// lets it finish even when cables form a cycle.
uint8_t Graph::rackSourcesReaching(uint32_t id, const int* owners) const
{
    uint8_t mask = 0;
    std::vector<uint32_t> stack{id};
    std::unordered_set<uint32_t> visited;
    while (!stack.empty()) {
        const uint32_t at = stack.back();
        stack.pop_back();
        if (!visited.insert(at).second)
            continue;
        for (const Cable& c : cables) {
            if (c.kind != CableKind::Audio || c.to != at)
                continue;
            const Node* f = node(c.from);
            if (!f)
                continue;
            if (f->kind != NodeKind::Source) {
                stack.push_back(f->id);
                continue;
            }
            // A filter counts as its owner's source; an unowned one leaves bit at -1 and adds
            // nothing.
            int bit = -1;
            if (f->inst >= OscA && f->inst <= OscD)
                bit = f->inst;
            else if (f->inst == Sub)
                bit = 4;
            else if (f->inst == Noise || f->inst == Noise2)
                bit = 5;
            else if (f->inst == Filter1)
                bit = owner(owners, 0);
            else if (f->inst == Filter2)
                bit = owner(owners, 1);
            if (bit >= 0 && bit < kRackSources)
                mask |= uint8_t(1u << bit);
        }
    }
    return mask;
}

// Follows signal streams through the cards in rack order: a card consumes the streams it lights
// and starts a new one at its own output, and leftovers are cabled to Out. Without an Out node
// nothing changes.
void Graph::regenerateRack(const int* owners)
{
    const uint32_t out = find(NodeKind::Out, 0);
    if (out == 0)
        return;
    constexpr CableKind audio = CableKind::Audio;

    auto isCard = [this](uint32_t id) { return rackIndex(id) >= 0; };
    // (card node, insert node) for every Shaper or Glitch cabled into a card.
    std::vector<std::pair<uint32_t, uint32_t>> inserts;
    // Must come before the erase, whose test needs the full list to recognise cables into an
    // insert.
    for (const Cable& c : cables) {
        const Node* f = c.kind == audio ? node(c.from) : nullptr;
        if (f && (f->kind == NodeKind::Shaper || f->kind == NodeKind::Glitch) && isCard(c.to))
            inserts.emplace_back(c.to, c.from);
    }
    auto isInsert = [&](uint32_t id) {
        return std::any_of(inserts.begin(), inserts.end(), [id](const auto& p) { return p.second == id; });
    };

    // Cables from the rack to other nodes stay, as does an insert's cable into its card, so
    // rewiring has to reach only the insert.
    std::erase_if(cables, [&](const Cable& c) {
        if (c.kind != audio)
            return false;
        const bool fromRack = isRackSourceNode(node(c.from)) || isCard(c.from);
        const bool toRack = isCard(c.to) || c.to == out || isInsert(c.to);
        const bool insertIntoCard = isInsert(c.from) && isCard(c.to);
        return fromRack && toRack && !insertIntoCard;
    });

    std::vector<Stream> streams;
    for (int s = 0; s < kRackSources; ++s) {
        Stream st;
        collectRackTails(s, owners, st.tails);
        if (!st.tails.empty()) {
            st.mask = uint8_t(1u << s);
            streams.push_back(std::move(st));
        }
    }
    for (int k = 0; k < 2; ++k) {
        const uint32_t filter = find(NodeKind::Source, Filter1 + k);
        if (owner(owners, k) < 0 && filter != 0)
            streams.push_back({0, {filter}, false});
    }

    for (size_t i = 0; i < rack.size(); ++i) {
        const RackCard card = rack[i];
        uint32_t target = card.node;
        // With several inserts on one card, the first in cable order receives the input.
        for (const auto& p : inserts)
            if (p.first == card.node) {
                target = p.second;
                break;
            }
        uint8_t collected = 0;
        bool took = false;
        // Lit bits 000001 take a merged stream of mask 000011 whole, so source 1 comes along with
        // source 0.
        for (size_t k = 0; k < streams.size(); ++k) {
            if (streams[k].done || (streams[k].mask & card.lit) == 0)
                continue;
            for (uint32_t t : streams[k].tails) {
                connect(t, target, audio);
                // Only the first card's send counts: its input also runs to the output beside the
                // card.
                if (i == 0 && card.send)
                    connect(t, out, audio);
            }
            streams[k].done = true;
            collected |= streams[k].mask;
            took = true;
        }
        // Added after the loop, so a card cannot take its own output. A card that took nothing
        // starts no stream and gets no cable to the output here.
        if (took)
            streams.push_back({collected, {card.node}, false});
    }

    for (const Stream& st : streams)
        if (!st.done)
            for (uint32_t t : st.tails)
                connect(t, out, audio);
}

} // namespace vtl::graph
