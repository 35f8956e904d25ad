/*
 * Opens the header's preset menu, presses the previous and next buttons, and compares menu texts,
 * the current preset and the settings file with what is expected. Presets are written before the
 * editor opens, so its library holds them from the start. Choosing a menu item sets the current
 * preset and also the list that later steps walk; with the overlay open, steps follow the table's
 * rows instead. The current preset is an index into the library, so tests compare names, or
 * indices where two presets share a name.
 */
#include "ui/ExchangeFixture.h"
#include "ui/presets/QuickMenu.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

class PresetQuickMenu : public ExchangeFixture {
protected:
    // The fixture's library plus a section of five "Lead" presets in the pack
    // "Five" and a loose preset without a type.
    plugin::VantileEditor& openQuick()
    {
        // Written out of order, so a walk from L1 to L5 shows sorting and not the order of
        // creation.
        for (const char* name : {"L4", "L2", "L5", "L1", "L3"})
            writeUserPreset(juce::String("Five/") + name + ".vantile", name, R"("category": "Lead")");
        writeUserPreset("Loose.vantile", "Loose", "");
        return openExchange();
    }

    // The quick menu as a click on the header's preset name opens it.
    const juce::PopupMenu& quickMenu()
    {
        auto& name = editor_->presetName();
        // Compared after the click, so a click that opens no menu is reported here. The reference
        // handed back points into the entry recorded in menus.
        const size_t before = menus.size();
        clickButton(name);
        EXPECT_EQ(menus.size(), before + 1);
        EXPECT_EQ(menus.back().target, &name);
        return menus.back().menu;
    }

    juce::String current() { return nameOf(ui::currentPresetOf(editor_->context())); }

    void step(int direction) { clickButton(editor_->button(direction < 0 ? "Previous preset" : "Next preset")); }

    // Reads the file and not the settings in memory, so a load that was not saved shows up.
    static juce::String lastPresetOnDisk()
    {
        return juce::JSON::parse(plugin::AppSettings::supportFolder().getChildFile("settings.json"))["lastPreset"];
    }
};

TEST_F(PresetQuickMenu, TreeOfPacksWithSectionsAndTicks)
{
    openQuick();
    const auto& top = quickMenu();
    EXPECT_EQ(texts(top),
              juce::StringArray({"Favourites", "User", "-", "Core", "Padlock Tones", "Artist packs", "-", "Import...",
                                 "Browse all"}));
    EXPECT_EQ(texts(*find(top, {"Favourites"})->subMenu), juce::StringArray({"Empty~"}));
    EXPECT_EQ(texts(*find(top, {"User"})->subMenu), juce::StringArray({"User", "Deep", "Five"}));
    // An empty type is "Other", sorted first.
    EXPECT_EQ(texts(*find(top, {"User", "User"})->subMenu), juce::StringArray({"[Other]", "Loose", "[Keys]", "Notes"}));
    // Numbers inside names count as numbers: 2 comes before 10, where plain text order would put
    // 10 first.
    EXPECT_EQ(texts(*find(top, {"Core"})->subMenu),
              juce::StringArray({"[Bass]", "Low Drone", "[Pad]", "Glass Pad 2", "Glass Pad 10"}));
    EXPECT_EQ(texts(*find(top, {"Artist packs"})->subMenu), juce::StringArray({"Mira Vale Sessions"}));

    // An item loads, remembers the preset and ticks its way down.
    ASSERT_TRUE(choose(top, {"User", "Deep", "Glass Pad 2"}));
    // A factory preset has the same name, so the index tells them apart: the six factory presets
    // take 0 to 5, and 6 is the first user entry.
    EXPECT_EQ(ui::currentPresetOf(editor_->context()), 6);
    EXPECT_EQ(lastPresetOnDisk(), "Glass Pad 2");
    const auto& again = quickMenu();
    EXPECT_EQ(texts(again),
              juce::StringArray({"Favourites", "User*", "-", "Core", "Padlock Tones", "Artist packs", "-", "Import...",
                                 "Browse all"}));
    EXPECT_EQ(texts(*find(again, {"User"})->subMenu), juce::StringArray({"User", "Deep*", "Five"}));
    EXPECT_EQ(texts(*find(again, {"User", "Deep"})->subMenu), juce::StringArray({"[Pad]", "Glass Pad 2*", "Warmth"}));

    ASSERT_TRUE(choose(again, {"Artist packs", "Mira Vale Sessions", "Ember"}));
    EXPECT_EQ(current(), "Ember");
    EXPECT_EQ(texts(quickMenu()),
              juce::StringArray({"Favourites", "User", "-", "Core", "Padlock Tones", "Artist packs*", "-", "Import...",
                                 "Browse all"}));

    // A patch renamed since its load has no current preset: no ticks.
    editor_->processor().model().setName("Changed");
    EXPECT_FALSE(texts(quickMenu()).contains("Artist packs*"));
}

TEST_F(PresetQuickMenu, FavouritesAndNoUserWithoutUserPresets)
{
    // A pack folder without presets gives the quick menu no "User" entry, although the rail shows
    // a User row for one.
    ASSERT_TRUE(plugin::PresetLibrary::userFolder(false).getChildFile("Empty Pack").createDirectory().wasOk());
    settings().favourites = {"factory:Core/Low Drone", "factory:Padlock Tones/Pluck"};
    settings().save();
    editor_ = &open(false, &catalogue);
    const auto& top = quickMenu();
    EXPECT_EQ(find(top, {"User"}), nullptr);
    EXPECT_EQ(texts(*find(top, {"Favourites"})->subMenu),
              juce::StringArray({"[Bass]", "Low Drone", "[Pluck]", "Pluck"}));

    // "Import..." opens the overlay and the import chooser.
    auto& b = browser();
    // Records the request in place of opening a chooser. The callback is dropped, so nothing is
    // imported.
    b.launchChooser = [this](const Request& r, ui::presetui::PresetBrowser::ChooserDone) { requests.push_back(r); };
    ASSERT_TRUE(choose(top, {"Import..."}));
    EXPECT_EQ(editor_->currentOverlay(), plugin::kOverlayPresets);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Import presets");
    EXPECT_EQ(requests[0].patterns, "*.vantile;*.vantilepack;*.zip");
    // No Downloads folder: the home folder.
    EXPECT_EQ(requests[0].start, juce::File::getSpecialLocation(juce::File::userHomeDirectory));
}

TEST_F(PresetQuickMenu, SteppingWalksTheSectionAndSurvivesRescans)
{
    openQuick();
    ASSERT_TRUE(choose(quickMenu(), {"User", "Five", "L3"}));
    EXPECT_EQ(current(), "L3");
    // Next from L3 gives L4 and L5, then wraps to L1. One step back from L1 wraps to L5.
    for (const char* expected : {"L4", "L5", "L1"}) {
        step(+1);
        EXPECT_EQ(current(), expected);
    }
    step(-1);
    EXPECT_EQ(current(), "L5");

    // Without a current preset next starts at the first, previous at the last.
    editor_->processor().model().setName("Changed");
    step(+1);
    EXPECT_EQ(current(), "L1");
    editor_->processor().model().setName("Changed");
    step(-1);
    EXPECT_EQ(current(), "L5");

    // A deleted preset drops out of the walked list; the others are found by key.
    step(+1);
    step(+1);
    ASSERT_EQ(current(), "L2");
    // Removing L3 moves the library indices of L4 and L5 down by one, so a walked list of plain
    // indices would load the wrong presets. From L2 the next one is now L4.
    ASSERT_TRUE(library().deleteUser(library().indexOf("L3")).wasOk());
    browser().refresh(false);
    for (const char* expected : {"L4", "L5", "L1", "L2"}) {
        step(+1);
        EXPECT_EQ(current(), expected);
    }
}

TEST_F(PresetQuickMenu, WithTheOverlayOpenSteppingWalksTheShownRows)
{
    openQuick();
    showOverlay();
    auto& b = browser();
    // L3 is not among the rows the search leaves, so the first step below lands on row 0.
    ASSERT_TRUE(choose(quickMenu(), {"User", "Five", "L3"}));
    ui.click(b.searchBox.editor, {20.0f, 10.0f});
    type("Glass");
    // The rows may follow the typing with a delay, so the test waits for the three "Glass Pad"
    // presets, two factory and one of the user's.
    ASSERT_TRUE(pumpUntil([&] { return b.rows.size() == 3u; }));
    for (int k : {0, 1, 2, 0}) {
        step(+1);
        EXPECT_EQ(ui::currentPresetOf(editor_->context()), b.rows[size_t(k)]);
        EXPECT_TRUE(b.table->isRowSelected(k));
        EXPECT_EQ(b.table->getNumSelectedRows(), 1);
    }
    // Back from row 0 wraps to the last row, 2.
    step(-1);
    EXPECT_EQ(ui::currentPresetOf(editor_->context()), b.rows[2]);
}

TEST_F(PresetQuickMenu, ScreenshotOfTheQuickMenu)
{
    openQuick();
    shootMenu([&] { clickButton(editor_->presetName()); }, "quick-menu");
}

} // namespace
} // namespace vtl::test
