// An instance released while its own threads import, analyse or prepare a
// long user file (as a Wavetable or Resynth source, or a Reverb's impulse
// response) stops that step at once: the release returns with the step
// ended at its stop, nothing of the instance is touched afterwards, and a
// later load of the file gives the whole result.
#include "ProcessorFixture.h"
#include "common/AudioFixtures.h"
#include "common/LongSteps.h"
#include "common/WaitUntil.h"

#include "content/ResynthAnalysis.h"
#include "content/WavetableImport.h"
#include "engine/PatchSnapshot.h"
#include "fx/FxKind.h"
#include "fx/ReverbIrs.h"
#include "osc/OscParams.h"
#include "plugin/OfflineRender.h"
#include "plugin/SavedState.h"
#include "plugin/UserSample.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace vtl::test {
namespace {

// 30 s of the tone as a 16-bit stereo WAV.
std::string toneWav()
{
    const SampleData tone = harmonicTone(30.0);
    std::string data;
    for (int i = 0; i < tone.numFrames; ++i)
        for (const float v : {tone.left[size_t(i)], tone.right[size_t(i)]})
            put16(data, uint32_t(uint16_t(int16_t(std::lround(32767.0f * v)))));
    return container("RIFF", "WAVE", {{"fmt ", 16, wavFmt(1, 2, 48000, 16)}, {"data", uint32_t(data.size()), data}},
                     false);
}

// The effect slot of a patch's first effect node, or -1.
int effectSlot(const PatchData& patch)
{
    for (int i = 0; i < PatchData::kFxSlots; ++i)
        if (patch.graph.find(graph::NodeKind::Effect, i) != 0)
            return i;
    return -1;
}

// A patch of the effect build that plays `path` as `step` takes it.
PatchFile patchFor(WorkStep step, const std::string& path)
{
    const ParamTable& table = params();
    PatchFile file;
    if (step == WorkStep::ImpulseResponse) {
        file = plugin::rackPatch(int(fx::Kind::Reverb), 8); // the Convolution type
        file.patch.fx[size_t(effectSlot(file.patch))].ir = path;
    } else {
        file.name = "Long take";
        file.values = table.defaults();
        file.patch = PatchData::makeDefault(true);
        file.values[size_t(table.at(oscPrefix(0) + "on"))] = 1.0f;
        file.values[size_t(table.at(oscPrefix(0) + "engine"))] =
            float(step == WorkStep::Import ? osc::EngineType::Wavetable : osc::EngineType::Resynth);
        file.patch.osc[0].path = path;
        file.patch.osc[0].frames = 256;
    }
    return file;
}

// What the steps alone make of a sample.
struct Results {
    explicit Results(const SampleData& sample)
        : wavetable(wavetableFromAudio("", sample, 256)),
          resynth(analyseForResynth(sample)),
          ir(fx::normalisedIr(sample))
    {
    }
    std::shared_ptr<const WavetableData> wavetable;
    std::shared_ptr<const ResynthData> resynth;
    std::shared_ptr<const SampleData> ir;
};

// Whether what the instance plays holds the step's result, as `want` has it.
bool playsResult(plugin::VantileProcessor& p, WorkStep step, const Results& want)
{
    const PatchSnapshot* s = p.model().exchange().current();
    if (s == nullptr)
        return false;
    if (step == WorkStep::ImpulseResponse) {
        const auto& ir = s->content.fx[size_t(effectSlot(*p.model().soundingPatch()))];
        return ir != nullptr && sameValues(*ir, *want.ir);
    }
    const osc::EngineContent& c = s->content.osc[0];
    if (step == WorkStep::Import)
        return c.wavetable != nullptr && c.wavetable->category == "User" && sameValues(*c.wavetable, *want.wavetable);
    return c.resynth != nullptr && sameValues(*c.resynth, *want.resynth);
}

class ReleaseDuringLongStepTest : public ProcessorFixture {};

TEST_F(ReleaseDuringLongStepTest, ReleaseStopsTheStepAndALaterLoadGetsItWhole)
{
    const juce::File wav = home_.root().getChildFile("long.wav");
    const std::string bytes = toneWav();
    ASSERT_TRUE(wav.replaceWithData(bytes.data(), bytes.size()));
    const std::string path = wav.getFullPathName().toStdString();
    const std::shared_ptr<const SampleData> decoded = plugin::loadUserSample(path);
    ASSERT_NE(decoded, nullptr);
    const Results want(*decoded);

    struct Case {
        const char* name;
        WorkStep step;
    };
    const Case steps[] = {
        {"wavetable import", WorkStep::Import},
        {"resynthesis analysis", WorkStep::Analysis},
        {"impulse response", WorkStep::ImpulseResponse},
    };
    HeldStep& probe = HeldStep::probe();
    for (const Case& c : steps)
        for (const bool hostLoad : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << c.name
                         << (hostLoad ? ", a VST3 state load while playing" : ", a preset on the message thread"));
            const PatchFile file = patchFor(c.step, path);
            probe.arm(c.step);
            // A host load while a thread renders is made on the instance's
            // loader thread; a preset's content on its content thread.
            juce::AudioProcessor::setTypeOfNextNewPlugin(hostLoad ? juce::AudioProcessor::wrapperType_VST3
                                                                  : juce::AudioProcessor::wrapperType_Undefined);
            auto p = std::make_unique<plugin::VantileProcessor>(true);
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
            p->setPlayConfigDetails(2, 2, kRate, kBlock);
            p->prepareToPlay(kRate, kBlock);
            std::atomic<bool> playing{hostLoad};
            std::atomic<int> blocks{0};
            std::thread audio([&] {
                juce::AudioBuffer<float> buffer(2, kBlock);
                juce::MidiBuffer midi;
                while (playing) {
                    buffer.clear();
                    p->processBlock(buffer, midi);
                    ++blocks;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
            if (hostLoad) {
                ASSERT_TRUE(waitUntil([&] { return blocks > 0; }));
                juce::MemoryBlock state;
                plugin::writeState(file.values, file.patch, file.name, -1, {}, true, params(), state);
                std::thread([&] { p->setStateInformation(state.getData(), int(state.getSize())); }).join();
            } else {
                ASSERT_TRUE(p->model().loadFile(file, "Long take", true));
            }
            const bool held = probe.waitHeld();
            playing = false;
            audio.join();
            p.reset();
            // The loader thread is joined by then; the content thread may
            // be left to end on its own.
            EXPECT_TRUE(held) << "the step never looked at its stop flag";
            EXPECT_TRUE(probe.waitStopsSeen(1));
            probe.disarm();
            EXPECT_EQ(probe.stopsSeen(), 1) << "the step went on after its stop";

            // The same file loaded again, in a new instance.
            plugin::VantileProcessor& again = make(true);
            again.prepareToPlay(kRate, kBlock);
            ASSERT_TRUE(again.model().loadFile(file, "Long take", true));
            EXPECT_TRUE(pumpUntil([&] { return playsResult(again, c.step, want); }));
        }
}

} // namespace
} // namespace vtl::test
