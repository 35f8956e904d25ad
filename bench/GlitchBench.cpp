/*
 * Times one glitch instance on noise held in memory, and reports the memory an instance takes. The
 * timed runs build a Player, choose its parameter values before the loop and then time calls to
 * its process, so setup stays out of the figures. The values persist from call to call, as does
 * the read position in the noise. The per-frame figures are set after the loop, when the iteration
 * count is final.
 */
#include "VoicePlayer.h"

#include "core/HostTime.h"
#include "core/Rng.h"
#include "flow/FlowParams.h"
#include "flow/Glitch.h"
#include "flow/GlitchImpl.h"
#include "patch/ParamRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace vtl;
using namespace vtl::flow::glitch;

constexpr int kBlock = 32;
constexpr int kChunk = 512;
constexpr int kInput = 48000;

// One glitch instance at 48 kHz and 120 BPM fed with noise in calls of
// `block` frames.
struct Player {
    flow::Glitch glitch;
    std::vector<float> values;
    flow::GlitchData data;
    HostTime time;
    std::vector<float> inL, inR, l, r;
    size_t pos = 0;

    Player()
    {
        const auto& d = flow::flowDefaults(flow::Card::Glitch);
        values.assign(d.begin(), d.end());
        values[On] = 1.0f;
        glitch.prepare(48000.0, 4096);
        // The fixed seed gives every run the same noise.
        Rng rng(7);
        for (int i = 0; i < kInput; ++i) {
            inL.push_back(0.5f * rng.bipolar());
            inR.push_back(0.5f * rng.bipolar());
        }
        // These hold one chunk, so process must not be asked for more than kChunk frames.
        l.resize(kChunk);
        r.resize(kChunk);
    }
    // Every allowed step fires `effect` (-1: nothing fires).
    void fire(int effect)
    {
        // Rewrites every switch, so a later call replaces the earlier choice; -1 matches no index
        // and clears them all.
        for (int e = 0; e < flow::Glitch::kEffects; ++e)
            values[size_t(FirstSwitch + e)] = e == effect ? 1.0f : 0.0f;
        values[Chance] = effect < 0 ? 0.0f : 99.0f;
        values[Chaos] = effect < 0 ? 0.0f : 100.0f;
    }
    void process(int frames)
    {
        // Wraps before a read would pass the end: 512-frame calls restart after 93 calls (47616
        // frames), leaving the last 384 unused, while 32-frame calls use all 48000.
        if (pos + size_t(frames) > inL.size())
            pos = 0;
        std::copy_n(inL.begin() + long(pos), frames, l.begin());
        std::copy_n(inR.begin() + long(pos), frames, r.begin());
        pos += size_t(frames);
        // A 512-frame call becomes 16 blocks of 32; the minimum shortens the last block when
        // frames is no multiple of kBlock.
        for (int done = 0; done < frames; done += kBlock)
            glitch.process(values.data(), data, l.data() + done, r.data() + done, std::min(kBlock, frames - done),
                           time);
    }
};

void perSample(benchmark::State& state, int frames)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * frames);
    // The inverted rate is time per frame: 1000 iterations of 32 frames in 1 ms give 31.25 ns.
    state.counters["per_sample"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Switched on and recording, no event.
void glitchIdle(benchmark::State& state)
{
    Player p;
    p.fire(-1);
    for (auto _ : state) {
        p.process(kBlock);
        benchmark::DoNotOptimize(p.l.data());
        benchmark::ClobberMemory();
    }
    perSample(state, kBlock);
}

// Firing on every step with one effect (argument: the effect index).
void glitchFiring(benchmark::State& state)
{
    Player p;
    const int effect = int(state.range(0));
    p.fire(effect);
    for (auto _ : state) {
        p.process(kBlock);
        benchmark::DoNotOptimize(p.l.data());
        benchmark::ClobberMemory();
    }
    perSample(state, kBlock);
    state.SetLabel(flow::glitchFxLongName(effect));
}

enum Heavy { FreezeMeltShine, ScatterSixGrains };

void heavy(Player& p, Heavy h)
{
    if (h == FreezeMeltShine) {
        p.fire(Freeze);
        // Each effect has a row of seven values, so the offset after 7 * Freeze picks the knob
        // within its row.
        p.values[FirstKnob + 7 * Freeze + 2] = 100.0f; // shine
        p.values[FirstKnob + 7 * Freeze + 3] = 100.0f; // melt
    } else {
        p.fire(Scatter);
        p.values[FirstKnob + 7 * Scatter] = 120.0f;     // long grains
        p.values[FirstKnob + 7 * Scatter + 1] = 100.0f; // many: all six voices busy
    }
    p.values[Hold] = 5.0f;
}

void glitchHeavy(benchmark::State& state)
{
    Player p;
    heavy(p, Heavy(state.range(0)));
    for (auto _ : state) {
        p.process(kBlock);
        benchmark::DoNotOptimize(p.l.data());
        benchmark::ClobberMemory();
    }
    perSample(state, kBlock);
    state.SetLabel(state.range(0) == FreezeMeltShine ? "Freeze, melt and shine" : "Scatter, 6 grains");
}

// Firing Scatter with six grains over one 512-frame chunk, to set against the voice.
void glitchScatterChunk(benchmark::State& state)
{
    Player p;
    heavy(p, ScatterSixGrains);
    for (auto _ : state) {
        p.process(kChunk);
        benchmark::DoNotOptimize(p.l.data());
        benchmark::ClobberMemory();
    }
    bench::perChunk(state);
}

// Memory of one prepared instance (argument: the sample rate).
void glitchBytes(benchmark::State& state)
{
    flow::Glitch g;
    g.prepare(double(state.range(0)), 4096);
    const flow::Glitch::Impl& s = g.state();
    const flow::GlitchMemory& m = *s.mem;
    // Capacity, not size, counts what the four vectors have allocated.
    const size_t bytes = sizeof(flow::Glitch) + sizeof(flow::Glitch::Impl) + sizeof(flow::GlitchMemory)
        + sizeof(float)
            * (m.historyL.capacity() + m.historyR.capacity() + m.captureL.capacity() + m.captureR.capacity());
    // The byte count is fixed before the loop, so only the counter matters here, not the time.
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes);
    state.counters["bytes"] = double(bytes);
}

BENCHMARK(glitchIdle);
// Both ends are included, giving eight runs; an index of kEffects or more would switch nothing on.
BENCHMARK(glitchFiring)->DenseRange(0, 7);
BENCHMARK(glitchHeavy)->Arg(FreezeMeltShine)->Arg(ScatterSixGrains);
BENCHMARK(bench::initVoiceChunk);
BENCHMARK(glitchScatterChunk);
BENCHMARK(glitchBytes)->Arg(48000)->Arg(96000)->Arg(192000);

} // namespace
