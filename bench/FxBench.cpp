// Cost per stereo sample of effect kinds at 48 kHz over deterministic stereo
// white noise (peak 0.25), with the real-time factor. A row names a kind, a
// type and its settings; kinds add their rows. "Copy" is the reference: the
// block copy every row also pays; a row's own cost is its time less the copy's.
#include "ResidentMemory.h"
#include "content/SampleData.h"
#include "content/WavetableData.h"
#include "core/HostTime.h"
#include "core/Rng.h"
#include "fx/FxBase.h"
#include "fx/FxBlocks.h"
#include "fx/FxInstanceData.h"
#include "fx/FxRegistry.h"
#include "fx/ReverbIrs.h"
#include "mod/FilterUnit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vtl;

constexpr double kRate = 48000.0;
constexpr int kFrames = 4096; // frames per iteration, cut into host calls

// The base with nothing of its own: what every kind pays for chunking,
// fading, sleeping and mending.
class BaseOnly final : public fx::FxBase {
public:
    fx::Kind kind() const override { return fx::Kind::Utility; }

protected:
    void prepareFx() override {}
    void resetFx() override {}
    void run(const fx::Params&, float*, float*, int, const HostTime&) override {}
};

// The base around a bare filter unit in the Filter effect's card setting
// ("Ladder LP · 24" at 1 kHz): the reference of the Filter effect's rows.
class BareFilterUnit final : public fx::FxBase {
public:
    fx::Kind kind() const override { return fx::Kind::Utility; }

protected:
    void prepareFx() override
    {
        unit.prepare(sampleRate, 64);
        settings.type = fx::defaultType(int(fx::Kind::Filter)) + 1;
        settings.cutoffHz = settings.noteHz = 1000.0f;
    }
    void resetFx() override { unit.reset(); }
    void run(const fx::Params&, float* left, float* right, int n, const HostTime&) override
    {
        unit.process(settings, left, right, n);
    }

private:
    filter::FilterUnit unit;
    filter::Params settings;
};

struct Row {
    const char* name;
    std::unique_ptr<fx::Effect> (*make)();
    int kind;
    int type;               // -1: the card's default
    bool silent;            // silence in, so a kind without a tail sleeps
    float modDepth = -1.0f; // >= 0: knob 10 (the Delay's Mod Depth) set to this
    int knob = -1;          // >= 0: this knob (0..11) set to `knobValue`
    float knobValue = 0.0f;
    int menu1 = -1;                                                  // >= 0: this character instead of the card's
    void (*tweak)(float* knobs, fx::FxInstanceData& data) = nullptr; // more settings; may be null
    int menu2 = -1;                                                  // >= 0: this menu 2 choice instead of the card's
    bool pill1 = false;                                              // pill 1 on
};

// Every Equalizer band and the tilt away from flat, both cuts and four
// two-stage user bands: the most stages the Dynamic type runs at once.
void equalizerBusy(float* knobs, fx::FxInstanceData& data)
{
    for (int k : {0, 1, 5, 7, 9})
        knobs[k] = 0.7f;
    data.extra.assign(26, 0.0f);
    data.extra[4] = data.extra[5] = 1.0f;
    for (int j = 0; j < 4; ++j) {
        float* band = data.extra.data() + 6 + 5 * j;
        band[0] = 200.0f * float(j + 1);
        band[3] = float(1 + j % 2);
        band[4] = 1.0f;
    }
}

std::unique_ptr<fx::Effect> baseOnly()
{
    return std::make_unique<BaseOnly>();
}

std::unique_ptr<fx::Effect> bareFilterUnit()
{
    return std::make_unique<BareFilterUnit>();
}

template <int K>
std::unique_ptr<fx::Effect> kindMaker()
{
    return fx::makeEffect(fx::Kind(K));
}

const Row kRows[] = {
    {"base, running", baseOnly, 15, -1, false},
    {"base, idle", baseOnly, 15, -1, true},
    {"Delay, card defaults", kindMaker<1>, 1, -1, false},
    {"Delay Tape, full Mod Depth", kindMaker<1>, 1, 1, false, 1.0f},
    {"Delay BBD, full Mod Depth", kindMaker<1>, 1, 2, false, 1.0f},
    {"Delay Diffuse, full Mod Depth", kindMaker<1>, 1, 3, false, 1.0f},
    {"Utility, card defaults", kindMaker<15>, 15, -1, false},
    {"Reverb Hall, card defaults", kindMaker<0>, 0, 0, false},
    {"Reverb Room, card defaults", kindMaker<0>, 0, 1, false},
    {"Reverb Plate, card defaults", kindMaker<0>, 0, 2, false},
    {"Reverb Spring, card defaults", kindMaker<0>, 0, 3, false},
    {"Reverb Digital, card defaults", kindMaker<0>, 0, 4, false},
    {"Reverb Vintage, card defaults", kindMaker<0>, 0, 5, false},
    {"Reverb Basin, card defaults", kindMaker<0>, 0, 6, false},
    {"Reverb Shimmer, card defaults", kindMaker<0>, 0, 7, false},
    {"Reverb Convolution, card defaults (3.6 s Hall)", kindMaker<0>, 0, 8, false},
    {"Compress Exact, card defaults", kindMaker<11>, 11, 0, false},
    {"Compress Limit, card defaults", kindMaker<11>, 11, 7, false},
    {"Equalizer, flat", kindMaker<9>, 9, 0, false},
    {"Equalizer Surgical, Body +12 dB", kindMaker<9>, 9, 0, false, -1.0f, 7, 0.7f},
    {"Equalizer Dynamic, Body +12 dB", kindMaker<9>, 9, 5, false, -1.0f, 7, 0.7f},
    {"Equalizer Dynamic, 18 stages", kindMaker<9>, 9, 5, false, -1.0f, -1, 0.0f, -1, equalizerBusy},
    {"Multiband, card defaults", kindMaker<12>, 12, -1, false},
    {"Chorus, card defaults", kindMaker<5>, 5, -1, false},
    {"Chorus Trio, Detune 25 ct", kindMaker<5>, 5, 3, false, -1.0f, 5, 0.5f},
    {"Flanger, card defaults", kindMaker<6>, 6, -1, false},
    {"Flanger Endless", kindMaker<6>, 6, 2, false},
    {"FilterUnit alone, base, Ladder LP 24", bareFilterUnit, 4, -1, false},
    {"Filter, card defaults", kindMaker<4>, 4, -1, false},
    {"Widen, card defaults", kindMaker<10>, 10, -1, false},
    {"Widen Throng, 8 voices", kindMaker<10>, 10, 0, false, -1.0f, 4, 1.0f},
    {"Widen Blur, card defaults", kindMaker<10>, 10, 4, false},
    {"Widen Bands, card defaults", kindMaker<10>, 10, 5, false},
    {"Phaser, card defaults", kindMaker<7>, 7, -1, false},
    {"Phaser Twelve Sixteen Pole", kindMaker<7>, 7, 3, false, -1.0f, -1, 0.0f, 3},
    {"Phaser Twelve Sixteen Pole, Stages 100 (24 stages)", kindMaker<7>, 7, 3, false, -1.0f, 5, 1.0f, 3},
    {"Bode, card defaults", kindMaker<13>, 13, -1, false},
    {"Bode Chorale, Fdbk 50 %", kindMaker<13>, 13, 6, false, -1.0f, 2, 0.5f},
    {"Splitter, card defaults", kindMaker<14>, 14, -1, false},
    {"Splitter Sub / Low / Mid / High, 48 dB, no slots", kindMaker<14>, 14, 2, false, -1.0f, -1, 0.0f, 3},
    {"Granular, card defaults", kindMaker<3>, 3, -1, false},
    {"Granular Swarm, Grains 100", kindMaker<3>, 3, 2, false, -1.0f, 0, 1.0f},
    {"Tape, card defaults", kindMaker<8>, 8, -1, false},
    {"Tape Studio, Quad heads with Delay", kindMaker<8>, 8, 0, false, -1.0f, -1, 0.0f, -1, nullptr, 3, true},
    {"Distortion, card defaults (Standard)", kindMaker<2>, 2, -1, false},
    {"Distortion Tube, Ultra", kindMaker<2>, 2, 0, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Tape, Ultra", kindMaker<2>, 2, 1, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Transformer, Ultra", kindMaker<2>, 2, 2, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Stomp Box, Ultra", kindMaker<2>, 2, 3, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Overdrive, Ultra", kindMaker<2>, 2, 4, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Soft Clip, Ultra", kindMaker<2>, 2, 5, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Hard Clip, Ultra", kindMaker<2>, 2, 6, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Zero-Square, Ultra", kindMaker<2>, 2, 7, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Slew Clip, Ultra", kindMaker<2>, 2, 8, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Diode 1, Ultra", kindMaker<2>, 2, 9, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Diode 2, Ultra", kindMaker<2>, 2, 10, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Asym, Ultra", kindMaker<2>, 2, 11, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Rectify, Ultra", kindMaker<2>, 2, 12, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Linear Fold, Ultra", kindMaker<2>, 2, 13, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Sine Fold, Ultra", kindMaker<2>, 2, 14, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion West Coast, Ultra", kindMaker<2>, 2, 15, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Shaper, Ultra", kindMaker<2>, 2, 16, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Shaper Asym, Ultra", kindMaker<2>, 2, 17, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Harmonics, Ultra", kindMaker<2>, 2, 18, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Table, Ultra", kindMaker<2>, 2, 19, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Downsample, Ultra", kindMaker<2>, 2, 20, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Bitcrush, Ultra", kindMaker<2>, 2, 21, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Overflow, Ultra", kindMaker<2>, 2, 22, false, -1.0f, -1, 0.0f, -1, nullptr, 3},
    {"Distortion Harmonics Stretch, Ultra", kindMaker<2>, 2, 18, false, -1.0f, -1, 0.0f, 6, nullptr, 3},
};

// Plays the input through an effect in host calls of `call` frames.
void runRow(benchmark::State& state, const Row* row, int call)
{
    fx::warmKindTables();
    std::unique_ptr<fx::Effect> fx = row != nullptr ? row->make() : nullptr;
    std::array<float, fx::kCardValues> card{};
    fx::applyCardDefaults(row != nullptr ? row->kind : 0, row != nullptr ? row->type : 0, card.data());
    fx::Params p;
    p.type = int(card[1]);
    p.on = true;
    p.menu1 = int(card[3]);
    p.menu2 = int(card[4]);
    p.pill1 = card[5] > 0.5f;
    p.pill2 = card[6] > 0.5f;
    p.pill3 = card[7] > 0.5f;
    p.knobs = card.data() + 8;
    if (row != nullptr && row->modDepth >= 0.0f)
        card[8 + 9] = row->modDepth;
    if (row != nullptr && row->knob >= 0)
        card[8 + size_t(row->knob)] = row->knobValue;
    if (row != nullptr && row->menu1 >= 0)
        p.menu1 = row->menu1;
    if (row != nullptr && row->menu2 >= 0)
        p.menu2 = row->menu2;
    if (row != nullptr && row->pill1)
        p.pill1 = true;
    fx::FxInstanceData data;
    if (row != nullptr && row->tweak != nullptr && fx) {
        row->tweak(card.data() + 8, data);
        fx->setInstanceData(&data, nullptr);
    }

    std::vector<float> srcL(kFrames, 0.0f), srcR(kFrames, 0.0f);
    if (row == nullptr || !row->silent) {
        Rng rng(7);
        for (int i = 0; i < kFrames; ++i) {
            srcL[size_t(i)] = 0.25f * rng.bipolar();
            srcR[size_t(i)] = 0.25f * rng.bipolar();
        }
    }
    std::vector<float> l(kFrames), r(kFrames);
    HostTime time;
    time.sampleRate = kRate;
    if (fx) {
        fx->prepare(kRate, 4096);
        for (int warm = 0; warm < 8; ++warm) { // long enough for a silent row to fall asleep
            l = srcL;
            r = srcR;
            for (int at = 0; at < kFrames; at += call)
                fx->process(p, l.data() + at, r.data() + at, call, time);
        }
    }
    for (auto _ : state) {
        l = srcL;
        r = srcR;
        if (fx)
            for (int at = 0; at < kFrames; at += call)
                fx->process(p, l.data() + at, r.data() + at, call, time);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    // Seconds per stereo sample frame, and seconds of audio per second of work.
    state.counters["per_sample"] = benchmark::Counter(
        double(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] =
        benchmark::Counter(double(kFrames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// Mono white noise, peak 0.25.
std::vector<float> monoNoise()
{
    std::vector<float> in(kFrames);
    Rng rng(7);
    for (float& v : in)
        v = 0.25f * rng.bipolar();
    return in;
}

// One mono sample up through `stages` 2x stages and back down.
void oversampler(benchmark::State& state, int stages)
{
    fx::b::Oversampler os;
    os.init();
    os.setStages(stages);
    const std::vector<float> in = monoNoise();
    float acc = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            float up[fx::b::Oversampler::kMaxFactor];
            os.upsample(in[size_t(i)], up);
            acc += os.downsample(up);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.counters["per_sample"] = benchmark::Counter(
        double(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One sample through the Hilbert pair.
void hilbert(benchmark::State& state)
{
    fx::b::Hilbert h;
    fx::b::hb::designN(h.coef.data(), 12, 18.0 / kRate);
    const std::vector<float> in = monoNoise();
    float acc = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            float a = 0.0f, b = 0.0f;
            h.process(in[size_t(i)], a, b);
            acc += a - b;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.counters["per_sample"] = benchmark::Counter(
        double(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The first call generates the eight built-in responses (once per process).
void firstBuiltinIr(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fx::builtinIr(0));
}

// The Distortion taking a snapshot's slot data: a 64-point bent curve, user
// bars and oscillator A's 64-frame wavetable as the Table source. The
// reference is a plain copy of the 16 frames the call copies.
void distortionInstanceData(benchmark::State& state, bool reference)
{
    auto table = std::make_shared<WavetableData>();
    table->frameCount = 64;
    table->levels[0].resize(size_t(64 * WavetableData::kFrameSize));
    Rng rng(9);
    for (float& v : table->levels[0])
        v = rng.bipolar();
    fx::FxInstanceData data;
    data.kind = int(fx::Kind::Distortion);
    for (int k = 0; k < 64; ++k)
        data.curve.insert(data.curve.end(), {float(k) / 63.0f, std::sin(3.0f * float(k) / 63.0f), 0.5f});
    data.extra.assign(33, 0.3f);
    data.extra[32] = 1.0f;
    data.runtimeTables[0] = table;
    fx::warmKindTables();
    std::unique_ptr<fx::Effect> fx = fx::makeEffect(fx::Kind::Distortion);
    fx->prepare(kRate, 4096);
    std::vector<float> copy(size_t(16 * WavetableData::kFrameSize));
    for (auto _ : state) {
        if (reference) {
            for (int f = 0; f < 16; ++f)
                std::copy_n(table->levels[0].data() + size_t(4 * f * WavetableData::kFrameSize),
                            WavetableData::kFrameSize, copy.data() + size_t(f * WavetableData::kFrameSize));
            benchmark::DoNotOptimize(copy.data());
        } else {
            fx->setInstanceData(&data, nullptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(reference ? "reference" : "");
}

// Convolution type with a 12 s decaying-noise user response, Mix 30 %.
struct ConvolutionRig {
    std::shared_ptr<SampleData> ir = std::make_shared<SampleData>();
    fx::FxInstanceData data;
    std::unique_ptr<fx::Effect> fx = fx::makeEffect(fx::Kind::Reverb);
    std::array<float, fx::kCardValues> card{};
    fx::Params p;
    std::vector<float> srcL = monoNoise(), srcR = monoNoise();
    HostTime time;

    ConvolutionRig()
    {
        const int n = int(12 * kRate);
        ir->numFrames = n;
        ir->numChannels = 2;
        ir->sampleRate = kRate;
        ir->left.resize(size_t(n));
        ir->right.resize(size_t(n));
        Rng rng(3);
        for (int i = 0; i < n; ++i) {
            const float env = std::exp(-3.0f * float(i) / float(n));
            ir->left[size_t(i)] = 0.01f * env * rng.bipolar();
            ir->right[size_t(i)] = 0.01f * env * rng.bipolar();
        }
        data.runtimeIr = ir;
        fx::warmKindTables();
        fx::applyCardDefaults(0, 8, card.data());
        p.type = 8;
        p.on = true;
        p.knobs = card.data() + 8;
        time.sampleRate = kRate;
        fx->prepare(kRate, 4096);
        fx->setInstanceData(&data, nullptr);
    }
    // Seconds one block of `call` frames takes.
    double block(int call)
    {
        std::vector<float> l(srcL.begin(), srcL.begin() + call), r(srcR.begin(), srcR.begin() + call);
        const auto t0 = std::chrono::steady_clock::now();
        fx->process(p, l.data(), r.data(), call, time);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(l.data());
        return std::chrono::duration<double>(t1 - t0).count();
    }
};

void convolutionLong(benchmark::State& state, int call)
{
    ConvolutionRig rig;
    for (int i = 0; i < 64; ++i) // past the first build
        rig.block(call);
    std::vector<float> l(kFrames), r(kFrames);
    for (auto _ : state) {
        l = rig.srcL;
        r = rig.srcR;
        for (int at = 0; at < kFrames; at += call)
            rig.fx->process(rig.p, l.data() + at, r.data() + at, call, rig.time);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["per_sample"] = benchmark::Counter(
        double(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The slowest block, as a share of its real-time budget, from a reset
// through the first build of the 12 s response, and then through a rebuild
// (Size moved) and its crossfade; plus the memory one instance holds.
void convolutionWorstBlock(benchmark::State& state, int call)
{
    double first = 0.0, rebuild = 0.0, memory = 0.0;
    for (auto _ : state) {
        const double before = bench::residentBytes();
        ConvolutionRig rig;
        memory = bench::residentBytes() - before;
        rig.fx->reset();
        const int blocks = int(kRate * 0.5) / call; // a first build takes about 2048 samples
        for (int i = 0; i < blocks; ++i)
            first = std::max(first, rig.block(call));
        rig.card[8] = 0.7f; // Size: a new stretch, rebuilt one partition per 32 samples
        for (int i = 0; i < int(kRate * 0.5) / call; ++i)
            rebuild = std::max(rebuild, rig.block(call));
    }
    const double budget = double(call) / kRate;
    state.counters["first_build_worst"] = first / budget;
    state.counters["rebuild_worst"] = rebuild / budget;
    state.counters["instance_MB"] = memory / 1e6;
}

// One instance of a kind made and prepared at 48 kHz: the time it takes and
// the heap it holds (resident growth; the buffers are written while cleared).
void prepareCost(benchmark::State& state, int kind)
{
    fx::warmKindTables();
    double memory = 0.0;
    for (auto _ : state) {
        const double before = bench::residentBytes();
        std::unique_ptr<fx::Effect> fx = fx::makeEffect(fx::Kind(kind));
        fx->prepare(kRate, 4096);
        state.PauseTiming();
        memory = bench::residentBytes() - before;
        fx.reset();
        state.ResumeTiming();
    }
    state.counters["instance_MB"] = memory / 1e6;
}

const bool registered = [] {
    for (int kind : {0, 3, 8})
        benchmark::RegisterBenchmark(("Fx/prepare one instance/" + std::string(fx::kindName(kind))).c_str(),
                                     prepareCost, kind)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Fx/Reverb/first builtinIr (all eight generated)", firstBuiltinIr)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (int call : {512, 128, 32}) {
        const std::string calls = std::to_string(call) + "-frame calls";
        benchmark::RegisterBenchmark(("Fx/Reverb Convolution, 12 s user response/" + calls).c_str(), convolutionLong,
                                     call);
        benchmark::RegisterBenchmark(("Fx/Reverb Convolution, 12 s, worst block/" + calls).c_str(),
                                     convolutionWorstBlock, call)
            ->Iterations(3);
    }
    for (int stages = 0; stages <= 3; ++stages)
        benchmark::RegisterBenchmark(
            ("Fx/blocks/oversampler up and down, " + std::to_string(stages) + " stages").c_str(), oversampler, stages);
    benchmark::RegisterBenchmark("Fx/blocks/hilbert", hilbert);
    benchmark::RegisterBenchmark("Fx/Distortion/copy of 16 frames (reference)", distortionInstanceData, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Fx/Distortion/setInstanceData, 64 bent points, wavetable source",
                                 distortionInstanceData, false)
        ->Unit(benchmark::kMicrosecond);
    for (int call : {512, 32}) {
        std::string calls = "/"; // appended, not "/" + ..., which GCC 12 misreads as an overlapping copy
        calls += std::to_string(call) + "-frame calls";
        benchmark::RegisterBenchmark(("Fx/copy (reference)" + calls).c_str(), runRow, nullptr, call);
        for (const Row& row : kRows)
            benchmark::RegisterBenchmark((std::string("Fx/") + row.name + calls).c_str(), runRow, &row, call);
    }
    return true;
}();

} // namespace
