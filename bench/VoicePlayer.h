#pragma once

#include "core/HostTime.h"
#include "engine/EngineIds.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "engine/Voice.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vtl::bench {

// One started voice of the default patch with the given parameter values
// and the built-in engines, rendered in the voice's own chunks.
struct VoicePlayer {
    explicit VoicePlayer(const std::vector<float>& values) : base(values), module(values)
    {
        pool.prepare(48000.0, 512);
        snapshot = buildSnapshot(PatchData::makeDefault(false), values, false, pool, ContentSet{});
        ctx.snapshot = snapshot.get();
        ctx.ids = &ids;
        ctx.values = module.data();
        ctx.baseValues = base.data();
        ctx.hostTime = &time;
        ctx.valuesSerial = 1; // the values never change
        ctx.serialFilters = 1;
        for (int k = 0; k < 8; ++k)
            ctx.oscOn[size_t(k)] = values[size_t(ids.osc[size_t(k)].on)] > 0.5f && snapshot->engineSets[size_t(k)];
        noise::ColourGen colours;
        colours.prepare(48000.0);
        voice->prepare(48000.0, colours);
        voice->start(ctx, 57, 0.8f, 0, 0, -1, 255, 1, 1234u, std::nanf(""), 0.0f, 0.5f, false);
        voice->control(ctx, false);
        voice->restoreOverrides(ctx);
        for (int b = 0; b < Voice::kBuses; ++b) {
            left[b] = buses[0][b];
            right[b] = buses[1][b];
        }
    }

    // One control step and one chunk of samples.
    void chunk()
    {
        voice->control(ctx, true);
        voice->restoreOverrides(ctx);
        voice->render(ctx, left, right, 0, Voice::kChunk);
    }

    InstancePool pool;
    const EngineIds ids = EngineIds::resolve();
    std::vector<float> base, module;
    HostTime time;
    std::unique_ptr<PatchSnapshot> snapshot;
    VoiceContext ctx;
    std::unique_ptr<Voice> voice = std::make_unique<Voice>();
    float buses[2][Voice::kBuses][Voice::kChunk] = {};
    float* left[Voice::kBuses];
    float* right[Voice::kBuses];
};

// Seconds per iteration, as the counter "per_chunk".
inline void perChunk(benchmark::State& state)
{
    state.counters["per_chunk"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The reference that chunk costs are compared with: one voice of the "Init"
// patch over chunks of `frames` frames, reported as "per_chunk".
inline void initVoiceChunks(benchmark::State& state, int frames)
{
    VoicePlayer p(params().defaults());
    for (auto _ : state) {
        for (int done = 0; done < frames; done += Voice::kChunk)
            p.chunk();
        benchmark::DoNotOptimize(p.buses);
        benchmark::ClobberMemory();
    }
    perChunk(state);
}

// The same over one 512-frame chunk. Register it with BENCHMARK in the
// program that compares.
inline void initVoiceChunk(benchmark::State& state)
{
    initVoiceChunks(state, 512);
}

} // namespace vtl::bench
