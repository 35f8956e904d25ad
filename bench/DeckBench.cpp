#include "ReferenceSine.h"

#include "core/HostTime.h"
#include "core/Params.h"
#include "patch/ParamRegistry.h"
#include "sampler/TapeDeck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace vtl;

constexpr int kCall = 32; // the engine's sub-block
constexpr double kRate = 48000.0;
constexpr int kServiceEvery = 1600;

// This thread's CPU seconds, the clock the benchmarks' figures use.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// CPU seconds the reference sine takes per frame in 32-frame calls: the
// best of a few timed runs, measured in the same program as the deck.
double referenceFrameSeconds()
{
    static const double seconds = [] {
        bench::ReferenceSine sine;
        std::vector<float> out(kCall);
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            const double t0 = cpuSeconds();
            for (int i = 0; i < 20000; ++i)
                sine.run(out.data(), kCall, kRate);
            benchmark::DoNotOptimize(out.data());
            best = std::min(best, (cpuSeconds() - t0) / (20000.0 * kCall));
        }
        return best;
    }();
    return seconds;
}

void reportPerFrame(benchmark::State& state, double frames)
{
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ratio_to_reference"] =
        benchmark::Counter(frames * referenceFrameSeconds(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void referenceSineFrame(benchmark::State& state)
{
    bench::ReferenceSine sine;
    std::vector<float> out(kCall);
    for (auto _ : state) {
        sine.run(out.data(), kCall, kRate);
        benchmark::DoNotOptimize(out.data());
    }
    reportPerFrame(state, double(state.iterations()) * kCall);
}
BENCHMARK(referenceSineFrame);

// A deck at 48 kHz driven in 32-frame calls of a tone (made beforehand),
// with the timer's service every 1600 frames.
struct Deck {
    static constexpr int kTone = 48000;

    deck::TapeDeck deck;
    std::vector<float> values = params().defaults();
    HostTime time;
    std::vector<float> tone = std::vector<float>(kTone);
    std::vector<float> left = std::vector<float>(kCall), right = std::vector<float>(kCall);
    int sinceService = 0;
    int toneAt = 0;

    Deck()
    {
        bench::ReferenceSine sine;
        sine.run(tone.data(), kTone, kRate);
        deck.prepare(kRate, 4096, 600.0, params());
        set("deck_countIn", 0.0f);
        set("deck_metro", 0.0f);
        set("deck_bars", 2.0f); // 1 bar, 96000 frames
        call();                 // the switches are seen off
    }
    void set(const std::string& id, float v) { values[size_t(params().at(id))] = v; }
    void call(bool sound = true)
    {
        if (sound) {
            std::copy_n(tone.begin() + toneAt, kCall, left.begin());
            std::copy_n(tone.begin() + toneAt, kCall, right.begin());
            toneAt = (toneAt + kCall) % kTone;
        } else {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
        }
        deck.process(values.data(), left.data(), right.data(), left.data(), right.data(), kCall, time);
        if ((sinceService += kCall) >= kServiceEvery) {
            sinceService = 0;
            (void)deck.service();
        }
    }
    // Presses Record for one call.
    void record()
    {
        set("deck_rec", 1.0f);
        call();
        set("deck_rec", 0.0f);
    }
    // Records a first loop and lets it play.
    void loop()
    {
        record();
        while (deck.state() != 3)
            call();
    }
};

// Playback of a one-bar loop with the input passing through.
void deckPlayback(benchmark::State& state)
{
    Deck d;
    d.loop();
    for (auto _ : state) {
        d.call(false);
        benchmark::DoNotOptimize(d.left.data());
    }
    reportPerFrame(state, double(state.iterations()) * kCall);
}
BENCHMARK(deckPlayback);

// Overdub passes one after another (monitoring, degrade filter, two stored
// frames each), chunk zeroing and undo eviction included. Warmed up until
// the undo levels and takes are full, so the pool no longer grows.
void deckOverdub(benchmark::State& state)
{
    Deck d;
    d.loop();
    const auto step = [&d] {
        if (d.deck.state() == 3)
            d.record();
        else
            d.call();
    };
    while (d.deck.undoDepth() < 10 || d.deck.numTakes() < 8 || d.deck.state() != 2)
        step();
    for (int i = 0; i < 3 * 96000 / kCall; ++i)
        step();
    const int64_t warmBytes = d.deck.bytesAllocated();
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(d.left.data());
    }
    state.counters["grew_bytes"] = double(d.deck.bytesAllocated() - warmBytes);
    reportPerFrame(state, double(state.iterations()) * kCall);
    state.counters["dropped"] = double(d.deck.droppedFrames());
}
BENCHMARK(deckOverdub);

// The deck's memory after prepare and after 60 s of a free-length recording.
void deckMemory(benchmark::State& state)
{
    for (auto _ : state) {
        Deck d;
        state.counters["MiB_after_prepare"] = double(d.deck.bytesAllocated()) / double(1 << 20);
        d.set("deck_bars", 6.0f);
        d.record();
        for (int i = 0; i < int(60 * kRate) / kCall; ++i)
            d.call();
        state.counters["MiB_after_60s"] = double(d.deck.bytesAllocated()) / double(1 << 20);
        state.counters["dropped"] = double(d.deck.droppedFrames());
    }
}
BENCHMARK(deckMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
