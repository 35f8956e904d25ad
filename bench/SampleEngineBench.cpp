#include "EnginePlayer.h"
#include "content/SampleData.h"
#include "core/Rng.h"
#include "osc/SampleEngine.h"
#include "osc/WavetableEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using namespace vtl::osc;
using namespace vtl::bench;

std::vector<UnisonCopy> spreadCopies(int count)
{
    std::vector<UnisonCopy> copies(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
        const float spread = count > 1 ? float(c) / float(count - 1) - 0.5f : 0.0f;
        copies[size_t(c)] = UnisonCopy{std::exp2(0.004f * spread), 0.3f, 0.3f, 0.1f * float(c)};
    }
    return copies;
}

// 2 s of a 220 Hz tone with overtones (mono), root A3.
std::shared_ptr<vtl::SampleData> tone(double hz)
{
    auto s = std::make_shared<vtl::SampleData>();
    s->numFrames = 96000;
    s->rootNote = float(69.0 + 12.0 * std::log2(hz / 440.0));
    s->left.resize(96000);
    for (int i = 0; i < 96000; ++i) {
        const double p = 2.0 * std::numbers::pi * hz * i / kRate;
        s->left[size_t(i)] = float(0.5 * std::sin(p) + 0.2 * std::sin(3.0 * p));
    }
    return s;
}

// The Wavetable engine's "plain, knobs at 0" (or "4x oversampled", fold 30%)
// setup of WavetableBench at `copies` copies.
void beginWavetable(Player& p, bool oversampled)
{
    if (oversampled)
        p.knobs[3] = 0.3f;
    p.args.quality = 1;
    beginReference(p);
}

// A Sample engine at middle C on the tone, one layer or two, the given
// interpolation, Sculpt at 50 when asked; Tones, Forward so it never stops.
void beginSample(Player& p, bool twoLayers, int interp, bool sculpt)
{
    p.content.sample = tone(220.0);
    if (twoLayers)
        p.content.blendSample = tone(330.0);
    const EngineDesc& d = sampleDesc();
    for (int k = 0; k < kNumEngineKnobs; ++k)
        p.knobs[k] = d.knobs[size_t(k)].toNorm(d.knobs[size_t(k)].def);
    for (int m = 0; m < kNumEngineModes; ++m)
        p.modes[m] = d.modes[size_t(m)].def;
    p.modes[sample::kPlayback] = sample::kForward;
    p.modes[sample::kInterpolation] = interp;
    p.knobs[sample::kMorph] = d.knobs[sample::kMorph].toNorm(40.0f);
    if (sculpt)
        p.knobs[sample::kSculpt] = d.knobs[sample::kSculpt].toNorm(50.0f);
    p.args.gate = true;
    p.begin();
    for (int i = 0; i < 100; ++i)
        p.chunk();
}

// One layer, Cubic, Tones, against Wavetable plain at the same copy count,
// per copy and output sample, timed alternately. Goal: ratio <= 12.
void samplePlain(benchmark::State& state)
{
    const int copies = int(state.range(0));
    Player reference(makeWavetableEngine(), spreadCopies(copies));
    beginWavetable(reference, false);
    Player player(makeSampleEngine(), spreadCopies(copies));
    beginSample(player, false, 2, false);
    const auto [refSeconds, sampleSeconds] = timeAlternately(state, reference, player);
    const double copySamples = double(state.iterations()) * kChunk * copies;
    const double refNs = 1e9 * refSeconds / copySamples, sampleNs = 1e9 * sampleSeconds / copySamples;
    state.counters["ns_wavetable_copy_sample"] = refNs;
    state.counters["ns_sample_copy_sample"] = sampleNs;
    state.counters["ratio"] = refNs > 0.0 ? sampleNs / refNs : 0.0;
    state.SetLabel("one layer, Cubic, Tones (goal ratio <= 12)");
}

BENCHMARK(samplePlain)->Arg(1)->Arg(8);

// The worst case: two layers of 16 copies, Sinc, Sculpt on, per layer-copy
// and output sample, against Wavetable 4x oversampled at 16 copies per copy
// and output sample. Goal: ratio <= 2. share_of_block: the time of a
// 512-frame block over its playing time.
void sampleWorst(benchmark::State& state)
{
    Player reference(makeWavetableEngine(), spreadCopies(16));
    beginWavetable(reference, true);
    Player player(makeSampleEngine(), spreadCopies(16));
    beginSample(player, true, 3, true);
    const auto [refSeconds, sampleSeconds] = timeAlternately(state, reference, player);
    const double chunks = double(state.iterations());
    const double refNs = 1e9 * refSeconds / (chunks * kChunk * 16);
    const double sampleNs = 1e9 * sampleSeconds / (chunks * kChunk * 32);
    state.counters["ns_wavetable_copy_sample"] = refNs;
    state.counters["ns_sample_layer_copy_sample"] = sampleNs;
    state.counters["ratio"] = refNs > 0.0 ? sampleNs / refNs : 0.0;
    state.counters["share_of_block"] = sampleSeconds / (chunks * kChunk / kRate);
    state.SetLabel("2 layers x 16 copies, Sinc, Sculpt (goal ratio <= 2)");
}

BENCHMARK(sampleWorst);

// One waveform-similarity search over a 48 kHz noise sample (385
// candidates of 32 points). Goal: about 8 us.
void similaritySearch(benchmark::State& state)
{
    std::vector<float> v(96000);
    vtl::Rng rng(5);
    for (float& x : v)
        x = rng.bipolar();
    SampleEngine::Layer layer;
    layer.left = layer.right = v.data();
    layer.frames = int(v.size());
    const int radius = int(0.004 * 48000.0);
    double at = 1000.0;
    for (auto _ : state) {
        at = 1000.0 + std::fmod(at * 1.37, 90000.0);
        benchmark::DoNotOptimize(SampleEngine::similarStart(layer, at, at + 5000.0, 2.0, radius));
    }
    state.SetLabel("48 kHz sample (goal about 8 us)");
}

BENCHMARK(similaritySearch);

} // namespace
