// A host thread deactivates, activates, restores states and chooses programs
// with seeded random gaps of 0-20 ms while an audio thread renders noise, as
// Ardour leads an LV2 instance: its audio thread runs the instance only while
// it is active, deciding before each block, and its own thread lowers that
// flag before it deactivates and raises it after it activates. A deactivation
// (and an activation right after it) may thus meet a block in progress; no
// block starts during an activation. Under the sanitizers an object freed
// while the audio thread still plays it is reported; in any build the output
// stays finite and the instance ends on the last program chosen.
#include "HostSideFixture.h"
#include "common/HostAudioThread.h"
#include "common/TestMode.h"

#include "core/Rng.h"
#include "plugin/PresetLibrary.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace vtl::test {
namespace {

class ActivationWhilePlaying : public ProcessorHostSideTest {
protected:
    // The saved state of factory row `row` of the effect build.
    static juce::MemoryBlock programState(int row)
    {
        plugin::VantileProcessor source(true);
        EXPECT_TRUE(source.loadPreset(row));
        juce::MemoryBlock block;
        source.getStateInformation(block);
        return block;
    }
};

TEST_F(ActivationWhilePlaying, HostThreadActivatesRestoresAndChoosesWhileAudioRuns)
{
    plugin::VantileProcessor& p = prepared(true);
    const plugin::PresetLibrary& library = p.library();
    ASSERT_GT(library.factoryCount, 2);
    const int cathedral = library.indexOf("Glass Cathedral");
    const int grit = library.indexOf("Grit Bus");
    ASSERT_GE(cathedral, 0);
    ASSERT_GE(grit, 0);
    std::vector<std::string> names;
    for (int row = 0; row < library.factoryCount; ++row)
        names.push_back(library.entries[size_t(row)].name.toStdString());
    struct State {
        int row;
        juce::MemoryBlock block;
    };
    std::vector<State> states;
    for (const int row : {cathedral, grit, int(library.factoryCount) - 1})
        states.push_back({row, programState(row)});

    const int steps = fullMode() ? 1500 : 200;
    std::atomic<bool> done{false};
    int lastProgram = -1;
    int activations = 0;
    // Noise through the instance block after block; non-finite samples counted.
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    Rng noise(7);
    std::atomic<long> broken{0};
    HostAudioThread audio(
        [&] {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    buffer.setSample(ch, i, 0.5f * noise.bipolar());
            p.processBlock(buffer, midi);
            long count = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    count += std::isfinite(buffer.getSample(ch, i)) ? 0 : 1;
            broken.fetch_add(count);
        },
        true);
    std::thread host([&] {
        Rng rng(121);
        bool active = true;
        for (int step = 0; step < steps; ++step) {
            std::this_thread::sleep_for(std::chrono::microseconds(rng.below(20001)));
            const uint64_t pick = rng.below(8);
            if (step == steps - 1 || pick < 3) {
                // The two programs of the fault in turn, now and then another.
                const int row = pick == 0 ? int(rng.below(names.size())) : (step % 2 == 0 ? cathedral : grit);
                p.setCurrentProgram(row);
                lastProgram = row;
            } else if (pick < 5) {
                const State& s = states[size_t(rng.below(states.size()))];
                p.setStateInformation(s.block.getData(), int(s.block.getSize()));
                lastProgram = s.row;
            } else if (active) {
                audio.active.store(false);
                p.releaseResources();
                active = false;
            } else {
                p.prepareToPlay(48000.0, kBlock);
                audio.active.store(true);
                active = true;
                ++activations;
            }
            if (step == steps - 2 && !active) {
                p.prepareToPlay(48000.0, kBlock);
                audio.active.store(true);
                active = true;
                ++activations;
            }
        }
        done.store(true);
    });
    // This thread is the framework's message thread: its timer adopts what
    // the host thread loads, and it publishes too.
    const bool finished = pumpUntil([&] { return done.load(); }, 600000);
    host.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(pumpUntil([&] { return !p.model().hostLoadWaiting() && audio.blocks() > 0; }));
    std::printf("[ activate ] %d steps, %d activations, %ld blocks rendered\n", steps, activations, audio.blocks());

    EXPECT_GT(activations, 0);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(p.getCurrentProgram(), lastProgram);
    ASSERT_GE(lastProgram, 0);
    EXPECT_EQ(stateName(p), names[size_t(lastProgram)]);
}

} // namespace
} // namespace vtl::test
