/*
 * Drives a whole editor window by clicks, key presses and direct calls, and checks what the user
 * would see: size and scale, tabs, overlays, undo, the load meter, menus and messages. A test
 * opens an editor, changes the model, the engine's live state or the settings, and reads the
 * result back from the controls. Changes the editor polls for need a call to tick(), while menus
 * and sample loading need the message queue to run through pumpUntil. The dice settings and the
 * decoder program live outside the editor, so the tests that change them set them again at the
 * end.
 */
#include "engine/SynthEngine.h"
#include "plugin/UserSample.h"
#include "ui/EditorFixture.h"
#include "ui/cards/DiceSheet.h"

#include <gtest/gtest.h>

namespace vtl::test {
namespace {

using plugin::VantileEditor;

class EditorWindow : public EditorFixture {
protected:
    // One undoable edit of the master gain.
    void edit(VantileEditor& editor, float value)
    {
        editor.processor().model().setValue(index("master_gain"), value, true, "");
    }
    float gain(VantileEditor& editor) { return editor.processor().model().value(index("master_gain")); }
    // Taken from the parameter registry, so the expected tooltips and strip texts follow the
    // display name if it is changed.
    static juce::String gainName() { return juce::String(params().specs[size_t(params().at("master_gain"))].name); }
};

TEST_F(EditorWindow, ScalesTheCanvasAndClicksLandOnScaledControls)
{
    auto& editor = open(false);
    EXPECT_EQ(editor.getWidth(), 1120);
    EXPECT_EQ(editor.getHeight(), 918);
    EXPECT_FLOAT_EQ(editor.scale(), 0.8f);

    // The canvas is 1400 by 1148. Width 1120 gives scale 0.8 and height 918.4, shown as 918. Width
    // 500 asks for a height of 410 and is held at 700 by 574, which is scale 0.5.
    const struct {
        int askedWidth, width, height;
    } sizes[] = {{1120, 1120, 918}, {2800, 2800, 2296}, {500, 700, 574}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.askedWidth);
        editor.setBoundsConstrained({0, 0, s.askedWidth, s.askedWidth * 1148 / 1400});
        EXPECT_EQ(editor.getWidth(), s.width);
        EXPECT_EQ(editor.getHeight(), s.height);
        EXPECT_FLOAT_EQ(editor.scale(), float(s.width) / 1400.0f);

        const float start = gain(editor);
        // Picks the value on the other side of 0.5, so the edit cannot equal the start. The click
        // then has something to undo, and the undo leaves the gain as it was for the next size.
        edit(editor, start > 0.5f ? 0.25f : 0.75f);
        ASSERT_NE(gain(editor), start);
        // Undo sits at (814, 20, 36, 36) on the canvas.
        ui.click(editor, scaled(editor, 832, 38));
        EXPECT_FLOAT_EQ(gain(editor), start);
    }
}

TEST_F(EditorWindow, EffectBuildPagesAndOverlays)
{
    auto& editor = open(true);
    EXPECT_EQ(editor.button("SYN").getButtonText(), "FX");
    EXPECT_EQ(editor.button("SYN").tabLabel(), "SYN");
    EXPECT_FALSE(editor.button("SAMPLER").isVisible());
    EXPECT_EQ(editor.button("MOD").getX(), 1019);
    EXPECT_EQ(editor.currentPage(), 1);
    // The effect build has no way to pages 0 and 2, whose tabs are SYN and SAMPLER in the
    // instrument; asking for them leaves page 1 showing.
    for (const int page : {0, 2}) {
        editor.showPage(page);
        EXPECT_EQ(editor.currentPage(), 1);
        EXPECT_TRUE(editor.pageHolder(1).isVisible());
    }
    EXPECT_TRUE(editor.button("SYN").lit());
    // This also sets the page that must come back when the overlay is closed further down.
    editor.showPage(3);
    EXPECT_TRUE(editor.button("MOD").lit());
    EXPECT_FALSE(editor.button("SYN").lit());

    editor.showOverlay(3);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(editor.pageHolder(i).isVisible()) << i;
    // Starts at 1 because overlay 0 stands for none, as currentOverlay() reports after Escape.
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(editor.overlayHolder(i)->isVisible()) << i;

    editor.showOverlay(1);
    EXPECT_TRUE(editor.overlayHolder(1)->isVisible());
    EXPECT_TRUE(editor.button("Preset browser").lit());
    editor.grabKeyboardFocus();
    // Only a plain Escape closes an overlay. With Shift the key is left unconsumed and overlay 1
    // stays open.
    const auto shiftEscape = juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0);
    EXPECT_FALSE(editor.keyPressed(shiftEscape));
    EXPECT_EQ(editor.currentOverlay(), 1);
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(editor.currentOverlay(), 0);
    EXPECT_TRUE(editor.pageHolder(3).isVisible()); // back to the page that was current
    // With no overlay left to close, Escape is not consumed either.
    EXPECT_FALSE(editor.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
}

TEST_F(EditorWindow, SynTabTogglesBetweenSynAndPatcher)
{
    auto& editor = open(false);
    EXPECT_EQ(editor.currentPage(), 0);
    auto& syn = editor.button("SYN");
    // A point in the SYN tab's own coordinates. It is reused for MOD and SAMPLER, so those tabs
    // must be large enough to contain it.
    const auto centre = syn.getLocalBounds().toFloat().getCentre();
    ui.click(syn, centre);
    EXPECT_EQ(editor.currentPage(), 1);
    EXPECT_TRUE(syn.lit());
    ui.click(syn, centre);
    EXPECT_EQ(editor.currentPage(), 0);
    ui.click(editor.button("MOD"), centre);
    EXPECT_EQ(editor.currentPage(), 3);
    // Coming from another tab, SYN opens page 0; it switches to page 1 only when page 0 is already
    // showing.
    ui.click(syn, centre);
    EXPECT_EQ(editor.currentPage(), 0);
    ui.click(editor.button("SAMPLER"), centre);
    EXPECT_EQ(editor.currentPage(), 2);
    EXPECT_TRUE(editor.button("SAMPLER").lit());
    EXPECT_FALSE(syn.lit());
}

TEST_F(EditorWindow, KeysUndoAndRedoAndTheHeaderNamesTheEdit)
{
    auto& editor = open(false);
    const float start = gain(editor);
    EXPECT_FALSE(editor.button("Undo").isEnabled());
    EXPECT_EQ(editor.button("Undo").getTooltip(), "Nothing to undo");
    EXPECT_EQ(editor.button("Redo").getTooltip(), "Nothing to redo");

    edit(editor, 0.3f);
    // Read back instead of compared with 0.3, so the redo checks hold for whatever value the model
    // really stored.
    const float edited = gain(editor);
    EXPECT_NE(edited, start);
    EXPECT_TRUE(editor.button("Undo").isEnabled());
    EXPECT_EQ(editor.button("Undo").getTooltip(), "Undo " + gainName());

    editor.grabKeyboardFocus();
    // JUCE maps commandModifier to Cmd on macOS and to Ctrl elsewhere.
    const int cmd = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier;
    EXPECT_TRUE(UiDriver::key(editor, juce::KeyPress('z', cmd, 0)));
    EXPECT_FLOAT_EQ(gain(editor), start);
    EXPECT_EQ(editor.button("Redo").getTooltip(), "Redo " + gainName());
    EXPECT_TRUE(UiDriver::key(editor, juce::KeyPress('y', cmd, 0)));
    EXPECT_FLOAT_EQ(gain(editor), edited);
    // Undoes once more so that the second redo shortcut, with Shift and Z, has a step to bring
    // back.
    EXPECT_TRUE(UiDriver::key(editor, juce::KeyPress('z', cmd, 0)));
    EXPECT_TRUE(UiDriver::key(editor, juce::KeyPress('z', cmd | shift, 0)));
    EXPECT_FLOAT_EQ(gain(editor), edited);
    EXPECT_FALSE(UiDriver::key(editor, juce::KeyPress('z')));

    auto& undo = editor.button("Undo");
    ui.click(undo, undo.getLocalBounds().toFloat().getCentre());
    EXPECT_FLOAT_EQ(gain(editor), start);
    EXPECT_EQ(editor.strip().text(), "Undid " + gainName());
}

TEST_F(EditorWindow, LoadMeterFollowsTheEngineAndTheSetting)
{
    // Loads are fractions of 1. 0.125 is 12.5 percent and must give 13, so halves round up and not
    // to the even number. 10.0 would be 1000 and stops at 999; negative loads and NaN read as 0.
    const struct {
        float load;
        int percent;
    } cases[] = {{0.125f, 13}, {0.004f, 0}, {0.375f, 38}, {10.0f, 999}, {-0.1f, 0}, {std::nanf(""), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(plugin::CpuMeter::percent(c.load), c.percent) << c.load;

    settings().cpuMeter = true;
    auto& editor = open(false);
    EXPECT_TRUE(editor.cpuMeter().isVisible());
    editor.processor().engine().live().cpuAverage.store(0.125f);
    editor.tick();
    EXPECT_EQ(editor.cpuMeter().value(), 13);
    // The setting is changed while the editor is open, and takes effect at the next tick.
    settings().cpuMeter = false;
    editor.tick();
    EXPECT_FALSE(editor.cpuMeter().isVisible());
    settings().cpuMeter = true;
    editor.processor().engine().live().cpuAverage.store(0.8f);
    editor.tick();
    EXPECT_TRUE(editor.cpuMeter().isVisible());
    EXPECT_EQ(editor.cpuMeter().value(), 80);
}

TEST_F(EditorWindow, DiceSettingsChangeIsWrittenOnce)
{
    auto& editor = open(false);
    const auto file = plugin::AppSettings::settingsFile();
    // Starts without a file, so that any file seen after a tick was written by that tick.
    file.deleteFile();
    editor.tick();
    EXPECT_FALSE(file.exists()); // nothing changed, nothing written
    ui::cards::diceSettings().reach = 3;
    editor.tick();
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(settings().dice.reach, 3);
    EXPECT_TRUE(file.loadFileAsString().contains("\"reach\""));
    // Deleting the file again shows whether the next tick repeats the write although the settings
    // did not change since.
    file.deleteFile();
    editor.tick();
    EXPECT_FALSE(file.exists());
    // These settings are shared by the whole process, so the defaults are put back for the tests
    // that follow.
    ui::cards::diceSettings() = flow::DiceSettings();
}

TEST_F(EditorWindow, SaveMenuAndQuickMenuOpenOnClicksNotDrags)
{
    auto& editor = open(false);
    // An open popup menu counts as a modal component, so the count tells whether one is showing.
    // It has to be zero at the start for the checks below to mean anything.
    auto* modal = juce::ModalComponentManager::getInstance();
    auto menuShown = [&] { return modal->getNumModalComponents() > 0; };
    ASSERT_FALSE(menuShown());

    auto& save = editor.button("Save menu");
    ui.click(save, save.getLocalBounds().toFloat().getCentre());
    EXPECT_TRUE(pumpUntil(menuShown));
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(pumpUntil([&] { return !menuShown(); }));

    // A press on the preset name dragged away before release opens nothing.
    auto& name = editor.presetName();
    ui.drag(name, {150, 20}, {210, 20});
    // The wait is expected to run out. It gives a late menu time to appear before the check that
    // none did.
    pumpUntil(menuShown, 300);
    EXPECT_FALSE(menuShown());

    // The same point as the press above, so only the drag can have kept the menu away.
    ui.click(name, {150, 20});
    EXPECT_TRUE(pumpUntil(menuShown));
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE(pumpUntil([&] { return !menuShown(); }));
}

TEST_F(EditorWindow, AUserFileTheLoaderRefusesIsToldInTheStrip)
{
    // Without the decoder program a FLAC file is refused, as the loader then
    // decodes only WAV and AIFF, and the strip says why.
    plugin::setDecoderProgram(home_.root().getChildFile("no-decoder").getFullPathName().toStdString());
    auto& editor = open(false);
    const juce::File flac = home_.root().getChildFile("Kick.flac");
    ASSERT_TRUE(flac.replaceWithText("fLaC"));
    // Loading follows from the patch edit and ends later, hence the wait for the note below.
    editor.processor().model().editPatch(
        "Sample", [&](PatchData& p) { p.chop.layers[0].samplePath = flac.getFullPathName().toStdString(); }, true);
    const juce::String want = "Could not load Kick.flac: the decoder program cannot be started here, and only WAV "
                              "and AIFF files are decoded without it";
    EXPECT_TRUE(pumpUntil([&] { return editor.strip().note() == want; })) << editor.strip().note();
    plugin::setDecoderProgram("");
}

} // namespace
} // namespace vtl::test
