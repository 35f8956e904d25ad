#include "core/EventList.h"
#include "core/HostTime.h"
#include "engine/InstancePool.h"
#include "engine/PatchSnapshot.h"
#include "engine/SynthEngine.h"
#include "osc/OscParams.h"
#include "patch/ParamRegistry.h"
#include "patch/PatchData.h"
#include "patch/PresetBuilder.h"
#include "platform/ZeroedBlock.h"

#include "ReferenceSine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

using namespace vtl;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kBlockSeconds = kBlock / kRate;

enum Setup { InitEightNotes, WavetableUnison16, Chord32, Idle, NoiseLayersEightNotes, Chorus48EightNotes };

// The engine with the real sound engines, a snapshot of the "Init" patch
// (with the setup's changes) and a chord held from the first block on.
struct Player {
    explicit Player(Setup setup) : engine(std::make_unique<SynthEngine>(false))
    {
        const ParamTable& t = params();
        values = t.defaults();
        int notes = 8;
        if (setup == WavetableUnison16) {
            values[size_t(t.at(oscPrefix(0) + "uniVoices"))] = 16.0f;
            values[size_t(t.at("voice_ceiling"))] = 128.0f;
        }
        if (setup == Chord32) {
            values[size_t(t.at("voice_count"))] = 32.0f;
            notes = 32;
        }
        if (setup == Idle)
            notes = 0;
        if (setup == NoiseLayersEightNotes)
            for (const char* id : {"noise1_on", "noise2_on"})
                values[size_t(t.at(id))] = 1.0f;
        PatchData patch = PatchData::makeDefault(false);
        if (setup == Chorus48EightNotes) {
            PresetBuilder builder(false);
            while (builder.addRackFx(fx::Kind::Chorus, 1, false) >= 0) {
            }
            const PatchFile file = builder.build();
            patch = file.patch;
            values = file.values;
        }
        pool.prepare(kRate, kBlock);
        engine->prepare(kRate, kBlock);
        snapshot = buildSnapshot(patch, values, false, pool, ContentSet{});
        snapshot->sequence = 1;
        for (int k = 0; k < notes; ++k) {
            NoteEvent on;
            on.kind = NoteEvent::NoteOn;
            on.note = uint8_t(36 + (k * 7) % 60);
            on.value = 0.8f;
            on.sampleOffset = 0;
            chord.push(on);
        }
        time.sampleRate = kRate;
        left.resize(kBlock);
        right.resize(kBlock);
    }

    void block(const EventList& events)
    {
        engine->process(snapshot.get(), values.data(), events, nullptr, nullptr, left.data(), right.data(), kBlock,
                        time);
    }

    std::unique_ptr<SynthEngine> engine;
    InstancePool pool;
    std::vector<float> values;
    std::unique_ptr<PatchSnapshot> snapshot;
    EventList chord, none;
    HostTime time;
    std::vector<float> left, right;
};

const char* label(Setup s)
{
    switch (s) {
    case InitEightNotes: return "Init patch, 8 held notes";
    case WavetableUnison16: return "8 Wavetable voices at unison 16, ceiling 128";
    case Chord32: return "32-note chord, voice_count 32";
    case Idle: return "idle engine, no notes";
    case NoiseLayersEightNotes: return "Init patch with both noise layers on, 8 held notes";
    case Chorus48EightNotes: return "Init patch, 48 Chorus slots at card defaults, 8 held notes";
    }
    return "";
}

// Steady state: the notes are held; every iteration is one 512-frame block.
void engineBlock(benchmark::State& state)
{
    const Setup setup = Setup(state.range(0));
    Player p(setup);
    p.block(p.chord);
    for (int i = 0; i < 20; ++i)
        p.block(p.none);
    if (setup != Idle && p.engine->activeVoiceCount() == 0)
        state.SkipWithError("no voice sounds");
    for (auto _ : state) {
        p.block(p.none);
        benchmark::DoNotOptimize(p.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
    // Seconds of audio per second of work: the real-time factor.
    state.counters["x_realtime"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["voices"] = double(p.engine->activeVoiceCount());
    state.SetLabel(label(setup));
}

// The chord's worst block (note starts included) as a share of a block's
// duration, over four seconds from the chord's first block. The engine has
// played and released the chord once before (warm memory), except in the
// cold variant, which starts right after prepare.
void chordWorstBlock(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    double worst = 0.0;
    double calmest = 1e9; // the smallest of the takes' worst blocks
    double first = 0.0;
    double total = 0.0;
    int blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Player p(Chord32);
        if (!cold) {
            EventList off;
            NoteEvent all;
            all.kind = NoteEvent::AllNotesOff;
            off.push(all);
            p.block(p.chord);
            for (int b = 0; b < 100; ++b)
                p.block(p.none);
            p.block(off);
            for (int b = 0; b < 200; ++b)
                p.block(p.none);
        }
        state.ResumeTiming();
        double takeWorst = 0.0;
        for (int b = 0; b < int(4.0 / kBlockSeconds); ++b) {
            const auto t0 = std::chrono::steady_clock::now();
            p.block(b == 0 ? p.chord : p.none);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            worst = std::max(worst, s);
            takeWorst = std::max(takeWorst, s);
            if (b == 0)
                first = std::max(first, s);
            total += s;
            ++blocks;
        }
        calmest = std::min(calmest, takeWorst);
        benchmark::DoNotOptimize(p.left.data());
    }
    // On a shared machine one preempted block sets `worst`; the calmest take's
    // worst block is the engine's own.
    state.counters["calmest_take_worst_pct"] = 100.0 * calmest / kBlockSeconds;
    state.counters["worst_share_pct"] = 100.0 * worst / kBlockSeconds;
    state.counters["first_block_pct"] = 100.0 * first / kBlockSeconds;
    state.counters["mean_share_pct"] = 100.0 * total / double(std::max(blocks, 1)) / kBlockSeconds;
    state.SetLabel(cold ? "32-note chord, right after prepare" : "32-note chord, warm engine");
}

// One note start: a block that starts one note on an idle engine, less the
// block after it (the same voice rendering without the start), as the median. Arg 1 switches
// both noise layers on.
void noteStart(benchmark::State& state)
{
    Player p(state.range(0) != 0 ? NoiseLayersEightNotes : InitEightNotes);
    EventList one;
    NoteEvent on;
    on.kind = NoteEvent::NoteOn;
    on.note = 60;
    on.value = 0.8f;
    one.push(on);
    std::vector<double> starts;
    for (auto _ : state) {
        state.PauseTiming();
        p.engine->requestPanic();
        for (int b = 0; b < 4; ++b)
            p.block(p.none);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        p.block(one);
        const auto t1 = std::chrono::steady_clock::now();
        p.block(p.none);
        const auto t2 = std::chrono::steady_clock::now();
        starts.push_back(std::chrono::duration<double>((t1 - t0) - (t2 - t1)).count());
        benchmark::DoNotOptimize(p.left.data());
    }
    // The median: single blocks on a shared machine are often preempted.
    if (!starts.empty()) {
        std::nth_element(starts.begin(), starts.begin() + long(starts.size() / 2), starts.end());
        state.counters["start_us_median"] = 1e6 * starts[starts.size() / 2];
    }
    state.SetLabel(state.range(0) != 0 ? "one note start, both noise layers on" : "one note start, Init patch");
}

// Heap and object bytes of one engine prepared at 48 kHz (the pool and
// snapshot not included).
void engineMemory(benchmark::State& state)
{
    // Large blocks are mapped on their own and counted apart; page blocks too.
    auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd + platform::ZeroedBlock::heldBytes();
    };
    double bytes = 0.0;
    for (auto _ : state) {
        const size_t before = inUse();
        auto engine = std::make_unique<SynthEngine>(false);
        engine->prepare(kRate, kBlock);
        bytes = double(inUse() - before);
        benchmark::DoNotOptimize(engine.get());
    }
    state.counters["engine_MB"] = bytes / (1024.0 * 1024.0);
}

// Reference workload for comparing runs on a shared machine: a 512-frame
// block of a plain sine oscillator through a one-pole low-pass.
void referenceSine(benchmark::State& state)
{
    std::vector<float> out(kBlock);
    vtl::bench::ReferenceSine sine;
    for (auto _ : state) {
        sine.run(out.data(), kBlock, kRate);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel("reference: sine through a one-pole, 512 frames");
}

} // namespace

BENCHMARK(referenceSine)->Unit(benchmark::kMicrosecond);
BENCHMARK(engineBlock)
    ->Arg(Idle)
    ->Arg(InitEightNotes)
    ->Arg(NoiseLayersEightNotes)
    ->Arg(WavetableUnison16)
    ->Arg(Chord32)
    ->Arg(Chorus48EightNotes)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(noteStart)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(engineMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(chordWorstBlock)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
