#include "core/Rng.h"
#include "flow/Dice.h"
#include "osc/OscParams.h"
#include "patch/DiceRoll.h"
#include "patch/ParamRegistry.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace vtl;

// The reference: a copy of the registry's defaults, the values of a fresh patch.
void registryDefaults(benchmark::State& state)
{
    const ParamTable& table = params();
    for (auto _ : state)
        benchmark::DoNotOptimize(table.defaults());
}
BENCHMARK(registryDefaults)->Unit(benchmark::kMicrosecond);

// A roll of every part at reach Light, whose automatic CPU limit is 0.25,
// from a fresh patch with a new seed each time.
void rollAllParts(benchmark::State& state)
{
    const std::vector<float> start = params().defaults();
    flow::DiceSettings s;
    s.reach = 0;
    uint64_t seed = 1;
    for (auto _ : state) {
        std::vector<float> values = start;
        Rng rng(seed++);
        benchmark::DoNotOptimize(flow::rollDice(s, values, rng));
    }
}
BENCHMARK(rollAllParts)->Unit(benchmark::kMicrosecond);

// The longest CPU limit step: eight Granular oscillators at full unison and
// both filter drives up, only the LFOs rolled, so every pass the limit allows
// runs (halving every unison, then lowering the drives until nothing is left).
void rollLongestLimit(benchmark::State& state)
{
    const ParamTable& table = params();
    std::vector<float> start = table.defaults();
    for (int i = 0; i < 8; ++i) {
        const std::string p = oscPrefix(i);
        start[size_t(table.at(p + "on"))] = 1.0f;
        start[size_t(table.at(p + "engine"))] = 2.0f;
        start[size_t(table.at(p + "uniVoices"))] = table.specs[size_t(table.at(p + "uniVoices"))].max;
    }
    for (const char* f : {"f1_", "f2_"}) {
        start[size_t(table.at(std::string(f) + "type"))] = 1.0f;
        start[size_t(table.at(std::string(f) + "drive"))] = table.specs[size_t(table.at(std::string(f) + "drive"))].max;
    }
    flow::DiceSettings s;
    s.reach = 0;
    s.only = 16;
    int changed = 0;
    for (auto _ : state) {
        std::vector<float> values = start;
        Rng rng(1);
        changed = flow::rollDice(s, values, rng).changed;
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["writes"] = changed;
}
BENCHMARK(rollLongestLimit)->Unit(benchmark::kMicrosecond);

} // namespace
