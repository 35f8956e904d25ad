#include "plugin/VantileProcessor.h"

namespace vtl::plugin {

VantileProcessor::BusesProperties VantileProcessor::busesFor(bool effectBuild)
{
    BusesProperties buses;
    if (effectBuild)
        buses = buses.withInput("Input", juce::AudioChannelSet::stereo(), true);
    return buses.withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

VantileProcessor::VantileProcessor(bool effectBuild)
    : juce::AudioProcessor(busesFor(effectBuild)), effect_(effectBuild)
{
}

VantileProcessor::~VantileProcessor() = default;

const juce::String VantileProcessor::getName() const
{
    return effect_ ? "Vantile FX" : "Vantile";
}

bool VantileProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    if (effect_)
        return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
    return layouts.inputBuses.isEmpty() || layouts.getMainInputChannelSet().isDisabled();
}

void VantileProcessor::prepareToPlay(double, int) {}

void VantileProcessor::releaseResources() {}

void VantileProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Silence until the engine is connected.
    buffer.clear();
}

void VantileProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    destData.reset();
}

void VantileProcessor::setStateInformation(const void*, int) {}

} // namespace vtl::plugin
