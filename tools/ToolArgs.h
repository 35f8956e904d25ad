#pragma once

#include <juce_core/juce_core.h>

namespace vtl::plugin {
class PresetLibrary;
}

namespace vtl::tools {

// The command line of a developer program: flags ("--fx") and options with
// one value ("--block 512"), an option's first value counting.
class ToolArgs {
public:
    ToolArgs(int argc, char** argv);

    bool has(const char* flag) const { return args_.contains(flag); }
    // The value after the first `name`, else `fallback`.
    juce::String option(const char* name, const juce::String& fallback = {}) const;
    // The values after every `name`, in order.
    juce::StringArray options(const char* name) const;

private:
    juce::StringArray args_;
};

// The factory row named `name`: the exact name, else the only one that
// matches ignoring case; -1 when none does.
int factoryRow(const plugin::PresetLibrary& library, const juce::String& name);

} // namespace vtl::tools
