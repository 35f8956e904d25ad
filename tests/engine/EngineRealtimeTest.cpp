#include "EngineRig.h"
#include "TestEffects.h"

#include "common/AllocationCounter.h"
#include "content/SampleData.h"
#include "fx/FxRegistry.h"
#include "osc/OscParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

// A sine of `frames` samples, the same on both channels.
void sine(std::vector<float>& left, std::vector<float>& right, size_t frames, float amplitude, float step)
{
    left.resize(frames);
    right.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        left[i] = right[i] = amplitude * std::sin(step * float(i));
}

TEST(EngineRealtimeTest, CounterSeesLocksAndAllocations)
{
    // The zero counts below mean something only if the counter works.
    std::mutex m;
    std::shared_mutex s;
    test::AllocationScope scope;
    {
        std::lock_guard lock(m);
    }
    {
        std::shared_lock lock(s);
    }
    (void)m.try_lock();
    m.unlock();
    auto p = std::make_unique<int>(3);
    EXPECT_EQ(scope.locks(), 3u);
    EXPECT_EQ(scope.count(), 1u);
}

// Plays notes, controllers, parameter changes, requests, snapshot changes
// (effects arriving and leaving, faded while they sound; some with a panic,
// whose fading voices end on the patch they played; a unison count that
// glides under held notes), host values of another patch, long blocks and
// sleep through process() and counts what it allocates and locks.
void playEverything(bool effectBuild)
{
    EngineRig rig(effectBuild, InstancePool::Factories{});
    rig.set("voice_count", 6.0f);
    rig.set("voice_porta", 0.3f);
    rig.set("voice_mode", 0.0f);
    rig.set(oscPrefix(0) + "uniVoices", 3.0f);
    // A second snapshot in mono mode, with both noise layers on (their
    // generators are seeded when first heard) and a latency-compensated
    // effect path.
    auto first = std::move(rig.snapshot);
    rig.set("voice_mode", 2.0f);
    rig.set("noise1_on", 1.0f);
    rig.set("noise2_on", 1.0f);
    rig.build();
    auto second = std::move(rig.snapshot);
    second->graph.steps.push_back(EngineRig::effectStep(0, 18, {0, SynthEngine::kInputBus}));
    second->graph.steps.push_back(EngineRig::effectStep(1, 19, {18, 1}));
    // A glitch module as a step and one on the master mix, both firing often.
    graph::Step glitch;
    glitch.kind = graph::NodeKind::Glitch;
    glitch.inst = 0;
    glitch.bus = 20;
    glitch.inputs = {19};
    second->graph.steps.push_back(glitch);
    glitch.inst = 1;
    glitch.bus = -1;
    glitch.inputs.clear();
    second->graph.postSteps.push_back(glitch);
    second->graph.masterInputs.push_back(20);
    second->graph.busCount = 21;
    second->effects[0] = std::make_shared<test::DelayEffect>(37);
    second->effects[1] = std::make_shared<test::NanEffect>();
    // The chop sampler plays layer A (looping) into the mix in the second snapshot.
    auto sample = std::make_shared<SampleData>();
    sample->numFrames = 4000;
    sample->left.assign(4000, 0.25f);
    second->content.chop[0] = sample;
    second->graph.samplerActive = true;
    second->graph.masterInputs.push_back(graph::SamplerA);
    attachModuleMemories(*second, rig.pool);

    // Oscillator A switched to another engine under the held notes (its old
    // engine sounds until the restart), then to a third while switched off.
    rig.set("voice_mode", 0.0f);
    rig.set("noise1_on", 0.0f);
    rig.set("noise2_on", 0.0f);
    rig.set(oscPrefix(0) + "uniVoices", 1.0f);
    rig.set(oscPrefix(0) + "engine", 3.0f);
    rig.build();
    auto third = std::move(rig.snapshot);
    rig.set(oscPrefix(0) + "engine", 5.0f);
    rig.set(oscPrefix(0) + "on", 0.0f);
    rig.build();
    auto fourth = std::move(rig.snapshot);
    const PatchSnapshot* const snapshots[] = {first.get(), second.get(), third.get(), fourth.get()};

    std::vector<float> host = rig.values;
    host[size_t(rig.at("chopA_loop"))] = 1.0f;
    for (const char* g : {"glitch1_", "glitch2_"}) {
        const std::string p = g;
        for (const char* id : {"on", "repOn", "revOn", "tapeOn", "gateOn", "pitOn", "crshOn", "frzOn", "sctOn"})
            host[size_t(rig.at(p + id))] = 1.0f;
        host[size_t(rig.at(p + "chance"))] = 99.0f;
        host[size_t(rig.at(p + "grid"))] = 14.0f; // short steps: many fires
    }
    std::vector<float> inL, inR, outL(6000), outR(6000);
    sine(inL, inR, 6000, 0.1f, 0.05f);
    EventList events;
    HostTime time;
    time.playing = true;
    SynthEngine& e = *rig.engine;
    e.setSleepAllowed(true);

    test::AllocationScope scope;
    for (int block = 0; block < 400; ++block) {
        const PatchSnapshot* snap = snapshots[(block / 50) % 4];
        events.clear();
        NoteEvent on;
        on.kind = NoteEvent::NoteOn;
        on.note = uint8_t(48 + (block * 7) % 36);
        on.value = 0.8f;
        on.sampleOffset = (block * 13) % 256;
        events.push(on);
        NoteEvent off = on;
        off.kind = NoteEvent::NoteOff;
        off.note = uint8_t(48 + (block * 7 + 15) % 36);
        events.push(off);
        NoteEvent cc;
        cc.kind = NoteEvent::Kind(2 + block % 7);
        cc.value = 0.5f;
        cc.sampleOffset = 100;
        events.push(cc);
        host[size_t(rig.at("master_gain"))] = block % 3 ? 0.0f : -6.0f;
        host[size_t(rig.at("fx01_kind"))] = block % 5 ? rig.values[size_t(rig.at("fx01_kind"))] : 3.0f;
        if (block % 37 == 5)
            e.requestPreview(70, 0.9f, 0, 0.01);
        if (block % 53 == 7 || block % 100 == 50)
            e.requestPanic();
        if (block % 61 == 9)
            e.requestStopFade();
        const int n = block % 10 == 0 ? 5000 : 256 + block % 100;
        const bool input = block % 2 == 0;
        e.process(snap, host.data(), events, input ? inL.data() : nullptr, input ? inR.data() : nullptr, outL.data(),
                  outR.data(), n, time);
        time.position += 0.01;
    }
    // All notes off, then silence until the engine sleeps, then sleeping blocks.
    events.clear();
    NoteEvent pedal;
    pedal.kind = NoteEvent::Sustain;
    pedal.value = 0.0f;
    events.push(pedal);
    NoteEvent allOff;
    allOff.kind = NoteEvent::AllNotesOff;
    events.push(allOff);
    for (int block = 0; block < 600; ++block) {
        e.process(first.get(), host.data(), events, nullptr, nullptr, outL.data(), outR.data(), 512, time);
        events.clear();
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
    EXPECT_TRUE(e.isSleeping());
}

// After prepare, every effect description a kind may look up from the audio
// thread exists: reading them allocates and locks nothing. (Run on its own,
// this process has built no description before the engine's prepare.)
TEST(EngineRealtimeTest, PrepareBuildsEveryEffectDescription)
{
    SynthEngine engine(true);
    engine.prepare(48000.0, 512);
    test::AllocationScope scope;
    size_t names = 0;
    for (int k = -1; k <= fx::kNumKinds; ++k) {
        const int types = int(fx::kindDesc(k).types.size());
        for (int t = -1; t <= types; ++t) {
            for (int knob = 0; knob < fx::kNumKnobs; ++knob)
                names += fx::knobDesc(k, t, knob).name.size();
            for (int i = 0; i < 3; ++i)
                names += fx::pillName(k, t, i).size() + fx::menuName(k, t, i).size();
            names += fx::menuOptions(k, t, 0).size() + fx::menuOptions(k, t, 1).size();
            names += size_t(fx::hasBack(k, t)) + size_t(fx::variant(k, t) != nullptr);
        }
        names += size_t(fx::defaultType(k));
    }
    EXPECT_GT(names, 0u);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

// Every registered effect kind in a slot, its type, menus, pills, knobs and
// on switch swept through the slot's parameters while it plays.
TEST(EngineRealtimeTest, EveryEffectKindPlaysWithoutAllocatingOrLocking)
{
    EngineRig rig(true, InstancePool::Factories{});
    auto& snap = *rig.snapshot;
    snap.graph.steps.clear();
    int32_t bus = SynthEngine::kInputBus;
    for (int k = 0; k < fx::kNumKinds; ++k) {
        std::shared_ptr<fx::Effect> effect = fx::makeEffect(fx::Kind(k));
        effect->prepare(EngineRig::kRate, 512);
        snap.effects[size_t(k)] = effect;
        snap.graph.steps.push_back(EngineRig::effectStep(k, 18 + k, {bus}));
        bus = 18 + k;
    }
    snap.graph.masterInputs = {bus};
    snap.graph.busCount = 18 + fx::kNumKinds;

    std::vector<float> host = rig.values;
    std::vector<float> inL, inR, outL(512), outR(512);
    sine(inL, inR, 512, 0.2f, 0.03f);
    EventList events;
    HostTime time;
    SynthEngine& e = *rig.engine;
    const auto& ids = e.ids();

    test::AllocationScope scope;
    for (int block = 0; block < 200; ++block) {
        for (int k = 0; k < fx::kNumKinds; ++k) {
            const FxSlotIndex& f = ids.fx[size_t(k)];
            const int v = block + k;
            auto put = [&](int32_t index, float value) {
                if (index >= 0)
                    host[size_t(index)] = value;
            };
            put(f.type, float(v % 12));
            put(f.menu1, float(v % 9));
            put(f.menu2, float(v % 7));
            for (int p = 0; p < 3; ++p)
                put(f.pill[size_t(p)], float((v >> p) & 1));
            put(f.on, v % 17 < 3 ? 0.0f : 1.0f);
            for (int knob = 0; knob < fx::kNumKnobs; ++knob)
                put(f.knob[0] + knob, float((v * 7 + knob * 3) % 11) / 10.0f);
        }
        e.process(&snap, host.data(), events, inL.data(), inR.data(), outL.data(), outR.data(), 100 + block * 3 % 412,
                  time);
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

TEST(EngineRealtimeTest, ProcessNeverAllocatesOrLocks)
{
    playEverything(false);
}

TEST(EngineRealtimeTest, EffectBuildProcessNeverAllocatesOrLocks)
{
    playEverything(true);
}

TEST(EngineRealtimeTest, FedRobinNeverAllocatesOrLocks)
{
    // MIDI In -> Robin -> oscillators with late starts, leans, glides, fades
    // and Legato retriggers, the engine's polyphony full now and then.
    EngineRig rig(false, InstancePool::Factories{});
    const uint32_t robin = rig.patch.graph.addNode(graph::NodeKind::Robin, 0, 200, 300);
    rig.patch.graph.wireFlowNotes(robin);
    for (const char* id : {"oscB_on", "oscC_on", "oscD_on", "robin1_on", "robin1_retrig"})
        rig.set(id, 1.0f);
    for (const char* id :
         {"robin1_wobble", "robin1_vary", "robin1_drift", "robin1_level", "robin1_pan", "robin1_glide"})
        rig.set(id, 100.0f);
    rig.set("robin1_mode", 1.0f);
    rig.set("robin1_overlap", 10.0f);
    rig.set("voice_count", 4.0f);
    rig.build();
    ASSERT_TRUE(rig.snapshot->graph.robinActive);
    rig.run(512);

    test::AllocationScope scope;
    for (int block = 0; block < 200; ++block) {
        rig.set("voice_mode", float(block / 50 % 3));
        for (int k = 0; k < 3; ++k)
            rig.note(48 + (block * 5 + k * 7) % 36, 0.8f, (block * 37 + k * 101) % 512);
        rig.note(48 + (block * 5 + 20) % 36, 0.0f, (block * 13) % 512, false);
        if (block % 40 == 39)
            rig.event(NoteEvent::AllNotesOff, 0.0f, 200);
        rig.engine->process(rig.snapshot.get(), rig.values.data(), rig.events, nullptr, nullptr, rig.scratchL.data(),
                            rig.scratchR.data(), 512, rig.time);
        rig.events.clear();
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
    EXPECT_GT(peek(rig.engine->live().robinState[2]), 300u);
}

// Shaper steps on a bus and on the master mix, with note starts, eight lanes
// of delays, grains, shifters and filters and a slot chain, neither allocate
// nor lock.
TEST(EngineRealtimeTest, ShaperStepsNeitherAllocateNorLock)
{
    EngineRig rig(true);
    rig.set("shaper1_on", 1.0f);
    const struct {
        int kind, type;
    } lanes[] = {{8, 0}, {14, 0}, {15, 6}, {10, 3}, {9, 0}, {2, 0}, {1, 0}, {12, 0}};
    for (int l = 0; l < 8; ++l) {
        const std::string p = "shaper1_l" + std::to_string(l + 1) + "_";
        rig.set(p + "on", 1.0f);
        rig.set(p + "kind", float(lanes[l].kind));
        rig.set(p + "type", float(lanes[l].type));
    }
    rig.set("shaper1_l2_tension", 70.0f);
    rig.set("shaper1_l1_trig", 3.0f);
    rig.set("shaper2_on", 1.0f);
    rig.set("shaper2_l1_on", 1.0f);
    rig.patch.shaper[0].chain = {0, 1};
    rig.build();
    graph::Step main;
    main.kind = graph::NodeKind::Shaper;
    main.inst = 0;
    main.bus = 40;
    main.inputs = {SynthEngine::kInputBus};
    rig.graph({main}, {40}, 41);
    graph::Step post = main;
    post.inst = 1;
    post.bus = -1;
    post.inputs.clear();
    rig.snapshot->graph.postSteps.push_back(post);
    attachModuleMemories(*rig.snapshot, rig.pool);
    std::vector<float> inL, inR, outL(1000), outR(1000);
    sine(inL, inR, 1000, 0.3f, 0.05f);
    EventList events;
    HostTime time;
    time.playing = true;
    SynthEngine& e = *rig.engine;
    e.process(rig.snapshot.get(), rig.values.data(), events, inL.data(), inR.data(), outL.data(), outR.data(), 512,
              time);
    test::AllocationScope scope;
    for (int block = 0; block < 60; ++block) {
        events.clear();
        NoteEvent on;
        on.kind = NoteEvent::NoteOn;
        on.note = uint8_t(60 + block % 12);
        on.value = 0.7f;
        on.sampleOffset = (block * 37) % 250;
        events.push(on);
        const int n = block % 3 == 0 ? 700 : 256;
        e.process(rig.snapshot.get(), rig.values.data(), events, inL.data(), inR.data(), outL.data(), outR.data(), n,
                  time);
        time.position += 0.1;
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

} // namespace
} // namespace vtl
