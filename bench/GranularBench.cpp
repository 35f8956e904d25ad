#include "EnginePlayer.h"
#include "content/SampleData.h"
#include "core/Rng.h"
#include "osc/BlendMixer.h"
#include "osc/GranularEngine.h"
#include "osc/WavetableEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace vtl::osc;
using namespace vtl::bench;
// A Granular engine on a 2 s sample (mono or stereo) of a 220 Hz tone with
// overtones: four copies, 50 grains a second each, 200 ms grains: 40 grains
// sound at any time once the cloud is full. Scan, spray, pitch spray and
// width on, Shape 70 and the given interpolation.
constexpr int kCloudCopies = 4;
constexpr double kCloudGrains = kCloudCopies * 0.2 * 50.0;

std::vector<UnisonCopy> cloudCopies()
{
    std::vector<UnisonCopy> copies(kCloudCopies);
    for (int c = 0; c < kCloudCopies; ++c)
        copies[size_t(c)] = UnisonCopy{std::exp2(0.01f * float(c)), 0.4f, 0.4f, 0.0f};
    return copies;
}

void beginCloud(Player& p, int interp, bool stereo)
{
    auto s = std::make_shared<vtl::SampleData>();
    s->numChannels = stereo ? 2 : 1;
    s->numFrames = 96000;
    s->rootNote = 57.0f;
    s->left.resize(96000);
    s->right.resize(96000);
    for (int i = 0; i < 96000; ++i) {
        const double p = 2.0 * std::numbers::pi * 220.0 * i / kRate;
        s->left[size_t(i)] = float(0.5 * std::sin(p) + 0.2 * std::sin(3.0 * p));
        s->right[size_t(i)] = float(0.5 * std::sin(p) + 0.2 * std::sin(2.0 * p));
    }
    if (!stereo)
        s->right.clear();
    p.content.sample = s;
    const EngineDesc& d = granularDesc();
    for (int k = 0; k < kNumEngineKnobs; ++k)
        p.knobs[k] = d.knobs[size_t(k)].toNorm(d.knobs[size_t(k)].def);
    p.knobs[granular::kDensity] = d.knobs[granular::kDensity].toNorm(50.0f);
    p.knobs[granular::kSize] = d.knobs[granular::kSize].toNorm(200.0f);
    p.knobs[granular::kPitchSpray] = d.knobs[granular::kPitchSpray].toNorm(20.0f);
    p.modes[2] = 2; // Texture
    p.modes[3] = interp;
    p.begin();
    for (int i = 0; i < int(0.25 * kRate) / kChunk; ++i) // fill the cloud
        p.chunk();
}

// Granular per sounding grain and output sample against the Wavetable
// reference per copy and output sample, timed alternately in the same run.
// Goals: Cubic at most 2.5 times the reference, Sinc at most 6 times.
void granularPerGrain(benchmark::State& state)
{
    const int interp = int(state.range(0));
    const bool stereo = state.range(1) != 0;
    Player reference(makeWavetableEngine(), referenceCopies());
    beginReference(reference);
    Player cloud(makeGranularEngine(), cloudCopies());
    beginCloud(cloud, interp, stereo);
    const auto [refSeconds, grainSeconds] = timeAlternately(state, reference, cloud);
    const double chunks = double(state.iterations());
    const double refNs = 1e9 * refSeconds / (chunks * kChunk * kReferenceCopies);
    const double grainNs = 1e9 * grainSeconds / (chunks * kChunk * kCloudGrains);
    state.counters["ns_wavetable_copy_sample"] = refNs;
    state.counters["ns_grain_sample"] = grainNs;
    state.counters["ratio"] = refNs > 0.0 ? grainNs / refNs : 0.0;
    static const char* labels[] = {"Lo-Fi", "Linear", "Cubic (goal ratio <= 2.5)", "Sinc (goal ratio <= 6)"};
    state.SetLabel(std::string(stereo ? "stereo, " : "mono, ") + labels[interp]);
}

BENCHMARK(granularPerGrain)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// The two-sound blend per output sample on noise, with and without Sculpt,
// 32 samples a chunk, timed alternately with the reference. Goals: about
// 60 ns per sample without Sculpt, 300 ns with it.
void blendPerSample(benchmark::State& state)
{
    const bool sculpt = state.range(0) != 0;
    Player reference(makeWavetableEngine(), referenceCopies());
    beginReference(reference);
    BlendMixer mixer;
    mixer.prepare(kRate);
    mixer.setKnobs(
        {.morph = 40, .attack = 20, .body = -30, .breath = 50, .sculpt = sculpt ? 60.0f : 0.0f, .shuffle = 0});
    std::vector<float> in(4096);
    vtl::Rng rng(3);
    for (float& v : in)
        v = rng.bipolar();
    float outL[kChunk], outR[kChunk];
    int64_t n = 0;
    double refSeconds = 0.0, blendSeconds = 0.0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        reference.chunk();
        refSeconds += since(t0);
        t0 = Clock::now();
        for (int i = 0; i < kChunk; ++i, ++n) {
            const size_t at = size_t(n & 4095);
            mixer.process(in[at], in[(at + 1) & 4095], in[(at + 7) & 4095], in[(at + 9) & 4095], n, outL[i], outR[i]);
        }
        benchmark::DoNotOptimize(outL);
        benchmark::DoNotOptimize(outR);
        benchmark::ClobberMemory();
        blendSeconds += since(t0);
    }
    const double chunks = double(state.iterations());
    const double refNs = 1e9 * refSeconds / (chunks * kChunk * kReferenceCopies);
    const double blendNs = 1e9 * blendSeconds / (chunks * kChunk);
    state.counters["ns_wavetable_copy_sample"] = refNs;
    state.counters["ns_blend_sample"] = blendNs;
    state.counters["ratio"] = refNs > 0.0 ? blendNs / refNs : 0.0;
    state.SetLabel(sculpt ? "with Sculpt (goal about 300 ns)" : "without Sculpt (goal about 60 ns)");
}

BENCHMARK(blendPerSample)->Arg(0)->Arg(1);

} // namespace
