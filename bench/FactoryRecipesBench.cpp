/*
 * Times the synthesis of factory samples at three depths: a single recipe render, a finished
 * sample, and one long pass over the melodic categories. The category lists below feed the
 * argument generators, which register one run per category and subtype, or per category and rate.
 * The benchmark bodies read these pairs back through `range(0)` and `range(1)`, so both sides must
 * keep the same order. A plain sine run gives a yardstick for the machine's speed.
 */
#include "ReferenceSine.h"
#include "factory/FactorySamples.h"
#include "factory/RecipeKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kMelodic[] = {0, 1, 2, 3, 6, 7, 8, 9};
constexpr int kColour[] = {5, 10, 11, 14};
constexpr int kPercussion[] = {4, 12, 13};

// Reference: 3 s of the shared reference sine, two channels.
void referenceSine(benchmark::State& state)
{
    // Both channels are one run of 2 * 3 * 48000 = 288000 samples, not interleaved.
    std::vector<float> buf(size_t(2 * 3 * kRate));
    for (auto _ : state) {
        vtl::bench::ReferenceSine s;
        s.run(buf.data(), int(buf.size()), kRate);
        benchmark::DoNotOptimize(buf.data());
    }
}

// One sample of subtype `range(1)` of category `range(0)` at 48 kHz.
void renderSubtype(benchmark::State& state)
{
    const int category = int(state.range(0));
    const int subtype = int(state.range(1));
    vtl::content::RecipeOut out;
    // The seed advances with each iteration, so the time averages over differently seeded renders;
    // the counters below describe the last one only.
    uint64_t seed = 1;
    for (auto _ : state) {
        vtl::content::renderRecipe(category, subtype, seed++, kRate, out);
        benchmark::DoNotOptimize(out.left.data());
    }
    float peak = 0.0f;
    for (const float x : out.left)
        peak = std::max(peak, std::abs(x));
    state.counters["seconds"] = double(out.left.size()) / kRate;
    state.counters["peak"] = peak;
    state.SetLabel(vtl::content::recipeSubtypeNoun(category, subtype));
}

// Taking the list as a template argument leaves a plain function of one parameter, which is what
// `Apply` accepts.
template <const auto& categories>
void subtypeArgs(benchmark::internal::Benchmark* b)
{
    for (const int c : categories)
        for (int s = 0; s < vtl::content::recipeSubtypes(c); ++s)
            b->Args({c, s});
}

// Benchmarks are named after the registered function, so this wrapper lets a filter pick the
// melodic group alone.
void renderMelodicSubtype(benchmark::State& state)
{
    renderSubtype(state);
}

void renderColourSubtype(benchmark::State& state)
{
    renderSubtype(state);
}

void renderPercussionSubtype(benchmark::State& state)
{
    renderSubtype(state);
}

// One finished factory sample per subtype of category `range(0)` at
// `range(1)` Hz: the recipe and its conditioning.
void makeCategorySamples(benchmark::State& state)
{
    const int category = int(state.range(0));
    const double rate = double(state.range(1));
    // Samples are numbered category after category: if the first two held 220 and 180, category 2
    // would start at 400.
    int first = 0;
    for (int c = 0; c < category; ++c)
        first += vtl::content::sampleCategory(c).count;
    const int subtypes = vtl::content::recipeSubtypes(category);
    for (auto _ : state)
        for (int n = first; n < first + subtypes; ++n)
            benchmark::DoNotOptimize(vtl::makeFactorySample(n, rate));
    state.SetLabel(vtl::content::sampleCategory(category).name);
}

void categoryArgs(benchmark::internal::Benchmark* b)
{
    for (const long rate : {44100L, 48000L, 96000L})
        for (int c = 0; c < vtl::content::kRecipeCategories; ++c)
            b->Args({c, rate});
}

// The whole melodic share of the library, 1270 samples (seeds as their own
// positions). Long: run it on demand.
void renderAllMelodic(benchmark::State& state)
{
    // Paired by position with `kMelodic`, so both lists and the loop bound 8 must change together.
    // `n` runs on across categories: category 6, at position 4, starts with seed 220 + 180 + 140 +
    // 140 = 680.
    const int counts[] = {220, 180, 140, 140, 180, 120, 170, 120};
    vtl::content::RecipeOut out;
    for (auto _ : state) {
        int n = 0;
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < counts[i]; ++k, ++n)
                vtl::content::renderRecipe(kMelodic[i], k, uint64_t(n), kRate, out);
        benchmark::DoNotOptimize(out.left.data());
    }
}

BENCHMARK(referenceSine)->Unit(benchmark::kMillisecond);
BENCHMARK(renderMelodicSubtype)->Apply(subtypeArgs<kMelodic>)->Unit(benchmark::kMillisecond);
BENCHMARK(renderColourSubtype)->Apply(subtypeArgs<kColour>)->Unit(benchmark::kMillisecond);
BENCHMARK(renderPercussionSubtype)->Apply(subtypeArgs<kPercussion>)->Unit(benchmark::kMillisecond);
BENCHMARK(makeCategorySamples)->Apply(categoryArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(renderAllMelodic)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
