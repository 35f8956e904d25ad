// Cost per stereo sample of effect kinds at 48 kHz over deterministic stereo
// white noise (peak 0.25), with the real-time factor. A row names a kind, a
// type and its settings; kinds add their rows. "Copy" is the reference: the
// block copy every row also pays; a row's own cost is its time less the copy's.
#include "core/HostTime.h"
#include "core/Rng.h"
#include "fx/FxBase.h"
#include "fx/FxRegistry.h"

#include <benchmark/benchmark.h>

#include <array>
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

struct Row {
    const char* name;
    std::unique_ptr<fx::Effect> (*make)();
    int kind;
    int type;    // -1: the card's default
    bool silent; // silence in, so a kind without a tail sleeps
};

std::unique_ptr<fx::Effect> baseOnly()
{
    return std::make_unique<BaseOnly>();
}

const Row kRows[] = {
    {"base, running", baseOnly, 15, -1, false},
    {"base, idle", baseOnly, 15, -1, true},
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

const bool registered = [] {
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
