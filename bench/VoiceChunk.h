#pragma once

#include "VoicePlayer.h"

#include "core/patch/ParamRegistry.h"

#include <benchmark/benchmark.h>

namespace vtl::bench {

// Seconds per iteration, as the counter "per_chunk".
inline void perChunk(benchmark::State& state)
{
    state.counters["per_chunk"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The reference for flow modules: one voice of the "Init" patch over one
// 512-frame chunk. Register it with BENCHMARK in the program that compares.
inline void initVoiceChunk(benchmark::State& state)
{
    VoicePlayer p(params().defaults());
    for (auto _ : state) {
        for (int done = 0; done < 512; done += Voice::kChunk)
            p.chunk();
        benchmark::DoNotOptimize(p.buses);
        benchmark::ClobberMemory();
    }
    perChunk(state);
}

} // namespace vtl::bench
