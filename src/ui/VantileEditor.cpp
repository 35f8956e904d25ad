/*
 * Builds the plug-in window as a fixed-size canvas that a single transform scales to the window,
 * so all layout is written in canvas units. Pages and overlays are holders stacked on the same
 * area: showPage and showOverlay decide which is visible, and both read the shared page_ and
 * overlay_. Model callbacks refresh the header, and a 10 Hz timer also updates the load meter and
 * saves changed dice settings. The holders must exist before the first resize, and context_ before
 * any content that borrows it.
 */
#include "ui/VantileEditor.h"

#include "engine/SynthEngine.h"
#include "plugin/AppSettings.h"
#include "plugin/VantileProcessor.h"
#include "ui/Theme.h"
#include "ui/Tips.h"
#include "ui/cards/CardHostImpl.h"
#include "ui/cards/DiceSheet.h"
#include "ui/presets/PresetBrowser.h"

#include <cmath>

namespace vtl::plugin {
// Takes ownership of the new content. The old component leaves the child list before the move
// destroys it, and null leaves the holder empty, so the repaint brings back the watermark.
void PageContainer::setContent(std::unique_ptr<juce::Component> content)
{
    if (content_ != nullptr)
        removeChildComponent(content_.get());
    content_ = std::move(content);
    if (content_ != nullptr) {
        content_->setVisible(true);
        addChildComponent(*content_);
        content_->setBounds(getLocalBounds());
    }
    repaint();
}

void PageContainer::resized()
{
    if (content_ != nullptr)
        content_->setBounds(getLocalBounds());
}

void PageContainer::paint(juce::Graphics& g)
{
    if (content_ != nullptr)
        return;
    g.setColour(ui::theme().ink.withAlpha(juce::uint8(0x1f)));
    g.setFont(ui::uiFont(34.0f, true).withExtraKerningFactor(0.2f));
    g.drawText(getName().toUpperCase(), getLocalBounds(), juce::Justification::centred, true);
}

VantileEditor::VantileEditor(VantileProcessor& processor)
    : juce::AudioProcessorEditor(processor), processor_(processor), strip_(processor)
{
    presetName_.setInterceptsMouseClicks(true, false);
    brand_.setText("VANTILE", juce::dontSendNotification);
    brand_.setJustificationType(juce::Justification::centred);
    brand_.setFont(ui::uiFont(32.0f, true).withExtraKerningFactor(0.12f));
    subtitle_.setText("by Quenby Audio", juce::dontSendNotification);
    subtitle_.setJustificationType(juce::Justification::centred);
    subtitle_.setFont(ui::uiFont(14.5f, false));
    for (juce::Component* c : std::initializer_list<juce::Component*>{&cpuMeter_, &brand_, &subtitle_})
        c->setInterceptsMouseClicks(false, false);

    // Set on the editor itself, so children without a look of their own inherit it through the
    // parent chain.
    setLookAndFeel(&look_);

    addAndMakeVisible(canvas_);
    canvas_.setSize(kCanvasWidth, kCanvasHeight);
    canvas_.addAndMakeVisible(header_);
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&saveMenu_, &previous_, &next_, &browser_, &undo_, &redo_, &synTab_,
                                                 &samplerTab_, &modTab_, &dice_, &settings_, &presetName_})
        header_.addAndMakeVisible(c);
    header_.addChildComponent(cpuMeter_);
    header_.addAndMakeVisible(brand_);
    header_.addAndMakeVisible(subtitle_);

    // The effect build has no synth or sampler page. Its first tab is relabelled and page_ starts
    // on the patcher, which has to happen before showPage(page_) below.
    if (processor_.isEffectBuild()) {
        synTab_.setButtonText("FX");
        samplerTab_.setVisible(false);
        brand_.setText("VANTILE FX", juce::dontSendNotification);
        page_ = kPagePatcher;
    }

    const char* pageNames[] = {"SYN", "Patcher", "SAMPLER", "MOD"};
    for (size_t i = 0; i < pages_.size(); ++i) {
        pages_[i] = std::make_unique<PageContainer>(pageNames[i]);
        canvas_.addChildComponent(*pages_[i]);
    }
    const char* overlayNames[] = {"", "Presets", "Settings", "Sounds"};
    // Starts at 1, so the kOverlayNone entry stays null; loops over all overlays therefore test
    // the pointer.
    for (size_t i = 1; i < overlays_.size(); ++i) {
        overlays_[i] = std::make_unique<PageContainer>(overlayNames[i]);
        canvas_.addChildComponent(*overlays_[i]);
    }
    canvas_.addAndMakeVisible(strip_);

    wireActions();

    processor_.model().addListener(this);
    showPage(page_);
    updateHeader();

    setResizable(true, true);
    // The fixed ratio lets one factor, taken from the width, serve both axes in resized().
    getConstrainer()->setFixedAspectRatio(double(kCanvasWidth) / double(kCanvasHeight));
    setResizeLimits(kCanvasWidth / 2, kCanvasHeight / 2, kCanvasWidth * 2, kCanvasHeight * 2);
    setWantsKeyboardFocus(true);
    // Triggers resized(), which dereferences every page holder, so it follows their creation. The
    // initial size is 1120 x 918: 0.8 times 1148 is 918.4, and the cast drops the fraction.
    setSize(int(0.8 * kCanvasWidth), int(0.8 * kCanvasHeight));

    // Created ahead of the tip router, the preset browser and the editor services, as each
    // receives it by reference.
    context_ = std::make_unique<ui::UiContext>(ui::UiContext{&processor_, &processor_.model(), this});
    ui::installTipRouter(*context_);
    setOverlayContent(kOverlayPresets, std::make_unique<ui::presetui::PresetBrowser>(*context_));
    ui::installEditorServices(*context_);

    // Seeds the live dice settings and the comparison copy with the same value, so the first tick
    // finds no difference and does not save.
    persistedDice_ = AppSettings::get().dice;
    ui::cards::diceSettings() = persistedDice_;

    updateLoadMeter();
    startTimerHz(10);
}

// The timer stops first so that no tick meets a half-dismantled editor. Contents go next, while
// the context and the model they borrow are still there.
VantileEditor::~VantileEditor()
{
    stopTimer();
    for (auto& page : pages_)
        page->setContent(nullptr);
    for (auto& overlay : overlays_)
        if (overlay != nullptr)
            overlay->setContent(nullptr);
    processor_.model().endAllGestures();
    processor_.model().resetGroups();
    processor_.model().removeListener(this);
    // look_ is a member and is destroyed before the Component base, so the editor must let go of
    // it here.
    setLookAndFeel(nullptr);
    context_.reset();
    importChooser_.reset();
}

// Looks a control up by component name, not by its button text. An unknown name asserts in debug
// builds and yields settings_, since a reference has to refer to something.
HeaderButton& VantileEditor::button(const juce::String& name)
{
    for (HeaderButton* b : {&saveMenu_, &previous_, &next_, &browser_, &undo_, &redo_, &synTab_, &samplerTab_, &modTab_,
                            &dice_, &settings_})
        if (b->getName() == name)
            return *b;
    jassertfalse;
    return settings_;
}

void VantileEditor::paint(juce::Graphics& g)
{
    g.fillAll(ui::theme().base);
}

void VantileEditor::resized()
{
    // A window 1120 wide gives 0.8. The children keep their canvas coordinates, whatever the
    // window size.
    scale_ = float(getWidth()) / float(kCanvasWidth);
    canvas_.setTransform(juce::AffineTransform::scale(scale_));
    canvas_.setBounds(0, 0, kCanvasWidth, kCanvasHeight);

    header_.setBounds(0, 0, kCanvasWidth, 76);
    saveMenu_.setBounds(32, 18, 40, 40);
    previous_.setBounds(88, 18, 36, 40);
    presetName_.setBounds(137, 18, 300, 40);
    next_.setBounds(449, 18, 36, 40);
    browser_.setBounds(502, 18, 40, 40);
    brand_.setBounds(540, 6, 320, 38);
    const int brandWidth = int(std::ceil(brand_.getFont().getStringWidthFloat(brand_.getText())));
    // Keeps the meter 14 units left of the centred brand text. The text centre is 700, so a width
    // of 200 starts it at 600, and the meter spans 530 to 586.
    cpuMeter_.setBounds(630 - brandWidth / 2, 18, 56, 40);
    subtitle_.setBounds(540, 40, 320, 22);
    undo_.setBounds(814, 20, 36, 36);
    redo_.setBounds(855, 20, 36, 36);
    synTab_.setBounds(901, 20, 82, 36);
    samplerTab_.setBounds(1014, 20, 98, 36);
    modTab_.setBounds(processor_.isEffectBuild() ? 1019 : 1144, 20, 88, 36);
    dice_.setBounds(1258, 16, 44, 44);
    settings_.setBounds(1323, 16, 44, 44);

    // Header 76, pages 1034 and strip 38 add up to the canvas height of 1148; changing one means
    // changing the others.
    for (auto& page : pages_)
        page->setBounds(0, 76, kCanvasWidth, 1034);
    for (auto& overlay : overlays_)
        if (overlay != nullptr)
            overlay->setBounds(0, 76, kCanvasWidth, 1034);
    strip_.setBounds(0, 1110, kCanvasWidth, 38);
}

// Remembers the page even while an overlay hides it. The effect build turns requests for its two
// absent pages into the patcher, and the first tab is lit for the synth page and the patcher
// alike.
void VantileEditor::showPage(int page)
{
    if (processor_.isEffectBuild() && (page == kPageSyn || page == kPageSampler))
        page = kPagePatcher;
    page_ = page;
    for (size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->setVisible(int(i) == page_ && overlay_ == kOverlayNone);
    synTab_.setLit(page_ == kPageSyn || page_ == kPagePatcher);
    samplerTab_.setLit(page_ == kPageSampler);
    modTab_.setLit(page_ == kPageMod);
}

// Leaves page_ untouched, so kOverlayNone brings back the page that was showing before.
void VantileEditor::showOverlay(int overlay)
{
    overlay_ = overlay;
    overlays_[kOverlayPresets]->setVisible(overlay_ == kOverlayPresets);
    overlays_[kOverlaySettings]->setVisible(overlay_ == kOverlaySettings);
    overlays_[kOverlaySounds]->setVisible(false);
    for (size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->setVisible(overlay_ == kOverlayNone && int(i) == page_);
    browser_.setLit(overlay_ == kOverlayPresets);
    settings_.setLit(overlay_ == kOverlaySettings);
}

// Index 0 is refused along with values past the end because it has no holder; refused content is
// destroyed on return.
void VantileEditor::setOverlayContent(int overlay, std::unique_ptr<juce::Component> content)
{
    if (overlay <= kOverlayNone || overlay >= int(overlays_.size()))
        return;
    overlays_[size_t(overlay)]->setContent(std::move(content));
}

juce::Component* VantileEditor::overlayContent(int overlay) const
{
    if (overlay <= kOverlayNone || overlay >= int(overlays_.size()))
        return nullptr;
    return overlays_[size_t(overlay)]->content();
}

// Returns true just for keys it used, so the rest can travel on to other handlers. Redo answers to
// command-Y and command-shift-Z, and Escape counts only without modifiers and with an overlay
// open.
bool VantileEditor::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCommandDown()) {
        const int code = key.getKeyCode();
        if (code == 'Y' || code == 'y') {
            processor_.model().redo();
            return true;
        }
        if (code == 'Z' || code == 'z') {
            if (mods.isShiftDown())
                processor_.model().redo();
            else
                processor_.model().undo();
            return true;
        }
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown()
        && !mods.isCommandDown() && overlay_ != kOverlayNone) {
        showOverlay(kOverlayNone);
        return true;
    }
    return false;
}

void VantileEditor::updateLoadMeter()
{
    const bool visible = AppSettings::get().cpuMeter;
    if (visible != cpuMeter_.isVisible())
        cpuMeter_.setVisible(visible);
    // A relaxed load is enough: this is a lone number for display, with no other data depending on
    // its order.
    if (visible)
        cpuMeter_.setValue(CpuMeter::percent(processor_.engine().live().cpuAverage.load(std::memory_order_relaxed)));
}

void VantileEditor::timerCallback()
{
    updateHeader();
    updateLoadMeter();
    const auto& dice = ui::cards::diceSettings();
    // Compares before saving, so the settings are written once per change and not ten times a
    // second.
    if (!(dice == persistedDice_)) {
        persistedDice_ = dice;
        auto& settings = AppSettings::get();
        settings.dice = dice;
        settings.save();
    }
}

void registerEditor()
{
    VantileProcessor::setEditorFactory(
        [](VantileProcessor& processor) -> juce::AudioProcessorEditor* { return new VantileEditor(processor); });
}

} // namespace vtl::plugin
