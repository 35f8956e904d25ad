#include "VoicePlayer.h"

#include "core/EventList.h"
#include "core/HostTime.h"
#include "flow/FlowParams.h"
#include "flow/Robin.h"
#include "patch/ParamRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace vtl;

constexpr int kChunk = 512;
constexpr double kRate = 48000.0;

// Seconds one "Init" voice takes for one 512-frame chunk: the best of a few
// timed runs, measured in the same program as the Robin.
double initVoiceChunkSeconds()
{
    static const double seconds = [] {
        bench::VoicePlayer p(params().defaults());
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 200; ++i)
                for (int done = 0; done < kChunk; done += Voice::kChunk)
                    p.chunk();
            benchmark::DoNotOptimize(p.buses);
            const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
            best = std::min(best, d.count() / 200.0);
        }
        return best;
    }();
    return seconds;
}

std::vector<float> wobbleValues()
{
    const auto& d = flow::flowDefaults(flow::Card::Robin);
    std::vector<float> v(d.begin(), d.end());
    v[flow::Robin::On] = 1.0f;
    v[flow::Robin::Wobble] = 100.0f;
    return v;
}

// `count` note-ons, each followed by its note-off, spread evenly over `frames`.
std::vector<NoteEvent> notes(int count, int frames)
{
    std::vector<NoteEvent> r;
    for (int i = 0; i < count; ++i) {
        NoteEvent on;
        on.kind = NoteEvent::NoteOn;
        on.note = uint8_t(i % 128);
        on.channel = uint8_t(i / 128);
        on.value = 0.8f;
        on.sampleOffset = i * frames / count;
        NoteEvent off = on;
        off.kind = NoteEvent::NoteOff;
        off.value = 0.0f;
        off.sampleOffset = std::min(frames - 1, on.sampleOffset + frames / count / 2);
        r.push_back(on);
        r.push_back(off);
    }
    return r;
}

// One Robin call per iteration over `frames` frames with `count` notes and
// "Wobble" 100 (every note starts late, many into the next call).
void robinChunk(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int frames = int(state.range(1));
    const std::vector<float> v = wobbleValues();
    const std::vector<NoteEvent> input = notes(count, frames);
    flow::RobinData data;
    auto robin = std::make_unique<flow::Robin>();
    robin->prepare(kRate);
    std::array<flow::Robin::Humanize, 128> records{};
    auto list = std::make_unique<EventList>();
    HostTime time;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        list->clear();
        for (const NoteEvent& e : input)
            list->push(e);
        robin->process(v.data(), data, *list, records.data(), frames, time);
        benchmark::DoNotOptimize(list->size());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - t0;
    const double perChunk = elapsed.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["per_chunk"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Percent of the chunk's real time, and the ratio to one Init voice
    // rendering the same frames (wall time, as both are timed).
    state.counters["realtime_pct"] = 100.0 * perChunk * kRate / double(frames);
    state.counters["per_init_voice"] = perChunk / (initVoiceChunkSeconds() * double(frames) / double(kChunk));
    state.counters["init_voice_us"] = initVoiceChunkSeconds() * 1e6 * double(frames) / double(kChunk);
    state.SetLabel(std::to_string(count) + " note-ons and offs, " + std::to_string(frames) + " frames, wobble 100");
}

BENCHMARK(robinChunk)->Args({64, kChunk})->Args({512, 4096});

} // namespace
