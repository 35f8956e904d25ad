#include "VoicePlayer.h"

#include "core/HostTime.h"
#include "flow/FlowParams.h"
#include "flow/ShapeLibrary.h"
#include "flow/Shaper.h"
#include "flow/ShaperImpl.h"
#include "mod/FilterTypes.h"
#include "mod/FilterUnit.h"
#include "patch/ParamRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using namespace vtl;
using flow::LaneKind;
using flow::Shaper;

constexpr int kChunk = 512;
constexpr int kCall = 32;

// One prepared Shaper at 48 kHz with the module on and every lane off, and
// a stereo sine to run through it.
struct Bench {
    std::unique_ptr<Shaper> shaper = std::make_unique<Shaper>();
    std::array<float, Shaper::kParams> v{};
    flow::ShaperData data;
    HostTime time;
    std::vector<float> left, right;
    uint64_t serial = 0;

    explicit Bench(double rate = 48000.0)
    {
        const auto& d = flow::flowDefaults(flow::Card::Shaper);
        std::copy(d.begin(), d.end(), v.begin());
        v[Shaper::On] = 1.0f;
        time.sampleRate = rate;
        time.playing = true;
        shaper->prepare(rate, 4096);
        left.resize(kChunk);
        right.resize(kChunk);
        for (int i = 0; i < kChunk; ++i)
            left[size_t(i)] = right[size_t(i)] = 0.5f * std::sin(0.05f * float(i));
    }

    void lane(int l, LaneKind kind)
    {
        const flow::LaneDesc& desc = flow::laneDesc(kind);
        float* p = v.data() + Shaper::FirstLane + Shaper::kLaneParams * l;
        p[Shaper::Kind] = float(int(kind));
        p[Shaper::LaneOn] = 1.0f;
        for (int j = 0; j < 4; ++j)
            p[Shaper::K1 + j] = desc.knobs[size_t(j)].defaultValue;
        p[Shaper::Type] = float(desc.defaultType);
    }

    void chunk()
    {
        for (int at = 0; at < kChunk; at += kCall)
            shaper->process(v.data(), data, left.data() + at, right.data() + at, kCall, time, serial);
        time.position += double(kChunk) / 24000.0;
    }
};

void perSample(benchmark::State& state, Bench& b)
{
    for (auto _ : state) {
        b.chunk();
        benchmark::DoNotOptimize(b.left.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] =
        benchmark::Counter(double(kChunk), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Setup {
    const char* label;
    int kind; // -1: every lane off
    int type; // -1: the kind's default
    int mode1;
};

constexpr Setup kSetups[] = {
    {"module on, lanes off", -1, 0, 0},
    {"VOL", int(LaneKind::Vol), 0, 0},
    {"TIME", int(LaneKind::Time), 0, 0},
    {"FILT (ladder)", int(LaneKind::Filt), 0, 0},
    {"PAN Power", int(LaneKind::Pan), 0, 0},
    {"PAN Linear", int(LaneKind::Pan), 0, 1},
    {"REP", int(LaneKind::Rep), 0, 0},
    {"DRIVE Tube", int(LaneKind::Drive), 0, 0},
    {"PHASE Phaser 12", int(LaneKind::Phase), 2, 0},
    {"CRUSH Bits + Rate", int(LaneKind::Crush), 0, 0},
    {"VERB", int(LaneKind::Verb), -1, 0},
    {"VERB Hall", int(LaneKind::Verb), 2, 0},
    {"DELAY", int(LaneKind::Delay), -1, 0},
    {"CHORUS", int(LaneKind::Chorus), -1, 0},
    {"CHORUS Triple", int(LaneKind::Chorus), 3, 0},
    {"WIDTH", int(LaneKind::Width), -1, 0},
    {"MULTI", int(LaneKind::Multi), -1, 0},
    {"TAPE", int(LaneKind::Tape), -1, 0},
    {"GRAIN", int(LaneKind::Grain), -1, 0},
    {"GRAIN Swarm", int(LaneKind::Grain), 2, 0},
    {"SHIFT", int(LaneKind::Shift), -1, 0},
    {"SHIFT Choir", int(LaneKind::Shift), 6, 0},
    {"NOISE", int(LaneKind::Noise), -1, 0},
    {"FLANGE", int(LaneKind::Flange), -1, 0},
};

// Cost per stereo sample in 32-frame calls, with one lane on (lane 1, its
// drawn default shape). Subtract the "lanes off" figure for a lane's own cost.
void shaperLanes(benchmark::State& state)
{
    Bench b;
    const Setup& setup = kSetups[state.range(0)];
    if (setup.kind >= 0) {
        b.lane(0, LaneKind(setup.kind));
        if (setup.type >= 0)
            b.v[size_t(int(Shaper::FirstLane) + Shaper::Type)] = float(setup.type);
        b.v[size_t(int(Shaper::FirstLane) + Shaper::M1)] = float(setup.mode1);
    }
    perSample(state, b);
    state.SetLabel(setup.label);
}
BENCHMARK(shaperLanes)->DenseRange(0, int(std::size(kSetups)) - 1);

// The reference for FILT: the ladder filter unit alone, 32 frames a call.
void filterUnitAlone(benchmark::State& state)
{
    filter::FilterUnit unit;
    unit.prepare(48000.0, 32);
    filter::Params p;
    p.type = std::max(filter::findType("Ladder LP \xC2\xB7 24"), 1);
    p.cutoffHz = 632.0f;
    p.res = 0.3f * 0.95f;
    p.poles = 1;
    p.oversample = 1;
    Bench b;
    for (auto _ : state) {
        for (int at = 0; at < kChunk; at += kCall)
            unit.process(p, b.left.data() + at, b.right.data() + at, kCall);
        benchmark::DoNotOptimize(b.left.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] =
        benchmark::Counter(double(kChunk), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(filterUnitAlone);

// The reference: one voice of the "Init" patch over one 512-frame chunk.
BENCHMARK(bench::initVoiceChunk);

// Eight lanes on, VOL and TIME in turn, per 512-frame chunk; with argument
// 1 every lane plays a drawn 2048-point shape at tension 60 (baked once, but
// its key is hashed on every call), with 2 the same with a data serial, as
// the engine passes it.
void eightLanesChunk(benchmark::State& state)
{
    Bench b;
    const bool big = state.range(0) >= 1;
    b.serial = state.range(0) == 2 ? 1 : 0;
    for (int l = 0; l < 8; ++l) {
        b.lane(l, l % 2 ? LaneKind::Time : LaneKind::Vol);
        if (big) {
            std::vector<float>& pts = b.data.slots[0].lanes[size_t(l)].points;
            for (int i = 0; i < 2048; ++i)
                pts.insert(pts.end(), {float(i) / 2047.0f, float(i % 7) / 7.0f, 0.0f});
            b.v[size_t(Shaper::FirstLane + Shaper::kLaneParams * l + Shaper::Tension)] = 60.0f;
        }
    }
    for (auto _ : state) {
        b.chunk();
        benchmark::DoNotOptimize(b.left.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_chunk"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(!big           ? "eight default lanes"
                       : b.serial ? "eight 2048-point lanes, serial"
                                  : "eight 2048-point lanes");
}
BENCHMARK(eightLanesChunk)->Arg(0)->Arg(1)->Arg(2);

// The full Shaper: VERB, GRAIN, SHIFT "Choir", CHORUS "Triple", DELAY, FILT,
// TIME and MULTI at their defaults otherwise.
void fullShaper(Bench& b)
{
    const struct {
        LaneKind kind;
        int type;
    } lanes[] = {{LaneKind::Verb, -1},  {LaneKind::Grain, -1}, {LaneKind::Shift, 6}, {LaneKind::Chorus, 3},
                 {LaneKind::Delay, -1}, {LaneKind::Filt, -1},  {LaneKind::Time, -1}, {LaneKind::Multi, -1}};
    for (int l = 0; l < 8; ++l) {
        b.lane(l, lanes[l].kind);
        if (lanes[l].type >= 0)
            b.v[size_t(Shaper::FirstLane + Shaper::kLaneParams * l + Shaper::Type)] = float(lanes[l].type);
    }
}

// The full Shaper per stereo sample and per 512-frame chunk (set beside
// initVoiceChunk).
void fullShaperChunk(benchmark::State& state)
{
    Bench b;
    fullShaper(b);
    perSample(state, b);
    state.counters["per_chunk"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(fullShaperChunk);

// Four full Shapers as a real-time factor: seconds of audio per second.
void fourFullShapers(benchmark::State& state)
{
    const double rate = double(state.range(0));
    std::vector<std::unique_ptr<Bench>> four;
    for (int i = 0; i < 4; ++i) {
        four.push_back(std::make_unique<Bench>(rate));
        fullShaper(*four.back());
    }
    for (auto _ : state) {
        for (auto& b : four) {
            b->chunk();
            benchmark::DoNotOptimize(b->left.data());
        }
        benchmark::ClobberMemory();
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(double(kChunk) / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(fourFullShapers)->Arg(48000)->Arg(96000);

// Resetting four full Shapers (the engine's cut on the audio thread): idle
// since prepare (0) or after each played one chunk (1).
void resetFourShapers(benchmark::State& state)
{
    std::vector<std::unique_ptr<Bench>> four;
    for (int i = 0; i < 4; ++i) {
        four.push_back(std::make_unique<Bench>());
        fullShaper(*four.back());
    }
    for (auto _ : state) {
        if (state.range(0) == 1) {
            state.PauseTiming();
            for (auto& b : four)
                b->chunk();
            state.ResumeTiming();
        }
        for (auto& b : four)
            b->shaper->reset();
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) == 1 ? "after one chunk" : "idle");
}
BENCHMARK(resetFourShapers)->Arg(0)->Arg(1);

// Baking one 64-point shape at tension 60.
void bakeShape(benchmark::State& state)
{
    flow::ShaperLane lane;
    flow::randomShape(lane, 1, 64, 9);
    std::vector<float> table(flow::kShapeTable);
    for (auto _ : state) {
        flow::bakeLut(lane.points, 0.6f, table.data());
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(bakeShape);

// Memory one prepared instance holds, at 48, 96 and 192 kHz (reported, not timed).
void bytesPerInstance(benchmark::State& state)
{
    Bench b(double(state.range(0)));
    const Shaper::Impl& m = b.shaper->state();
    double bytes = double(sizeof(Shaper::Impl) + sizeof(flow::ShaperMemory)) + double(m.mem->bytes());
    for (const auto& s : m.defaultShapes)
        bytes += 4.0 * double(s.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes);
    state.counters["bytes"] = bytes;
}
BENCHMARK(bytesPerInstance)->Arg(48000)->Arg(96000)->Arg(192000)->Iterations(1);

} // namespace
