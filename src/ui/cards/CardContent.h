#pragma once

#include "flow/FlowCard.h"
#include "plugin/PatchModel.h"
#include "ui/UiContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

namespace vtl::ui {

// What a card edits. The card host normalises each kind's index: a flow
// module's card its instances (flow::cardInstances), LFO 0..9, warp curve
// oscillator 0..7, big filter 0 or 1, route curve a route, distortion curve
// an effect slot, dice sheet 0. Not the flow module numbering (flow::Card):
// convert with cardKindOf and flowCardOf, never by value.
enum class CardKind : int {
    Shaper = 0,
    Arp = 1,
    Glitch = 2,
    Robin = 3,
    Lfo = 4,
    WarpCurve = 5,
    BigFilter = 6,
    RouteCurve = 7,
    DistortionCurve = 8,
    DiceSheet = 9,
};

constexpr int kNumCardKinds = int(CardKind::DiceSheet) + 1;

// The card of each flow module, in flow::kCards order: the one table both
// conversions read (card kinds key the stored card places).
inline constexpr std::array<CardKind, kNumFlowCards> kFlowCardKinds = {CardKind::Arp, CardKind::Shaper,
                                                                       CardKind::Glitch, CardKind::Robin};
static_assert(flow::isCardTable(kFlowCardKinds));

constexpr CardKind cardKindOf(flow::Card card)
{
    return kFlowCardKinds[flow::cardIndex(card)];
}

// The flow module a card of `kind` edits; none for the other kinds.
constexpr std::optional<flow::Card> flowCardOf(CardKind kind)
{
    return flow::cardOf(kFlowCardKinds, kind);
}

} // namespace vtl::ui

namespace vtl::ui::cards {

// A card's preferred size in logical pixels.
struct CardSize {
    int width = 0;
    int height = 0;
};

// The body of one card: knows its context, kind and target, follows the
// patch model, ticks at 30 Hz exactly while it is visible with a parent, and
// answers the header's questions. Message thread only.
class CardContent : public juce::Component, public juce::Timer, public plugin::PatchModel::Listener {
public:
    CardContent(UiContext& context, CardKind kind, int index, int subIndex);
    ~CardContent() override;

    virtual juce::String title() const = 0;
    virtual CardSize naturalSize() const = 0;
    // Registry index of the dry/wet parameter, -1 for none.
    virtual int mixParam() const { return -1; }
    virtual juce::String mixLabel() const { return "Mix"; }
    // Empty: the card has no preset control.
    virtual juce::String presetName() const { return {}; }
    virtual void showPresetMenu(juce::Component& anchor) { juce::ignoreUnused(anchor); }
    virtual void retarget(int newIndex, int newSubIndex);
    virtual void tick() {}
    virtual void modelChanged() { repaint(); }

    void paramChanged(int index, float value) override;
    void patchChanged() override;
    void presetChanged() override { patchChanged(); }
    void timerCallback() override;

    void visibilityChanged() override { updateTimer(); }
    void parentHierarchyChanged() override { updateTimer(); }

    UiContext& context;
    // Set by the card host: refreshes this card's header.
    std::function<void()> onModelChanged;
    CardKind kind;
    int index;
    int subIndex;

private:
    bool live() const { return isVisible() && getParentComponent() != nullptr; }
    void updateTimer();
};

// A titled group box: a rounded outline with its title on a pill that sits
// on the top edge.
void paintGroup(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title);

} // namespace vtl::ui::cards
