/*
 * Times the building of factory wavetables, one benchmark row per category plus one for the whole
 * set. Each row gathers its table numbers before timing starts, so the timed loop holds only the
 * builds and the size tally.
 */
#include "factory/ContentIndex.h"
#include "factory/FactoryWavetables.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

size_t tableBytes(const vtl::WavetableData& t)
{
    size_t floats = t.harmonicAmp.size() + t.harmonicPhase.size();
    for (const auto& level : t.levels)
        floats += level.size();
    return floats * sizeof(float);
}

// Generates every table of one category (range 0..12) or, with range -1, all
// 500; reports the time per table and the bytes of the tables made.
void generateFactoryWavetables(benchmark::State& state)
{
    const auto& index = vtl::contentIndex();
    const int category = int(state.range(0));
    std::vector<int> members;
    // A negative category short-circuits the test, so -1 never indexes wavetableCategories.
    for (int n = 0; n < int(index.wavetables.size()); ++n)
        if (category < 0 || index.wavetables[size_t(n)].category == index.wavetableCategories[size_t(category)])
            members.push_back(n);

    size_t bytes = 0;
    for (auto _ : state) {
        // Starts over on each pass, so the counter reports one set of tables, not a sum over
        // iterations.
        bytes = 0;
        for (int n : members) {
            const auto table = vtl::makeFactoryWavetable(n);
            bytes += tableBytes(*table);
            benchmark::DoNotOptimize(table.get());
        }
    }
    state.SetLabel(category < 0 ? std::string("all") : index.wavetableCategories[size_t(category)]);
    state.counters["tables"] = double(members.size());
    state.counters["table_bytes"] = double(bytes);
    // Inverted rate: 40 tables over 10 iterations in 2 s gives 2 / 400, or 5 ms per table.
    state.counters["time_per_table"] = benchmark::Counter(
        double(members.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(generateFactoryWavetables)->DenseRange(-1, 12)->Unit(benchmark::kMillisecond);

} // namespace
