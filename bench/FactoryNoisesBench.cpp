#include "factory/ContentIndex.h"
#include "factory/FactoryNoises.h"
#include "factory/FactoryOrganics.h"
#include "mod/NoiseColour.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr double kRate = 48000.0;

// Reference: the bare colour generator for as many samples as one library
// noise renders (two channels of 6 s plus the 0.4 s fade material).
void referenceColourRun(benchmark::State& state)
{
    const int n = 2 * (int(kRate * 6.0) + int(kRate * 0.4));
    vtl::noise::ColourGen g;
    g.prepare(kRate);
    for (auto _ : state) {
        g.reset(1);
        float sum = 0.0f;
        for (int i = 0; i < n; ++i)
            sum += g.next(0, 0.5f);
        benchmark::DoNotOptimize(sum);
    }
}

// Renders factory noise n at 48 kHz.
void generateFactoryNoise(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        const auto d = vtl::makeFactoryNoise(n, kRate);
        benchmark::DoNotOptimize(d.get());
    }
    state.SetLabel(vtl::contentIndex().noises[size_t(n)].name);
}

// Builds every factory instrument once.
void generateFactoryInstruments(benchmark::State& state)
{
    const int count = vtl::factoryOrganicsCount();
    for (auto _ : state)
        for (int i = 0; i < count; ++i) {
            const auto d = vtl::makeFactoryOrganics(i, kRate);
            benchmark::DoNotOptimize(d.get());
        }
    state.counters["instruments"] = double(count);
}

BENCHMARK(referenceColourRun)->Unit(benchmark::kMillisecond);
BENCHMARK(generateFactoryNoise)->DenseRange(0, 56)->Unit(benchmark::kMillisecond);
BENCHMARK(generateFactoryInstruments)->Unit(benchmark::kMicrosecond);

} // namespace
