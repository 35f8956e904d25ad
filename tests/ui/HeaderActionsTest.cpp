/*
 * Tests the header's actions on an open editor: stepping through presets, the save menu, importing
 * a file and the message strip. Most of them follow currentProgram, the library row of the loaded
 * preset, or -1 when there is none. writeLibrary() puts a small set of user presets on disk and
 * rescans, so that the expected order is known. The stepping tests then compare the walk with that
 * order, both with a preset browser and without one.
 */
#include "plugin/PresetLibrary.h"
#include "plugin/PresetTestUtil.h"
#include "ui/EditorFixture.h"
#include "ui/presets/PresetBrowser.h"
#include "ui/presets/QuickMenu.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

using plugin::VantileEditor;

class HeaderActions : public EditorFixture {
protected:
    static int current(VantileEditor& editor) { return editor.processor().currentProgram.load(); }

    // A user library of three packs (in library order "A Pack", "B Pack",
    // then the loose "User" files) with types out of name order.
    static void writeLibrary(VantileEditor& editor)
    {
        const auto user = plugin::PresetLibrary::userFolder(false);
        const struct {
            const char* path;
            const char* type;
        } files[] = {{"B Pack/Zed", "Bass"}, {"B Pack/Amber", "Pad"},    {"B Pack/Cello", "Bass"},
                     {"A Pack/Mid", ""},     {"A Pack/Keys 10", "Keys"}, {"A Pack/Keys 9", "Keys"},
                     {"Loose", "Lead"}};
        for (const auto& f : files) {
            // Keeps only the last part of the path, so "B Pack/Zed" is written as a preset named
            // "Zed" in the folder "B Pack".
            const auto name = juce::File::createFileWithoutCheckingPath("/" + juce::String(f.path)).getFileName();
            writeBytes(user.getChildFile(juce::String(f.path) + ".vantile"),
                       presetText(name.toStdString(), 0, std::string("\"category\": \"") + f.type + "\""));
        }
        // The files were written without the library's knowledge, so its entries are out of date
        // until this scan.
        editor.processor().library().rescan();
    }

    // The rows of the named presets.
    static std::vector<int> rows(VantileEditor& editor, std::initializer_list<const char*> names)
    {
        // Results follow the order of the names given, not the library's; a name that is not found
        // gives -1.
        std::vector<int> out;
        for (const char* n : names)
            out.push_back(editor.processor().library().indexOf(n));
        return out;
    }
};

TEST_F(HeaderActions, NextAndPreviousWalkPacksInLibraryOrderSortedInsideEach)
{
    // Opened without factory presets, so the seven files are the whole library and the wrap points
    // are known.
    auto& editor = open(false, noFactory);
    writeLibrary(editor);
    auto& processor = editor.processor();
    ASSERT_EQ(processor.library().entries.size(), 7u);
    // Inside a pack the type decides first, then the name: both Bass presets come before the Pad,
    // although Amber sorts first by name. A preset without a type leads its pack, and numbers
    // compare by value, so Keys 9 precedes Keys 10.
    const auto order = rows(editor, {"Mid", "Keys 9", "Keys 10", "Cello", "Zed", "Amber", "Loose"});
    ASSERT_EQ(std::count(order.begin(), order.end(), -1), 0);
    EXPECT_EQ(ui::presetStepOrder(processor.library()), order);

    // With no preset loaded, a step forward starts at the first entry and a step back at the last.
    processor.forgetPreset();
    for (const int expected : order) {
        editor.stepPreset(+1);
        EXPECT_EQ(current(editor), expected);
    }
    editor.stepPreset(+1);
    EXPECT_EQ(current(editor), order.front()); // wraps
    editor.stepPreset(-1);
    EXPECT_EQ(current(editor), order.back());
    processor.forgetPreset();
    editor.stepPreset(-1);
    EXPECT_EQ(current(editor), order.back());

    // The header's buttons.
    auto& next = editor.button("Next preset");
    // The walk stands on the last entry here, so the Next button must wrap to the first, and
    // Previous then wraps back.
    ui.click(next, next.getLocalBounds().toFloat().getCentre());
    EXPECT_EQ(current(editor), order.front());
    auto& previous = editor.button("Previous preset");
    ui.click(previous, previous.getLocalBounds().toFloat().getCentre());
    EXPECT_EQ(current(editor), order.back());
}

TEST_F(HeaderActions, WithoutABrowserSteppingFallsBackToLibraryOrder)
{
    auto& editor = open(false, noFactory);
    writeLibrary(editor);
    auto& processor = editor.processor();
    // Taking the overlay's content away leaves no browser to ask. presetBrowserStep() then answers
    // -1, and stepPreset() goes by plain library rows.
    editor.setOverlayContent(plugin::kOverlayPresets, nullptr);
    EXPECT_EQ(ui::presetBrowserStep(editor.context(), 1), -1);
    const int n = int(processor.library().entries.size());
    processor.forgetPreset();
    // Unlike with a browser, stepping back from no preset lands on row 0 and not on the last one.
    editor.stepPreset(-1);
    EXPECT_EQ(current(editor), 0);
    processor.forgetPreset();
    editor.stepPreset(+1);
    EXPECT_EQ(current(editor), 0);
    editor.stepPreset(-1);
    EXPECT_EQ(current(editor), n - 1);
    editor.stepPreset(+1);
    EXPECT_EQ(current(editor), 0);

    // With no entries there is no row to wrap to, so a step must leave both the current row and
    // the patch name alone.
    processor.library().entries.clear();
    processor.forgetPreset();
    const auto name = processor.model().name();
    editor.stepPreset(+1);
    EXPECT_EQ(current(editor), -1);
    EXPECT_EQ(processor.model().name(), name);
}

TEST_F(HeaderActions, InitPresetForgetsThePreset)
{
    auto& editor = open(false, noFactory);
    writeLibrary(editor);
    auto& processor = editor.processor();
    ASSERT_TRUE(processor.loadPreset(1));
    // Moves a value off its loaded setting, so the check at the end can tell whether the
    // parameters really went back to their defaults.
    processor.model().setValue(index("master_gain"), 0.2f, true, "");
    editor.handleSaveMenu(4);
    EXPECT_EQ(processor.model().name(), "Init");
    EXPECT_EQ(editor.presetName().getText(), "Init");
    EXPECT_EQ(processor.model().undoName(), "Init preset");
    EXPECT_EQ(current(editor), -1);
    // Both start with values that are not the expected answer, so the check fails if
    // presetIdentity() leaves them unwritten.
    int row = 0;
    juce::String key = "x";
    processor.presetIdentity(row, key);
    EXPECT_EQ(row, -1);
    EXPECT_TRUE(key.isEmpty());
    EXPECT_FLOAT_EQ(processor.model().value(index("master_gain")), params().specs[size_t(index("master_gain"))].def);
}

TEST_F(HeaderActions, SaveRewritesAUserPresetElseOpensTheSheet)
{
    auto& editor = open(false);
    auto& processor = editor.processor();
    auto* browser = dynamic_cast<ui::presetui::PresetBrowser*>(editor.overlayContent(plugin::kOverlayPresets));
    ASSERT_NE(browser, nullptr);
    // On a factory preset, and with no preset, Save acts as "Save as...".
    ASSERT_GT(processor.library().factoryCount, 0);
    ASSERT_TRUE(processor.loadPreset(0));
    editor.handleSaveMenu(1);
    ASSERT_NE(browser->sheet(), nullptr);
    EXPECT_EQ(browser->sheet()->getName(), "Save preset");
    // The sheet sits on the editor's canvas, not inside the browser, so it can be shown while the
    // preset overlay is closed.
    EXPECT_EQ(browser->sheet()->getParentComponent(), &editor.canvas());
    processor.forgetPreset();
    editor.handleSaveMenu(1);
    ASSERT_NE(browser->sheet(), nullptr);
    EXPECT_EQ(browser->sheet()->getName(), "Save preset");

    // savePreset() returns an error text, so empty means success. It also makes the new preset
    // current, and user rows follow the factory ones, so a row from factoryCount on is the user's
    // own.
    ASSERT_TRUE(processor.savePreset("Mine").isEmpty());
    ASSERT_GE(current(editor), processor.library().factoryCount);
    processor.model().setName("Mine");
    // The same menu entry now rewrites the file directly, which shows as a note in the strip.
    editor.handleSaveMenu(1);
    EXPECT_EQ(editor.strip().text(), "Saved Mine");

    editor.handleSaveMenu(6);
    ASSERT_NE(browser->sheet(), nullptr);
    EXPECT_EQ(browser->sheet()->getName(), "Recently deleted");
    EXPECT_EQ(browser->sheet()->card().getWidth(), 620);
    // Opening the list of deleted presets must not bring up an overlay along with it.
    EXPECT_EQ(editor.currentOverlay(), 0);
}

TEST_F(HeaderActions, ImportLoadsAFileOrNotesThatItCouldNot)
{
    auto& editor = open(false);
    auto& model = editor.processor().model();
    const auto good = home_.root().getChildFile("Bright Pad.vantile");
    writeBytes(good, presetText("Bright Pad"));
    editor.importPresetFile(good);
    EXPECT_EQ(model.undoName(), "Import Bright Pad");

    const auto bad = home_.root().getChildFile("broken.vantile");
    writeBytes(bad, "not a preset");
    // Taken after the good import, so the checks show that a failed one leaves the patch name and
    // the latest undo step as they were.
    const auto name = model.name();
    editor.importPresetFile(bad);
    EXPECT_EQ(editor.strip().text(), "Could not read broken.vantile");
    EXPECT_EQ(model.name(), name);
    EXPECT_EQ(model.undoName(), "Import Bright Pad");
}

TEST_F(HeaderActions, StripShowsCaptureTimesAndNotesUnderTips)
{
    // Seconds are cut, not rounded: 65.7 gives 1:05. They have two digits while minutes are not
    // padded, and a negative time reads as 0:00.
    EXPECT_EQ(plugin::Strip::captureText(65.7), "Capture  1:05  drag into your DAW");
    EXPECT_EQ(plugin::Strip::captureText(600.0), "Capture  10:00  drag into your DAW");
    EXPECT_EQ(plugin::Strip::captureText(9.0), "Capture  0:09  drag into your DAW");
    EXPECT_EQ(plugin::Strip::captureText(-1.0), "Capture  0:00  drag into your DAW");

    auto& editor = open(false);
    auto& strip = editor.strip();
    const auto idle = strip.text();
    strip.setMessage("Tip");
    // A tip takes precedence, so the note stays hidden until the tip is cleared. It then runs out
    // by itself, and the idle text returns.
    strip.showNote("Saved", 0.4);
    EXPECT_EQ(strip.text(), "Tip");
    strip.setMessage({});
    EXPECT_EQ(strip.text(), "Saved");
    EXPECT_TRUE(pumpUntil([&] { return strip.text() != "Saved"; }));
    EXPECT_EQ(strip.text(), idle);
}

} // namespace
} // namespace vtl::test
