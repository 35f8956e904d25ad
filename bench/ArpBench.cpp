/*
 * Times the arpeggiator's process call at two loads, next to the voice benchmark taken from
 * VoicePlayer.h. The parameters, a pattern of 16 equal steps and any held keys are set up first.
 * The timed loop then processes chunk after chunk with an empty input list, so it measures the
 * running arpeggio and not the arrival of keys.
 */
#include "VoicePlayer.h"

#include "core/EventList.h"
#include "core/HostTime.h"
#include "flow/Arp.h"
#include "flow/FlowParams.h"
#include "patch/ParamRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace vtl;

constexpr int kChunk = 512;

enum Load { Busy, NoKeys };

// One arpeggiator over 512-frame chunks: 32 held notes at "1/256" with
// four-note rolls and full quantise, or switched on with no keys.
void arpChunk(benchmark::State& state)
{
    const Load load = Load(state.range(0));
    const auto& d = flow::flowDefaults(flow::Card::Arp);
    std::vector<float> v(d.begin(), d.end());
    const auto& names = flow::noteRateNames();
    v[flow::Arp::On] = 1.0f;
    // The parameter holds the name's position in the rate list, not a time.
    v[flow::Arp::Rate] = float(std::find(names.begin(), names.end(), "1/256") - names.begin());
    v[flow::Arp::PitchQuant] = 100.0f;
    v[flow::Arp::PitchRange] = 100.0f;

    flow::ArpData data;
    flow::ArpStep s;
    s.pitch = 1.0f;
    s.gate = 0.5f;
    s.vel = 0.8f;
    s.roll = 4.0f;
    s.chance = 1.0f;
    s.on = true;
    data.slots[0].steps.assign(16, s);

    flow::Arp arp;
    arp.prepare(48000.0);
    HostTime time;
    EventList in, out;
    if (load == Busy)
        for (int k = 0; k < 32; ++k) {
            NoteEvent e;
            e.kind = NoteEvent::NoteOn;
            e.note = uint8_t(36 + k);
            e.value = 0.8f;
            in.push(e);
        }
    // This untimed chunk delivers the note-ons. Clearing the list afterwards keeps them from being
    // sent again each iteration, and with no note-offs the keys stay held.
    arp.process(v.data(), data, in, out, kChunk, time);
    in.clear();
    for (auto _ : state) {
        out.clear();
        arp.process(v.data(), data, in, out, kChunk, time);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    bench::perChunk(state);
    state.SetLabel(load == Busy ? "32 notes, 1/256, roll 4, quantise 100" : "on, no keys");
}

BENCHMARK(bench::initVoiceChunk);
BENCHMARK(arpChunk)->Arg(Busy)->Arg(NoKeys);

} // namespace
