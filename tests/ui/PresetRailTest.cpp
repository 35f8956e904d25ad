/*
 * Checks the browser's rail from its text keys up to its pixels. A key such as
 * "pack:Core/type:Pad" names a row, selects the presets that row stands for and records what is
 * open, so most tests look rows up by key and compare the outcome. Rows are rebuilt from the
 * library and the open keys, which means a row number holds only until a row above it opens or
 * closes. The filter (railKey) and the opened pack (openKey) are separate state. Mouse and drag
 * tests need the overlay shown first.
 */
#include "ui/PresetBrowserFixture.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <set>

namespace vtl::test {
namespace {

using ui::presetui::parseKey;
using ui::presetui::Rail;
using ui::presetui::RailRow;

class PresetRail : public PresetBrowserFixture {
protected:
    Rail& rail() { return *browser().rail; }

    // Finds a row by its exact key. A row inside a closed parent is not in the list and gives -1,
    // so a caller looks up again after each toggle.
    int rowOf(const juce::String& key)
    {
        const auto& rows = rail().railRows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].key == key)
                return int(i);
        return -1;
    }

    // A point on a rail row, in body coordinates.
    juce::Point<float> onRow(int row, float x) { return {x, float(Rail::kRowHeight * row + 16)}; }

    // The entries a key matches, each as its name with "*" after user entries.
    std::set<juce::String> matched(const juce::String& key)
    {
        // A set drops duplicates, so the "*" matters: without it the factory and the user "Glass
        // Pad 2" would merge into one entry.
        std::set<juce::String> out;
        for (int i = 0; i < int(library().entries.size()); ++i)
            if (browser().matchesRail(key, i))
                out.insert(nameOf(i) + (library().isUserRow(i) ? "*" : ""));
        return out;
    }

    // The rows as one comparable text each: key|label|indent|count|flags|pack|folder.
    std::vector<std::string> rowTexts()
    {
        std::vector<std::string> out;
        for (const RailRow& r : rail().railRows) {
            // Flags are added in a fixed order: h heading, e expandable, x expanded, d droppable.
            // An open user pack therefore reads "exd" and a closed one "ed".
            juce::String flags;
            flags << (r.heading ? "h" : "") << (r.expandable ? "e" : "") << (r.expanded ? "x" : "")
                  << (r.droppable ? "d" : "");
            out.push_back((r.key + "|" + r.label + "|" + juce::String(r.indent) + "|" + juce::String(r.count) + "|"
                           + flags + "|" + r.pack + "|" + r.folder)
                              .toStdString());
        }
        return out;
    }
};

TEST(RailKeys, SplitAtKindNameAndOneSuffix)
{
    // The parts expected of one key. A part the key lacks is an empty string.
    struct Case {
        const char* key;
        const char* kind;
        const char* name;
        const char* subKind;
        const char* subName;
    };
    const Case cases[] = {
        {"all", "all", "", "", ""},
        {"authors:artists", "authors", "artists", "", ""},
        {"pack:Bass/type:Keys", "pack", "Bass", "type", "Keys"},
        {"upack:Drums/folder:Kits/808", "upack", "Drums", "folder", "Kits/808"},
        // Both parts: the folder part is split last and wins.
        {"upack:Deep/folder:Sub/type:Pad", "upack", "Deep", "folder", "Sub"},
        {"author:A:B", "author", "A:B", "", ""},
        {"pack:X/Type:Y", "pack", "X/Type:Y", "", ""},
    };
    for (const auto& c : cases) {
        // The kind ends at the first colon, so "author:A:B" keeps "A:B" as its name. The suffix is
        // recognised by exact case, which is why "/Type:Y" stays part of the pack name, and a
        // folder may itself contain a slash, as in "Kits/808".
        const auto p = parseKey(c.key);
        EXPECT_EQ(p.kind, c.kind) << c.key;
        EXPECT_EQ(p.name, c.name) << c.key;
        EXPECT_EQ(p.subKind, c.subKind) << c.key;
        EXPECT_EQ(p.subName, c.subName) << c.key;
    }
}

TEST_F(PresetRail, KeysMatchTheirEntries)
{
    // Three folders for one prefix question: "folder:Kits" has to take in Kits/808 below it but
    // not Kitschy, which merely starts with the same letters.
    writeUserPreset("Drums/Kits/Kick.vantile", "Kick", "");
    writeUserPreset("Drums/Kits/808/Boom.vantile", "Boom", "");
    writeUserPreset("Drums/Kitschy/Cowbell.vantile", "Cowbell", "");
    openBrowser();
    using Set = std::set<juce::String>;
    // Kinds and names match by exact case, and "pack" and "upack" do not reach into each other's
    // presets. "artists" goes by pack while "authors:artists" goes by author, so the latter also
    // finds user presets. "upack:Deep/folder:Sub/type:Keys" still finds Warmth, a Pad preset,
    // because the type part is dropped once a folder is given.
    const struct {
        const char* key;
        Set names;
    } cases[] = {
        {"user", {"Glass Pad 2*", "Warmth*", "Notes*", "Kick*", "Boom*", "Cowbell*"}},
        {"artists", {"Ember", "Warm Keys"}},
        {"authors:artists", {"Ember", "Warm Keys", "Glass Pad 2*", "Notes*"}},
        {"author:Quenby Audio", {"Glass Pad 10", "Glass Pad 2", "Low Drone", "Pluck"}},
        {"pack:Core/type:Pad", {"Glass Pad 10", "Glass Pad 2"}},
        {"pack:Core/type:Keys", {}},
        {"author:Mira Vale/type:Keys", {"Warm Keys"}},
        {"upack:Deep/folder:Sub/type:Keys", {"Warmth*"}},
        {"upack:Drums/folder:Kits", {"Kick*", "Boom*"}},
        {"upack:Drums", {"Kick*", "Boom*", "Cowbell*"}},
        {"upack:Deep/type:Pad", {"Glass Pad 2*", "Warmth*"}},
        {"pack:core", {}},
        {"Pack:Core", {}},
        {"upack:Core", {}},
        {"pack:Deep", {}},
        {"h:packs", {}},
        {"h:authors", {}},
        {"folder:Kits", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matched(c.key), c.names) << c.key;
    EXPECT_EQ(matched("all").size(), library().entries.size());
    // One below and one above the valid indices: even "all" matches nothing there.
    EXPECT_FALSE(browser().matchesRail("all", -1));
    EXPECT_FALSE(browser().matchesRail("all", int(library().entries.size())));
}

TEST_F(PresetRail, RowsFollowTheLibraryAndTheOpenRows)
{
    openBrowser();
    // The counts add up: 3 user, 3 Core, 1 Padlock Tones and 2 artist presets make the 9 of "All
    // packs". The author rows reach 8, since Warmth belongs to none of them.
    const std::vector<std::string> collapsed = {
        "h:packs|Packs|0|0|h||",
        "all|All packs|0|9|||",
        "user|User|0|3|ed|User|",
        "pack:Core|Core|0|3|e||",
        "pack:Padlock Tones|Padlock Tones|0|1|e||",
        "artists|Artist packs|0|2|e||",
        "h:authors|Authors|0|0|h||",
        "author:Quenby Audio|Quenby Audio|0|4|e||",
        "authors:artists|Artists|0|4|e||",
    };
    EXPECT_EQ(rowTexts(), collapsed);

    // From the outside in: "upack:Deep" has a row only once "user" is open, and rowOf would give
    // -1 before that.
    rail().toggleRow(rowOf("user"));
    rail().toggleRow(rowOf("upack:Deep"));
    rail().toggleRow(rowOf("authors:artists"));
    auto open = collapsed;
    open[2] = "user|User|0|3|exd|User|";
    // Two rows go in at 3 and 4, which moves "authors:artists" from 8 to 10 below. Deep counts 2
    // because the preset in its folder Sub is included.
    open.insert(open.begin() + 3, {"upack:Deep|Deep|1|2|exd|Deep|", "upack:Deep/folder:Sub|Sub|2|1|d|Deep|Sub"});
    open[10] = "authors:artists|Artists|0|4|ex||";
    open.insert(open.end(),
                {"author:Me|Me|1|1|e||", "author:Mira Vale|Mira Vale|1|2|e||", "author:Padma|Padma|1|1|e||"});
    EXPECT_EQ(rowTexts(), open);

    // Opening a factory pack closes the user pack's folders.
    rail().toggleRow(rowOf("pack:Core"));
    // One pack is open at a time, but the User row keeps its own state: "upack:Deep" is still
    // listed, just closed.
    EXPECT_EQ(rowOf("upack:Deep/folder:Sub"), -1);
    EXPECT_EQ(rail().railRows[size_t(rowOf("upack:Deep"))].expanded, false);
    const int core = rowOf("pack:Core");
    ASSERT_GE(core, 0);
    const auto texts = rowTexts();
    EXPECT_EQ(texts[size_t(core + 1)], "pack:Core/type:Bass|Bass|1|1|||");
    EXPECT_EQ(texts[size_t(core + 2)], "pack:Core/type:Pad|Pad|1|2|||");
    rail().toggleRow(rowOf("artists"));
    rail().toggleRow(rowOf("pack:Mira Vale Sessions"));
    // The same holds inside "Artist packs": opening a pack there closes Core. Its type rows have
    // indent 2, as the pack itself sits at 1.
    EXPECT_EQ(rowOf("pack:Core/type:Pad"), -1);
    EXPECT_NE(rowOf("pack:Mira Vale Sessions/type:Keys"), -1);
    EXPECT_EQ(rail().railRows[size_t(rowOf("pack:Mira Vale Sessions/type:Keys"))].indent, 2);

    // A house author without presets is left out; house authors sit at the top level only.
    browser().houseAuthors.add("Nobody");
    browser().houseAuthors.add("Me");
    // The house authors are read when the rows are built, so the added names count from here on.
    // "Me" moves from below "Artists" to the top level, ahead of it.
    rail().rebuild();
    EXPECT_EQ(rowOf("author:Nobody"), -1);
    ASSERT_NE(rowOf("author:Me"), -1);
    EXPECT_EQ(rail().railRows[size_t(rowOf("author:Me"))].indent, 0);
    EXPECT_LT(rowOf("author:Me"), rowOf("authors:artists"));
}

TEST_F(PresetRail, UserRowNeedsPresetsOrPackFolders)
{
    auto& editor = open(false, &catalogue);
    editor_ = &editor;
    EXPECT_EQ(rowOf("user"), -1);
    EXPECT_EQ(rowOf("h:packs"), 0);

    ASSERT_TRUE(plugin::PresetLibrary::userFolder(false).getChildFile("Empty").createDirectory().wasOk());
    ASSERT_TRUE(plugin::PresetLibrary::userFolder(false).getChildFile("User").createDirectory().wasOk());
    // The rescan runs inside refreshAround, so the rows built afterwards see the two new folders.
    browser().refreshAround([&] { library().rescan(); });
    ASSERT_NE(rowOf("user"), -1);
    // A reference into railRows. It is not used past the toggle below, which changes that list.
    const auto& user = rail().railRows[size_t(rowOf("user"))];
    EXPECT_EQ(user.count, 0);
    EXPECT_TRUE(user.expandable);
    rail().toggleRow(rowOf("user"));
    const int at = rowOf("user");
    ASSERT_LT(size_t(at + 1), rail().railRows.size());
    EXPECT_EQ(rail().railRows[size_t(at + 1)].key, "upack:Empty");
    EXPECT_EQ(rail().railRows[size_t(at + 1)].count, 0);
    // "User" is the name for presets directly in the user folder, so a folder called "User" gets
    // no pack row.
    EXPECT_EQ(rowOf("upack:User"), -1);
}

TEST_F(PresetRail, ClicksToggleSelectAndScroll)
{
    openBrowser();
    showOverlay();
    auto& b = browser();
    auto& body = rail().body;
    // Opening Core adds rows below it, so this number stays right for both clicks on Core.
    const int core = rowOf("pack:Core");
    ASSERT_GE(core, 0);
    EXPECT_TRUE(saveShot(*rail().getParentComponent(), "rail", "collapsed").existsAsFile());

    // The triangle area opens the pack without selecting it.
    ui.click(body, onRow(core, 14.0f));
    // Opening sets openKey alone; the filter is still "all" and the table still lists the whole
    // library.
    EXPECT_EQ(rail().openKey, "pack:Core");
    EXPECT_EQ(b.railKey, "all");
    EXPECT_EQ(b.rows.size(), library().entries.size());
    EXPECT_TRUE(saveShot(*rail().getParentComponent(), "rail", "pack-types-open").existsAsFile());

    // The label selects; a selected preset that stays listed stays selected.
    b.selectRow(int(std::find(b.rows.begin(), b.rows.end(), 1) - b.rows.begin()));
    ui.click(body, onRow(core, 120.0f));
    EXPECT_EQ(b.railKey, "pack:Core");
    EXPECT_EQ(std::set<int>(b.rows.begin(), b.rows.end()), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(selected(), std::vector<int>{1});
    EXPECT_EQ(rail().openKey, "pack:Core"); // still open

    // A type row narrows further.
    ui.click(body, onRow(rowOf("pack:Core/type:Pad"), 120.0f));
    EXPECT_EQ(b.railKey, "pack:Core/type:Pad");
    EXPECT_EQ(std::set<int>(b.rows.begin(), b.rows.end()), (std::set<int>{0, 1}));

    // Popup clicks select nothing, on headings or rows.
    ui.click(body, onRow(0, 120.0f), {}, juce::ModifierKeys::rightButtonModifier);
    ui.click(body, onRow(rowOf("all"), 120.0f), {}, juce::ModifierKeys::rightButtonModifier);
    // A plain left click on a heading does not change the filter either.
    ui.click(body, onRow(rowOf("h:authors"), 120.0f));
    EXPECT_EQ(b.railKey, "pack:Core/type:Pad");

    // A double click toggles; a click past the last row does nothing.
    ui.doubleClick(body, onRow(rowOf("user"), 120.0f));
    EXPECT_TRUE(rail().userOpen);
    // The row right below User is its first pack, Deep, whose presets have the library indices 6
    // and 7.
    ui.click(body, onRow(rowOf("user") + 1, 120.0f));
    EXPECT_EQ(b.railKey, "upack:Deep");
    EXPECT_EQ(std::set<int>(b.rows.begin(), b.rows.end()), (std::set<int>{6, 7}));
    ui.click(body, onRow(int(rail().railRows.size()) + 2, 120.0f));
    EXPECT_EQ(b.railKey, "upack:Deep");
    EXPECT_TRUE(saveShot(*rail().getParentComponent(), "rail", "user-packs-open").existsAsFile());

    // The selected row is filled in theme colour 5.
    ui.move(body, onRow(int(rail().railRows.size()) + 4, 10.0f));
    // At scale 1 a pixel of the image is a point of the body, so the row number gives the sample's
    // y directly.
    const auto image = body.createComponentSnapshot(body.getLocalBounds(), true, 1.0f);
    const auto pixel = image.getPixelAt(20, Rail::kRowHeight * rowOf("upack:Deep") + 6);
    const auto wash = ui::theme().accentWash;
    EXPECT_NEAR(pixel.getRed(), wash.getRed(), 3);
    EXPECT_NEAR(pixel.getGreen(), wash.getGreen(), 3);
    EXPECT_NEAR(pixel.getBlue(), wash.getBlue(), 3);

    // Revealing and scrolling: a short rail brings the pick into view.
    rail().setSize(rail().getWidth(), 200);
    rail().toggleRow(rowOf("authors:artists"));
    // The filter is set by hand, so the steps a click would cause follow one by one: reveal opens
    // the parents, rebuild creates the row, and scrollToPick can then find it.
    b.railKey = "author:Padma/type:Keys";
    rail().reveal(b.railKey);
    rail().rebuild();
    const int pick = rowOf(b.railKey);
    ASSERT_GE(pick, 0);
    rail().scrollToPick();
    // The row has to be in view as a whole, its top edge and its bottom edge.
    const int top = Rail::kRowHeight * pick, view = rail().viewport.getViewPositionY();
    EXPECT_GE(top, view);
    EXPECT_LE(top + Rail::kRowHeight, view + rail().viewport.getHeight());
}

TEST_F(PresetRail, PresetsDropOnlyOnUserRows)
{
    openBrowser();
    showOverlay();
    auto& body = rail().body;
    rail().toggleRow(rowOf("user"));
    rail().toggleRow(rowOf("upack:Deep"));
    std::vector<std::pair<juce::String, juce::String>> drops;
    // Replaces the browser's handler with a recorder, so the drops below move no files.
    rail().onDrop = [&](const juce::String& pack, const juce::String& folder) { drops.emplace_back(pack, folder); };

    // A drag as the table would start it. The description decides whether the rail cares at all;
    // the position picks the row.
    const auto details = [&](int row, const juce::var& what = "vantile-presets") {
        return juce::DragAndDropTarget::SourceDetails(what, browser().table.get(), onRow(row, 60.0f).toInt());
    };
    // Interest depends on the description alone, so even heading row 0 gives true here. The row is
    // judged while the drag moves.
    EXPECT_TRUE(body.isInterestedInDragSource(details(0)));
    EXPECT_FALSE(body.isInterestedInDragSource(details(0, "other")));

    const struct {
        juce::String key;
        bool accepted;
        juce::String pack, folder;
    } cases[] = {
        {"user", true, "User", ""},
        {"upack:Deep", true, "Deep", ""},
        {"upack:Deep/folder:Sub", true, "Deep", "Sub"},
        {"pack:Core", false, {}, {}},
        {"all", false, {}, {}},
        {"h:packs", false, {}, {}},
        {"author:Quenby Audio", false, {}, {}},
    };
    for (const auto& c : cases) {
        drops.clear();
        const int row = rowOf(c.key);
        ASSERT_GE(row, 0) << c.key;
        body.itemDragMove(details(row));
        // dropRow is the highlighted row, -1 over rows that take no presets. The drop clears it
        // again in both cases.
        EXPECT_EQ(rail().dropRow, c.accepted ? row : -1) << c.key;
        if (c.key == "upack:Deep/folder:Sub") {
            EXPECT_TRUE(saveShot(*rail().getParentComponent(), "rail", "drop-highlight").existsAsFile());
        }
        body.itemDropped(details(row));
        EXPECT_EQ(rail().dropRow, -1);
        const std::vector<std::pair<juce::String, juce::String>> expected = c.accepted
            ? std::vector<std::pair<juce::String, juce::String>>{{c.pack, c.folder}}
            : std::vector<std::pair<juce::String, juce::String>>{};
        EXPECT_EQ(drops, expected) << c.key;
    }
    // Below the last row there is nothing to drop on, so no row is highlighted.
    body.itemDragMove(details(int(rail().railRows.size()) + 1));
    EXPECT_EQ(rail().dropRow, -1);
}

} // namespace
} // namespace vtl::test
