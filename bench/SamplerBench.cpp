// Cost of the chop sampler per voice per sample, by stretch mode: 32 looping
// voices (the most that sound at once) over a stereo sample at 48 kHz, in
// calls of 32 frames, with vibrato on. "Reference" is a sine through a
// one-pole timed in the same program: compare ratios, not times, across runs.
#include "content/SampleData.h"
#include "core/EventList.h"
#include "patch/ParamRegistry.h"
#include "sampler/ChopData.h"
#include "sampler/Sampler.h"

#include "ReferenceSine.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kCall = 32;
constexpr int kVoices = 32;

void sampler(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const vtl::ParamTable& table = vtl::params();
    std::vector<float> values = table.defaults();
    values[size_t(table.at("chopA_pitchMode"))] = 0.0f;
    values[size_t(table.at("chopA_loop"))] = 1.0f;
    values[size_t(table.at("chopA_vib"))] = 20.0f;

    auto sample = std::make_shared<vtl::SampleData>();
    const int frames = 4 * 48000;
    sample->numFrames = frames;
    sample->numChannels = 2;
    for (int i = 0; i < frames; ++i) {
        sample->left.push_back(float(std::sin(0.0131 * i)));
        sample->right.push_back(float(std::sin(0.0177 * i)));
    }
    std::array<std::shared_ptr<const vtl::SampleData>, 4> samples{sample};
    vtl::chop::ChopData data;
    data.layers[0].whole.stretchMode = mode;
    data.layers[0].whole.stretch = 1.5f;

    vtl::chop::Sampler s;
    s.prepare(kRate, 4096, table);
    std::array<std::array<float, kCall>, 8> out{};
    std::array<float*, 4> left{out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    std::array<float*, 4> right{out[4].data(), out[5].data(), out[6].data(), out[7].data()};
    vtl::EventList notes;
    for (int v = 0; v < kVoices; ++v) {
        vtl::NoteEvent e;
        e.note = uint8_t(48 + v);
        e.value = 1.0f;
        notes.push(e);
    }
    s.process(values.data(), data, samples.data(), notes, left.data(), right.data(), kCall);
    const vtl::EventList none;
    for (auto _ : state) {
        s.process(values.data(), data, samples.data(), none, left.data(), right.data(), kCall);
        benchmark::DoNotOptimize(out.data());
    }
    if (s.activeVoices() != kVoices)
        state.SkipWithError("voices ended");
    state.SetItemsProcessed(int64_t(state.iterations()) * kCall * kVoices);
    state.counters["per_voice_sample"] = benchmark::Counter(
        double(kCall * kVoices), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Share of real time that these voices take (0.15 is 15 % of each block).
    state.counters["realtime_share"] =
        benchmark::Counter(kCall / kRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel("stretch mode " + std::to_string(mode));
}

// Reference: one sample of a sine through a one-pole per item.
void reference(benchmark::State& state)
{
    std::array<float, kCall> out{};
    vtl::bench::ReferenceSine sine;
    for (auto _ : state) {
        sine.run(out.data(), kCall, kRate);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCall);
    state.counters["per_voice_sample"] =
        benchmark::Counter(double(kCall), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(reference);
BENCHMARK(sampler)->DenseRange(0, 3);
