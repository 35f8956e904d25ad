#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vtl::plugin {

// The audio processor of both deliverables. The effect build (effect flag 1)
// takes a stereo input; the instrument build (0) only outputs.
class VantileProcessor : public juce::AudioProcessor {
public:
    explicit VantileProcessor(bool effectBuild);
    ~VantileProcessor() override;

    bool isEffectBuild() const noexcept { return effect_; }

    const juce::String getName() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Init"; }
    void changeProgramName(int, const juce::String&) override {}

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

private:
    static BusesProperties busesFor(bool effectBuild);

    const bool effect_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VantileProcessor)
};

} // namespace vtl::plugin
