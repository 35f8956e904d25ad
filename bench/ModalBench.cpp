#include "factory/FactoryWavetables.h"
#include "osc/ModalEngine.h"
#include "osc/ModeBank.h"
#include "osc/WavetableEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace vtl::osc;

std::vector<UnisonCopy> copyLayout(int copyCount)
{
    std::vector<UnisonCopy> copies(static_cast<size_t>(copyCount));
    for (int c = 0; c < copyCount; ++c) {
        const float spread = copyCount > 1 ? float(c) / float(copyCount - 1) - 0.5f : 0.0f;
        copies[size_t(c)] = UnisonCopy{std::exp2(0.004f * spread), 0.3f, 0.3f, 0.1f * float(c)};
    }
    return copies;
}

// One engine playing middle C at 48 kHz in 32-sample calls.
struct Playing {
    EngineContent content;
    std::vector<UnisonCopy> copies;
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    RenderArgs args;
    std::unique_ptr<Engine> engine;
    float left[32] = {}, right[32] = {};

    Playing(std::unique_ptr<Engine> e, int copyCount) : copies(copyLayout(copyCount)), engine(std::move(e))
    {
        args.sampleRate = 48000.0;
        args.frequency = 261.63f;
        args.knobs = knobs;
        args.modes = modes;
        args.copies = copies.data();
        args.copyCount = copyCount;
        args.content = &content;
        args.quality = 1;
        engine->prepare(48000.0, 32, 16);
    }

    void start(float velocity)
    {
        NoteStart n;
        n.velocity = velocity;
        n.copyCount = args.copyCount;
        n.seed = 7;
        engine->noteOn(n, args);
    }

    void render()
    {
        engine->render(args, left, right, 32);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
    }
};

// The reference: the Wavetable engine's "plain, knobs at 0" setup (factory
// table 0), as in WavetableBench.
std::unique_ptr<Playing> plainWavetable(int copyCount)
{
    auto w = std::make_unique<Playing>(makeWavetableEngine(), copyCount);
    w->content.wavetable = vtl::makeFactoryWavetable(0);
    w->start(0.0f);
    return w;
}

// CPU time of this thread, in nanoseconds: steadier than wall time on a
// busy machine.
double threadNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Nanoseconds per copy and sample of the reference, the best of seven runs,
// timed once per copy count in this program so that the ratios compare like
// with like.
double plainNsPerCopySample(int copyCount)
{
    static std::map<int, double> cache;
    const auto it = cache.find(copyCount);
    if (it != cache.end())
        return it->second;
    const std::unique_ptr<Playing> w = plainWavetable(copyCount);
    constexpr int kBlocks = 8000;
    double best = 1e300;
    for (int run = 0; run < 8; ++run) {
        const double t0 = threadNs();
        for (int i = 0; i < kBlocks; ++i)
            w->render();
        if (run > 0) // the first run warms up
            best = std::min(best, (threadNs() - t0) / (double(kBlocks) * 32.0 * copyCount));
    }
    return cache[copyCount] = best;
}

// Runs one 32-sample call per iteration and reports the thread's CPU time
// per unit (copy or mode) and sample, the reference's, and their ratio.
template <typename Call>
void runPerUnitSample(benchmark::State& state, double units, int referenceCopies, Call call)
{
    const double reference = plainNsPerCopySample(referenceCopies);
    const double t0 = threadNs();
    for (auto _ : state)
        call();
    const double ns = (threadNs() - t0) / (double(state.iterations()) * 32.0 * units);
    state.counters["ns_per_unit_sample"] = ns;
    state.counters["wavetable_plain_ns"] = reference;
    state.counters["x_wavetable_plain"] = ns / reference;
    state.SetItemsProcessed(int64_t(state.iterations()) * 32);
}

// The reference itself, per copy and sample.
void wavetablePlain(benchmark::State& state)
{
    const int copyCount = int(state.range(0));
    const std::unique_ptr<Playing> w = plainWavetable(copyCount);
    runPerUnitSample(state, copyCount, copyCount, [&] { w->render(); });
    state.SetLabel("plain, knobs at 0");
}

BENCHMARK(wavetablePlain)->Arg(1)->Arg(8)->Arg(16);

// One bank of 48 modes driven by two exciter inputs, 32 samples per call;
// the goal is half the reference's cost per copy-sample at 8 copies, per
// mode and sample.
void modeBankProcess(benchmark::State& state)
{
    const bool driven = state.range(0) != 0;
    constexpr int kModes = 48;
    ModeBank bank;
    bank.allocate(kModes);
    for (int i = 0; i < kModes; ++i)
        bank.setMode(i, 1.0f + 1.01f * float(i), 4.0f, 0.1f);
    bank.update(48000.0, 110.0f, true);
    float inA[32], inB[32], out[32];
    for (int k = 0; k < 32; ++k) {
        inA[k] = 0.01f * std::sin(0.3f * float(k));
        inB[k] = 0.01f * std::cos(0.7f * float(k));
    }
    for (int i = 0; i < kModes; ++i)
        bank.re[size_t(i)] = 0.1f;
    runPerUnitSample(state, kModes, 8, [&] {
        bank.process(driven ? inA : nullptr, driven ? inB : nullptr, out, 32, nullptr);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    });
    state.SetLabel(driven ? "48 modes, driven (per mode-sample; goal x <= 0.5)"
                          : "48 modes, ringing (per mode-sample)");
}

BENCHMARK(modeBankProcess)->Arg(1)->Arg(0);

// The Modal engine at middle C with Halo, Body and Breath on ("Bowed"),
// key held; per copy and sample. Goals: one copy (48 modes) <= 30 x the
// reference at one copy, 16 copies (12 modes) <= 12 x the reference at 16.
void modalRender(benchmark::State& state)
{
    const int copyCount = int(state.range(0));
    Playing m(makeModalEngine(), copyCount);
    const float knobs[] = {0.5f, 0.3f, 0.5f, 0.5f, 0.6f, 0.0f, 0.2f, 0.3f, 0.5f, 0.1f, 0.6f};
    std::copy(std::begin(knobs), std::end(knobs), m.knobs);
    m.modes[0] = 2; // "Bowed"
    m.args.gate = true;
    m.start(0.8f);
    runPerUnitSample(state, copyCount, copyCount, [&] { m.render(); });
    state.SetLabel(copyCount == 1        ? "Halo, Body, Breath; 48 modes (goal x <= 30)"
                       : copyCount == 16 ? "Halo, Body, Breath; 12 modes (goal x <= 12)"
                                         : "Halo, Body, Breath");
}

BENCHMARK(modalRender)->Arg(1)->Arg(3)->Arg(8)->Arg(16);

} // namespace
