/*
 * Keeps the command-line words in order, scans them afresh for each option lookup, and finds a
 * factory preset's row by name.
 */
#include "ToolArgs.h"

#include "plugin/PresetLibrary.h"

namespace vtl::tools {

ToolArgs::ToolArgs(int argc, char** argv)
{
    // Skips argv[0], by convention the program's own name.
    for (int i = 1; i < argc; ++i)
        args_.add(juce::CharPointer_UTF8(argv[i]));
}

juce::String ToolArgs::option(const char* name, const juce::String& fallback) const
{
    const int i = args_.indexOf(name);
    // A name that is the last word has no value, so it gives the fallback.
    return i >= 0 && i + 1 < args_.size() ? args_[i + 1] : fallback;
}

juce::StringArray ToolArgs::options(const char* name) const
{
    juce::StringArray out;
    for (int i = 0; i + 1 < args_.size(); ++i)
        if (args_[i] == name)
            out.add(args_[i + 1]);
    return out;
}

int factoryRow(const plugin::PresetLibrary& library, const juce::String& name)
{
    int loose = -1, looseCount = 0;
    for (int row = 0; row < library.factoryCount && size_t(row) < library.entries.size(); ++row) {
        const juce::String& entry = library.entries[size_t(row)].name;
        if (entry == name)
            return row;
        if (entry.equalsIgnoreCase(name)) {
            loose = row;
            ++looseCount;
        }
    }
    // With entries "Pad" and "PAD", "pad" counts two loose matches and gives -1 rather than a
    // guess.
    return looseCount == 1 ? loose : -1;
}

} // namespace vtl::tools
