#include "patch/PresetBuilder.h"
#include "presets/FactoryPresets.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The first call plans the whole catalogue (processor construction pays it);
// later calls only copy the plan. Registered first, so it runs first.
void firstFactoryPresets(benchmark::State& state)
{
    for (auto _ : state) {
        const auto list = vtl::factoryPresets();
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(firstFactoryPresets)->Iterations(1)->Unit(benchmark::kMillisecond);

// Reference: the default instrument patch, built and resolved.
void referenceDefaultPatch(benchmark::State& state)
{
    for (auto _ : state) {
        vtl::PresetBuilder builder(false);
        const vtl::PatchFile file = builder.build();
        benchmark::DoNotOptimize(file.values.data());
    }
}
BENCHMARK(referenceDefaultPatch)->Unit(benchmark::kMillisecond);

// Builds every factory preset of both builds; reports the mean and the
// slowest build.
void buildEveryPreset(benchmark::State& state)
{
    const auto list = vtl::factoryPresets();
    double worst = 0.0, total = 0.0;
    int64_t builds = 0;
    for (auto _ : state) {
        for (const vtl::FactoryPreset& preset : list) {
            const auto start = Clock::now();
            const vtl::PatchFile file = preset.build();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            benchmark::DoNotOptimize(file.values.data());
            worst = std::max(worst, ms);
            total += ms;
            ++builds;
        }
    }
    state.counters["presets"] = double(list.size());
    state.counters["mean_ms"] = total / double(std::max<int64_t>(builds, 1));
    state.counters["max_ms"] = worst;
}
BENCHMARK(buildEveryPreset)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
