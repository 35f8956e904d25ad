/*
 * Checks saving, listing, loading and deleting of card presets, and the small panel that asks for
 * a name. A stand-alone card opens its real preset menu, a hook captures that menu, and the tests
 * run its rows' actions directly. Saving goes from the menu row through a name panel to a JSON
 * file and to a name recorded in the patch. Panels answer through posted messages, so the helpers
 * run the message queue before results are read. Files land below the test's own home folder, and
 * menus and cards are shared through the fixture.
 */
#include "ui/cards/FlowPresets.h"

#include "patch/PatchData.h"
#include "plugin/PresetLibrary.h"
#include "plugin/SafeFiles.h"
#include "plugin/TestHome.h"
#include "ui/CardFixture.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/cards/NamePanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vtl::test {
namespace {

using ui::cards::NamePanel;

// A flow card with a preset button, as the flow cards wire one.
class PresetCard : public ui::cards::CardContent {
public:
    // The base class gets CardKind::Arp for every flow card; the kind that presets depend on is
    // the one in `ref`.
    PresetCard(ui::UiContext& c, flow::Card card, int instance)
        : CardContent(c, ui::CardKind::Arp, instance, 0), ref{&c, card, instance}
    {
        addAndMakeVisible(button);
    }
    juce::String title() const override { return ref.cardTitle(); }
    ui::cards::CardSize naturalSize() const override { return {400, 300}; }
    juce::String presetName() const override { return ui::cards::flowPresetName(ref); }
    void showPresetMenu(juce::Component& anchor) override { ui::cards::showFlowPresetMenu(*this, ref, anchor); }
    void resized() override { button.setBounds(20, 20, 120, 30); }
    void paint(juce::Graphics& g) override { g.fillAll(ui::theme().base); }

    // The open name panels in child order, so the newest is last. A finished panel is hidden first
    // and deleted later, and is left out here as soon as it is hidden.
    std::vector<NamePanel*> panels()
    {
        std::vector<NamePanel*> out;
        for (auto* child : getChildren())
            if (auto* p = dynamic_cast<NamePanel*>(child); p != nullptr && p->isVisible())
                out.push_back(p);
        return out;
    }

    ui::cards::FlowRef ref;
    juce::TextButton button{"Preset"};
};

// One menu row reduced to what the tests compare. PrintTo makes GoogleTest show a failed
// comparison as text.
struct Item {
    juce::String text;
    bool ticked;
    bool header;
    bool operator==(const Item&) const = default;
    friend void PrintTo(const Item& i, std::ostream* os)
    {
        *os << i.text << (i.ticked ? " (ticked)" : "") << (i.header ? " (header)" : "");
    }
};

class FlowPresetsTest : public CardFixture {
protected:
    void SetUp() override
    {
        ui::setMenuHook([this](const juce::PopupMenu& m, juce::Component&) { menus.push_back(m); });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it must be gone before the fixture is. The cards use
        // the editor's context and are therefore destroyed while it still exists.
        ui::setMenuHook({});
        cards.clear();
    }

    PresetCard& card(flow::Card kind = flow::Card::Arp, int instance = 0)
    {
        // Cards are held by pointer, so a reference returned earlier stays valid when the vector
        // grows, until `cards` is cleared.
        cards.push_back(std::make_unique<PresetCard>(context(), kind, instance));
        place(*cards.back(), {100, 200, 400, 300});
        return *cards.back();
    }
    juce::PopupMenu openMenu(PresetCard& c)
    {
        // Clearing first makes the count below prove that this one call showed exactly one menu.
        // The menu is returned as a copy, so a later openMenu does not disturb it.
        menus.clear();
        c.showPresetMenu(c.button);
        EXPECT_EQ(menus.size(), 1u);
        return menus.empty() ? juce::PopupMenu() : menus.back();
    }
    // Top-level rows (separators left out) and, for "Delete", its submenu's.
    static std::vector<Item> items(const juce::PopupMenu& menu)
    {
        std::vector<Item> out;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (!it.getItem().isSeparator)
                out.push_back({it.getItem().text, it.getItem().isTicked, it.getItem().isSectionHeader});
        return out;
    }
    // The result points into `menu` and is valid only as long as that menu lives; null when there
    // is no "Delete" row.
    static const juce::PopupMenu* deleteMenu(const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == "Delete")
                return it.getItem().subMenu.get();
        return nullptr;
    }
    // Runs the action of the n-th row titled `text` (0: the first).
    static void choose(const juce::PopupMenu& menu, const juce::String& text, int n = 0)
    {
        // `n` counts down only on rows that match and have an action. With n = 1 and two rows
        // "Alpha", the first lowers n to 0 and the second is run. The function returns straight
        // after the action.
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().text == text && it.getItem().action && n-- == 0)
                return it.getItem().action();
        ADD_FAILURE() << "no item " << text;
    }
    // The user rows between "Yours" and the end of the presets.
    static std::vector<Item> yours(const juce::PopupMenu& menu)
    {
        const auto all = items(menu);
        std::vector<Item> out;
        bool in = false;
        for (const auto& i : all) {
            if (i.text == "Save preset...")
                break;
            // The flag is tested before it is set, so the "Yours" header itself is not collected.
            // Without that header the result is empty.
            if (in)
                out.push_back(i);
            in = in || (i.header && i.text == "Yours");
        }
        return out;
    }
    // Enters `text` in the newest name panel and presses Return.
    void answer(PresetCard& c, const juce::String& text)
    {
        // The last panel is the newest, so with several open the answers go from newest to oldest.
        auto shown = c.panels();
        ASSERT_FALSE(shown.empty());
        auto& editor = shown.back()->editor();
        ASSERT_TRUE(UiDriver::focus(editor));
        editor.setText(text, false);
        press(c, juce::KeyPress::returnKey);
    }
    // A key the newest panel answers through a posted message; waits until it closed.
    void press(PresetCard& c, int keyCode)
    {
        const auto shown = c.panels();
        ASSERT_FALSE(shown.empty());
        // Holds on to the panel that was open before the key. Its answer may open another one,
        // such as the overwrite question, and the wait must not mistake that for the old panel.
        // The pointer turns null if the panel is deleted meanwhile.
        juce::Component::SafePointer<NamePanel> panel(shown.back());
        UiDriver::key(c, juce::KeyPress(keyCode));
        EXPECT_TRUE(pumpUntil([&] { return panel == nullptr || !panel->isVisible(); }));
    }
    void saveThroughMenu(PresetCard& c, const juce::String& name)
    {
        choose(openMenu(c), "Save preset...");
        answer(c, name);
    }
    static juce::File folder(flow::Card kind = flow::Card::Arp) { return ui::cards::flowPresetFolder(kind); }
    static void write(const juce::String& file, const juce::String& text)
    {
        ASSERT_TRUE(folder().createDirectory().wasOk());
        ASSERT_TRUE(folder().getChildFile(file).replaceWithText(text));
    }
    juce::String strip() { return editor().strip().text(); }

    std::vector<juce::PopupMenu> menus;
    std::vector<std::unique_ptr<PresetCard>> cards;
};

TEST_F(FlowPresetsTest, KeysFolderAndTheInitName)
{
    // Keys count instances from 1: Shaper with instance 3 has the key "shaper4". The folder
    // depends on the kind alone, so the instances of a kind share their presets.
    struct Case {
        flow::Card kind;
        int instance;
        const char* key;
        const char* folder;
    };
    for (const auto& c :
         {Case{flow::Card::Arp, 0, "arp1", "Arp"}, Case{flow::Card::Shaper, 3, "shaper4", "Shaper"},
          Case{flow::Card::Glitch, 1, "glitch2", "Glitch"}, Case{flow::Card::Robin, 0, "robin1", "Robin"}}) {
        const ui::cards::FlowRef ref{&context(), c.kind, c.instance};
        EXPECT_EQ(ui::cards::presetKey(ref), c.key);
        EXPECT_EQ(ui::cards::flowPresetName(ref), "Init");
        const auto expected = home_.root().getChildFile("Music/Vantile/Card Presets").getChildFile(c.folder);
        EXPECT_EQ(ui::cards::flowPresetFolder(c.kind), expected);
        // The folder of all card presets lies beside the user preset folder, not inside it.
        EXPECT_EQ(ui::cards::flowPresetFolder(c.kind).getParentDirectory().getParentDirectory(),
                  plugin::PresetLibrary::userFolder(false).getParentDirectory());
    }
    // Records that are no usable names read as "Init" too.
    const ui::cards::FlowRef arp{&context(), flow::Card::Arp, 0};
    for (const Json& v : {Json(3.0), Json(""), Json::object()}) {
        model().editPatch(
            "t", [&](PatchData& d) { d.ui["cardPreset"]["arp1"] = v; }, false);
        EXPECT_EQ(ui::cards::flowPresetName(arp), "Init");
    }
    // Here the whole table of names is a string instead of an object. Reading gives "Init", and
    // the setFlowPresetName call below must still be able to record a name over it.
    model().editPatch(
        "t", [&](PatchData& d) { d.ui["cardPreset"] = Json("arp1"); }, false);
    EXPECT_EQ(ui::cards::flowPresetName(arp), "Init");
    // A name with no legal file-name character touches nothing on disk.
    EXPECT_EQ(ui::cards::saveFlowPreset(arp, "?*?", false).getErrorMessage(), "empty name");
    // Neither the refused save nor the folder and name queries above may create a folder.
    EXPECT_FALSE(folder().getParentDirectory().exists());
    // The last argument asks for an undo step; with false the name is recorded without one.
    ui::cards::setFlowPresetName(arp, "Walk", true);
    EXPECT_EQ(ui::cards::flowPresetName(arp), "Walk");
    EXPECT_EQ(model().undoName(), "Card preset name");
}

TEST_F(FlowPresetsTest, SavingANewNameWritesCompactJsonAndRecordsItWithoutUndo)
{
    auto& c = card();
    // Registry index of the card's first parameter; base + 2 is the third one of the same card.
    const int base = c.ref.base();
    model().setValue(base + 2, params().specs[size_t(base + 2)].max, true, {}); // something to capture
    const auto undoBefore = model().undoName();
    // The spaces around the name must go, and the letter outside ASCII must survive in the record,
    // the file name and the JSON text.
    saveThroughMenu(c, juce::String::fromUTF8("  Mein Ärp  "));
    EXPECT_TRUE(c.panels().empty());
    EXPECT_EQ(c.presetName(), juce::String::fromUTF8("Mein Ärp"));
    // The newest undo step is still the one from before, so recording the saved name added none.
    EXPECT_EQ(model().undoName(), undoBefore);

    const auto file = folder().getChildFile(juce::String::fromUTF8("Mein Ärp.json"));
    ASSERT_TRUE(file.existsAsFile());
    juce::String out;
    int code = -1;
    // The file is read by a Python script, so its byte format is judged independently of the code
    // that wrote it: no byte order mark, no lone line feeds, compact JSON.
    ASSERT_TRUE(runPython("read_card_preset.py", {file.getFullPathName()}, out, code));
    EXPECT_EQ(code, 0) << out;
    const auto described = juce::JSON::parse(out);
    EXPECT_EQ(described["bom"], juce::var(false));
    EXPECT_EQ(described["loneLf"], juce::var(false));
    EXPECT_EQ(described["compact"], juce::var(true)) << out;
    EXPECT_EQ(described["name"].toString(), juce::String::fromUTF8("Mein Ärp"));
    // Parameters are stored without their instance prefix. "arp1_" has five characters, so cutting
    // them leaves the name expected in the file.
    const juce::String suffix(params().specs[size_t(base + 2)].id.substr(5)); // after "arp1_"
    ASSERT_TRUE(described["params"].isArray());
    EXPECT_TRUE(described["params"].getArray()->contains(suffix)) << out;

    // The listing shows it, ticked.
    EXPECT_EQ(yours(openMenu(c)), (std::vector<Item>{{juce::String::fromUTF8("Mein Ärp"), true, false}}));
}

TEST_F(FlowPresetsTest, AnExistingNameAsksThenOverwritesOnReturn)
{
    auto& c = card();
    const int base = c.ref.base();
    saveThroughMenu(c, "Pulse");
    const auto file = folder().getChildFile("Pulse.json");
    const auto first = file.loadFileAsString();
    // Changes a value between the two saves; otherwise the overwritten file could equal the first
    // one and the comparison below would prove nothing.
    model().setValue(base + 3, params().specs[size_t(base + 3)].max, true, {});

    saveThroughMenu(c, "Pulse");
    // The first name panel has closed by now, so the single panel left is the question.
    auto shown = c.panels();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title(), "\"Pulse\" exists. Enter overwrites it");
    EXPECT_EQ(file.loadFileAsString(), first); // nothing written yet
    answer(c, "");                             // an empty field confirms
    EXPECT_TRUE(c.panels().empty());
    EXPECT_NE(file.loadFileAsString(), first);
    // The overwrite replaced the file and did not add a second one under another name.
    EXPECT_EQ(folder().findChildFiles(juce::File::findFiles, false, "*.json").size(), 1);

    // Escape on the question keeps the file.
    const auto second = file.loadFileAsString();
    // The file holds the maximum of this parameter, so a write despite Escape would change its
    // text.
    model().setValue(base + 3, params().specs[size_t(base + 3)].min, true, {});
    saveThroughMenu(c, "Pulse");
    ASSERT_EQ(c.panels().size(), 1u);
    press(c, juce::KeyPress::escapeKey);
    EXPECT_TRUE(c.panels().empty());
    EXPECT_EQ(file.loadFileAsString(), second);
}

TEST_F(FlowPresetsTest, IllegalCharactersAreCleanedAndNamesWithoutLegalOnesAreNotSaved)
{
    auto& c = card();
    saveThroughMenu(c, "a/b:c?d");
    // createLegalFileName drops the characters a file name may not have, while the JSON inside
    // keeps the name as typed. That is why the menu and the card still show "a/b:c?d".
    const auto cleaned = folder().getChildFile(juce::File::createLegalFileName("a/b:c?d") + ".json");
    EXPECT_TRUE(cleaned.existsAsFile());
    // The slash in the name must not lead into a subfolder.
    EXPECT_TRUE(cleaned.isAChildOf(folder()));
    EXPECT_EQ(yours(openMenu(c)), (std::vector<Item>{{"a/b:c?d", true, false}}));

    // These names close the panel quietly: no question, no file, no message on the strip, and the
    // recorded name stays.
    for (const juce::String name : {"???", "  ", ""}) {
        saveThroughMenu(c, name);
        EXPECT_TRUE(c.panels().empty()) << name;
    }
    // Counts files of any type, so a temporary file left behind would show up too.
    EXPECT_EQ(folder().findChildFiles(juce::File::findFiles, false, "*").size(), 1);
    EXPECT_EQ(c.presetName(), "a/b:c?d");
    EXPECT_FALSE(strip().startsWith("Could not")) << strip();
    // Permission to overwrite does not let a name without legal characters through.
    EXPECT_TRUE(ui::cards::saveFlowPreset(c.ref, "???", true).failed());
    EXPECT_EQ(folder().findChildFiles(juce::File::findFiles, false, "*").size(), 1);

    // A name that would read as a path elsewhere stays a file of the folder.
    saveThroughMenu(c, "~root");
    // On macOS and Linux, getChildFile takes a name starting with "~" for an absolute path, so the
    // file is looked up with childOf.
    EXPECT_TRUE(plugin::childOf(folder(), "~root.json").existsAsFile());
}

TEST_F(FlowPresetsTest, UserFilesAreListedByTheirJsonNameAndDeletedByFile)
{
    auto& c = card();
    // Two files carry the same JSON name and one carries none, which then shows its file name
    // without the extension. The unreadable JSON, the text file and the file in the subfolder must
    // not be listed.
    write("b-renamed.json", R"({"name":"Alpha","params":{"rate":3}})");
    write("a-first.json", R"({"name":"Alpha","params":{}})");
    write("Nameless.json", R"({"params":{}})");
    write("broken.json", R"({"name":"Broken",)");
    write("notes.txt", R"({"name":"Text"})");
    ASSERT_TRUE(folder().getChildFile("sub").createDirectory().wasOk());
    ASSERT_TRUE(folder().getChildFile("sub/Deep.json").replaceWithText(R"({"name":"Deep"})"));
    ui::cards::setFlowPresetName(c.ref, "Alpha", false);

    auto menu = openMenu(c);
    // The tick compares names and not files, so both rows "Alpha" are ticked. Equal names come in
    // the order of their file names, a-first before b-renamed.
    EXPECT_EQ(yours(menu),
              (std::vector<Item>{{"Alpha", true, false}, {"Alpha", true, false}, {"Nameless", false, false}}));
    const auto* remove = deleteMenu(menu);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(items(*remove),
              (std::vector<Item>{{"Alpha", false, false}, {"Alpha", false, false}, {"Nameless", false, false}}));

    // The second "Alpha" is b-renamed.json: that file goes, and only it.
    choose(*remove, "Alpha", 1);
    EXPECT_FALSE(folder().getChildFile("b-renamed.json").exists());
    EXPECT_TRUE(folder().getChildFile("a-first.json").existsAsFile());
    EXPECT_EQ(c.presetName(), "Alpha"); // the record stays
    EXPECT_EQ(yours(openMenu(c)), (std::vector<Item>{{"Alpha", true, false}, {"Nameless", false, false}}));

    // Without user presets: no "Yours", no "Delete".
    choose(*deleteMenu(openMenu(c)), "Alpha");
    // Each deletion opens a new menu, since a captured one still lists the files as they were. The
    // temporary menu lives to the end of the statement, so the submenu pointer stays valid during
    // the action.
    choose(*deleteMenu(openMenu(c)), "Nameless");
    menu = openMenu(c);
    EXPECT_EQ(deleteMenu(menu), nullptr);
    for (const auto& i : items(menu))
        EXPECT_NE(i.text, "Yours");
}

TEST_F(FlowPresetsTest, FactoryListLoadsAsOneUndoStep)
{
    auto& c = card(flow::Card::Arp, 1);
    const auto& factory = flow::factoryPresets(flow::Card::Arp);
    // The test loads the second factory preset, the one at index 1, so there must be two at least.
    ASSERT_GE(factory.size(), 2u);
    auto menu = openMenu(c);
    const auto all = items(menu);
    // The rows are the "Factory" header, one for each preset and the save row, hence the size plus
    // 2. Preset i stands at row i + 1. "Init" is ticked because no name is recorded yet.
    ASSERT_GE(all.size(), factory.size() + 2);
    EXPECT_EQ(all[0], (Item{"Factory", false, true}));
    for (size_t i = 0; i < factory.size(); ++i)
        EXPECT_EQ(all[i + 1], (Item{juce::String(factory[i].name), factory[i].name == "Init", false}));
    EXPECT_EQ(all[factory.size() + 1], (Item{"Save preset...", false, false}));

    // Parameter values and the card's patch data are kept apart, as loading may change both. Both
    // copies are taken before the load and compared again after the undo.
    const auto values = c.ref.values();
    const auto data = model().patch()->arp[1];
    const auto& preset = factory[1];
    choose(menu, juce::String(preset.name));
    EXPECT_EQ(c.presetName(), juce::String(preset.name));
    EXPECT_EQ(model().undoName(), "Load " + juce::String(preset.name));
    EXPECT_NE(c.ref.values(), values);
    // Row 2 is factory preset 1, as the header takes row 0.
    EXPECT_TRUE(items(openMenu(c))[2].ticked);

    // A single undo must bring back the values, the patch data and the recorded name together.
    model().undo();
    EXPECT_EQ(c.ref.values(), values);
    EXPECT_EQ(model().patch()->arp[1], data);
    EXPECT_EQ(c.presetName(), "Init");
}

TEST_F(FlowPresetsTest, BothBuildsShareOneFolder)
{
    // The effect build saves from the first Glitch card, and the third one lists the preset. The
    // row is not ticked, because that card has no such name recorded.
    auto& effect = open(true);
    const ui::cards::FlowRef fx{&effect.context(), flow::Card::Glitch, 0};
    ASSERT_TRUE(ui::cards::saveFlowPreset(fx, "Shared", false).wasOk());
    auto& c = card(flow::Card::Glitch, 2);
    EXPECT_EQ(yours(openMenu(c)), (std::vector<Item>{{"Shared", false, false}}));
}

TEST_F(FlowPresetsTest, FailedSavesShowOnTheStrip)
{
    auto& c = card();
    // The kind's folder is a file: it cannot be created.
    ASSERT_TRUE(folder().getParentDirectory().createDirectory().wasOk());
    // A plain file now stands where the folder should be. It is deleted again below so that the
    // next case can create the folder.
    ASSERT_TRUE(folder().replaceWithText("in the way"));
    saveThroughMenu(c, "One");
    EXPECT_EQ(strip(), "Could not create " + folder().getFullPathName());
    // A failed save must not record the name it was given.
    EXPECT_EQ(c.presetName(), "Init");
    ASSERT_TRUE(folder().deleteFile());

    // The target is a folder: the write fails, first and on overwrite.
    ASSERT_TRUE(folder().getChildFile("Two.json").createDirectory().wasOk());
    // A folder named like the target raises no overwrite question; the write is tried and fails at
    // once.
    saveThroughMenu(c, "Two");
    EXPECT_TRUE(c.panels().empty());
    EXPECT_EQ(strip(), "Could not write " + folder().getChildFile("Two.json").getFullPathName());
    ASSERT_TRUE(folder().getChildFile("Two.json").deleteRecursively());

    // The overwrite fails too when its temporary file cannot be written.
    saveThroughMenu(c, "Three");
    EXPECT_EQ(c.presetName(), "Three");
    // The overwrite first writes to the target's name with ".tmp" added. A folder with something
    // in it stands there, so that step fails.
    ASSERT_TRUE(folder().getChildFile("Three.json.tmp/x").createDirectory().wasOk());
    saveThroughMenu(c, "Three");
    answer(c, "");
    EXPECT_EQ(strip(), "Could not write " + folder().getChildFile("Three.json").getFullPathName());
}

TEST_F(FlowPresetsTest, NamePanelPlacementKeepsInsideTheCard)
{
    struct Case {
        juce::Rectangle<int> card, anchor, expected;
    };
    // The panel is 280 by 76, centred below the anchor with a gap of 6 and kept 8 from the card's
    // edges. First case: x = 250 - 140 = 110, y = 70 + 6 = 76. At the right edge 575 - 140 = 435
    // is limited to 600 - 280 - 8 = 312. When a card is too small, the left and top margins win,
    // giving 8, 8.
    const Case cases[] = {
        {{0, 0, 600, 400}, {200, 40, 100, 30}, {110, 76, 280, 76}},   // centred below
        {{0, 0, 600, 400}, {560, 40, 30, 30}, {312, 76, 280, 76}},    // right edge
        {{0, 0, 600, 400}, {0, 40, 30, 30}, {8, 76, 280, 76}},        // left edge
        {{0, 0, 600, 400}, {200, 360, 100, 30}, {110, 316, 280, 76}}, // bottom edge
        {{0, 0, 296, 300}, {200, 40, 60, 30}, {8, 76, 280, 76}},      // narrower than 297
        {{0, 0, 200, 60}, {150, 40, 40, 10}, {8, 8, 280, 76}},        // smaller than the panel
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamePanel::placement(c.card, c.anchor), c.expected) << c.anchor.toString();

    auto& c = card();
    c.setSize(400, 300);
    juce::Label anchor;
    c.addAndMakeVisible(anchor);
    anchor.setBounds(360, 270, 30, 20);
    ui::cards::askForName(c, anchor, "Name it", [](juce::String) {});
    ASSERT_EQ(c.panels().size(), 1u);
    // Both limits apply here: x would be 235 and stops at 400 - 280 - 8 = 112, y would be 296 and
    // stops at 300 - 76 - 8 = 216.
    EXPECT_EQ(c.panels()[0]->getBounds(), juce::Rectangle<int>(112, 216, 280, 76));
    EXPECT_TRUE(pumpUntil([&] { return c.panels()[0]->editor().hasKeyboardFocus(false); }));
    // The last child is drawn in front, so the panel lies above the card's other controls.
    EXPECT_EQ(c.getChildren().getLast(), c.panels()[0]);
}

TEST_F(FlowPresetsTest, NamePanelsCallBackOnceWithATrimmedName)
{
    auto& c = card();
    std::vector<juce::String> got;
    const auto ask = [&](bool acceptEmpty) {
        ui::cards::askForName(
            c, c.button, "T", [&](juce::String s) { got.push_back(s); }, acceptEmpty);
    };
    ask(false);
    ask(false); // two at once, each on its own
    ASSERT_EQ(c.panels().size(), 2u);
    auto* older = c.panels()[0];
    // Goes to the newer panel, so "second" arrives first and the older panel stays open with its
    // own callback.
    answer(c, "  second  ");
    ASSERT_EQ(c.panels().size(), 1u);
    older->editor().grabKeyboardFocus();
    answer(c, "first");
    EXPECT_EQ(got, (std::vector<juce::String>{"second", "first"}));

    // Without acceptEmpty a blank answer closes the panel and makes no call, as Escape does. With
    // it, the two spaces arrive as an empty string, the only new entry in `got`.
    ask(false);
    answer(c, "   ");
    ask(false);
    press(c, juce::KeyPress::escapeKey);
    ask(true);
    answer(c, "  ");
    EXPECT_EQ(got, (std::vector<juce::String>{"second", "first", ""}));

    // Focus loss leaves a panel open; once finished it is deleted later.
    ask(false);
    c.button.grabKeyboardFocus();
    EXPECT_EQ(c.panels().size(), 1u);
    juce::Component::SafePointer<juce::Component> panel(c.panels()[0]);
    c.panels()[0]->editor().grabKeyboardFocus();
    answer(c, "x");
    // The press helper is content with a hidden panel, so the deletion itself is awaited here.
    EXPECT_TRUE(pumpUntil([&] { return panel == nullptr; }));
}

TEST_F(FlowPresetsTest, AnOpenNamePanelGoesWithItsCard)
{
    auto& c = card();
    int calls = 0;
    ui::cards::askForName(c, c.button, "T", [&](juce::String) { ++calls; });
    juce::Component::SafePointer<juce::Component> panel(c.panels()[0]);
    // Deleting the card deletes its open panel at once. The message loop then runs for a while, so
    // a callback still queued would be counted.
    cards.clear();
    EXPECT_EQ(panel.getComponent(), nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(calls, 0);

    // The save dialogue of a card deleted before its answer does nothing.
    auto& d = card();
    choose(openMenu(d), "Save preset...");
    cards.clear();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    // Opening the menu and the save panel creates no folder, and nothing is saved once the card is
    // gone.
    EXPECT_FALSE(folder().exists());
}

} // namespace
} // namespace vtl::test
