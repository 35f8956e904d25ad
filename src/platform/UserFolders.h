#pragma once

#include <juce_core/juce_core.h>

namespace vtl::platform {

// The user's application-data folder (~/.config on Linux, ~/Library/Application
// Support on macOS) and music folder (~/Music). Callers append the product's own
// folder name.
juce::File applicationDataFolder();
juce::File musicFolder();

} // namespace vtl::platform
