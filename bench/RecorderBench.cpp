#include "ReferenceSine.h"

#include "sampler/Capture.h"
#include "sampler/ChunkRing.h"
#include "sampler/LayerStems.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace {

using namespace vtl;

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

// Seconds the reference sine takes for one 512-frame block: the best of a
// few timed runs, measured in the same program as the recorders.
double referenceBlockSeconds()
{
    static const double seconds = [] {
        bench::ReferenceSine sine;
        std::vector<float> out(kBlock);
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 200; ++i)
                sine.run(out.data(), kBlock, kRate);
            benchmark::DoNotOptimize(out.data());
            const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
            best = std::min(best, d.count() / 200.0);
        }
        return best;
    }();
    return seconds;
}

std::vector<float> toneBlock()
{
    std::vector<float> v(kBlock);
    bench::ReferenceSine sine;
    sine.run(v.data(), kBlock, kRate);
    for (float& x : v)
        x += 0.01f; // never silent
    return v;
}

void reportPerBlock(benchmark::State& state, double blocks)
{
    state.counters["ns_per_block"] =
        benchmark::Counter(blocks * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ratio_to_reference"] =
        benchmark::Counter(blocks * referenceBlockSeconds(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void referenceSineBlock(benchmark::State& state)
{
    bench::ReferenceSine sine;
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        sine.run(out.data(), kBlock, kRate);
        benchmark::DoNotOptimize(out.data());
    }
    reportPerBlock(state, double(state.iterations()));
}
BENCHMARK(referenceSineBlock);

// Writes sound until every slot of `ring` holds a chunk, so the timed loop
// measures writing, not the first touch of fresh memory.
void fillSlots(deck::ChunkRing& ring, const float* block)
{
    while (ring.allocatedChunks() < ring.slots()) {
        ring.write(block, block, kBlock);
        ring.service(true);
    }
}

// One ring's write of a 512-frame block, with sound (range 1) or silence
// (range 0), serviced every third block as the timer would.
void ringWrite(benchmark::State& state)
{
    const bool sound = state.range(0) != 0;
    deck::ChunkRing ring;
    ring.prepare(kRate, 10.0, 2.0);
    const std::vector<float> tone = toneBlock();
    fillSlots(ring, tone.data());
    const std::vector<float> block = sound ? tone : std::vector<float>(kBlock, 0.0f);
    int n = 0;
    for (auto _ : state) {
        ring.write(block.data(), block.data(), kBlock);
        if (++n % 3 == 0)
            ring.service(true);
    }
    state.counters["ns_per_frame"] = benchmark::Counter(double(state.iterations()) * kBlock * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    reportPerBlock(state, double(state.iterations()));
    state.counters["dropped"] = double(ring.droppedFrames());
}
BENCHMARK(ringWrite)->Arg(1)->Arg(0);

// The capture and the four stems of the engine, all fed the same block, as
// with the sampler in the graph.
struct Recorders {
    deck::Capture capture;
    chop::LayerStems stems;
    std::vector<float> block = toneBlock();
    std::array<const float*, 4> layers{};

    explicit Recorders(double seconds)
    {
        capture.prepare(kRate, seconds);
        stems.prepare(kRate, seconds);
        layers.fill(block.data());
    }
    // One block; the timer's service every third.
    void push(int b)
    {
        stems.push(layers.data(), layers.data(), kBlock);
        capture.push(block.data(), block.data(), kBlock);
        if (b % 3 == 0) {
            capture.service();
            stems.service();
        }
    }
    int64_t bytes() const { return capture.ring().bytesAllocated() + stems.bytesAllocated(); }
    int64_t dropped() const { return capture.ring().droppedFrames() + stems.droppedFrames(); }
};

// The engine's recording work of one 512-frame block.
void captureAndStemsBlock(benchmark::State& state)
{
    Recorders rec(10.0);
    // Until every ring holds all its chunks.
    for (int b = 0; b < 12 * int(deck::ChunkRing::kChunkFrames) / kBlock; ++b)
        rec.push(b);
    int n = 0;
    for (auto _ : state)
        rec.push(++n);
    reportPerBlock(state, double(state.iterations()));
    state.counters["dropped"] = double(rec.dropped());
}
BENCHMARK(captureAndStemsBlock);

// Memory held after 60 s of sound at 48 kHz in the capture and the four
// stems (600 s rings), and that figure scaled to 600 s.
void recorderMemory(benchmark::State& state)
{
    for (auto _ : state) {
        Recorders rec(600.0);
        for (int b = 0; b < int(60 * kRate) / kBlock; ++b)
            rec.push(b);
        const double bytes = double(rec.bytes());
        state.counters["MiB_after_60s"] = bytes / double(1 << 20);
        state.counters["MiB_scaled_600s"] = bytes * 10.0 / double(1 << 20);
        state.counters["dropped"] = double(rec.dropped());
    }
}
BENCHMARK(recorderMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
