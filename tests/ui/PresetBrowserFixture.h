#pragma once

#include "patch/ParamRegistry.h"
#include "plugin/PresetLibrary.h"
#include "plugin/PresetTestUtil.h"
#include "ui/EditorFixture.h"
#include "ui/presets/PresetBrowser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vtl::test {

// An editor whose library holds six factory presets of the test's own in
// three packs (one an artist pack) and three user presets in two packs, one
// of them in a sub-folder, in a temporary HOME.
//
// Library order:
//   0 "Glass Pad 10"  Core, Quenby Audio, Pad, [Warm]
//   1 "Glass Pad 2"   Core, Quenby Audio, Pad, [Bright]
//   2 "Low Drone"     Core, Quenby Audio, Bass, [Dark], "A keypad hum at 10 Hz."
//   3 "Pluck"         Padlock Tones, Quenby Audio, Pluck
//   4 "Ember"         Mira Vale Sessions (artist), Mira Vale, Lead, [Padded]
//   5 "Warm Keys"     Mira Vale Sessions (artist), Mira Vale, Keys, [Soft]
//   6 "Glass Pad 2"   user pack Deep, author Me, Pad
//   7 "Warmth"        user pack Deep, folder Sub, no author, Pad
//   8 "Notes"         pack User, author Padma, Keys
class PresetBrowserFixture : public EditorFixture {
protected:
    static std::vector<FactoryPreset> catalogue()
    {
        const auto preset = [](const char* name, const char* pack, const char* author, const char* type,
                               std::vector<std::string> styles, const char* description) {
            FactoryPreset p = factoryPreset(name, pack, author);
            p.type = type;
            p.styles = std::move(styles);
            p.description = description;
            p.build = [n = std::string(name)] {
                PatchFile f;
                f.name = n;
                f.values = params().defaults();
                f.patch = PatchData::makeDefault(false);
                return f;
            };
            return p;
        };
        return {
            preset("Glass Pad 10", "Core", "Quenby Audio", "Pad", {"Warm"}, "Slow and wide."),
            preset("Glass Pad 2", "Core", "Quenby Audio", "Pad", {"Bright"}, ""),
            preset("Low Drone", "Core", "Quenby Audio", "Bass", {"Dark"}, "A keypad hum at 10 Hz."),
            preset("Pluck", "Padlock Tones", "Quenby Audio", "Pluck", {}, ""),
            preset("Ember", "Mira Vale Sessions", "Mira Vale", "Lead", {"Padded"}, ""),
            preset("Warm Keys", "Mira Vale Sessions", "Mira Vale", "Keys", {"Soft"}, ""),
        };
    }

    static juce::File userFile(const juce::String& relative)
    {
        return plugin::PresetLibrary::userFolder(false).getChildFile(relative);
    }

    static void writeUserPreset(const juce::String& relative, const std::string& name, const std::string& meta)
    {
        writeBytes(userFile(relative), presetText(name, 0, meta));
    }

    // Writes the user presets and the favourites (library keys), then opens
    // the editor; the browser has filled its list from them.
    plugin::VantileEditor& openBrowser(const juce::StringArray& favourites = {})
    {
        writeUserPreset("Deep/Glass Pad 2.vantile", "Glass Pad 2", R"("author": "Me", "category": "Pad")");
        writeUserPreset("Deep/Sub/Warmth.vantile", "Warmth", R"("category": "Pad")");
        writeUserPreset("Notes.vantile", "Notes", R"("author": "Padma", "category": "Keys")");
        settings().favourites = favourites;
        settings().save();
        auto& editor = open(false, &catalogue);
        editor_ = &editor;
        return editor;
    }

    ui::presetui::PresetBrowser& browser()
    {
        auto* b = dynamic_cast<ui::presetui::PresetBrowser*>(editor_->overlayContent(plugin::kOverlayPresets));
        EXPECT_NE(b, nullptr);
        return *b;
    }
    plugin::PresetLibrary& library() { return editor_->processor().library(); }
    juce::String nameOf(int index) { return library().entries[size_t(index)].name; }

    // The names the table shows, row by row.
    juce::StringArray shownNames()
    {
        juce::StringArray names;
        for (int row = 0; row < browser().getNumRows(); ++row)
            names.add(browser().getCellTooltip(row, 1));
        return names;
    }

    void showOverlay() { editor_->showOverlay(plugin::kOverlayPresets); }
    bool overlayOpen() const { return editor_->currentOverlay() == plugin::kOverlayPresets; }

    // The centre of a row's cell in the given column, in table coordinates.
    juce::Point<float> cell(int row, int column)
    {
        auto& table = *browser().table;
        const auto& header = table.getHeader();
        const int x = header.getColumnPosition(header.getIndexOfColumnId(column, true)).getCentreX();
        const int top = table.getHeaderHeight() - table.getViewport()->getViewPositionY();
        return {float(x), float(top + ui::presetui::Table::kRowHeight * row + ui::presetui::Table::kRowHeight / 2)};
    }

    // The selected library indices, in row order.
    std::vector<int> selected() { return browser().selectedLibraryIndices(); }

    bool key(const juce::KeyPress& k) { return UiDriver::key(*editor_, k); }

    plugin::VantileEditor* editor_ = nullptr;
};

} // namespace vtl::test
