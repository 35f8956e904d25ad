/*
 * Times the wavetable oscillator engine across combinations of a setup and a unison copy count.
 * Each run turns its setup into a table, warp, frequency, knobs and modes, prepares the engine and
 * starts one note before the timed loop, so only rendering is measured. The render arguments point
 * at local arrays that outlive the loop, which lets a setup move a knob between blocks without
 * rebuilding them.
 */
#include "factory/FactoryWavetables.h"
#include "osc/WavetableEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace vtl::osc;

// The values travel as integer benchmark arguments and are cast back, so a new setup also needs
// its label, its warp row if it differs from the default, and a place in the registration list.
enum Setup {
    Plain,
    Oversampled,
    SpectralMotion,
    OversampledSpectralMotion,
    SyncHigh,
    FractalizeHigh,
    MirrorLow,
    OverflowHigh,
    PlainLow
};

const char* label(Setup s)
{
    switch (s) {
    case Plain: return "plain, knobs at 0";
    case Oversampled: return "4x oversampled (fold 30%)";
    case SpectralMotion: return "spectral motion (position swept)";
    case OversampledSpectralMotion: return "oversampled with spectral motion";
    case SyncHigh: return "Sync 70% at note 96";
    case FractalizeHigh: return "Fractalize 70% at note 96";
    case MirrorLow: return "Mirror 30% at middle C";
    case PlainLow: return "plain at 41 Hz (sinc reads)";
    default: return "Overflow 70% at note 96";
    }
}

// Warp mode and amount of the warped setups.
struct Warp {
    int mode;
    float amount;
    float hz;
};

// Setups without a case share the unwarped middle C row. A mode above 0 also makes the caller pick
// table 2 instead of table 0.
Warp warpOf(Setup s)
{
    switch (s) {
    case SyncHigh: return {1, 0.7f, 2093.0f};
    case FractalizeHigh: return {3, 0.7f, 2093.0f};
    case MirrorLow: return {12, 0.3f, 261.63f};
    case OverflowHigh: return {37, 0.7f, 2093.0f};
    case PlainLow: return {0, 0.0f, 41.2f};
    default: return {0, 0.0f, 261.63f};
    }
}

// One Wavetable engine playing factory table 0 (the warped setups: the saw,
// table 2) at middle C or the setup's note, 48 kHz, rendered in the
// oscillator's 32-sample calls. Reports the cost per unison copy and output
// sample; compare the setups against "plain" of the same run.
void wavetableRender(benchmark::State& state)
{
    const Setup setup = Setup(state.range(0));
    const int copyCount = int(state.range(1));
    constexpr double rate = 48000.0;

    const Warp warp = warpOf(setup);
    EngineContent content;
    content.wavetable = vtl::makeFactoryWavetable(warp.mode > 0 ? 2 : 0);
    std::vector<UnisonCopy> copies(static_cast<size_t>(copyCount));
    for (int c = 0; c < copyCount; ++c) {
        // Spreads the copies evenly from -0.5 to 0.5; with 8 copies, copy 0 gets -0.5 and copy 7
        // gets 0.5, a ratio of exp2(0.002), about 2.4 cents up. A single copy stays at 0, which
        // avoids dividing by zero.
        const float spread = copyCount > 1 ? float(c) / float(copyCount - 1) - 0.5f : 0.0f;
        copies[size_t(c)] = UnisonCopy{std::exp2(0.004f * spread), 0.3f, 0.3f, 0.1f * float(c)};
    }
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    if (setup == Oversampled || setup == OversampledSpectralMotion)
        knobs[3] = 0.3f; // fold
    if (setup == SpectralMotion || setup == OversampledSpectralMotion) {
        knobs[2] = 0.4f; // spectral amount
        modes[1] = 1;    // Harmonic Stretch
    }
    knobs[1] = warp.amount;
    modes[0] = warp.mode;

    RenderArgs args;
    args.sampleRate = rate;
    args.frequency = warp.hz;
    args.knobs = knobs;
    args.modes = modes;
    args.copies = copies.data();
    args.copyCount = copyCount;
    args.content = &content;
    args.quality = 1;

    std::unique_ptr<Engine> engine = makeWavetableEngine();
    // The 32 matches the frames of each render call, and 16 the largest copy count registered
    // below.
    engine->prepare(rate, 32, 16);
    NoteStart start;
    start.copyCount = copyCount;
    start.seed = 7;
    engine->noteOn(start, args);

    float left[32], right[32];
    int64_t block = 0;
    for (auto _ : state) {
        if (setup == SpectralMotion || setup == OversampledSpectralMotion)
            knobs[0] = 0.5f + 0.5f * std::sin(0.01f * float(block)); // moves every block: rebuilds every period
        engine->render(args, left, right, 32);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
        ++block;
    }
    // Rate plus invert turns this total into seconds per copy sample: 1000 iterations with 8
    // copies divide the time by 256000.
    const double copySamples = double(state.iterations()) * 32.0 * copyCount;
    state.counters["time_per_copy_sample"] =
        benchmark::Counter(copySamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Items leave out the copy count, so they count output samples.
    state.SetItemsProcessed(int64_t(state.iterations()) * 32);
    state.SetLabel(label(setup));
}

BENCHMARK(wavetableRender)
    ->ArgsProduct({{Plain, Oversampled, SpectralMotion, OversampledSpectralMotion, SyncHigh, FractalizeHigh, MirrorLow,
                    OverflowHigh, PlainLow},
                   {1, 8, 16}});

} // namespace
