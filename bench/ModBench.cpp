// Costs of the envelopes, LFOs and noise on the audio thread.
#include "content/NoiseData.h"
#include "core/HostTime.h"
#include "mod/Envelope.h"
#include "mod/Lfo.h"
#include "mod/LfoLibrary.h"
#include "mod/LfoPattern.h"
#include "mod/LfoTables.h"
#include "mod/NoiseColour.h"
#include "mod/NoiseLayer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace vtl::mod;

constexpr double kRate = 48000.0;
constexpr int kStep = 32;
constexpr double kBlockSeconds = 512.0 / kRate;

std::unique_ptr<LfoTables> lfoTables(int shape)
{
    LfoPatchData d;
    d.slots[0].shape = shape;
    if (shape == int(LfoShape::Custom)) {
        for (int i = 0; i < 16; ++i) {
            LfoPoint p;
            p.x = i / 15.0f;
            p.y = (i % 3) / 2.0f;
            p.bend = 0.3f;
            p.ySource = 0;
            p.yAmount = 0.5f;
            d.slots[0].points.push_back(p);
        }
    }
    auto t = std::make_unique<LfoTables>();
    t->bake(d);
    return t;
}

// One control step of a voice's LFOs: 20 advances over 32 samples.
void BM_LfoAdvance20(benchmark::State& state)
{
    const auto tables = lfoTables(int(state.range(0)));
    Lfo lfos[20];
    for (int i = 0; i < 20; ++i) {
        lfos[i].setBaseSeed(uint32_t(i + 1));
        lfos[i].prepare(kRate);
    }
    LfoParams p;
    p.rate = 3.0f;
    p.smooth = 0.2f;
    const vtl::HostTime host;
    float sources[101] = {0.3f};
    for (auto _ : state) {
        for (Lfo& l : lfos)
            benchmark::DoNotOptimize(l.advance(p, *tables, kStep, host, 0, sources));
    }
}
BENCHMARK(BM_LfoAdvance20)
    ->Arg(int(LfoShape::Sine))
    ->Arg(int(LfoShape::Custom))
    ->Arg(int(LfoShape::Rand))
    ->Arg(int(LfoShape::Lorenz));

// One control step of a voice's 32 envelopes: the amplitude envelope
// rendered per sample, the other 31 advanced.
void BM_Envelopes32(benchmark::State& state)
{
    Envelope env[32];
    EnvParams p;
    p.attack = 0.5f;
    p.aCurve = 0.4f;
    p.loop = true;
    for (Envelope& e : env) {
        e.prepare(kRate);
        e.noteOn(false);
    }
    float out[kStep];
    for (auto _ : state) {
        env[0].render(p, out, kStep);
        for (int i = 1; i < 32; ++i)
            benchmark::DoNotOptimize(env[i].advance(p, kStep));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Envelopes32);

// One sample of one colour generator, per colour.
void BM_NoiseColourPerSample(benchmark::State& state)
{
    vtl::noise::ColourGen g;
    g.prepare(kRate);
    const int colour = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(g.next(colour, 0.6f));
    state.SetLabel(vtl::noise::colourName(colour));
}
BENCHMARK(BM_NoiseColourPerSample)->DenseRange(0, 16);

// One stereo noise layer over a 512-frame block (live pink noise).
void BM_NoiseLayerBlock(benchmark::State& state)
{
    vtl::noise::NoiseLayer layer;
    layer.prepare(kRate, 512);
    std::vector<float> values(vtl::noise::kNumLayerParams, 50.0f);
    values[vtl::noise::On] = 1.0f;
    values[vtl::noise::Type] = 1.0f;
    values[vtl::noise::Rate] = 0.0f;
    std::vector<float> left(512), right(512);
    for (auto _ : state) {
        layer.render(values.data(), nullptr, left.data(), right.data(), 512);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_NoiseLayerBlock);

// A note start of a live layer: the note on and the first rendered sample,
// which seeds the layer's two generators and draws their warm state.
// blockShare32Notes: 32 note starts of both layers as a share of a
// 512-frame block at 48 kHz.
void BM_NoiseLayerNoteOn(benchmark::State& state)
{
    vtl::noise::NoiseLayer layer;
    layer.prepare(kRate, 512);
    std::vector<float> values(vtl::noise::kNumLayerParams, 50.0f);
    values[vtl::noise::On] = 1.0f;
    values[vtl::noise::Type] = 1.0f;
    values[vtl::noise::Rate] = 0.0f;
    float left = 0.0f, right = 0.0f;
    uint32_t seed = 1;
    for (auto _ : state) {
        layer.noteOn(seed++, 0.0f, true);
        layer.render(values.data(), nullptr, &left, &right, 1);
        benchmark::DoNotOptimize(left);
        benchmark::ClobberMemory();
    }
    state.counters["blockShare32Notes"] = benchmark::Counter(
        kBlockSeconds / 64.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NoiseLayerNoteOn);

// Message-thread costs of the LFO library: its first build (run once, before
// anything else in this program touches the library) and the earned name the
// LFO card may ask for on every repaint. The reference is one reading of a
// 128-point pattern at the 128 naming positions.

// A 128-point drawn pattern: Arg 0 a wiggle that matches no entry, Arg 1 the
// last entry's points, each repeated in place, so the whole library is walked.
LfoPattern pattern128(bool matchLast)
{
    LfoPattern p;
    p.shape = int(LfoShape::Custom);
    if (!matchLast) {
        for (int i = 0; i < LfoPattern::kMaxPoints; ++i) {
            const float x = float(i) / float(LfoPattern::kMaxPoints - 1);
            p.points.push_back(plainPoint(x, 0.5f + 0.4f * std::sin(17.0f * x) * x, 0.1f));
        }
        return p;
    }
    const std::vector<LfoPoint>& last = lfoLibrary().back().pattern.points;
    for (size_t k = 0; k < last.size(); ++k) {
        const size_t copies = (size_t(LfoPattern::kMaxPoints) - p.points.size()) / (last.size() - k);
        for (size_t c = 0; c + 1 < copies; ++c)
            p.points.push_back(plainPoint(last[k].x, last[k].y));
        p.points.push_back(last[k]);
    }
    return p;
}

void BM_LfoLibraryFirstBuild(benchmark::State& state)
{
    static bool built = false;
    for (auto _ : state) {
        if (built) {
            state.SkipWithError("the library was already built");
            break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lfoLibrary().size());
        benchmark::DoNotOptimize(lfoEarnedName(pattern128(false)));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        built = true;
    }
}
BENCHMARK(BM_LfoLibraryFirstBuild)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LfoPointsSweep128(benchmark::State& state)
{
    const LfoPattern p = pattern128(false);
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < 128; ++i)
            sum += lfoPointsEval(p.points.data(), int(p.points.size()), (float(i) + 0.5f) / 128.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("reference");
}
BENCHMARK(BM_LfoPointsSweep128)->Unit(benchmark::kMicrosecond);

void BM_LfoEarnedName128(benchmark::State& state)
{
    const LfoPattern p = pattern128(state.range(0) != 0);
    const std::string want = state.range(0) != 0 ? lfoLibrary().back().name : "Custom";
    if (p.points.size() != size_t(LfoPattern::kMaxPoints) || lfoEarnedName(p) != want)
        state.SkipWithError("unexpected pattern or name");
    for (auto _ : state)
        benchmark::DoNotOptimize(lfoEarnedName(p));
}
BENCHMARK(BM_LfoEarnedName128)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
