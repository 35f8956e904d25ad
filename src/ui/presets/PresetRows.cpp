/*
 * Turns the preset library into the list of rows a table shows. listRows walks the entries in
 * library order, drops those that fail the search or the favourites filter, and hands the
 * remaining indices to sortRows. Rows are indices into library.entries, so they hold only as long
 * as the library keeps its order.
 */
#include "ui/presets/PresetRows.h"

#include "plugin/AppSettings.h"

#include <algorithm>
#include <set>

namespace vtl::ui::presetui {

juce::StringArray searchWords(const juce::String& query)
{
    juce::StringArray tokens;
    tokens.addTokens(query.toLowerCase(), " ", "\"");
    juce::StringArray words;
    // The tokens still carry their quotes here, and two spaces in a row yield an empty token. So
    // the text Warm "Big Pad" gives {warm, big pad}, and a lone pair of quotes gives nothing.
    for (const auto& token : tokens)
        if (const auto word = token.removeCharacters("\""); word.isNotEmpty())
            words.add(word);
    return words;
}

bool matchesSearch(const plugin::PresetLibrary::Entry& entry, const juce::StringArray& words)
{
    // Expects words already lower-cased, as searchWords returns them. The fields are joined by
    // spaces, so the quoted phrase "glow pad" also matches an entry named Glow of type Pad. An
    // empty word list matches everything.
    const auto haystack = (entry.name + " " + entry.type + " " + entry.tags.joinIntoString(" ") + " " + entry.author
                           + " " + entry.pack + " " + entry.comment)
                              .toLowerCase();
    return std::all_of(words.begin(), words.end(), [&](const juce::String& w) { return haystack.contains(w); });
}

namespace {

// Whether each library entry is a favourite, with one look-up per entry.
std::vector<bool> favouriteFlags(const plugin::PresetLibrary& library)
{
    const auto& favourites = plugin::AppSettings::get().favourites;
    // The flags are indexed by library index, not by table row.
    const std::set<juce::String> keys(favourites.begin(), favourites.end());
    std::vector<bool> flags(library.entries.size());
    for (size_t i = 0; i < flags.size(); ++i)
        flags[i] = keys.count(plugin::PresetLibrary::keyOf(library.entries[i])) != 0;
    return flags;
}

} // namespace

void sortRows(const plugin::PresetLibrary& library, std::vector<int>& rows, int column, bool ascending)
{
    // Column id 0, a header with no sorted column, ends up here as a sort by name.
    if (column < kColumnName || column > kColumnHeart)
        column = kColumnName;
    const auto& entries = library.entries;
    const auto favourite = column == kColumnHeart ? favouriteFlags(library) : std::vector<bool>();
    const auto key = [&](int i) -> juce::String {
        const auto& e = entries[size_t(i)];
        switch (column) {
        case kColumnAuthor: return e.author;
        case kColumnType: return e.type;
        case kColumnStyle: return e.tags.joinIntoString(", ");
        default: return e.name;
        }
    };
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        // Favourites first: the keys "0" and "1" compared.
        int c = column == kColumnHeart ? int(favourite[size_t(b)]) - int(favourite[size_t(a)])
                                       : key(a).compareNatural(key(b));
        // The name decides ties inside the same comparison, so a descending sort reverses the
        // names within a group too. Equal rows give c == 0 and false in both directions, as a
        // strict ordering requires.
        if (c == 0 && column != kColumnName)
            c = entries[size_t(a)].name.compareNatural(entries[size_t(b)].name);
        return ascending ? c < 0 : c > 0;
    });
}

std::vector<int> listRows(const plugin::PresetLibrary& library, const juce::String& query, bool favouritesOnly,
                          int column, bool ascending)
{
    const bool searching = query.trim().isNotEmpty();
    const auto words = searching ? searchWords(query) : juce::StringArray();
    // Left empty when the filter is off; the test of favouritesOnly in the loop keeps it from
    // being indexed then.
    const auto favourite = favouritesOnly ? favouriteFlags(library) : std::vector<bool>();
    std::vector<int> rows;
    for (int i = 0; i < int(library.entries.size()); ++i) {
        if (searching && !matchesSearch(library.entries[size_t(i)], words))
            continue;
        if (favouritesOnly && !favourite[size_t(i)])
            continue;
        rows.push_back(i);
    }
    sortRows(library, rows, column, ascending);
    return rows;
}

} // namespace vtl::ui::presetui
