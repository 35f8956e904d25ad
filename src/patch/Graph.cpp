/*
 * Holds the lookups, edits and JSON form of the patch graph. New cables go through connect(),
 * where check() refuses missing nodes, wrong ports, duplicates and cycles, so the wiring helpers
 * and the loader can ask for cables and ignore refusals. Searches are linear, and a pointer from
 * node() is good only until the nodes vector changes. addNode() draws ids from nextId, which the
 * loader sets before it adds nodes of its own.
 */
#include "patch/Graph.h"

#include "core/Counts.h"
#include "core/Numeric.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace vtl::graph {

namespace {

bool isOscSource(const Node* n)
{
    return n && n->kind == NodeKind::Source && n->inst >= 0 && n->inst <= OscH;
}

// Low 8 bits of a rounded number; 0 for anything else.
uint8_t lowByte(const Json& j)
{
    if (!(j.isNumber() || j.isBool()) || !std::isfinite(j.num))
        return 0;
    const double r = std::round(j.num);
    if (std::fabs(r) >= 9.2e18) // beyond int64 the low bits are 0
        return 0;
    // Goes through int64 because a negative double cast straight to an unsigned type is undefined;
    // this way it wraps, so -1 gives 255 and 257 gives 1.
    return uint8_t(uint64_t(int64_t(r)) & 0xFFu);
}

} // namespace

const char* nodeKindName(int kind)
{
    static const char* const names[] = {"Source", "Effect", "Shaper",   "Glitch", "Deck",       "Out",   "MIDI In",
                                        "Arp",    "Robin",  "Envelope", "LFO",    "Randomizer", "Voices"};
    return kind >= 0 && kind <= 12 ? names[kind] : "?";
}

const char* busName(int bus)
{
    // The array takes its length from this list, so raising NumSourceBuses without adding a name
    // here would read past its end.
    static const char* const names[] = {"Osc A",    "Osc B",     "Osc C",     "Osc D",     "Osc E",     "Osc F",
                                        "Osc G",    "Osc H",     "Sub",       "Noise",     "Noise 2",   "Filter 1",
                                        "Filter 2", "Sampler A", "Sampler B", "Sampler C", "Sampler D", "Audio In"};
    return bus >= 0 && bus < NumSourceBuses ? names[bus] : "?";
}

// src is a bit number of a card's lit, not a Bus: 4 is Sub here but Osc E in busName().
const char* rackSrcName(int src)
{
    static const char* const names[] = {"A", "B", "C", "D", "Sub", "Noise"};
    return src >= 0 && src < kRackSources ? names[src] : "?";
}

// This test and the ones for audio and note outputs are ranges over the enum's numbers; Effect to
// Out is 1..5. A new kind numbered 13 would fall outside all three.
bool nodeHasAudioIn(NodeKind kind)
{
    return kind >= NodeKind::Effect && kind <= NodeKind::Out;
}
bool nodeHasAudioOut(NodeKind kind)
{
    return kind >= NodeKind::Source && kind <= NodeKind::Deck;
}
// Takes the whole node because a Source accepts notes only when inst is an oscillator, 0..7; Sub
// or a filter has the same kind but no note input.
bool nodeHasNoteIn(const Node& node)
{
    return node.kind == NodeKind::Arp || node.kind == NodeKind::Robin || isOscSource(&node);
}
bool nodeHasNoteOut(NodeKind kind)
{
    return kind >= NodeKind::MidiIn && kind <= NodeKind::Robin;
}

const Node* Graph::node(uint32_t id) const
{
    for (const Node& n : nodes)
        if (n.id == id)
            return &n;
    return nullptr;
}

Node* Graph::node(uint32_t id)
{
    return const_cast<Node*>(static_cast<const Graph&>(*this).node(id));
}

uint32_t Graph::find(NodeKind kind, int inst) const
{
    for (const Node& n : nodes)
        if (n.kind == kind && n.inst == inst)
            return n.id;
    return 0;
}

bool Graph::hasCable(uint32_t from, uint32_t to, CableKind kind) const
{
    return std::find(cables.begin(), cables.end(), Cable{from, to, kind}) != cables.end();
}

// Depth-first walk with its own stack, so a long chain of cables cannot exhaust the call stack.
// With edges 1-2, 1-3 and 3-4, reaches(1, 4) pushes 2 and 3, pops 3 first and finds 4 there.
bool Graph::reaches(uint32_t a, uint32_t b, CableKind kind) const
{
    if (a == b)
        return true;
    // Edges sorted by their start, so the walk is linear in the cable count
    // even for hostile graphs read from files.
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    edges.reserve(cables.size());
    for (const Cable& c : cables)
        if (c.kind == kind)
            edges.emplace_back(c.from, c.to);
    std::sort(edges.begin(), edges.end());
    std::vector<uint32_t> stack{a};
    std::unordered_set<uint32_t> visited;
    while (!stack.empty()) {
        const uint32_t id = stack.back();
        stack.pop_back();
        if (!visited.insert(id).second)
            continue;
        // 0 is the smallest possible end, so this lands on the first edge starting at id.
        auto it = std::lower_bound(edges.begin(), edges.end(), std::make_pair(id, uint32_t(0)));
        for (; it != edges.end() && it->first == id; ++it) {
            if (it->second == b)
                return true;
            stack.push_back(it->second);
        }
    }
    return false;
}

ConnectResult Graph::check(uint32_t from, uint32_t to, CableKind kind) const
{
    if (nodes.empty())
        return NoSuchNode;
    const Node* t = node(to);
    if (!t)
        return NoSuchNode;
    const Node* f = node(from);
    if (!f)
        return NoSuchNode;
    if (from == to)
        return WouldCycle;
    if (kind == CableKind::Note) {
        if (!nodeHasNoteOut(f->kind) || !nodeHasNoteIn(*t))
            return KindMismatch;
    } else if (!nodeHasAudioOut(f->kind) || !nodeHasAudioIn(t->kind)) {
        return KindMismatch;
    }
    if (hasCable(from, to, kind))
        return Duplicate;
    // The new cable closes a loop exactly when its end already leads back to its start: with 1-2
    // and 2-3 in place, 3-1 asks reaches(1, 3) and is refused.
    if (reaches(to, from, kind))
        return WouldCycle;
    return Connected;
}

bool Graph::canConnect(uint32_t from, uint32_t to, CableKind kind) const
{
    return check(from, to, kind) == Connected;
}

int Graph::rackIndex(uint32_t id) const
{
    for (size_t i = 0; i < rack.size(); ++i)
        if (rack[i].node == id)
            return int(i);
    return -1;
}

// Picks the last stage of the note path: a Robin that has a note input, else the lowest-numbered
// Arp that MIDI In feeds and that itself feeds an oscillator, else MIDI In. Without a MIDI In node
// the result is 0, even if a Robin is present.
uint32_t Graph::noteTail() const
{
    const uint32_t midi = find(NodeKind::MidiIn, 0);
    if (midi == 0)
        return 0;
    const uint32_t robin = find(NodeKind::Robin, 0);
    if (robin != 0)
        for (const Cable& c : cables)
            if (c.kind == CableKind::Note && c.to == robin)
                return robin;
    for (int i = 0; i < kNumArps; ++i) {
        const uint32_t arp = find(NodeKind::Arp, i);
        if (arp == 0 || !hasCable(midi, arp, CableKind::Note))
            continue;
        for (const Cable& c : cables)
            if (c.kind == CableKind::Note && c.from == arp && isOscSource(node(c.to)))
                return arp;
    }
    return midi;
}

uint32_t Graph::addNode(NodeKind kind, int inst, float x, float y)
{
    Node n;
    if (nextId != 0 && nextId <= kMaxNodeId) {
        n.id = nextId++;
    } else {
        // Only a hostile file gets here: take the lowest free id instead of
        // running on toward a wrap to 0.
        std::vector<uint32_t> used;
        used.reserve(nodes.size());
        for (const Node& m : nodes)
            used.push_back(m.id);
        std::sort(used.begin(), used.end());
        n.id = 1;
        // used is ascending, so n.id steps past each taken id until it meets a gap: 1, 2, 4 gives
        // 3.
        for (uint32_t u : used)
            if (u == n.id)
                ++n.id;
    }
    n.kind = kind;
    n.inst = inst;
    n.x = x;
    n.y = y;
    nodes.push_back(n);
    return n.id;
}

ConnectResult Graph::connect(uint32_t from, uint32_t to, CableKind kind)
{
    const ConnectResult r = check(from, to, kind);
    if (r == Connected)
        cables.push_back({from, to, kind});
    return r;
}

// Erasing the first match is enough because connect() adds no duplicates.
bool Graph::eraseCable(uint32_t from, uint32_t to, CableKind kind)
{
    auto it = std::find(cables.begin(), cables.end(), Cable{from, to, kind});
    if (it == cables.end())
        return false;
    cables.erase(it);
    return true;
}

bool Graph::disconnect(uint32_t from, uint32_t to, CableKind kind)
{
    return eraseCable(from, to, kind);
}

bool Graph::removeNode(uint32_t id)
{
    auto it = std::find_if(nodes.begin(), nodes.end(), [id](const Node& n) { return n.id == id; });
    if (it == nodes.end())
        return false;
    nodes.erase(it);
    // Cables to an id that no longer exists would break the invariants. nextId is not lowered, so
    // addNode() does not reuse the id while regular ids last.
    unplug(id);
    std::erase_if(rack, [id](const RackCard& c) { return c.node == id; });
    return true;
}

int Graph::unplug(uint32_t id)
{
    return int(std::erase_if(cables, [id](const Cable& c) { return c.from == id || c.to == id; }));
}

void Graph::wireOscNotes(uint32_t id)
{
    if (!isOscSource(node(id)))
        return;
    for (const Cable& c : cables)
        if (c.kind == CableKind::Note && c.to == id)
            return;
    // Joining at the tail puts the oscillator behind the same Arp or Robin as the others; with no
    // MIDI In it stays unwired.
    const uint32_t tail = noteTail();
    if (tail != 0)
        connect(tail, id, CableKind::Note);
}

// Expects the node to be in the graph already; kinds other than Arp and Robin change nothing.
// Targets are copied into local lists first because eraseCable() and connect() alter cables, which
// must not happen while it is being iterated.
void Graph::wireFlowNotes(uint32_t id)
{
    const Node* n = node(id);
    const uint32_t midi = find(NodeKind::MidiIn, 0);
    if (!n || midi == 0)
        return;
    constexpr CableKind note = CableKind::Note;

    if (n->kind == NodeKind::Arp) {
        // Direct targets move behind the new Arp: MIDI In to Osc A and Osc B becomes MIDI In to
        // Arp, then Arp to both. A Robin fed by MIDI In moves the same way.
        std::vector<uint32_t> direct;
        for (const Cable& c : cables) {
            if (c.kind != note || c.from != midi || c.to == id)
                continue;
            const Node* t = node(c.to);
            if (isOscSource(t) || (t && t->kind == NodeKind::Robin))
                direct.push_back(c.to);
        }
        // No direct targets: run in parallel with an arpeggiator already fed by MIDI In.
        std::vector<uint32_t> chained;
        // Stops at the first other Arp that has outputs; the new one gets cables to the same
        // targets and the old cables stay.
        for (int i = 0; direct.empty() && chained.empty() && i < kNumArps; ++i) {
            const uint32_t other = find(NodeKind::Arp, i);
            if (other == 0 || other == id || !hasCable(midi, other, note))
                continue;
            for (const Cable& c : cables)
                if (c.kind == note && c.from == other)
                    chained.push_back(c.to);
        }
        connect(midi, id, note);
        for (uint32_t t : direct) {
            eraseCable(midi, t, note);
            connect(id, t, note);
        }
        for (uint32_t t : chained)
            connect(id, t, note);
        if (direct.empty() && chained.empty()) {
            for (const Node& s : nodes)
                if (isOscSource(&s))
                    connect(id, s.id, note);
        }
    } else if (n->kind == NodeKind::Robin) {
        std::vector<Cable> moved;
        for (const Cable& c : cables) {
            if (c.kind != note || !isOscSource(node(c.to)))
                continue;
            const Node* f = node(c.from);
            if (f && (f->kind == NodeKind::MidiIn || f->kind == NodeKind::Arp))
                moved.push_back(c);
        }
        if (!moved.empty()) {
            // MIDI In to Osc A and Osc B becomes MIDI In to Robin and Robin to both. The second
            // request for MIDI In to Robin returns Duplicate and is ignored, so no test is needed
            // here.
            for (const Cable& c : moved) {
                eraseCable(c.from, c.to, note);
                connect(c.from, id, note);
                connect(id, c.to, note);
            }
            return;
        }
        connect(midi, id, note);
        for (const Node& s : nodes)
            if (isOscSource(&s))
                connect(id, s.id, note);
    }
}

Graph Graph::makeDefault(bool effectBuild)
{
    // Ids follow the addNode() calls: Out is 1 in both builds, AudioIn or MIDI In is 2, and the
    // oscillators are 3..6. Reordering the calls renumbers the default graph.
    Graph g;
    constexpr CableKind audio = CableKind::Audio;
    if (effectBuild) {
        const uint32_t out = g.addNode(NodeKind::Out, 0, 1500, 300);
        const uint32_t in = g.addNode(NodeKind::Source, AudioIn, 40, 300);
        g.addNode(NodeKind::Envelope, 0, 400, 560);
        g.addNode(NodeKind::Lfo, 0, 700, 560);
        g.addNode(NodeKind::Randomizer, 0, 1000, 560);
        g.connect(in, out, audio);
        return g;
    }
    const uint32_t out = g.addNode(NodeKind::Out, 0, 1500, 300);
    const uint32_t midi = g.addNode(NodeKind::MidiIn, 0, 40, 300);
    uint32_t osc[4];
    for (int i = 0; i < 4; ++i)
        osc[i] = g.addNode(NodeKind::Source, OscA + i, 300, 40.0f + 150.0f * float(i));
    const uint32_t sub = g.addNode(NodeKind::Source, Sub, 700, 40);
    const uint32_t noise = g.addNode(NodeKind::Source, Noise, 700, 190);
    const uint32_t f1 = g.addNode(NodeKind::Source, Filter1, 700, 490);
    const uint32_t f2 = g.addNode(NodeKind::Source, Filter2, 700, 640);
    g.addNode(NodeKind::Envelope, 0, 300, 700);
    g.addNode(NodeKind::Lfo, 0, 600, 700);
    g.addNode(NodeKind::Randomizer, 0, 40, 600);
    for (uint32_t o : osc) {
        g.connect(midi, o, CableKind::Note);
        g.connect(o, out, audio);
    }
    for (uint32_t s : {sub, noise, f1, f2})
        g.connect(s, out, audio);
    return g;
}

Json Graph::toJson() const
{
    Json o = Json::object();
    Json ns = Json::array();
    for (const Node& n : nodes) {
        Json j = Json::object();
        j["id"] = n.id;
        j["kind"] = int(n.kind);
        j["inst"] = n.inst;
        j["x"] = double(n.x);
        j["y"] = double(n.y);
        // Flags are written only when set; fromJson() reads an absent one as false.
        if (n.bypass)
            j["bypass"] = true;
        if (n.min)
            j["min"] = true;
        ns.push(std::move(j));
    }
    o["nodes"] = std::move(ns);
    Json cs = Json::array();
    for (const Cable& c : cables) {
        Json j = Json::array();
        j.push(c.from);
        j.push(c.to);
        j.push(int(c.kind));
        cs.push(std::move(j));
    }
    o["cables"] = std::move(cs);
    Json rs = Json::array();
    for (const RackCard& c : rack) {
        Json j = Json::object();
        j["node"] = c.node;
        j["lit"] = int(c.lit);
        if (c.send)
            j["send"] = true;
        rs.push(std::move(j));
    }
    o["rack"] = std::move(rs);
    o["nextId"] = nextId;
    return o;
}

Graph Graph::fromJson(const Json& j, bool effectBuild)
{
    // An object with an empty nodes array passes: it yields just Out and the build's input node,
    // not the default graph.
    if (!j.isObject() || !j.get("nodes").isArray())
        return makeDefault(effectBuild);

    Graph g;
    uint32_t largest = 0;
    const Json::Items& items = j.get("nodes").items();
    for (size_t i = 0; i < items.size() && i < kMaxFileNodes; ++i) {
        const Json& item = items[i];
        const uint32_t id = saturateU32(item.get("id").number(0.0));
        const int kind = item.get("kind").integer(-1, INT_MIN, INT_MAX);
        if (id == 0 || id > kMaxNodeId || kind < 0 || kind > int(NodeKind::Voices) || g.node(id))
            continue;
        Node n;
        n.id = id;
        n.kind = NodeKind(kind);
        n.inst = item.get("inst").integer(0, INT_MIN, INT_MAX);
        n.x = item.get("x").finiteFloat(0.0f);
        n.y = item.get("y").finiteFloat(0.0f);
        n.bypass = item.get("bypass").flag(false);
        n.min = item.get("min").flag(false);
        if (n.kind == NodeKind::Source && (n.inst < 0 || n.inst >= NumSourceBuses))
            continue;
        if (n.kind == NodeKind::Effect && (n.inst < 0 || n.inst > 47))
            continue;
        // One node per kind and inst: find() returns only the first, so a second would be out of
        // its reach.
        if (g.find(n.kind, n.inst) != 0)
            continue;
        g.nodes.push_back(n);
        largest = std::max(largest, id);
    }

    const Json::Items& cables = j.get("cables").items();
    for (size_t i = 0; i < cables.size() && i < kMaxFileCables; ++i) {
        const Json& item = cables[i];
        const uint32_t from = saturateU32(item[0].number(0.0));
        const uint32_t to = saturateU32(item[1].number(0.0));
        const CableKind kind = item[2].integer(0, INT_MIN, INT_MAX) == 1 ? CableKind::Note : CableKind::Audio;
        // The result is dropped: cables to skipped nodes, wrong ports and duplicates vanish here,
        // and of a loop the cable listed last is lost.
        g.connect(from, to, kind);
    }

    // Each Effect node takes at most one card, so a longer list is junk.
    const Json::Items& cards = j.get("rack").items();
    for (size_t i = 0; i < cards.size() && i < kMaxFileNodes; ++i) {
        const Json& item = cards[i];
        RackCard card;
        card.node = saturateU32(item.get("node").number(0.0));
        card.lit = lowByte(item.get("lit"));
        card.send = item.get("send").flag(false);
        const Node* n = g.node(card.node);
        if (n && n->kind == NodeKind::Effect && g.rackIndex(card.node) < 0)
            g.rack.push_back(card);
    }

    g.nextId = largest + 1;
    // A higher nextId in the file wins, so ids of deleted nodes are not handed out again: nodes up
    // to 9 with 15 in the file give 15, with 4 they give 10.
    const uint32_t fileNext = std::min(saturateU32(j.get("nextId").number(0.0)), kMaxNodeId + 1);
    g.nextId = std::max(g.nextId, fileNext);

    // addNode() takes its id from nextId, so this must follow the lines above or the new node
    // could share an id with a loaded one.
    uint32_t out = g.find(NodeKind::Out, 0);
    if (out == 0)
        out = g.addNode(NodeKind::Out, 0, 1500, 300);
    if (effectBuild) {
        if (g.find(NodeKind::Source, AudioIn) == 0) {
            const uint32_t in = g.addNode(NodeKind::Source, AudioIn, 40, 300);
            // Only a newly added input is cabled; one that the file holds without a cable stays
            // unplugged.
            g.connect(in, out, CableKind::Audio);
        }
    } else if (g.find(NodeKind::MidiIn, 0) == 0) {
        g.addNode(NodeKind::MidiIn, 0, 40, 300);
    }
    return g;
}

} // namespace vtl::graph
