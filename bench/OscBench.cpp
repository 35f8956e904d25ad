/*
 * Times the oscillator host by pairing it with an engine that only fills its buffers with one
 * value. The benchmark argument picks the setup: no blending, four blend slots fed by one sine, or
 * a single slot given no outside source. The engine, frame and blend inputs are prepared and the
 * note is started before the timed loop, so an iteration covers one 32-sample render.
 */
#include "osc/Oscillator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace vtl::osc;

// Costs next to nothing, so the timings are the oscillator host's own work.
class TrivialEngine : public Engine {
public:
    EngineType type() const override { return EngineType::Wavetable; }
    void prepare(double, int, int) override {}
    void reset() override {}
    void noteOn(const NoteStart&, const RenderArgs&) override {}
    void render(const RenderArgs& args, float* left, float* right, int count) override
    {
        // The offset pointer may be null. Reading just its first value lets the offset reach the
        // output, 0.1 giving 0.35, without a per-sample loop.
        const float v = args.pmOffset ? 0.25f + args.pmOffset[0] : 0.25f;
        std::fill_n(left, count, v);
        std::fill_n(right, count, v);
    }
    float displayPosition() const override { return 0.0f; }
};

enum Setup { Plain, FourBlendSlots, SelfPd };

// One 32-sample chunk per iteration with a unison of 4, the sub oscillator on.
void oscillatorChunk(benchmark::State& state)
{
    const Setup setup = Setup(state.range(0));
    TrivialEngine engine;
    Oscillator osc;
    osc.prepare(48000.0);
    FrameParams frame;
    frame.level = 0.7f;
    frame.uniVoices = 4;
    frame.sub = 0.3f;
    frame.subShape = 3;

    std::vector<float> source(32);
    for (int i = 0; i < 32; ++i)
        source[size_t(i)] = std::sin(0.2f * float(i));
    BlendInputs blend;
    if (setup == FourBlendSlots) {
        const int modes[4] = {1, 2, 4, 6}; // FM, FM Exp, PD, RM
        for (int s = 0; s < 4; ++s) {
            frame.blendMode[s] = modes[s];
            frame.blendAmount[s] = 0.3f;
            // The slots share this raw pointer, so the vector must outlive the timed loop.
            blend.source[s] = source.data();
        }
    } else if (setup == SelfPd) {
        frame.blendMode[0] = 4;
        frame.blendAmount[0] = 0.5f;
        frame.blendSource[0] = 9;
    }
    osc.noteOn(&engine, frame, 1u, false, nullptr, nullptr);

    float left[32], right[32], sub[32], mono[32];
    for (auto _ : state) {
        osc.render(&engine, frame, blend, nullptr, nullptr, left, right, sub, mono, 32);
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(mono);
        benchmark::ClobberMemory();
    }
    // Items are samples: 48 million per second means 1000 times real time at 48 kHz.
    state.SetItemsProcessed(int64_t(state.iterations()) * 32);
    state.SetLabel(setup == Plain ? "plain" : setup == FourBlendSlots ? "four blend slots" : "self PD");
}

BENCHMARK(oscillatorChunk)->Arg(Plain)->Arg(FourBlendSlots)->Arg(SelfPd);

} // namespace
