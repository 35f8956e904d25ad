#include "core/Rng.h"
#include "flow/CardPresets.h"
#include "flow/Randomizer.h"
#include "patch/ModuleRoll.h"
#include "patch/ParamRegistry.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace vtl;

// The very first request of a factory table in the process: builds the four
// tables and whatever they draw on (lane descriptors, shape library). Runs
// once, so it must stay the first benchmark of this program.
void firstFactoryBuild(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(&flow::factoryPresets(flow::Card::Arp));
}
BENCHMARK(firstFactoryBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reference: a copy of the registry's defaults, the values of a fresh patch.
void registryDefaults(benchmark::State& state)
{
    const ParamTable& table = params();
    for (auto _ : state)
        benchmark::DoNotOptimize(table.defaults());
}
BENCHMARK(registryDefaults)->Unit(benchmark::kMicrosecond);

// The four factory tables built again (their libraries already exist).
void buildFactoryTables(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(flow::arpPresets());
        benchmark::DoNotOptimize(flow::shaperPresets());
        benchmark::DoNotOptimize(flow::glitchPresets());
        benchmark::DoNotOptimize(flow::robinPresets());
    }
}
BENCHMARK(buildFactoryTables)->Unit(benchmark::kMicrosecond);

// One module roll over the whole registry at the given reach.
void rollWholeRegistry(benchmark::State& state)
{
    const auto ranges = flow::moduleRanges(params(), "");
    std::vector<float> values = params().defaults();
    Rng rng(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(flow::rollModules(values, ranges, flow::Reach(state.range(0)), rng));
}
BENCHMARK(rollWholeRegistry)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

} // namespace
