#pragma once

#include "plugin/PresetLibrary.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vtl::ui::presetui {

// The preset table's columns, by header column id.
enum Column { kColumnName = 1, kColumnAuthor = 2, kColumnType = 3, kColumnStyle = 4, kColumnHeart = 5 };

// The words of a search text: lower-cased, split at spaces, a stretch between
// two double quotes kept as one word without its quotes; empty words left out.
juce::StringArray searchWords(const juce::String& query);

// True when every word occurs, as a plain substring, somewhere in the entry's
// name, type, style words, author, pack or description (case ignored).
bool matchesSearch(const plugin::PresetLibrary::Entry& entry, const juce::StringArray& words);

// Sorts library indices by the column's key, then by name (except on the name
// column), in natural order with case ignored; stable, so entries that still
// compare equal keep their order. Ascending puts favourites first on the heart
// column, descending last.
void sortRows(const plugin::PresetLibrary& library, std::vector<int>& rows, int column, bool ascending);

// The library indices of the entries that pass the search text (trimmed;
// none when empty) and, when asked, the favourites filter, sorted as above.
std::vector<int> listRows(const plugin::PresetLibrary& library, const juce::String& query, bool favouritesOnly,
                          int column, bool ascending);

} // namespace vtl::ui::presetui
