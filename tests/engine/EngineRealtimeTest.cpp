#include "EngineRig.h"
#include "TestEffects.h"

#include "common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace vtl {
namespace {

using test::EngineRig;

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

// Plays notes, controllers, parameter changes, requests, snapshot changes,
// long blocks and sleep through process() and counts what it allocates and locks.
void playEverything(bool effectBuild)
{
    EngineRig rig(effectBuild, InstancePool::Factories{});
    rig.set("voice_count", 6.0f);
    rig.set("voice_porta", 0.3f);
    rig.set("voice_mode", 0.0f);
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
    second->graph.masterInputs.push_back(19);
    second->graph.busCount = 20;
    second->effects[0] = std::make_shared<test::DelayEffect>(37);
    second->effects[1] = std::make_shared<test::NanEffect>();

    std::vector<float> host = rig.values;
    std::vector<float> inL(6000), inR(6000), outL(6000), outR(6000);
    for (size_t i = 0; i < inL.size(); ++i)
        inL[i] = inR[i] = 0.1f * std::sin(0.05f * float(i));
    EventList events;
    HostTime time;
    time.playing = true;
    SynthEngine& e = *rig.engine;
    e.setSleepAllowed(true);

    test::AllocationScope scope;
    for (int block = 0; block < 400; ++block) {
        const PatchSnapshot* snap = (block / 50) % 2 ? second.get() : first.get();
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
        if (block % 37 == 5)
            e.requestPreview(70, 0.9f, 0, 0.01);
        if (block % 53 == 7)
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

TEST(EngineRealtimeTest, ProcessNeverAllocatesOrLocks)
{
    playEverything(false);
}

TEST(EngineRealtimeTest, EffectBuildProcessNeverAllocatesOrLocks)
{
    playEverything(true);
}

} // namespace
} // namespace vtl
