// Host automation and tiny blocks through the processor, as a host drives it:
// parameter changes through the host parameters, MIDI through processBlock.
#include "ResidentMemory.h"
#include "common/TestHome.h"
#include "core/Params.h"
#include "engine/SynthEngine.h"
#include "osc/OscParams.h"
#include "plugin/OfflineRender.h"
#include "plugin/PatchModel.h"
#include "plugin/VantileProcessor.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vtl;

constexpr double kRate = 48000.0;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One processor of either build, prepared for `block` frames, with its
// content in place.
struct Rig {
    Rig(bool effect, int block) : frames(block), buffer(2, block)
    {
        processor = std::make_unique<plugin::VantileProcessor>(effect);
        processor->prepareToPlay(kRate, block);
        plugin::waitForContent(*processor, 60000);
        buffer.clear();
    }

    void setValue(const std::string& id, float value)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(processor->parameters().getParameter(id));
        if (p != nullptr)
            p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    // Runs the message loop once, as the host's message thread would between blocks.
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil(1); }

    void block()
    {
        processor->processBlock(buffer, midi);
        midi.clear();
    }

    test::TestHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<plugin::VantileProcessor> processor;
    int frames;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// The 64 automated parameters: level, pan, fine tune and five engine knobs of
// each oscillator, continuous values that change no voice's workload.
std::vector<juce::RangedAudioParameter*> automated(plugin::VantileProcessor& p)
{
    std::vector<juce::RangedAudioParameter*> out;
    for (int k = 0; k < 8; ++k)
        for (const char* name : {"level", "pan", "cent", "k1", "k2", "k3", "k4", "k5"})
            if (auto* param =
                    dynamic_cast<juce::RangedAudioParameter*>(p.parameters().getParameter(oscPrefix(k) + name)))
                out.push_back(param);
    return out;
}

// A 512-frame block with 32 held notes, with and without 64 host parameter
// changes before it; both are timed in the same run, alternating, and the
// ratio of their mean costs is reported (goal: at most 1.2).
void automationBlock(benchmark::State& state)
{
    Rig rig(false, 512);
    rig.setValue("voice_count", 32.0f);
    rig.setValue("voice_ceiling", 128.0f);
    for (int k = 0; k < 32; ++k)
        rig.midi.addEvent(juce::MidiMessage::noteOn(1, 36 + k * 2, 0.8f), 0);
    rig.block();
    const std::vector<juce::RangedAudioParameter*> params = automated(*rig.processor);
    for (int b = 0; b < 50; ++b) {
        rig.block();
        Rig::pump();
    }
    double quiet = 0.0, moving = 0.0, worstMoving = 0.0;
    int64_t pairs = 0;
    float phase = 0.0f;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rig.block();
        quiet += seconds(t0);

        phase = phase > 0.5f ? 0.25f : 0.75f;
        for (size_t i = 0; i < params.size(); ++i)
            params[i]->setValueNotifyingHost(std::clamp(phase + 0.002f * float(i), 0.0f, 1.0f));
        t0 = std::chrono::steady_clock::now();
        rig.block();
        const double s = seconds(t0);
        moving += s;
        worstMoving = std::max(worstMoving, s);
        ++pairs;
        Rig::pump();
    }
    state.counters["changes"] = double(params.size());
    state.counters["us_still"] = 1e6 * quiet / double(std::max<int64_t>(pairs, 1));
    state.counters["us_changes"] = 1e6 * moving / double(std::max<int64_t>(pairs, 1));
    state.counters["ratio"] = quiet > 0.0 ? moving / quiet : 0.0;
    state.counters["worst_us_changes"] = 1e6 * worstMoving;
    state.counters["voices"] = double(rig.processor->engine().activeVoiceCount());
    state.SetLabel("512 frames, 32 notes: 64 host changes against none (ratio goal <= 1.2)");
}

// A 1-frame block with no notes, as hosts that split blocks at every event
// call it (goal: at most 5 us).
void tinyBlock(benchmark::State& state)
{
    const bool effect = state.range(0) != 0;
    Rig rig(effect, 1);
    for (int b = 0; b < 1000; ++b)
        rig.block();
    int64_t n = 0;
    for (auto _ : state) {
        rig.block();
        if (++n % 4096 == 0) {
            state.PauseTiming();
            Rig::pump();
            state.ResumeTiming();
        }
    }
    state.SetLabel(effect ? "effect build, 1 frame, no notes (goal <= 5 us)"
                          : "instrument build, 1 frame, no notes (goal <= 5 us)");
}

// Blocks of 512 frames that each carry 2048 note events (every note on and
// off at spread offsets); reports the worst block over the run.
void denseNotes(benchmark::State& state)
{
    Rig rig(false, 512);
    rig.setValue("voice_count", 32.0f);
    double worst = 0.0, total = 0.0;
    int64_t blocks = 0;
    for (auto _ : state) {
        for (int e = 0; e < 2048; ++e) {
            const int note = 24 + (e / 2) % 80;
            const int offset = (e * 511) / 2047;
            rig.midi.addEvent(
                e % 2 == 0 ? juce::MidiMessage::noteOn(1, note, 0.8f) : juce::MidiMessage::noteOff(1, note), offset);
        }
        const auto t0 = std::chrono::steady_clock::now();
        rig.block();
        const double s = seconds(t0);
        worst = std::max(worst, s);
        total += s;
        ++blocks;
        state.PauseTiming();
        Rig::pump();
        state.ResumeTiming();
    }
    const double blockSeconds = 512.0 / kRate;
    state.counters["worst_us"] = 1e6 * worst;
    state.counters["worst_share_pct"] = 100.0 * worst / blockSeconds;
    state.counters["mean_us"] = 1e6 * total / double(std::max<int64_t>(blocks, 1));
    state.SetLabel("512 frames, 2048 note events per block");
}

// A held note while a host automates oscillator A's engine, one change per
// tick of the processor's 30 Hz timer (three 512-frame blocks), after A was
// switched off (range 0) or with A on (1): the snapshots the exchange keeps
// and the resident memory after the edits (the second argument).
void editsUnderHeldNote(benchmark::State& state)
{
    const bool on = state.range(0) != 0;
    const int edits = int(state.range(1));
    Rig rig(false, 512);
    const std::string a = oscPrefix(0);
    auto tick = [&] {
        rig.processor->model().poll(); // what the timer does with host changes
        rig.processor->model().exchange().collect();
        for (int b = 0; b < 3; ++b)
            rig.block();
        Rig::pump();
    };
    rig.midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    for (int t = 0; t < 10; ++t)
        tick();
    if (!on) {
        rig.setValue(a + "on", 0.0f);
        tick();
    }
    rig.setValue(a + "engine", 3.0f);
    tick();
    const double start = bench::residentBytes();
    for (auto _ : state)
        for (int i = 0; i < edits; ++i) {
            rig.setValue(a + "engine", i % 2 == 0 ? 0.0f : 3.0f);
            tick();
        }
    state.counters["snapshots_kept"] = double(rig.processor->model().exchange().retainedCount());
    const double resident = bench::residentBytes();
    state.counters["resident_mb"] = resident / 1048576.0;
    state.counters["resident_growth_mb"] = (resident - start) / 1048576.0;
    state.counters["voices"] = double(rig.processor->engine().activeVoiceCount());
    state.SetLabel(std::string(on ? "A on" : "A off") + ", a held note, " + std::to_string(edits)
                   + " engine changes, one per timer tick");
}

} // namespace

BENCHMARK(automationBlock)->MinTime(0.5)->Unit(benchmark::kMicrosecond);
BENCHMARK(tinyBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(denseNotes)->MinTime(0.5)->Unit(benchmark::kMicrosecond);
BENCHMARK(editsUnderHeldNote)
    ->Args({0, 300})
    ->Args({1, 300})
    ->Args({0, 30})
    ->Args({1, 30})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
