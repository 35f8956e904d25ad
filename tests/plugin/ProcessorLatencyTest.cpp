#include "ProcessorFixture.h"

#include "fx/FxKind.h"
#include "patch/PresetBuilder.h"
#include "plugin/OfflineRender.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {


class ProcessorLatencyTest : public ProcessorFixture {};

// A compressor becomes a look-ahead limiter by host automation, which builds
// no new patch: the timer still tells the host the new latency, and takes it
// back when the type changes again.
TEST_F(ProcessorLatencyTest, TypeChangedByTheHostReachesTheLatencyReport)
{
    plugin::VantileProcessor& p = make(true);
    PresetBuilder builder(true);
    builder.addRackFx(fx::Kind::Compress, 1, false);
    PatchFile file = builder.build();
    ASSERT_TRUE(routeInputThroughRack(file));
    p.model().loadFile(file, "Load", false);
    p.setPlayConfigDetails(2, 2, kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);

    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    const auto renderUntil = [&](int latency) {
        return pumpUntil([&] {
            buffer.clear();
            p.processBlock(buffer, midi);
            return p.getLatencySamples() == latency;
        });
    };
    ASSERT_TRUE(pumpUntil([&] { return currentSequence(p.model()) > 0; }));
    EXPECT_TRUE(renderUntil(0));

    juce::RangedAudioParameter* type = p.model().hostParams()[size_t(index("fx01_type"))];
    ASSERT_NE(type, nullptr);
    type->setValueNotifyingHost(type->convertTo0to1(7.0f));
    EXPECT_TRUE(renderUntil(71));
    type->setValueNotifyingHost(type->convertTo0to1(1.0f));
    EXPECT_TRUE(renderUntil(0));
    p.releaseResources();
}

} // namespace
} // namespace vtl::test
