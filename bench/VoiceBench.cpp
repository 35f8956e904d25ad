#include "VoicePlayer.h"

#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vtl;

enum Setup { DefaultPatch, EightOscillatorsUnison16 };

// One sounding voice with the built-in engines: one control step and 32
// rendered samples per iteration, so the time per item is the cost of one
// voice per sample.
void voiceCost(benchmark::State& state)
{
    const Setup setup = Setup(state.range(0));
    const ParamTable& table = params();
    std::vector<float> values = table.defaults();
    if (setup == EightOscillatorsUnison16)
        for (int k = 0; k < 8; ++k) {
            values[size_t(table.at(oscPrefix(k) + "on"))] = 1.0f;
            values[size_t(table.at(oscPrefix(k) + "uniVoices"))] = 16.0f;
        }

    bench::VoicePlayer p(values);
    for (auto _ : state) {
        p.chunk();
        benchmark::DoNotOptimize(p.buses);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Voice::kChunk);
    // Seconds per sample of one voice.
    state.counters["per_sample"] = benchmark::Counter(
        double(Voice::kChunk), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(setup == DefaultPatch ? "default patch" : "8 oscillators at unison 16");
}

BENCHMARK(voiceCost)->Arg(DefaultPatch)->Arg(EightOscillatorsUnison16);

} // namespace
