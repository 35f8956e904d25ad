// The LFO card's shape library: stock and user shapes through the frame's
// preset control, user files in a temporary HOME read back by Python.
#include "ui/ShaperFixture.h"

#include "mod/LfoLibrary.h"
#include "plugin/PresetLibrary.h"
#include "plugin/TestHome.h"
#include "ui/VantileEditor.h"
#include "ui/cards/LfoCard.h"
#include "ui/cards/NamePanel.h"

namespace vtl::test {
namespace {

using ui::CardKind;
using ui::cards::LfoCard;
using ui::cards::NamePanel;
using P = mod::LfoParamIndex;

// Drives the card as a user does: library() clicks the preset control and takes the captured menu,
// choose() picks from it, and the tests then read the slot, the Shape parameter, the undo history
// and the files on disk. openLfo() has to run first, because pill() dereferences the card's frame.
class LfoShapeLibraryTest : public ShaperFixture {
protected:
    void SetUp() override
    {
        ShaperFixture::SetUp();
        hookMenus();
    }

    // Opens the first LFO's card and clears the history last, so a later canUndo() or undoName()
    // tells only of what the test itself did. The cast is to a reference, so content of another
    // type throws instead of giving null.
    LfoCard& openLfo()
    {
        host().open(CardKind::Lfo, 0, 0);
        auto& c = dynamic_cast<LfoCard&>(content(*frame(CardKind::Lfo, 0)));
        pump();
        model().clearHistory();
        return c;
    }
    ui::Pill& pill() { return *frame(CardKind::Lfo, 0)->presetPill; }
    // The library as a click on the frame's preset control opens it.
    juce::PopupMenu library()
    {
        // Menus of earlier clicks go first, so the count below is that of this click alone.
        menus.clear();
        ui.click(pill(), pill().getLocalBounds().getCentre().toFloat());
        EXPECT_EQ(menus.size(), 1u);
        return menus.empty() ? juce::PopupMenu() : menus.back();
    }
    // Gives an empty list both for a missing item and for one without a submenu. Tests that need
    // the item to be absent therefore compare find() with nullptr.
    juce::StringArray sub(const juce::PopupMenu& m, const juce::String& title)
    {
        const auto* item = find(m, title);
        return item != nullptr && item->subMenu != nullptr ? titles(*item->subMenu) : juce::StringArray();
    }

    // The pattern the first LFO currently uses, looked up in the patch at each call. Tests that
    // compare across an edit keep a copy (`const auto before = slot()`), not the reference.
    const mod::LfoPattern& slot() { return model().patch()->lfo[0].slots[size_t(model().patch()->lfo[0].current)]; }
    // Sets up the current slot without an undo step of its own; the Init test relies on this when
    // a single undo() has to empty the history.
    void editSlot(const std::function<void(mod::LfoPattern&)>& f)
    {
        model().editPatch(
            "setup", [&](PatchData& d) { f(d.lfo[0].slots[size_t(d.lfo[0].current)]); }, false);
    }
    // The shape is held twice, here as a parameter and in the slot's pattern. Loading has to set
    // both, while saving writes the parameter's.
    float shapeParam() { return model().value(mod::lfoParamIndex(params(), 0)[P::Shape]); }

    static juce::File folder() { return LfoCard::userFolder(); }
    // A failed ASSERT leaves only this helper, not the calling test, which goes on without the
    // file.
    static void write(const juce::String& name, const juce::String& text)
    {
        ASSERT_TRUE(folder().createDirectory().wasOk());
        ASSERT_TRUE(folder().getChildFile(name).replaceWithText(text));
    }
    // Lists folders as well as files and sorts without regard to case, so the joined result
    // doesn't depend on the order in which the file system returns them.
    static juce::StringArray files()
    {
        juce::StringArray out;
        for (const auto& f : folder().findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            out.add(f.getFileName());
        out.sort(true);
        return out;
    }

    // Skips hidden panels, so one that has closed but is still a child of the card doesn't count
    // as open. The last entry is the newest child.
    std::vector<NamePanel*> panels(LfoCard& c)
    {
        std::vector<NamePanel*> out;
        for (auto* child : c.getChildren())
            if (auto* p = dynamic_cast<NamePanel*>(child); p != nullptr && p->isVisible())
                out.push_back(p);
        return out;
    }
    // A key to the newest name panel; waits until it has closed.
    void key(LfoCard& c, int code)
    {
        const auto shown = panels(c);
        ASSERT_FALSE(shown.empty());
        // The card may delete the panel while it handles the key, so a plain pointer could dangle
        // in the wait below. Deleted and hidden both count as closed, and a follow-up question in
        // another panel doesn't prolong the wait.
        juce::Component::SafePointer<NamePanel> panel(shown.back());
        UiDriver::key(c, juce::KeyPress(code));
        EXPECT_TRUE(pumpUntil([&] { return panel == nullptr || !panel->isVisible(); }));
    }
    void answer(LfoCard& c, const juce::String& text)
    {
        const auto shown = panels(c);
        ASSERT_FALSE(shown.empty());
        ASSERT_TRUE(UiDriver::focus(shown.back()->editor()));
        // Set without a change message, so the text takes effect through the return key alone.
        shown.back()->editor().setText(text, false);
        key(c, juce::KeyPress::returnKey);
    }
    // Returns once the name panel has closed. If the name is taken, the overwrite question is then
    // showing and still needs answer() or key().
    void save(LfoCard& c, const juce::String& name)
    {
        choose(library(), "Save shape...");
        answer(c, name);
    }

    // The file as Python reads it.
    static juce::var described(const juce::File& file)
    {
        juce::String out;
        // Starts at a failing value, so a run that never reports an exit code can't pass for
        // success.
        int code = -1;
        EXPECT_TRUE(runPython("read_lfo_shape.py", {file.getFullPathName()}, out, code));
        EXPECT_EQ(code, 0) << out;
        return juce::JSON::parse(out);
    }
};

TEST_F(LfoShapeLibraryTest, MenuListsInitTheGroupsAndSave)
{
    openLfo();
    EXPECT_EQ(folder(), home_.root().getChildFile("Music/Vantile/LFO Shapes"));
    EXPECT_EQ(folder().getParentDirectory(), plugin::PresetLibrary::userFolder(false).getParentDirectory());

    // There are no user files yet, so neither "Yours" nor "Delete" may appear between the groups
    // and the save item.
    juce::StringArray expected{"Init"};
    for (const auto& g : mod::lfoLibraryGroups())
        expected.add(g);
    expected.add("Save shape...");
    const auto menu = library();
    EXPECT_EQ(titles(menu), expected);
    for (const auto& g : mod::lfoLibraryGroups()) {
        juce::StringArray names;
        for (const auto& e : mod::lfoLibrary())
            if (e.group == g)
                names.add(e.name);
        EXPECT_EQ(sub(menu, g), names) << g;
    }
}

TEST_F(LfoShapeLibraryTest, InitAndStockShapesAreOneStepAndKeepTheBits)
{
    auto& c = openLfo();
    // Gives each field that Init resets a value other than the reset one, so a field left alone
    // shows up. Only the bits have to survive: 0x8005 sets bits 0, 2 and 15.
    editSlot([](mod::LfoPattern& p) {
        p.shape = int(mod::LfoShape::Path);
        p.points = {mod::plainPoint(0, 0.2f), mod::plainPoint(1, 0.8f)};
        p.path = {0.1f, 0.2f, 0.3f, 0.4f};
        p.loopback = 0.5f;
        p.bits = 0x8005;
        p.name = "Drawn";
    });
    model().setValue(mod::lfoParamIndex(params(), 0)[P::Shape], 8.0f, false, {});
    const auto before = slot();

    choose(library(), "Init");
    EXPECT_EQ(shapeParam(), 0.0f);
    EXPECT_EQ(slot().shape, 0);
    EXPECT_TRUE(slot().points.empty());
    EXPECT_TRUE(slot().path.empty());
    EXPECT_EQ(slot().loopback, -1.0f);
    EXPECT_EQ(slot().bits, 0x8005);
    EXPECT_EQ(slot().name, "Init");
    EXPECT_EQ(c.presetName(), "Init");
    EXPECT_EQ(model().undoName(), "LFO shape Init");
    // One undo has to bring back both the pattern and the parameter and leave nothing further to
    // undo, which shows that the load was a single step.
    model().undo();
    EXPECT_FALSE(model().canUndo());
    EXPECT_EQ(slot(), before);
    EXPECT_EQ(shapeParam(), 8.0f);

    // A stock entry of a later group, under its own name.
    const auto& entry = mod::lfoLibrary().back();
    choose(library(), juce::String(entry.name));
    // What the slot should hold is the stock pattern with two fields replaced: the name comes from
    // the entry and the bits stay those of the slot.
    auto want = entry.pattern;
    want.name = entry.name;
    want.bits = 0x8005;
    EXPECT_EQ(slot(), want);
    EXPECT_EQ(shapeParam(), float(entry.pattern.shape));
    EXPECT_EQ(model().undoName(), "LFO shape " + juce::String(entry.name));
}

TEST_F(LfoShapeLibraryTest, UserFilesLoadUnderTheirFileNameAndDelete)
{
    auto& c = openLfo();
    // The stored name differs from the file's on purpose: the slot has to end up as "Renamed", not
    // "Other".
    write("Renamed.json", R"({"shape":7,"points":[[0,0.2,0],[0.5,0.9,0.25],[1,0.4,0]],"loopback":0.3,"name":"Other"})");
    write("empty.json", R"({"shape": 7})");
    write("Broken.json", R"({"shape": 7,)");
    write("notes.txt", R"({"shape": 1})");
    ASSERT_TRUE(folder().getChildFile("sub").createDirectory().wasOk());
    ASSERT_TRUE(folder().getChildFile("sub/Deep.json").replaceWithText(R"({"shape": 2})"));

    auto menu = library();
    // Cuts the titles after the stock group "Sidechain", leaving only what user files add and the
    // save item.
    EXPECT_EQ(titles(menu).joinIntoString("|").fromFirstOccurrenceOf("Sidechain|", false, false),
              "Yours|Delete|Save shape...");
    // The list ignores case, otherwise "empty" would come after "Renamed". Broken.json is listed
    // although it can't be parsed, while other extensions and files in subfolders are left out.
    EXPECT_EQ(sub(menu, "Yours").joinIntoString(","), "Broken,empty,Renamed");
    EXPECT_EQ(sub(menu, "Delete").joinIntoString(","), "Broken,empty,Renamed");

    choose(*find(menu, "Yours")->subMenu, "Renamed");
    EXPECT_EQ(slot().name, "Renamed");
    EXPECT_EQ(slot().shape, 7);
    ASSERT_EQ(slot().points.size(), 3u);
    EXPECT_EQ(slot().points[1].bend, 0.25f);
    EXPECT_FLOAT_EQ(slot().loopback, 0.3f);
    EXPECT_EQ(shapeParam(), 7.0f);
    EXPECT_EQ(model().undoName(), "LFO shape Renamed");

    // Invalid JSON loads nothing; {"shape": 7} an empty Custom shape.
    const auto before = slot();
    model().clearHistory();
    choose(*find(menu, "Yours")->subMenu, "Broken");
    EXPECT_EQ(slot(), before);
    EXPECT_FALSE(model().canUndo());
    // The slot still holds three points and a loopback of 0.3 from "Renamed". Fields the file
    // lacks have to fall back to their defaults, here no points and -1, and not keep those values.
    choose(*find(menu, "Yours")->subMenu, "empty");
    EXPECT_EQ(slot().shape, 7);
    EXPECT_TRUE(slot().points.empty());
    EXPECT_EQ(slot().loopback, -1.0f);
    EXPECT_EQ(slot().name, "empty");
    EXPECT_TRUE(c.points().empty());

    choose(*find(menu, "Delete")->subMenu, "Renamed");
    EXPECT_EQ(files().joinIntoString(","), "Broken.json,empty.json,notes.txt,sub");
    EXPECT_EQ(sub(library(), "Yours").joinIntoString(","), "Broken,empty");
    choose(*find(library(), "Delete")->subMenu, "Broken");
    choose(*find(library(), "Delete")->subMenu, "empty");
    menu = library();
    // Both submenus go with the last shape, even though notes.txt and the subfolder are still
    // there.
    EXPECT_EQ(find(menu, "Yours"), nullptr);
    EXPECT_EQ(find(menu, "Delete"), nullptr);
}

TEST_F(LfoShapeLibraryTest, SavingWritesTheShapeInForceWithTheSlotsPoints)
{
    auto& c = openLfo();
    const std::vector<mod::LfoPoint> pts{mod::plainPoint(0, 0.25f), mod::plainPoint(0.5f, 0.75f, -0.5f),
                                         mod::plainPoint(1, 0.5f)};
    editSlot([&](mod::LfoPattern& p) {
        p.shape = 7;
        p.points = pts;
        p.loopback = 0.5f;
        p.bits = 0x8003;
    });
    // The pattern says 7 and the parameter 2, so the 2 expected in the file can only come from the
    // parameter.
    model().setValue(mod::lfoParamIndex(params(), 0)[P::Shape], 2.0f, false, {}); // Saw
    model().clearHistory();

    // Outer spaces are trimmed from the name. The slash stays in the stored name but is dropped
    // from the file name, so loading the file back names the slot without it.
    save(c, juce::String::fromUTF8("  Wob/ble \xc3\xa4  "));
    EXPECT_TRUE(panels(c).empty());
    const auto file =
        folder().getChildFile(juce::File::createLegalFileName(juce::String::fromUTF8("Wob/ble \xc3\xa4")) + ".json");
    ASSERT_TRUE(file.existsAsFile()) << files().joinIntoString(",");
    const auto d = described(file);
    EXPECT_EQ(d["bom"], juce::var(false));
    EXPECT_EQ(d["loneLf"], juce::var(false));
    EXPECT_EQ(juce::JSON::toString(d["keys"], true), R"(["bits", "loopback", "name", "points", "shape"])");
    EXPECT_EQ(int(d["shape"]), 2);
    EXPECT_EQ(juce::JSON::toString(d["points"], true), "[[0, 0.25, 0], [0.5, 0.75, -0.5], [1, 0.5, 0]]");
    EXPECT_EQ(double(d["loopback"]), 0.5);
    EXPECT_EQ(int(d["bits"]), 0x8003);
    EXPECT_EQ(d["name"].toString(), juce::String::fromUTF8("Wob/ble \xc3\xa4"));
    EXPECT_EQ(slot().name, "Wob/ble \xc3\xa4");
    // Saving also names the slot, and that is an undo step.
    EXPECT_EQ(model().undoName(), "Name shape");

    // Loaded back, it takes the file's name and the stored shape code.
    choose(*find(library(), "Yours")->subMenu, file.getFileNameWithoutExtension());
    EXPECT_EQ(slot().shape, 2);
    EXPECT_EQ(slot().points, pts);
    EXPECT_EQ(juce::String::fromUTF8(slot().name.c_str()), file.getFileNameWithoutExtension());
}

TEST_F(LfoShapeLibraryTest, AnExistingNameAsksAndAnyAnswerOverwrites)
{
    auto& c = openLfo();
    save(c, "Pulse");
    const auto file = folder().getChildFile("Pulse.json");
    const auto first = file.loadFileAsString();
    // Changes the slot so that a write would alter the file; without this, overwriting before the
    // answer would go unnoticed.
    editSlot([](mod::LfoPattern& p) { p.loopback = 0.75f; });

    save(c, "Pulse");
    auto shown = panels(c);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->title(), "\"Pulse\" exists. Enter overwrites it");
    EXPECT_EQ(file.loadFileAsString(), first);
    EXPECT_TRUE(saveShot(*frame(CardKind::Lfo, 0), "menus", "overwrite-question").existsAsFile());
    answer(c, ""); // an empty field confirms
    EXPECT_TRUE(panels(c).empty());
    EXPECT_EQ(double(described(file)["loopback"]), 0.75);

    // Escape keeps the file.
    const auto second = file.loadFileAsString();
    editSlot([](mod::LfoPattern& p) { p.loopback = 0.25f; });
    save(c, "Pulse");
    ASSERT_EQ(panels(c).size(), 1u);
    key(c, juce::KeyPress::escapeKey);
    EXPECT_TRUE(panels(c).empty());
    EXPECT_EQ(file.loadFileAsString(), second);
    // Neither the overwrite nor the cancelled save may leave a second file behind.
    EXPECT_EQ(files().joinIntoString(","), "Pulse.json");
}

TEST_F(LfoShapeLibraryTest, FailedWritesAndNamelessNamesSaveNothing)
{
    auto& c = openLfo();
    editSlot([](mod::LfoPattern& p) { p.name = "Kept"; });
    model().clearHistory();

    // A file stands where the folder goes: no write, even for root.
    ASSERT_TRUE(folder().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(folder().replaceWithText("in the way"));
    save(c, "One");
    EXPECT_EQ(editor().strip().note(), "Could not write " + folder().getChildFile("One.json").getFullPathName());
    // The note stays for about three seconds; the tolerance covers the time since it was posted.
    EXPECT_NEAR(editor().strip().noteExpiry() - plugin::Strip::now(), 3.0, 0.5);
    // The slot takes the new name only after a successful write, so a failed one leaves name and
    // history as they were.
    EXPECT_EQ(slot().name, "Kept");
    EXPECT_EQ(c.presetName(), "Kept");
    EXPECT_FALSE(model().canUndo());
    // Clears the way again, or the names below would fail for the wrong reason and the folder path
    // would still exist.
    ASSERT_TRUE(folder().deleteFile());

    // Names without a legal file-name character, and empty ones, write nothing.
    for (const juce::String name : {"???", "  "}) {
        save(c, name);
        EXPECT_TRUE(panels(c).empty()) << name;
    }
    // Not even the folder is created, so the name has to be rejected before anything touches the
    // disk.
    EXPECT_FALSE(folder().exists());
    EXPECT_EQ(slot().name, "Kept");
    EXPECT_FALSE(model().canUndo());
}

TEST_F(LfoShapeLibraryTest, BothBuildsListTheSameShapes)
{
    auto& c = openLfo();
    save(c, "Shared");
    const auto ours = sub(library(), "Yours");
    auto& effect = open(true);
    // A second card on the effect's own context, asked for its menu directly. It can know of the
    // shape only through the shared folder.
    LfoCard other(effect.context(), 3);
    const auto theirs = sub(other.presetMenu(other), "Yours");
    EXPECT_EQ(theirs, ours);
    // Rules out that the two lists match merely because both are empty.
    EXPECT_EQ(theirs.joinIntoString(","), "Shared");
}

} // namespace
} // namespace vtl::test
