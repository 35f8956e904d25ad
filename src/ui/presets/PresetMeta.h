#pragma once

#include "plugin/PresetLibrary.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vtl::ui::presetui {

// The metadata the inspector writes into a user preset file.
struct MetaEdit {
    juce::String author;      // cut to 30 characters
    juce::String type;        // cut to 20 characters
    juce::String description; // whole
    juce::StringArray styles; // trimmed, empty ones dropped
};

// Writes `edit` into the "meta" object of the entry's file, keeping every
// other key and section as read. On success the entry takes the written
// values and the file's new size; on failure it keeps its values and the
// result is "Could not read " + the file name or "Could not write " + its
// full path.
juce::String writeMeta(plugin::PresetLibrary::Entry& entry, const MetaEdit& edit);

// Replaces the style word (`styles`) or type word `from` by `to` in every user
// preset file of the library that holds it, then rescans. A style word a
// preset already has stays once. Unreadable files are skipped; the result is
// empty, "A word needs letters" for a blank `to` (nothing written), or
// "Could not write " + the first file that failed (the others are written).
juce::String renameWord(plugin::PresetLibrary& library, const juce::String& from, const juce::String& to, bool styles);

// How many user presets use the word as a style word (`styles`) or as their type.
int wordUses(const plugin::PresetLibrary& library, const juce::String& word, bool styles);

// "1023 bytes", "1.0 KB", "1.0 MB".
juce::String sizeText(int64_t bytes);

// A word typed for a chip row: trimmed, then cut to its first 20 characters.
juce::String typedWord(const juce::String& text);

} // namespace vtl::ui::presetui
