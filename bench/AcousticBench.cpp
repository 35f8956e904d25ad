/*
 * Measures what the acoustic engine costs next to a plain wavetable engine. A Player builds and
 * prepares one engine with its content, knobs and render arguments, and start sends it a note
 * before rendering is timed. One benchmark keeps a single note ringing through 32-sample render
 * calls; the other times 32 note starts, with or without the first block that follows. Players are
 * built outside the timed loops.
 */
#include "content/OrganicsData.h"
#include "factory/FactoryWavetables.h"
#include "osc/AcousticEngine.h"
#include "osc/WavetableEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vtl::osc;

constexpr double kRate = 48000.0;

enum Setup { WavetablePlain, Hammered, Plucked, Sustained };

const char* label(Setup s)
{
    switch (s) {
    case WavetablePlain: return "Wavetable plain, knobs at 0 (reference)";
    case Hammered: return "HammeredString, 3 strings of 32 modes";
    case Plucked: return "PluckedString, two strings";
    default: return "Sustained, six reeds";
    }
}

std::shared_ptr<const vtl::OrganicsData> instrumentOf(int model, float strings)
{
    // The default recipe is copied byte for byte into params, so Recipe must stay plain data that
    // fits kNumFields elements. The writes to 8 and 15 address its fields by position and depend
    // on their order.
    const organics::Recipe defaults;
    auto d = std::make_shared<vtl::OrganicsData>();
    d->model = model;
    d->params.resize(organics::Recipe::kNumFields);
    std::memcpy(d->params.data(), &defaults, sizeof defaults);
    d->params[8] = strings;
    d->params[15] = 0.2f; // breath
    return d;
}

// args points at this object's own knobs and content, so a Player must stay at its address. A
// growing vector of unique_ptr, as in acousticChord, leaves it in place.
struct Player {
    std::unique_ptr<Engine> engine;
    EngineContent content;
    RenderArgs args;
    float knobs[kNumEngineKnobs] = {};

    explicit Player(Setup s)
    {
        args.sampleRate = kRate;
        args.frequency = 261.63f;
        args.knobs = knobs;
        args.content = &content;
        args.gate = true;
        args.quality = 1;
        if (s == WavetablePlain) {
            content.wavetable = vtl::makeFactoryWavetable(0);
            engine = makeWavetableEngine();
        } else {
            const EngineDesc& d = acousticDesc();
            for (int k = 0; k < kNumEngineKnobs; ++k)
                knobs[k] = d.knobs[size_t(k)].name.empty() ? 0.0f : d.knobs[size_t(k)].toNorm(d.knobs[size_t(k)].def);
            knobs[acoustic::knob::Sustain] = 1.0f; // rings on while timed
            content.organics = s == Hammered ? instrumentOf(acoustic::model::HammeredString, 3.0f)
                : s == Plucked               ? instrumentOf(acoustic::model::PluckedString, 2.0f)
                                             : instrumentOf(acoustic::model::FreeReed, 6.0f);
            engine = makeAcousticEngine();
        }
        engine->prepare(kRate, 512, 16);
    }

    void start(float note)
    {
        // Equal temperament around note 69 at 440 Hz: note 60 gives 440 * 2^(-9/12), about 261.63
        // Hz.
        args.frequency = float(440.0 * std::exp2((double(note) - 69.0) / 12.0));
        NoteStart n;
        n.note = note;
        n.velocity = 0.8f;
        n.seed = 7;
        engine->noteOn(n, args);
    }
};

// One copy at middle C, rendered in the oscillator's 32-sample calls.
// Compare time_per_copy_sample against the Wavetable reference of the same run.
void acousticRender(benchmark::State& state)
{
    const Setup setup = Setup(state.range(0));
    Player p(setup);
    p.start(60.0f);
    float left[32], right[32];
    for (auto _ : state) {
        p.engine->render(p.args, left, right, 32);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        benchmark::ClobberMemory();
    }
    const double copySamples = double(state.iterations()) * 32.0;
    // Inverting the rate gives measured time per sample: 1000 iterations are 32000 samples, so 3.2
    // ms would read as 100 ns.
    state.counters["time_per_copy_sample"] =
        benchmark::Counter(copySamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * 32);
    state.SetLabel(label(setup));
}

BENCHMARK(acousticRender)->DenseRange(WavetablePlain, Sustained);

// A 32-note chord of one-copy HammeredString notes: range 0 times the 32
// note starts alone, range 1 the note starts and the first 512-frame block.
void acousticChord(benchmark::State& state)
{
    const bool withBlock = state.range(0) != 0;
    std::vector<std::unique_ptr<Player>> players;
    for (int i = 0; i < 32; ++i)
        players.push_back(std::make_unique<Player>(Hammered));
    std::vector<float> left(512), right(512);
    for (auto _ : state) {
        // Notes climb by 1.5 semitones from 36 to 82.5. The engines are reused, so from the second
        // iteration on each start reaches one that has already been played.
        for (int i = 0; i < 32; ++i)
            players[size_t(i)]->start(36.0f + float(i) * 1.5f);
        if (withBlock)
            for (auto& p : players)
                for (int at = 0; at < 512; at += 32)
                    p->engine->render(p->args, left.data() + at, right.data() + at, 32);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    // Each iteration stands for 512 / 48000 s, about 10.67 ms of audio, so 1.07 ms of work reads
    // as about 0.1.
    state.counters["share_of_block"] = benchmark::Counter(double(state.iterations()) * 512.0 / kRate,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(withBlock ? "32 note starts and one 512-frame block" : "32 note starts alone");
}

BENCHMARK(acousticChord)->Arg(0)->Arg(1);

} // namespace
