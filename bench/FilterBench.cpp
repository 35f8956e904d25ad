// Cost per sample of every filter type, plain (oversampling setting 0) and
// oversampled (setting 2), at 48 kHz in 512-frame blocks of noise.
#include "core/Rng.h"
#include "mod/FilterTypes.h"
#include "mod/FilterUnit.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kBlock = 512;

void runType(benchmark::State& state, int type, int oversample)
{
    vtl::filter::FilterUnit unit;
    unit.prepare(48000.0, kBlock);
    vtl::filter::Params p;
    p.type = type;
    p.cutoffHz = 1200.0f;
    p.res = 0.6f;
    p.drive = 0.3f;
    p.oversample = oversample;
    std::vector<float> source(kBlock);
    // The fixed seed gives each filter type the same noise, so rows can be compared.
    vtl::Rng rng(1);
    for (float& v : source)
        v = 0.5f * rng.bipolar();
    std::vector<float> l(kBlock), r(kBlock);
    for (auto _ : state) {
        // The unit processes in place, so the noise is copied back each time; otherwise the filter
        // would be fed its own output. Both copies count towards the measured time.
        l = source;
        r = source;
        unit.process(p, l.data(), r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
    // Seconds per stereo sample frame.
    state.counters["per_sample"] =
        benchmark::Counter(double(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs during static initialization, so the rows exist before main starts the benchmarks; numTypes
// and typeDef must therefore work that early.
const bool registered = [] {
    for (int oversample : {0, 2})
        for (int t = 0; t < vtl::filter::numTypes(); ++t) {
            // The index keeps row names distinct even if two types share a name.
            const std::string name = std::string("Filter/") + std::to_string(t) + " " + vtl::filter::typeDef(t).name
                + (oversample ? "/oversampled" : "/plain");
            benchmark::RegisterBenchmark(name.c_str(), runType, t, oversample);
        }
    return true;
}();

} // namespace
