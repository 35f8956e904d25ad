#pragma once

#include "core/Counts.h"
#include "ui/Tips.h"
#include "ui/cards/CardContent.h"
#include "ui/cards/FlowRef.h"
#include "ui/cards/widgets/BigNumber.h"
#include "ui/cards/widgets/LaneTiles.h"
#include "ui/cards/widgets/MonitorValue.h"
#include "ui/cards/widgets/SlotChainRow.h"
#include "ui/cards/widgets/Stepper.h"
#include "ui/cards/widgets/TabBar.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Pill.h"

#include <array>
#include <memory>

namespace vtl::ui::cards {

class GlitchCard;

// The glitch card's live monitor: the firing effect and status, the slices of
// the captured loop with the level last heard in each (the playing one in the
// firing effect's shape), the playhead and three dot meters.
class GlitchMonitor : public juce::Component, public TipClient {
public:
    static constexpr int kMaxSlices = 16;

    explicit GlitchMonitor(GlitchCard& owner) : card(&owner) {}

    // How many slice bars are drawn: the reported count (at most 16), else
    // the card's loop length.
    int sliceCount() const;
    // Left edge, width and top of slice bar i of n at the current size.
    juce::Rectangle<float> barBounds(int i, int n) const;
    // The x of the playhead over slice s of n.
    float playheadX(int s, int n) const;
    // The effect firing now while the module is on, else -1.
    int firingEffect() const;
    // The texts shown: the firing effect's name or a dash, the status, and
    // "Slice k · N".
    juce::String fxText() const;
    juce::String statusText() const;
    juce::String sliceText() const;

    juce::String tipText() const override;
    void paint(juce::Graphics& g) override;

    std::array<float, kMaxSlices> energy{};
    int lastSlice = -1;
    GlitchCard* card;
};

// The text of the Time knob: a step ratio ("÷4" .. "×4") in Steps mode, a
// continuous one with one decimal in Smooth mode.
juce::String timeText(float value, bool smooth);

// The glitch card: which effects may fire and the firing settings, one
// effect's knobs and outputs at a time, clock and feel, the slots and chain,
// and the live monitor across the top.
class GlitchCard : public CardContent {
public:
    static constexpr int kEffects = kNumGlitchEffects;

    static const std::array<const char*, kEffects> kFxTips;
    static const std::array<const char*, 4 * kEffects> kFxKnobTips;

    GlitchCard(UiContext& context, int index);

    juce::String title() const override { return ref.cardTitle(); }
    CardSize naturalSize() const override { return {580, 624}; }
    int mixParam() const override { return ref.param(1); }
    juce::String presetName() const override;
    void showPresetMenu(juce::Component& anchor) override;
    void tick() override;
    void modelChanged() override;

    // Binds the FX tab's knobs and steppers to `selectedFx`.
    void rebindFx();
    // Lets effect `fx` fire or not, as one undo step "<long name> on/off".
    void setFxOn(int fx, bool on);
    bool fxOn(int fx) const;
    // Shows and places the selected tab's controls.
    void layoutTab();
    // The loop length in steps that the Loop knob sets.
    int loopLen() const;
    // Moves every Glitch clock and Shaper lane trigger: Sync from Free or
    // Mixed, Free from Sync, as one undo step "Global clock".
    void toggleGlobalClock();

    void paint(juce::Graphics& g) override;
    void resized() override;

    FlowRef ref;
    int selectedFx = 0;
    juce::Rectangle<float> groupArea, groupArea2;
    juce::String groupTitle, groupTitle2;
    GlitchMonitor monitor;
    std::unique_ptr<MonitorValue> gridValue, seedValue;
    TabBar tabs;
    LaneTiles tiles;
    std::unique_ptr<BigNumber> chanceNumber;
    std::array<std::unique_ptr<Knob>, 7> fireKnobs;
    std::array<std::unique_ptr<Knob>, 4> fxKnobs;
    std::array<std::unique_ptr<Knob>, 3> feelKnobs;
    std::array<std::unique_ptr<Stepper>, 3> fxSteppers;
    std::array<std::unique_ptr<Stepper>, 4> clockSteppers;
    SlotChainRow slots;
    Pill clockPill;
};

std::unique_ptr<CardContent> makeGlitchCard(UiContext& context, int index);

} // namespace vtl::ui::cards
