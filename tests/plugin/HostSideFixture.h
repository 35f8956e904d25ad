#pragma once

// A processor fixture for calls as hosts make them: prepared instances, user
// presets and states to give them, and renders of a fixed noise.
#include "ProcessorFixture.h"
#include "patch/ParamRegistry.h"

#include "patch/PatchFile.h"
#include "plugin/SavedState.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vtl::test {

class ProcessorHostSideTest : public ProcessorFixture {
protected:
    plugin::VantileProcessor& prepared(bool effect)
    {
        plugin::VantileProcessor& p = make(effect);
        p.setPlayConfigDetails(effect ? 2 : 0, 2, 48000.0, 512);
        p.prepareToPlay(48000.0, 512);
        return p;
    }

    static ModRoute lfoToGain()
    {
        ModRoute r;
        r.src = ModSrc::Lfo1;
        r.dst = "master_gain";
        r.amount = 0.5f;
        return r;
    }

    // A state block of the effect build for a default patch named `name`.
    static juce::MemoryBlock sessionState(const std::string& name)
    {
        juce::MemoryBlock b;
        plugin::writeState(params().defaults(), PatchData::makeDefault(true), name, -1, {}, true, params(), b);
        return b;
    }

    static void setHost(plugin::VantileProcessor& p, const std::string& id, float plain)
    {
        juce::RangedAudioParameter* param = p.parameters().getParameter(id);
        ASSERT_NE(param, nullptr) << id;
        param->setValueNotifyingHost(param->convertTo0to1(plain));
    }

    // Runs `calls` on a thread that first rendered one block of silence in
    // real time.
    static void fromRenderThread(plugin::VantileProcessor& p, const std::function<void()>& calls)
    {
        std::thread t([&] {
            // A new buffer holds whatever its memory held before: as input that
            // may sound, and a load after a sounding block fades its new effects in.
            juce::AudioBuffer<float> buffer(2, 64);
            buffer.clear();
            juce::MidiBuffer midi;
            p.processBlock(buffer, midi);
            calls();
        });
        t.join();
    }

    static std::string stateName(plugin::VantileProcessor& p) { return p.model().stateCopy()->name; }

    // A user preset of the effect build holding `file` under its name.
    static void writePresetFile(const PatchFile& file)
    {
        std::string text;
        file.toJson(params()).write(text);
        const juce::File dir = plugin::PresetLibrary::userFolder(true);
        ASSERT_TRUE(dir.createDirectory().wasOk());
        ASSERT_TRUE(dir.getChildFile(file.name + ".vantile").replaceWithText(text));
    }

    // Block `block` of a fixed stereo noise, 512 frames.
    static void fillNoise(juce::AudioBuffer<float>& buffer, int block)
    {
        juce::Random random(1000 + block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample(ch, i, random.nextFloat() - 0.5f);
    }

    // Renders blocks [from, to) of the noise; appends the left channel.
    static void renderNoise(plugin::VantileProcessor& p, int from, int to, std::vector<float>& out)
    {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        for (int block = from; block < to; ++block) {
            fillNoise(buffer, block);
            p.processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        }
    }

    // Both render the same noise alike once their loads are taken in and
    // their content is in.
    static void expectSameSound(plugin::VantileProcessor& got, plugin::VantileProcessor& want)
    {
        ASSERT_TRUE(pumpUntil([&] {
            return !got.model().hostLoadWaiting() && !want.model().hostLoadWaiting() && got.model().contentSettled()
                && want.model().contentSettled();
        }));
        std::vector<float> a, b;
        renderNoise(got, 0, 8, a);
        renderNoise(want, 0, 8, b);
        EXPECT_TRUE(a == b) << "renders unlike the reference";
    }

    static float hostValue(plugin::VantileProcessor& p, const std::string& id)
    {
        const juce::RangedAudioParameter* param = p.parameters().getParameter(id);
        return param->convertFrom0to1(param->getValue());
    }
};

} // namespace vtl::test
