#include "core/EventList.h"
#include "core/HostTime.h"
#include "core/patch/ParamRegistry.h"
#include "core/patch/PatchData.h"
#include "engine/EngineIds.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "engine/Voice.h"
#include "flow/Arp.h"
#include "flow/FlowParams.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vtl;

constexpr int kChunk = 512;

// The reference: one voice of the "Init" patch over one 512-frame chunk.
// Compare the arpeggiator's time per chunk against it.
void initVoiceChunk(benchmark::State& state)
{
    const ParamTable& table = params();
    std::vector<float> values = table.defaults();
    InstancePool pool;
    pool.prepare(48000.0, kChunk);
    const auto snapshot = buildSnapshot(PatchData::makeDefault(false), values, false, pool, ContentSet{});
    const EngineIds ids = EngineIds::resolve();
    std::vector<float> base = values, module = values;
    HostTime time;

    VoiceContext ctx;
    ctx.snapshot = snapshot.get();
    ctx.ids = &ids;
    ctx.values = module.data();
    ctx.baseValues = base.data();
    ctx.hostTime = &time;
    ctx.serialFilters = 1;
    for (int k = 0; k < 8; ++k)
        ctx.oscOn[size_t(k)] = values[size_t(ids.osc[size_t(k)].on)] > 0.5f && snapshot->engineSets[size_t(k)];

    auto voice = std::make_unique<Voice>();
    voice->prepare(48000.0);
    voice->start(ctx, 57, 0.8f, 0, 0, -1, 255, 1, 1234u, std::nanf(""), 0.0f, 0.5f, false);

    float buses[2][Voice::kBuses][Voice::kChunk] = {};
    float* left[Voice::kBuses];
    float* right[Voice::kBuses];
    for (int b = 0; b < Voice::kBuses; ++b) {
        left[b] = buses[0][b];
        right[b] = buses[1][b];
    }
    for (auto _ : state) {
        for (int done = 0; done < kChunk; done += Voice::kChunk) {
            voice->control(ctx, true);
            voice->restoreOverrides(ctx);
            voice->render(ctx, left, right, 0, Voice::kChunk);
        }
        benchmark::DoNotOptimize(buses);
        benchmark::ClobberMemory();
    }
    state.counters["per_chunk"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

enum Load { Busy, NoKeys };

// One arpeggiator over 512-frame chunks: 32 held notes at "1/256" with
// four-note rolls and full quantise, or switched on with no keys.
void arpChunk(benchmark::State& state)
{
    const Load load = Load(state.range(0));
    const auto& d = flow::flowDefaults(flow::Card::Arp);
    std::vector<float> v(d.begin(), d.end());
    const auto& names = flow::noteRateNames();
    v[flow::Arp::On] = 1.0f;
    v[flow::Arp::Rate] = float(std::find(names.begin(), names.end(), "1/256") - names.begin());
    v[flow::Arp::PitchQuant] = 100.0f;
    v[flow::Arp::PitchRange] = 100.0f;

    flow::ArpData data;
    flow::ArpStep s;
    s.pitch = 1.0f;
    s.gate = 0.5f;
    s.vel = 0.8f;
    s.roll = 4.0f;
    s.chance = 1.0f;
    s.on = true;
    data.slots[0].steps.assign(16, s);

    flow::Arp arp;
    arp.prepare(48000.0);
    HostTime time;
    EventList in, out;
    if (load == Busy)
        for (int k = 0; k < 32; ++k) {
            NoteEvent e;
            e.kind = NoteEvent::NoteOn;
            e.note = uint8_t(36 + k);
            e.value = 0.8f;
            in.push(e);
        }
    arp.process(v.data(), data, in, out, kChunk, time);
    in.clear();
    for (auto _ : state) {
        out.clear();
        arp.process(v.data(), data, in, out, kChunk, time);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.counters["per_chunk"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(load == Busy ? "32 notes, 1/256, roll 4, quantise 100" : "on, no keys");
}

BENCHMARK(initVoiceChunk);
BENCHMARK(arpChunk)->Arg(Busy)->Arg(NoKeys);

} // namespace
