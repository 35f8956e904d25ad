#include "content/ResynthAnalysis.h"
#include "content/ResynthData.h"
#include "content/SampleData.h"
#include "core/Rng.h"
#include "factory/FactoryWavetables.h"
#include "osc/ResynthEngine.h"
#include "osc/WavetableEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using namespace vtl::osc;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;

std::vector<UnisonCopy> spreadCopies(int n)
{
    std::vector<UnisonCopy> copies(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
        const float spread = n > 1 ? float(c) / float(n - 1) - 0.5f : 0.0f;
        copies[size_t(c)] = UnisonCopy{std::exp2(0.004f * spread), 0.3f, 0.3f, 0.1f * float(c)};
    }
    return copies;
}

// One engine with its arguments, started at `hz`.
struct Rig {
    std::unique_ptr<Engine> engine;
    EngineContent content;
    std::vector<UnisonCopy> copies;
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    RenderArgs args;

    Rig(std::unique_ptr<Engine> e, int copyCount, float hz) : engine(std::move(e)), copies(spreadCopies(copyCount))
    {
        // args points into the rig: it stays where it was made.
        args.sampleRate = kRate;
        args.frequency = hz;
        args.knobs = knobs;
        args.modes = modes;
        args.copies = copies.data();
        args.copyCount = copyCount;
        args.content = &content;
        args.quality = 1;
        engine->prepare(kRate, 32, 16);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void start()
    {
        NoteStart n;
        n.copyCount = args.copyCount;
        n.seed = 7;
        engine->noteOn(n, args);
    }

    void resynthDefaults()
    {
        const EngineDesc& d = resynthDesc();
        for (int i = 0; i < kNumEngineKnobs; ++i)
            knobs[i] = d.knobs[size_t(i)].toNorm(d.knobs[size_t(i)].def);
    }
};

// The Wavetable engine's "plain, knobs at 0" setup of the Wavetable
// benchmark: factory table 0 at middle C.
struct WavetablePlain : Rig {
    explicit WavetablePlain(int copyCount) : Rig(makeWavetableEngine(), copyCount, 261.63f)
    {
        content.wavetable = vtl::makeFactoryWavetable(0);
        start();
    }
};

// Seconds per copy-sample of the Wavetable reference, timed once per copy count.
double wavetableReference(int copyCount)
{
    WavetablePlain r(copyCount);
    float l[32], rr[32];
    for (int i = 0; i < 2000; ++i)
        r.engine->render(r.args, l, rr, 32);
    const int calls = 40000;
    const auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) {
        r.engine->render(r.args, l, rr, 32);
        benchmark::DoNotOptimize(l);
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return s / (double(calls) * 32.0 * copyCount);
}

// 128 harmonics of a 100 Hz note, all below the anti-aliasing fade.
std::shared_ptr<const vtl::ResynthData> fullBank()
{
    auto d = std::make_shared<vtl::ResynthData>();
    d->frames = 1;
    d->partials = 128;
    for (int k = 1; k <= 128; ++k) {
        d->freqs.push_back(float(k));
        d->amps.push_back(0.3f / float(k));
    }
    d->noise.assign(vtl::ResynthData::kNoiseBands, 0.0f);
    d->root = 100.0f;
    return d;
}

// Ten seconds of a gliding harmonic tone with vibrato over quiet noise.
vtl::SampleData richSample(double seconds)
{
    vtl::SampleData s;
    s.name = "rich";
    s.sampleRate = kRate;
    s.numFrames = int(seconds * kRate);
    s.left.resize(size_t(s.numFrames));
    vtl::Rng rng(5);
    double phase = 0.0;
    for (int i = 0; i < s.numFrames; ++i) {
        const double t = double(i) / kRate;
        phase += (110.0 + 20.0 * t / seconds) * (1.0 + 0.005 * std::sin(2.0 * std::numbers::pi * 5.0 * t)) / kRate;
        double v = 0.0;
        for (int k = 1; k <= 40; ++k)
            v += std::sin(2.0 * std::numbers::pi * k * phase) / k;
        s.left[size_t(i)] = float(0.2 * v + 0.01 * rng.bipolar());
    }
    return s;
}

// Reference: the Wavetable engine's plain setup, per copy and sample.
void wavetablePlainRender(benchmark::State& state)
{
    const int copyCount = int(state.range(0));
    WavetablePlain r(copyCount);
    float l[32], rr[32];
    for (auto _ : state) {
        r.engine->render(r.args, l, rr, 32);
        benchmark::DoNotOptimize(l);
        benchmark::ClobberMemory();
    }
    state.counters["time_per_copy_sample"] = benchmark::Counter(
        double(state.iterations()) * 32.0 * copyCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("Wavetable plain, knobs at 0");
}

// The partial bank: 128 partials per copy at the engine's defaults. Reports
// the cost per partial, copy and sample, its ratio to the Wavetable plain
// cost per copy and sample, and the share of real time one such voice takes.
void resynthBank(benchmark::State& state)
{
    const int copyCount = int(state.range(0));
    Rig r(makeResynthEngine(), copyCount, 100.0f);
    r.content.resynth = fullBank();
    r.resynthDefaults();
    r.start();
    float l[32], rr[32];
    const auto t0 = Clock::now();
    for (auto _ : state) {
        r.engine->render(r.args, l, rr, 32);
        benchmark::DoNotOptimize(l);
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double samples = double(state.iterations()) * 32.0;
    state.counters["time_per_partial_copy_sample"] =
        benchmark::Counter(samples * 128.0 * copyCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_share_pct"] = 100.0 * seconds / (samples / kRate);
    state.counters["x_wavetable_plain"] =
        seconds / (samples * 128.0 * copyCount) / wavetableReference(std::max(copyCount, 8));
    state.SetLabel("128 partials, knobs at defaults");
}

// The work at the start of a control period: a 1-sample render that opens a
// period, less a 1-sample render inside one. Every reshaping stage is on,
// on a many-frame analysis.
void resynthPeriod(benchmark::State& state)
{
    const int copyCount = int(state.range(0));
    static const auto analysis = vtl::analyseForResynth(richSample(4.0));
    Rig r(makeResynthEngine(), copyCount, 220.0f);
    r.content.resynth = analysis;
    r.resynthDefaults();
    const EngineDesc& d = resynthDesc();
    auto set = [&](int k, float plain) { r.knobs[k] = d.knobs[size_t(k)].toNorm(plain); };
    set(rs::Scan, 20.0f); // the note lasts the whole run
    set(rs::Sieve, 30.0f);
    set(rs::Shape, 30.0f);
    set(rs::Quality, 50.0f);
    set(rs::Formant, 3.0f);
    set(rs::Tilt, 20.0f);
    set(rs::Melt, 30.0f);
    r.modes[1] = 7; // Vowel
    r.start();
    float l[32], rr[32];
    for (auto _ : state) {
        const auto t0 = Clock::now();
        r.engine->render(r.args, l, rr, 1);
        const auto t1 = Clock::now();
        r.engine->render(r.args, l + 1, rr + 1, 1);
        const auto t2 = Clock::now();
        r.engine->render(r.args, l + 2, rr + 2, 30);
        benchmark::DoNotOptimize(l);
        state.SetIterationTime(std::max(std::chrono::duration<double>((t1 - t0) - (t2 - t1)).count(), 0.0));
    }
    state.SetLabel("period work, every stage on");
}

// The analysis of a rich sample of the given length in seconds.
void resynthAnalysis(benchmark::State& state)
{
    const vtl::SampleData s = richSample(double(state.range(0)));
    for (auto _ : state) {
        auto d = vtl::analyseForResynth(s);
        benchmark::DoNotOptimize(d);
    }
    state.counters["seconds_of_audio"] = double(state.range(0));
}

BENCHMARK(wavetablePlainRender)->Arg(8)->Arg(16);
BENCHMARK(resynthBank)->Arg(1)->Arg(8)->Arg(16);
BENCHMARK(resynthPeriod)->Arg(1)->Arg(16)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(resynthAnalysis)->Arg(10)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
