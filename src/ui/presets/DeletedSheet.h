#pragma once

#include "plugin/PresetLibrary.h"
#include "ui/kit/Button.h"
#include "ui/presets/Sheets.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vtl::ui::presetui {

// How long ago a deletion at `timeMs` was, seen at `nowMs` (both in
// milliseconds since 1970): "just now", "12 min ago", "3 h ago", "1 day ago",
// "4 days ago", or the local date "2024-05-01" from a week on.
juce::String ageText(int64_t nowMs, int64_t timeMs);

// Puts a recently-deleted item back at a free name beside where it was and
// drops its record; returns the empty text, or "Could not restore " + name
// with nothing moved or deleted. Acts only on an item stored in a folder of
// its own directly inside the recently-deleted area whose former place lies
// inside this build's user folder, so a damaged index can neither move files
// in from elsewhere nor delete anything outside the area.
juce::String restoreDeleted(plugin::PresetLibrary& library, const plugin::PresetLibrary::Deleted& record);

// The sheet of recently deleted presets and packs, newest first, each with
// a Restore button. The list is read when the sheet is made and after each
// restore.
class DeletedSheet : public Sheet {
public:
    struct Row {
        juce::String name;
        juce::String kind; // "Pack" or "Preset"
        juce::String when; // age text
    };

    static constexpr int kMaxRows = 40;

    explicit DeletedSheet(UiContext& context);

    // Rereads the list, rebuilds rows and buttons and resizes the card.
    void rebuild();
    // Restores the record at position `k` of the list and reports it.
    void restore(int k);

    void layout(juce::Rectangle<int> content) override;
    void paint(juce::Graphics& g) override;

    // The card height rebuild asked for.
    int cardHeight() const { return requestedHeight; }

    std::vector<Row> rows;
    std::vector<std::unique_ptr<kit::Button>> restoreButtons;

private:
    juce::StringArray storedPaths_; // the stored path of each row's record
};

} // namespace vtl::ui::presetui
