/*
 * Connects the editor's header to the processor. wireActions() gives the controls their callbacks,
 * which act on the model, switch pages and overlays, or lead to the save, import and step
 * functions below. updateHeader() goes the other way and copies the model's name and undo state
 * into the widgets, so it has to run again after either changes. Failures and finished actions are
 * reported as short notes on strip_.
 */
#include "patch/ParamRegistry.h"
#include "patch/PatchFile.h"
#include "plugin/PresetLibrary.h"
#include "plugin/VantileProcessor.h"
#include "ui/Menus.h"
#include "ui/Theme.h"
#include "ui/VantileEditor.h"
#include "ui/presets/DeletedSheet.h"
#include "ui/presets/PresetBrowser.h"
#include "ui/presets/QuickMenu.h"
#include "ui/presets/SaveSheet.h"

namespace vtl::plugin {

// Sets the colours on each call as well, so a changed theme takes effect here. Writing the name
// with dontSendNotification keeps the label from reporting it as an edit.
void VantileEditor::updateHeader()
{
    auto& model = processor_.model();
    const auto& t = ui::theme();
    presetName_.setText(model.name(), juce::dontSendNotification);
    presetName_.setColour(juce::Label::textColourId, t.ink);
    brand_.setColour(juce::Label::textColourId, t.ink);
    subtitle_.setColour(juce::Label::textColourId, t.ink.withAlpha(juce::uint8(0x8c)));
    undo_.setEnabled(model.canUndo());
    redo_.setEnabled(model.canRedo());
    undo_.setTooltip(model.canUndo() ? "Undo " + model.undoName() : juce::String("Nothing to undo"));
    redo_.setTooltip(model.canRedo() ? "Redo " + model.redoName() : juce::String("Nothing to redo"));
    subtitle_.setText("by Quenby Audio", juce::dontSendNotification);
}

// The callbacks capture `this`, so they must not run after the editor is gone.
void VantileEditor::wireActions()
{
    presetName_.onClick = [this] { ui::buildPresetQuickMenu(*context_); };
    saveMenu_.onClick = [this] { showSaveMenu(); };
    previous_.onClick = [this] { stepPreset(-1); };
    next_.onClick = [this] { stepPreset(+1); };
    browser_.onClick = [this] { showOverlay(overlay_ == kOverlayPresets ? kOverlayNone : kOverlayPresets); };
    undo_.onClick = [this] {
        processor_.model().undo();
        // After the undo, the action just undone is the next one to redo, so its name comes from
        // redoName().
        strip_.showNote("Undid " + processor_.model().redoName(), 3.0);
    };
    redo_.onClick = [this] { processor_.model().redo(); };
    synTab_.onClick = [this] {
        // An effect build goes to the patcher page. In other builds a second click on the tab
        // returns there from the synth page.
        if (processor_.isEffectBuild())
            showPage(kPagePatcher);
        else
            showPage(page_ == kPageSyn ? kPagePatcher : kPageSyn);
    };
    samplerTab_.onClick = [this] { showPage(kPageSampler); };
    modTab_.onClick = [this] { showPage(kPageMod); };
    dice_.onClick = [this] {
        // onDice is optional, and calling an empty std::function would throw.
        if (onDice)
            onDice();
    };
    settings_.onClick = [this] { showOverlay(overlay_ == kOverlaySettings ? kOverlayNone : kOverlaySettings); };
}

void VantileEditor::showSaveMenu()
{
    // The item numbers are the cases of handleSaveMenu(), so both must change together. Result 0
    // means the menu was dismissed.
    juce::PopupMenu menu;
    menu.addItem(1, "Save");
    menu.addItem(2, "Save as...");
    menu.addItem(3, "Import...");
    menu.addItem(4, "Init preset");
    menu.addItem(6, "Recently deleted");
    ui::showMenu(*context_, menu, saveMenu_, [this](int result) {
        if (result != 0)
            handleSaveMenu(result);
    });
}

void VantileEditor::handleSaveMenu(int result)
{
    auto& model = processor_.model();
    switch (result) {
    case 1:
        // Factory presets come first in the library and are not overwritten: with factoryCount =
        // 40, program 41 is saved in place, while program 12 falls through to the "Save as" sheet.
        if (processor_.currentProgram.load() >= processor_.library().factoryCount) {
            // The save rescans the library: a new file renumbers its entries.
            juce::String error;
            // Holds references to locals, and `error` is read right after, so refreshAround() has
            // to run it before returning.
            const auto save = [&] { error = processor_.savePreset(model.name()); };
            if (auto* browser = ui::presetBrowserOf(*context_))
                browser->refreshAround(save);
            else
                save();
            strip_.showNote(error.isNotEmpty() ? error : "Saved " + model.name(), 3.0);
            return;
        }
        [[fallthrough]];
    case 2: ui::presetui::showPresetSaveSheet(*context_); return;
    case 3:
        // launchAsync() returns at once, and the chooser must stay alive until its callback, so a
        // member owns it.
        importChooser_ = std::make_unique<juce::FileChooser>(
            "Import preset", PresetLibrary::userFolder(processor_.isEffectBuild()), "*.vantile");
        importChooser_->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                    [this](const juce::FileChooser& chooser) {
                                        const auto file = chooser.getResult();
                                        // A cancelled dialog gives an empty File.
                                        if (file != juce::File())
                                            importPresetFile(file);
                                    });
        return;
    // The braces give `init` its own scope; without them, the jump to the later cases would cross
    // its initialisation and not compile.
    case 4: {
        PatchFile init;
        init.name = "Init";
        init.values = params().defaults();
        init.patch = PatchData::makeDefault(processor_.isEffectBuild());
        processor_.forgetPreset();
        model.loadFile(init, "Init preset", true);
        return;
    }
    case 6:
        // The sheet is shown inside the preset browser, so without one as overlay content nothing
        // happens.
        if (auto* browser = dynamic_cast<ui::presetui::PresetBrowser*>(overlayContent(kOverlayPresets)))
            browser->showSheet(std::make_unique<ui::presetui::DeletedSheet>(*context_));
        return;
    default: return;
    }
}

// The file is read into a local PatchFile first, so an unreadable file leaves the current patch as
// it was.
void VantileEditor::importPresetFile(const juce::File& file)
{
    PatchFile patch;
    if (!PresetLibrary::readFile(file, processor_.isEffectBuild(), patch)) {
        strip_.showNote("Could not read " + file.getFileName(), 3.0);
        return;
    }
    if (!processor_.model().loadFile(patch, "Import " + file.getFileNameWithoutExtension(), true))
        strip_.showNote(file.getFileName() + " is too large to keep in a project", 3.0);
}

void VantileEditor::stepPreset(int direction)
{
    // The preset browser gets the first try; a negative result means that it did not step, and the
    // whole library is used instead.
    if (ui::presetBrowserStep(*context_, direction) >= 0)
        return;
    const int n = int(processor_.library().entries.size());
    if (n == 0)
        return;
    const int p = processor_.currentProgram.load();
    // With no current program, either direction starts at the first entry.
    const int target = p < 0 ? 0 : p + direction;
    // Wraps both ways, as % keeps the sign: with n = 5, stepping back from 0 gives -1, then 4.
    processor_.loadPreset(((target % n) + n) % n);
}

} // namespace vtl::plugin
