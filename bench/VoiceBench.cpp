#include "core/HostTime.h"
#include "core/patch/ParamRegistry.h"
#include "core/patch/PatchData.h"
#include "engine/EngineIds.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "engine/Voice.h"
#include "osc/OscParams.h"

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

    InstancePool pool;
    pool.prepare(48000.0, 512);
    const auto snapshot = buildSnapshot(PatchData::makeDefault(false), values, false, pool, ContentSet{});
    const EngineIds ids = EngineIds::resolve();
    std::vector<float> base = values, module = values;
    HostTime time;

    VoiceContext ctx;
    ctx.snapshot = snapshot.get();
    ctx.ids = &ids;
    ctx.values = module.data();
    ctx.baseValues = base.data();
    ctx.hostTime = &time;
    ctx.serialFilters = 1;
    for (int k = 0; k < 8; ++k)
        ctx.oscOn[size_t(k)] = values[size_t(ids.osc[size_t(k)].on)] > 0.5f && snapshot->engineSets[size_t(k)];

    auto voice = std::make_unique<Voice>();
    voice->prepare(48000.0);
    voice->start(ctx, 57, 0.8f, 0, 0, -1, 255, 1, 1234u, std::nanf(""), 0.0f, 0.5f, false);
    voice->control(ctx, false);
    voice->restoreOverrides(ctx);

    float buses[2][Voice::kBuses][Voice::kChunk] = {};
    float* left[Voice::kBuses];
    float* right[Voice::kBuses];
    for (int b = 0; b < Voice::kBuses; ++b) {
        left[b] = buses[0][b];
        right[b] = buses[1][b];
    }
    for (auto _ : state) {
        voice->control(ctx, true);
        voice->restoreOverrides(ctx);
        voice->render(ctx, left, right, 0, Voice::kChunk);
        benchmark::DoNotOptimize(buses);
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
