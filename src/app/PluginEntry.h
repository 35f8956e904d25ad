#pragma once

namespace juce {
class AudioProcessor;
}

namespace vtl::app {

// The processor createPluginFilter made last on the calling thread, once
// (null when none was made since the last call). A format entry that wraps
// the framework's takes it right after the framework's instantiate returns,
// on the same thread.
juce::AudioProcessor* takeCreatedProcessor();

} // namespace vtl::app
