#include "factory/FactoryWavetables.h"
#include "osc/FmEngine.h"
#include "osc/HarmonicEngine.h"
#include "osc/WavetableEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace vtl::osc;
using Clock = std::chrono::steady_clock;

enum Setup { WtPlain, WtOversampled, FmPlain, FmWeathered, FmOversampled, HarmonicSinc };

const char* label(Setup s)
{
    switch (s) {
    case WtPlain: return "Wavetable plain, knobs at 0";
    case WtOversampled: return "Wavetable 4x oversampled (fold 30%)";
    case FmPlain: return "FM knobs at 0";
    case FmWeathered: return "FM every Weathering knob at 50%";
    case FmOversampled: return "FM oversampled (fold 10%)";
    default: return "Harmonic cross-fading with sinc reads";
    }
}

// One engine of the setup playing factory table 0 at 48 kHz with `copies`
// unison copies, started and ready to render in the oscillator's 32-sample
// calls.
struct Rig {
    EngineContent content;
    std::vector<UnisonCopy> copies;
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    RenderArgs args;
    std::unique_ptr<Engine> engine;
    float left[32] = {}, right[32] = {};

    Rig(Setup s, int copyCount)
    {
        content.wavetable = vtl::makeFactoryWavetable(0);
        for (int c = 0; c < copyCount; ++c) {
            const float spread = copyCount > 1 ? float(c) / float(copyCount - 1) - 0.5f : 0.0f;
            copies.push_back(UnisonCopy{std::exp2(0.004f * spread), 0.3f, 0.3f, 0.1f * float(c)});
        }
        args.sampleRate = 48000.0;
        args.frequency = 261.63f;
        args.knobs = knobs;
        args.modes = modes;
        args.copies = copies.data();
        args.copyCount = copyCount;
        args.content = &content;
        args.quality = 1;
        switch (s) {
        case WtPlain: engine = makeWavetableEngine(); break;
        case WtOversampled:
            engine = makeWavetableEngine();
            knobs[3] = 0.3f;
            break;
        case FmPlain: engine = makeFmEngine(); break;
        case FmWeathered:
            engine = makeFmEngine();
            for (int k = 5; k <= 11; ++k)
                knobs[k] = 0.5f;
            knobs[2] = knobs[4] = 0.3f;
            break;
        case FmOversampled:
            engine = makeFmEngine();
            knobs[2] = 0.3f;
            knobs[15] = 0.1f;
            break;
        case HarmonicSinc: {
            engine = makeHarmonicEngine();
            const EngineDesc& d = harmonicDesc();
            for (int k = 0; k < kNumEngineKnobs; ++k)
                knobs[k] = d.knobs[size_t(k)].toNorm(d.knobs[size_t(k)].def);
            knobs[0] = 0.37f;       // between two frames
            args.frequency = 55.0f; // partials above bin 256: sinc reads
            break;
        }
        }
        engine->prepare(48000.0, 32, 16);
        NoteStart start;
        start.copyCount = copyCount;
        start.seed = 7;
        start.velocity = 1.0f;
        engine->noteOn(start, args);
        for (int i = 0; i < 64; ++i) // past the first build: every later table cross-fades
            engine->render(args, left, right, 32);
    }

    void block()
    {
        engine->render(args, left, right, 32);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
    }
};

// Nanoseconds per copy and output sample of a setup, timed here for about
// 50 ms.
double nsPerCopySample(Setup s, int copies)
{
    Rig rig(s, copies);
    int64_t blocks = 0;
    const auto start = Clock::now();
    double elapsed = 0.0;
    while (elapsed < 0.05) {
        for (int i = 0; i < 64; ++i)
            rig.block();
        blocks += 64;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return elapsed * 1e9 / (double(blocks) * 32.0 * copies);
}

// Time per copy and output sample, and its ratio to the Wavetable engine's
// plain and oversampled setups at 8 copies, timed just before (goals at 8
// copies: FM at 0 within 15 x plain, weathered within 30 x plain, oversampled
// within 1.5 x oversampled; Harmonic within 8 x plain).
void engineRender(benchmark::State& state)
{
    const Setup setup = Setup(state.range(0));
    const int copies = int(state.range(1));
    const double plain = nsPerCopySample(WtPlain, 8), oversampled = nsPerCopySample(WtOversampled, 8);
    Rig rig(setup, copies);
    const auto start = Clock::now();
    for (auto _ : state)
        rig.block();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double ns = seconds * 1e9 / (double(state.iterations()) * 32.0 * copies);
    state.counters["ns_per_copy_sample"] = ns;
    state.counters["x_wt_plain"] = ns / plain;
    state.counters["x_wt_oversampled"] = ns / oversampled;
    state.SetItemsProcessed(int64_t(state.iterations()) * 32);
    state.SetLabel(label(setup));
}

BENCHMARK(engineRender)
    ->ArgsProduct({{WtPlain, WtOversampled, FmPlain, FmWeathered, FmOversampled, HarmonicSinc}, {1, 8, 16}});

// One Harmonic table rebuild at a Hue between two frames: the 32-sample call
// that starts a table period, timed alone; the other calls of the period run
// untimed.
void harmonicRebuild(benchmark::State& state)
{
    Rig rig(HarmonicSinc, 1);
    for (auto _ : state) {
        const auto start = Clock::now();
        rig.block();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        for (int i = 1; i < 8; ++i) // 256 samples: one period at 48 kHz
            rig.block();
    }
    state.SetLabel("Harmonic rebuild, Hue between two frames");
}

BENCHMARK(harmonicRebuild)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
