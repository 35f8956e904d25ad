// The built "Vantile FX" VST3 plays a held sine through a reverb program
// while the host switches its bypass parameter on and then off between
// blocks: the output moves between the program and the dry sine over a
// crossfade, without a step larger than those the sine and the program make
// on their own.
#include "Vst3Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

using namespace vtl::vst3host;

constexpr int kBypassBlock = 256;
constexpr double kBypassRate = 48000.0;

TEST_F(PluginHostVst3, TheBypassSwitchCrossfadesBetweenTheProgramAndTheDryInput)
{
    Vst::IEditController& controller = plugin.controller();
    const Vst::ParamID program = plugin.findParameter(Vst::ParameterInfo::kIsProgramChange);
    const Vst::ParamID bypass = plugin.findParameter(Vst::ParameterInfo::kIsBypass);
    ASSERT_NE(program, Vst::kNoParamId);
    ASSERT_NE(bypass, Vst::kNoParamId);
    const double reverb = programValue(controller, program, "Glass Cathedral");
    ASSERT_GE(reverb, 0.0);
    controller.setParamNormalized(program, reverb);

    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ(plugin.component().queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)),
              kResultOk);
    Vst::ProcessSetup setup{Vst::kOffline, Vst::kSample32, kBypassBlock, kBypassRate};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    // The audio buses, as a host that plays through them activates them.
    ASSERT_EQ(plugin.component().activateBus(Vst::kAudio, Vst::kInput, 0, true), kResultOk);
    ASSERT_EQ(plugin.component().activateBus(Vst::kAudio, Vst::kOutput, 0, true), kResultOk);
    ASSERT_EQ(plugin.component().setActive(true), kResultOk);
    processor->setProcessing(true);

    StereoBlocks blocks(kBypassBlock, kBypassRate, Vst::kOffline);

    // 1 s of the program, 0.5 s bypassed, 0.5 s of the program again.
    const int on = 188 * kBypassBlock, off = on + 94 * kBypassBlock, total = off + 94 * kBypassBlock;
    const double amplitude = 0.3, hz = 220.0;
    std::vector<float> played, sine;
    for (int start = 0; start < total; start += kBypassBlock) {
        if (start == on || start == off)
            controller.setParamNormalized(bypass, start == on ? 1.0 : 0.0);
        for (int i = 0; i < kBypassBlock; ++i) {
            const float x = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(start + i) / kBypassRate));
            blocks.in[0][size_t(i)] = blocks.in[1][size_t(i)] = x;
            sine.push_back(x);
        }
        ASSERT_EQ(processor->process(blocks.data), kResultTrue);
        played.insert(played.end(), blocks.out[0].begin(), blocks.out[0].end());
        blocks.context.projectTimeSamples += kBypassBlock;
    }
    processor->setProcessing(false);
    plugin.component().setActive(false);
    processor->release();

    const auto largestStep = [](const std::vector<float>& x, int from, int to) {
        float step = 0.0f;
        for (int i = std::max(from, 1); i < to; ++i)
            step = std::max(step, std::abs(x[size_t(i)] - x[size_t(i - 1)]));
        return step;
    };
    // The program alone, the dry sine alone and the sine's own steps.
    const float own = std::max({largestStep(played, on - 9600, on), largestStep(played, on + 2400, off),
                                largestStep(played, off + 2400, total), largestStep(sine, 1, total)});
    for (const int at : {on, off}) {
        const float step = largestStep(played, at, at + 960);
        std::printf("[ bypass ] switched %s: largest step %.4f, the sine and the program on their own %.4f\n",
                    at == on ? "on" : "off", double(step), double(own));
        EXPECT_LE(step, own) << (at == on ? "bypass on" : "bypass off");
    }
    // Bypassed and faded: the dry input itself.
    EXPECT_EQ(std::vector<float>(played.begin() + on + 2400, played.begin() + off),
              std::vector<float>(sine.begin() + on + 2400, sine.begin() + off));
}

} // namespace
