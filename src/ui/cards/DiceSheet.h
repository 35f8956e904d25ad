#pragma once

#include "flow/Dice.h"
#include "flow/DiceSettings.h"
#include "ui/UiContext.h"
#include "ui/cards/CardContent.h"
#include "ui/controls/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vtl::ui::cards {

// The dice settings of the process, shared by every editor; the editor
// restores them from and saves them to the application settings.
flow::DiceSettings& diceSettings();

// Where dice seeds come from (the system random generator unless replaced);
// the roll sets the lowest bit of what it returns.
std::function<uint32_t()>& diceSeedSource();

// Rolls the patch with the dice settings as one undo step "Dice" and notes
// the result in the status strip. The effect build re-rolls effects and LFOs
// when no part is ticked.
flow::DiceResult rollHeaderDice(UiContext& context);

// The effect build's dice menu: new effect chain, new modulation, reach.
void showFxDiceMenu(UiContext& context);

// A row of toggle pills; `isOn` and `toggle` are set by the owner.
class ChoiceRow : public juce::Component {
public:
    ChoiceRow(UiContext& context, std::vector<juce::String> labels, std::vector<juce::String> tips);

    // Lights every pill from `isOn` (unlit without it) and repaints it.
    void refresh();
    void resized() override;

    std::vector<std::unique_ptr<Pill>> pills;
    std::function<bool(int)> isOn;
    std::function<void(int)> toggle;
};

// The dice sheet: aims, parts, reach and CPU cap of the dice, then Cancel or
// Roll. Reads and writes diceSettings() directly.
class DiceSheetCard : public CardContent {
public:
    explicit DiceSheetCard(UiContext& context);

    juce::String title() const override { return "Randomize"; }
    CardSize naturalSize() const override { return {660, 470}; }
    void paint(juce::Graphics& g) override;
    void resized() override;
    void tick() override;

    ChoiceRow aims;
    ChoiceRow parts;
    ChoiceRow reach;
    ChoiceRow cpu;
    Pill cancel;
    Pill roll;
};

std::unique_ptr<CardContent> makeDiceSheet(UiContext& context);

} // namespace vtl::ui::cards
