#pragma once

#include "flow/DiceSettings.h"
#include "plugin/PatchModel.h"
#include "ui/HeaderWidgets.h"
#include "ui/Strip.h"
#include "ui/UiContext.h"
#include "ui/VantileLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace vtl::plugin {

class VantileProcessor;

enum Page { kPageSyn = 0, kPagePatcher = 1, kPageSampler = 2, kPageMod = 3 };
enum Overlay { kOverlayNone = 0, kOverlayPresets = 1, kOverlaySettings = 2, kOverlaySounds = 3 };

// One page or overlay holder: owns at most one content component and shows
// its name as a watermark while it has none.
class PageContainer : public juce::Component {
public:
    explicit PageContainer(const juce::String& name) : juce::Component(name) {}

    juce::Component* content() const { return content_.get(); }
    void setContent(std::unique_ptr<juce::Component> content);

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    std::unique_ptr<juce::Component> content_;
};

// The editor window of both builds: a 1400 x 1148 canvas scaled to the window,
// with the header, the page and overlay holders and the status strip.
class VantileEditor : public juce::AudioProcessorEditor, public PatchModel::Listener, private juce::Timer {
public:
    static constexpr int kCanvasWidth = 1400;
    static constexpr int kCanvasHeight = 1148;

    explicit VantileEditor(VantileProcessor& processor);
    ~VantileEditor() override;

    // Set by the card host: a plain click on Dice, and its popup click.
    std::function<void()> onDice;
    std::function<void()> onDiceMenu;

    void showPage(int page);
    void showOverlay(int overlay);
    void setOverlayContent(int overlay, std::unique_ptr<juce::Component> content);
    juce::Component* overlayContent(int overlay) const;
    int currentPage() const { return page_; }
    int currentOverlay() const { return overlay_; }

    ui::UiContext& context() { return *context_; }
    Strip& strip() { return strip_; }
    VantileProcessor& processor() { return processor_; }
    juce::Component& canvas() { return canvas_; }
    juce::Component& header() { return header_; }
    float scale() const { return scale_; }

    // Header texts, enablement and colours from the model and the theme.
    void updateHeader();

    // The header's controls, by their component names.
    HeaderButton& button(const juce::String& name);
    PresetName& presetName() { return presetName_; }
    CpuMeter& cpuMeter() { return cpuMeter_; }
    PageContainer& pageHolder(int page) { return *pages_[size_t(page)]; }
    PageContainer* overlayHolder(int overlay) { return overlays_[size_t(overlay)].get(); }

    // The save menu's actions (ids 1 Save, 2 Save as, 3 Import, 4 Init, 6 Recently deleted).
    void handleSaveMenu(int result);
    // Imports one preset file as an undoable edit, or notes that it could not be read.
    void importPresetFile(const juce::File& file);
    // Previous (-1) or next (+1) preset.
    void stepPreset(int direction);

    // The 10 Hz refresh: header, load meter, dice settings.
    void tick() { timerCallback(); }

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    void presetChanged() override { updateHeader(); }
    void historyChanged() override { updateHeader(); }

private:
    void timerCallback() override;
    void wireActions();
    void showSaveMenu();
    void updateLoadMeter();

    VantileProcessor& processor_;
    ui::VantileLook look_;
    juce::Component canvas_;
    juce::Component header_;
    HeaderButton saveMenu_{"Save menu", 1};
    HeaderButton previous_{"Previous preset", 2};
    HeaderButton next_{"Next preset", 3};
    HeaderButton browser_{"Preset browser", 4};
    HeaderButton undo_{"Undo", 5};
    HeaderButton redo_{"Redo", 6};
    HeaderButton synTab_{"SYN", 0, "SYN"};
    HeaderButton samplerTab_{"SAMPLER", 0, "SAMPLER"};
    HeaderButton modTab_{"MOD", 0, "MOD"};
    HeaderButton dice_{"Dice", 7};
    HeaderButton settings_{"Settings", 8};
    PresetName presetName_;
    CpuMeter cpuMeter_;
    flow::DiceSettings persistedDice_;
    juce::Label brand_;
    juce::Label subtitle_;
    std::array<std::unique_ptr<PageContainer>, 4> pages_;
    std::array<std::unique_ptr<PageContainer>, 4> overlays_;
    Strip strip_;
    std::unique_ptr<juce::FileChooser> importChooser_;
    int page_ = 0;
    int overlay_ = 0;
    float scale_ = 0.8f;
    std::unique_ptr<ui::UiContext> context_;
};

// Makes the processor build this editor.
void registerEditor();

} // namespace vtl::plugin
