/*
 * Turns a patch and its parameter values into one PatchSnapshot: modulation routes grouped by
 * destination, the compiled graph, baked curves and the pool instances the patch uses.
 * buildSnapshot() works on its own copy of the patch, which it resolves and fills in before
 * handing it to the snapshot. The graph is compiled early because the module memories and the band
 * slots are found by walking its steps. graphLatency() walks those steps again, to find the
 * longest delay up to the master.
 */
#include "engine/PatchSnapshot.h"

#include "core/Numeric.h"
#include "engine/InstancePool.h"
#include "fx/Effect.h"
#include "fx/FxRegistry.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <string>

namespace vtl {

namespace {

// Codes outside the source range are ignored. An envelope or LFO also sets its own bit: the code
// of Env1 plus 2 sets bit 2 of envelopesUsed.
void markSource(PatchSnapshot& s, ModSrc src)
{
    const int code = int(src);
    if (code < 0 || code >= PatchSnapshot::kSources)
        return;
    s.sourcesUsed[size_t(code)] = true;
    const int env = code - int(ModSrc::Env1);
    const int lfo = code - int(ModSrc::Lfo1);
    if (env >= 0 && env < kNumEnvelopes)
        s.envelopesUsed |= 1u << env;
    else if (lfo >= 0 && lfo < kNumLfos)
        s.lfosUsed = uint16_t(s.lfosUsed | (1u << lfo));
}

// Sorting by destination makes each DestGroup one unbroken run of routes. With destinations 7, 3,
// 7 the order becomes 1, 0, 2 and the groups are param 3 (first 0, count 1) and param 7 (first 1,
// count 2). The stable sort keeps patch order within a destination.
void compileRoutes(PatchSnapshot& s, const PatchData& patch, const ParamTable& table)
{
    const int size = table.size();
    std::vector<int> order;
    for (int i = 0; i < int(patch.routes.size()); ++i) {
        const ModRoute& r = patch.routes[size_t(i)];
        if (!r.bypass && r.dstIndex >= 0 && r.dstIndex < size && r.src != ModSrc::None)
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return patch.routes[size_t(a)].dstIndex < patch.routes[size_t(b)].dstIndex; });

    // -1 means not modulated that way; a modulated parameter gets an entry in just one of the two
    // tables.
    s.voiceSlotByParam.assign(size_t(size), -1);
    s.groupByParam.assign(size_t(size), -1);
    s.routes.reserve(order.size());
    for (int i : order) {
        const ModRoute& r = patch.routes[size_t(i)];
        s.routes.push_back(compileRoute(r, i));
        if (s.groups.empty() || s.groups.back().param != r.dstIndex) {
            DestGroup g;
            g.param = r.dstIndex;
            g.first = int32_t(s.routes.size() - 1);
            g.count = 0;
            g.perVoice = table.specs[size_t(r.dstIndex)].perVoice ? 1 : 0;
            // Voice slots count per-voice destinations alone, while groupByParam holds an index
            // into all groups. For groups per-voice, global, per-voice the slots are 0 and 1, and
            // the global one stores 1.
            if (g.perVoice)
                s.voiceSlotByParam[size_t(r.dstIndex)] = s.voiceSlotCount++;
            else
                s.groupByParam[size_t(r.dstIndex)] = int32_t(s.groups.size());
            s.groups.push_back(g);
        }
        ++s.groups.back().count;
        markSource(s, r.src);
        markSource(s, r.aux);
    }
}

// A curve without points becomes the straight line from 0 to 1, so the table is filled in either
// case.
void bakeWarp(const DrawnCurve& curve, std::array<float, PatchSnapshot::kCurveSize>& table)
{
    if (!curve.points.empty()) {
        curve.bake(table.data());
        return;
    }
    for (int i = 0; i < PatchSnapshot::kCurveSize; ++i)
        table[size_t(i)] = float(i) / float(PatchSnapshot::kCurveSize - 1);
    table.back() = 1.0f;
}

// Slots a kind runs on its bands (the Splitter) never run as steps of their own: their
// steps stay as bypassed ones, plain wires, so a chain through such a slot
// (input, Splitter, band slot, output) carries on around it instead of
// losing everything behind it.
void detachBandSlots(PatchSnapshot& s, const PatchData& patch)
{
    std::array<bool, PatchSnapshot::kFxSlots> band{};
    for (int j = 0; j < PatchSnapshot::kFxSlots; ++j) {
        const fx::FxInstanceData& data = patch.fx[size_t(j)];
        if (!s.effects[size_t(j)] || !fx::graphRules(data.kind).runsBandSlots)
            continue;
        // A slot that lists itself is passed over, or it would bypass its own step.
        for (const auto& list : data.bands)
            for (int32_t slot : list)
                if (slot >= 0 && slot < PatchSnapshot::kFxSlots && slot != j)
                    band[size_t(slot)] = true;
    }
    for (graph::Step& st : s.graph.steps)
        if (st.kind == graph::NodeKind::Effect && st.inst >= 0 && st.inst < PatchSnapshot::kFxSlots
            && band[size_t(st.inst)])
            st.bypass = true;
}

} // namespace

std::unique_ptr<PatchSnapshot> buildSnapshot(const PatchData& patch, const std::vector<float>& values, bool effect,
                                             InstancePool& pool, const ContentSet& content)
{
    const ParamTable& table = params();
    auto s = std::make_unique<PatchSnapshot>();
    s->effect = effect;

    const size_t size = size_t(table.size());
    // Surplus values are cut and missing ones take their defaults: 3 values for a table of 5 leave
    // entries 3 and 4 at def. Later lookups by table index therefore stay in range.
    s->values.assign(values.begin(), values.begin() + std::ptrdiff_t(std::min(values.size(), size)));
    for (size_t i = s->values.size(); i < size; ++i)
        s->values.push_back(table.specs[i].def);

    // The caller's patch is const; resolving, slot filling and the runtime fields below change
    // this copy only.
    auto copy = std::make_shared<PatchData>(patch);
    copy->resolve(table);
    // The audio thread never meets an empty pattern slot.
    for (flow::ArpData& arp : copy->arp)
        flow::fillEmptySlots(arp);

    compileRoutes(*s, *copy, table);
    s->graph = graph::compile(copy->graph);

    s->lfoTables.resize(PatchSnapshot::kLfos);
    for (int l = 0; l < PatchSnapshot::kLfos; ++l)
        s->lfoTables[size_t(l)].bake(copy->lfo[size_t(l)]);

    // The warp pointers set below lead into this snapshot's own tables, so they hold only while it
    // lives, and a copied snapshot would still point into the first.
    s->content = content;
    for (int k = 0; k < PatchSnapshot::kOscillators; ++k) {
        bakeWarp(copy->osc[size_t(k)].warpCurve, s->warpTables[size_t(k)]);
        bakeWarp(copy->osc[size_t(k)].warp2Curve, s->warp2Tables[size_t(k)]);
        s->content.osc[size_t(k)].warpCurve = s->warpTables[size_t(k)].data();
        s->content.osc[size_t(k)].warp2Curve = s->warp2Tables[size_t(k)].data();
    }

    if (!effect)
        for (int k = 0; k < PatchSnapshot::kOscillators; ++k) {
            const std::string p = oscPrefix(k);
            const int on = table.find(p + "on");
            // An oscillator wired into the graph gets its engines even when its switch is off.
            const bool inGraph = copy->graph.find(graph::NodeKind::Source, k) != 0;
            if (!inGraph && !(on >= 0 && s->values[size_t(on)] >= 0.5f))
                continue;
            int type = 0;
            const int engine = table.find(p + "engine");
            if (engine >= 0) {
                const float v = s->values[size_t(engine)];
                type = truncClamp(v, 0, osc::kNumEngineTypes - 1);
            }
            s->engineSets[size_t(k)] = pool.engineSet(k, osc::EngineType(type));
        }

    for (int i = 0; i < PatchSnapshot::kFxSlots; ++i) {
        if (copy->graph.find(graph::NodeKind::Effect, i) == 0)
            continue;
        fx::FxInstanceData& data = copy->fx[size_t(i)];
        s->effects[size_t(i)] = pool.effect(i, fx::Kind(data.kind));
        // Without loaded content for the slot, the copy keeps the runtimeIr it came with.
        if (s->content.fx[size_t(i)])
            data.runtimeIr = s->content.fx[size_t(i)];
        for (size_t t = 0; t < data.runtimeTables.size(); ++t)
            data.runtimeTables[t] = s->content.osc[t].wavetable;
    }

    // Both lists must be complete here, as they tell the pool what this snapshot uses.
    pool.keepOnly(s->engineSets, s->effects);
    attachModuleMemories(*s, pool);
    // Needs the effects fetched above as well as the compiled steps, and the patch copy before it
    // is moved away.
    detachBandSlots(*s, *copy);
    s->patch = std::move(copy);
    return s;
}

// Clears both lists first, so a repeated call on a snapshot leaves no memory of a module its graph
// lacks.
void attachModuleMemories(PatchSnapshot& snapshot, InstancePool& pool)
{
    snapshot.shaperMemory = {};
    snapshot.glitchMemory = {};
    for (const auto* list : {&snapshot.graph.steps, &snapshot.graph.postSteps})
        for (const graph::Step& st : *list) {
            if (st.kind == graph::NodeKind::Shaper && st.inst >= 0 && st.inst < kNumShapers)
                snapshot.shaperMemory[size_t(st.inst)] = pool.shaperMemory(st.inst);
            else if (st.kind == graph::NodeKind::Glitch && st.inst >= 0 && st.inst < kNumGlitches)
                snapshot.glitchMemory[size_t(st.inst)] = pool.glitchMemory(st.inst);
        }
    pool.keepOnly(snapshot.shaperMemory, snapshot.glitchMemory);
    snapshot.stemChunks = pool.stemChunks(snapshot.graph.samplerActive);
}

// Each bus carries the largest latency among its step's inputs, plus the step's own if it is an
// effect that is not bypassed. Inputs of 64 and 10 into an effect of 32 give 96. This relies on
// steps standing after those that feed them, since an unwritten bus counts as 0.
int graphLatency(const PatchSnapshot& snapshot)
{
    constexpr int kBuses = graph::kMaxBuses;
    std::array<long long, kBuses> latency{};
    auto busLatency = [&](int32_t bus, long long& best, bool& any) {
        if (bus < 0 || bus >= kBuses)
            return;
        // The first input is taken whatever its value, so a lone negative latency is not raised to
        // the initial 0.
        if (!any || latency[size_t(bus)] > best)
            best = latency[size_t(bus)];
        any = true;
    };

    for (const graph::Step& st : snapshot.graph.steps) {
        if (st.bus < 0 || st.bus >= kBuses)
            continue;
        long long in = 0;
        bool any = false;
        for (int32_t bus : st.inputs)
            busLatency(bus, in, any);
        long long own = any ? in : 0;
        if (st.kind == graph::NodeKind::Effect && !st.bypass && st.inst >= 0 && st.inst < PatchSnapshot::kFxSlots)
            if (const auto& fx = snapshot.effects[size_t(st.inst)])
                own += fx->latencySamples();
        latency[size_t(st.bus)] = own;
    }

    long long out = 0;
    bool any = false;
    for (int32_t bus : snapshot.graph.masterInputs)
        busLatency(bus, out, any);
    return int(std::clamp(any ? out : 0, (long long)INT_MIN, (long long)INT_MAX));
}

// Identifiers the table lacks are skipped, so a position in the result does not tell which
// parameter it is.
std::vector<int32_t> snapshotParams(const ParamTable& table)
{
    std::vector<int32_t> out;
    auto add = [&](const std::string& id) {
        const int i = table.find(id);
        if (i >= 0)
            out.push_back(i);
    };
    for (int k = 0; k < PatchSnapshot::kOscillators; ++k)
        for (const char* suffix : {"engine", "source", "on"})
            add(oscPrefix(k) + suffix);
    for (const char* id : {"noise1_type", "noise2_type"})
        add(id);
    return out;
}

} // namespace vtl
