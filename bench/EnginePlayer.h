#pragma once

#include "factory/FactoryWavetables.h"
#include "osc/Engine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

// The engine benchmarks' shared setup: one engine playing a note in the
// oscillator's 32-sample calls, and the Wavetable reference they are timed
// against in the same run.
namespace vtl::bench {

using namespace vtl::osc;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr int kChunk = 32;

inline double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One engine with its content, copies, knobs and modes at middle C, 48 kHz,
// rendered in the oscillator's 32-sample calls. Its arguments point into it:
// it stays where it was made.
struct Player {
    std::unique_ptr<Engine> engine;
    EngineContent content;
    std::vector<UnisonCopy> copies;
    float knobs[kNumEngineKnobs] = {};
    int32_t modes[kNumEngineModes] = {};
    RenderArgs args;
    float left[kChunk], right[kChunk];

    Player(std::unique_ptr<Engine> e, std::vector<UnisonCopy> layout) : engine(std::move(e)), copies(std::move(layout))
    {
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Prepares the engine and starts the note.
    void begin()
    {
        args.sampleRate = kRate;
        args.frequency = 261.63f;
        args.knobs = knobs;
        args.modes = modes;
        args.copies = copies.data();
        args.copyCount = int(copies.size());
        args.content = &content;
        engine->prepare(kRate, kChunk, 16);
        NoteStart start;
        start.copyCount = int(copies.size());
        start.seed = 7;
        engine->noteOn(start, args);
    }

    void chunk()
    {
        engine->render(args, left, right, kChunk);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
    }
};

// The reference: the Wavetable engine's "plain, knobs at 0" setup of
// WavetableBench at 8 copies, factory table 0.
constexpr int kReferenceCopies = 8;

inline std::vector<UnisonCopy> referenceCopies()
{
    std::vector<UnisonCopy> copies(kReferenceCopies);
    for (int c = 0; c < kReferenceCopies; ++c) {
        const float spread = float(c) / float(kReferenceCopies - 1) - 0.5f;
        copies[size_t(c)] = UnisonCopy{std::exp2(0.004f * spread), 0.3f, 0.3f, 0.1f * float(c)};
    }
    return copies;
}

inline void beginReference(Player& p)
{
    p.content.wavetable = vtl::makeFactoryWavetable(0);
    p.begin();
}

// The seconds a's and b's chunks took, timed alternately for the state's
// iterations.
struct PairTimes {
    double a = 0.0, b = 0.0;
};

inline PairTimes timeAlternately(benchmark::State& state, Player& a, Player& b)
{
    PairTimes t;
    for (auto _ : state) {
        auto t0 = Clock::now();
        a.chunk();
        t.a += since(t0);
        t0 = Clock::now();
        b.chunk();
        t.b += since(t0);
    }
    return t;
}

} // namespace vtl::bench
